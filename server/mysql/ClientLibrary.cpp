// The client library's load, unload and version, the placeholders of the
// entry-point table and the guard's reports (server/mysql/ClientLibrary.h).
#include "server/mysql/ClientLibrary.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstring>
#include <string>

#include "core/XStream.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/Library.h"
#include "host/RaiseError.h"
#include "platform/File.h"

CClientLibrary* gClientLibrary = nullptr;
int32_t gClientVersionMajor = -1;
int32_t gClientVersionMinor = 0;
int32_t gHasNextResult = 0;
CErrorContext* (*gRootErrorContextForClientFaults)() = nullptr;

namespace {

// The loader's sites.
constexpr uint32_t kMessageClientVersionHint = 3355;
constexpr uint32_t kSiteLoad = 1;
constexpr uint32_t kSiteResolve = 2;
constexpr uint32_t kSiteClientVersion = 7;

const char* const kEntryNames[kMySqlEntryCount] = {
#define TK_MYSQL_ENTRY_NAME(name) #name,
    TK_MYSQL_ENTRY_POINTS(TK_MYSQL_ENTRY_NAME)
#undef TK_MYSQL_ENTRY_NAME
};

const char16_t* const kEntryWideNames[kMySqlEntryCount] = {
#define TK_MYSQL_ENTRY_WIDE_NAME(name) u"" #name,
    TK_MYSQL_ENTRY_POINTS(TK_MYSQL_ENTRY_WIDE_NAME)
#undef TK_MYSQL_ENTRY_WIDE_NAME
};

[[noreturn]] void ThrowMissing(int32_t entry) { throw CClientFunctionMissing(kEntryWideNames[entry]); }

// One placeholder per entry, of the entry's own type: it ignores its
// arguments and throws the entry's name.
template <int32_t Entry, class Fn>
struct Placeholder;
template <int32_t Entry, class R, class... A>
struct Placeholder<Entry, R (*)(A...)> {
    static R Call(A...) { ThrowMissing(Entry); }
};
template <int32_t Entry, class R, class... A>
struct Placeholder<Entry, R (*)(A..., ...)> {
    static R Call(A..., ...) { ThrowMissing(Entry); }
};

constexpr stMySqlEntryPoints kPlaceholders = {
#define TK_MYSQL_ENTRY_PLACEHOLDER(name) &Placeholder<kEntry_##name, decltype(&::name)>::Call,
    TK_MYSQL_ENTRY_POINTS(TK_MYSQL_ENTRY_PLACEHOLDER)
#undef TK_MYSQL_ENTRY_PLACEHOLDER
};

// Every member of the table is a pointer of the same size, in entry order,
// so an entry is the pointer at its index.
void* EntryAddress(const stMySqlEntryPoints& table, int32_t entry) {
    void* address;
    std::memcpy(&address, reinterpret_cast<const char*>(&table) + size_t(entry) * sizeof(void*), sizeof address);
    return address;
}

void SetEntryAddress(int32_t entry, void* address) {
    std::memcpy(reinterpret_cast<char*>(&gMySqlEntryPoints) + size_t(entry) * sizeof(void*), &address,
                sizeof address);
}

void ResetEntryPoints() { gMySqlEntryPoints = kPlaceholders; }

// Library termination runs this through gClientLibraryUnloader.
void UnloadAtTermination() { UnloadClientLibrary(); }

void ReportNotLoadable(CErrorContext* context, const CTString& file, int systemError, const CTString& loaderText) {
    if (context == nullptr) return;
    CXErrorLocal error;
    error.Set(&gstModuleDef, kErrorClientNotLoadable, u"MySQL", file, 64);
    error.SetItemInt32(EIT_NATIVECODE, int32_t(kErrorClientNotLoadable));
    if (systemError != 0) error.SetSystemError(systemError);
    error.AppendDebugLine(loaderText.GetText());
    error.AppendLocation(kClientLoaderFile, kSiteLoad);
    context->Report(kReportError, error, nullptr);
}

}  // namespace

stMySqlEntryPoints gMySqlEntryPoints = kPlaceholders;

const char* ClientEntryName(int32_t entry) {
    return entry >= 0 && entry < kMySqlEntryCount ? kEntryNames[entry] : nullptr;
}

bool HasClientEntryPoint(int32_t entry) {
    if (entry < 0 || entry >= kMySqlEntryCount) return false;
    return EntryAddress(gMySqlEntryPoints, entry) != EntryAddress(kPlaceholders, entry);
}

// ---------------------------------------------------------------- the library object

void CClientLibrary::Unload() {
    ResetEntryPoints();
    if (m_module != nullptr) {
        // The library's global state (set up by its first mysql_init) is
        // freed only by its own end call; unloading without it leaks.
        using EndFunction = void (*)();
        if (void* end = platform::FindModuleSymbol(m_module, "mysql_server_end"))
            reinterpret_cast<EndFunction>(end)();
        platform::UnloadModule(m_module);
        m_module = nullptr;
    }
}

// The loader has no notion of a current directory for libraries: a directory
// is joined to the name (a relative one against the current directory) and
// the file is loaded by its full path, so the process's current directory is
// never changed. Without a directory the name goes to the default search.
bool CClientLibrary::LoadFromDirectory(const CTString& directory, const CTString& name, int* systemError,
                                       CTString* loaderText) {
    std::string file;
    CTString joined(directory);
    joined.Append(name);
    if (!WideToSystemPath(joined.GetText(), file)) {
        *systemError = errno;
        loaderText->Assign(u"the file name cannot be given to the system");
        return false;
    }
    if (!directory.IsEmpty()) {
        std::string full;
        if (!platform::GetFullPath(file.c_str(), full)) {
            *systemError = errno;
            return false;
        }
        file = full;
    }
    errno = 0;
    platform::ModuleHandle module = platform::LoadModule(file.c_str());
    if (module == nullptr) {
        *systemError = errno;
        loaderText->AssignNarrow(platform::LastModuleError().c_str(), 65001);
        return false;
    }
    m_module = module;
    if (!directory.IsEmpty()) {
        CTString loadedFrom;
        if (SystemPathToWide(file, loadedFrom)) {
            // The directory part of the full path, separator included.
            SplitPathDirectoryAndName(loadedFrom.GetText(), &m_loadDirectory, nullptr);
            gClientLibraryPath = loadedFrom;
        }
    } else {
        m_loadDirectory.Assign(nullptr);
        // Found by the default search: the loader knows the full path of the
        // module that holds any of its functions.
        for (int32_t entry = 0; entry < kMySqlEntryCount; ++entry) {
            void* symbol = platform::FindModuleSymbol(m_module, kEntryNames[entry]);
            if (symbol == nullptr) continue;
            CTString path;
            if (SystemPathToWide(platform::ModulePathOf(symbol), path) && !path.IsEmpty()) gClientLibraryPath = path;
            break;
        }
    }
    return true;
}

int CClientLibrary::Load(CErrorContext* context, const char16_t* path) {
    // Callers load only while nothing is loaded; a second load replaces the
    // first rather than leaking it.
    Unload();
    CTString file(path != nullptr && path[0] != 0 ? path : DefaultFileName());
    CTString directory;
    CTString name;
    SplitPathDirectoryAndName(file.GetText(), &directory, &name);

    int systemError = 0;
    CTString loaderText;
    bool loaded = false;
    if (!directory.IsEmpty()) {
        loaded = LoadFromDirectory(directory, name, &systemError, &loaderText);
    } else {
        CTString driverDirectory;
        if (SystemPathToWide(DriverModuleDirectory(), driverDirectory) && !driverDirectory.IsEmpty())
            loaded = LoadFromDirectory(driverDirectory, name, &systemError, &loaderText);
        if (!loaded) loaded = LoadFromDirectory(CTString(), name, &systemError, &loaderText);
    }
    if (!loaded) {
        ReportNotLoadable(context, file, systemError, loaderText);
        return 0;
    }
    gClientLibraryUnloader = &UnloadAtTermination;

    // Every entry is looked up, so that each function the library has is
    // reachable and each one it lacks fails under its own name; the first
    // required one missing fails the load.
    int32_t firstMissing = -1;
    for (int32_t entry = 0; entry < kMySqlEntryCount; ++entry) {
        void* symbol = platform::FindModuleSymbol(m_module, kEntryNames[entry]);
        SetEntryAddress(entry, symbol != nullptr ? symbol : EntryAddress(kPlaceholders, entry));
        if (symbol == nullptr && entry < kMySqlRequiredEntryCount && firstMissing < 0) firstMissing = entry;
    }
    if (firstMissing >= 0) {
        RaiseError(context, nullptr, kReportError, kErrorClientFunctionMissing, kClientLoaderFile, kSiteResolve,
                   nullptr, nullptr, kEntryWideNames[firstMissing]);
        return 0;
    }
    return 1;
}

// ---------------------------------------------------------------- process-wide operations

int LoadClientLibrary(CErrorContext* context, const char16_t* path) {
    if (gClientLibrary == nullptr) {
        gClientLibrary = new (std::nothrow) CClientLibrary();
        if (gClientLibrary == nullptr) {
            if (context != nullptr) context->ReportOutOfMemory();
            return 0;
        }
    }
    return gClientLibrary->Load(context, path);
}

bool IsClientLibraryLoaded() { return gClientLibrary != nullptr && gClientLibrary->GetModule() != nullptr; }

void ParseClientVersion(const char* text, int32_t* major, int32_t* minor) {
    int32_t numbers[2] = {0, 0};
    int part = 0;
    for (const char* p = text; p != nullptr && *p != 0 && part < 2; ++p) {
        if (*p >= '0' && *p <= '9') {
            const int digit = *p - '0';
            numbers[part] = numbers[part] > (INT32_MAX - digit) / 10 ? INT32_MAX : numbers[part] * 10 + digit;
        } else {
            ++part;
        }
    }
    *major = numbers[0];
    *minor = numbers[1];
}

int ReadClientLibraryVersion(IErrorDetailSource* connection, CErrorContext* context) {
    const char* text = nullptr;
    if (!GuardedClientCall(context, connection, kConnectionFile, kSiteClientVersion,
                           [&] { text = gMySqlEntryPoints.mysql_get_client_info(); }))
        return 0;
    gClientVersionText.AssignNarrow(text, 1252);

    // This library's own version numbering (3.x) says nothing of the MySQL
    // features it speaks; its MySQL-compatible version (10.x) does.
    const char* compatible = nullptr;
    if (HasClientEntryPoint(kEntry_mariadb_get_infov)) {
        if (!GuardedClientCall(context, connection, kConnectionFile, kSiteClientVersion, [&] {
                if (gMySqlEntryPoints.mariadb_get_infov(nullptr, MARIADB_CLIENT_VERSION, &compatible) != 0)
                    compatible = nullptr;
            }))
            return 0;
    }
    ParseClientVersion(compatible != nullptr && compatible[0] != 0 ? compatible : text, &gClientVersionMajor,
                       &gClientVersionMinor);
    return 1;
}

bool IsClientAtLeast41() {
    return gClientVersionMajor > 4 || (gClientVersionMajor == 4 && gClientVersionMinor >= 1);
}

bool CanUseMultiResults() { return gHasNextResult != 0 && IsClientAtLeast41(); }

void UnloadClientLibrary() {
    if (gClientLibrary != nullptr) {
        gClientLibrary->Unload();
        delete gClientLibrary;
        gClientLibrary = nullptr;
    }
    ResetEntryPoints();
    if (gClientLibraryUnloader == &UnloadAtTermination) gClientLibraryUnloader = nullptr;
    gClientLibraryPath.Assign(nullptr);
    gClientVersionText.Assign(nullptr);
    gClientVersionMajor = -1;
    gClientVersionMinor = 0;
    gHasNextResult = 0;
}

int LoadClientLibraryForConnection(IErrorDetailSource* connection, CErrorContext* context, const char16_t* path) {
    if (!LoadClientLibrary(context, path)) return 0;
    if (HasClientEntryPoint(kEntry_mysql_next_result)) gHasNextResult = 1;
    return ReadClientLibraryVersion(connection, context);
}

// ---------------------------------------------------------------- the guard's reports

void ReportMissingClientFunction(CErrorContext* context, IErrorDetailSource* connection, uint32_t fileNumber,
                                 uint32_t siteNumber, const CTString& name) {
    RaiseError(context, connection, kReportError, kErrorClientFunctionMissing, fileNumber, siteNumber, nullptr,
               nullptr, name);
}

void ReportClientLibraryFault(CErrorContext* context, IErrorDetailSource* connection, uint32_t fileNumber,
                              uint32_t siteNumber) {
    if (context == nullptr && gRootErrorContextForClientFaults != nullptr) context = gRootErrorContextForClientFaults();
    if (context == nullptr) return;
    RaiseError(context, connection, kReportError, kErrorClientFault, fileNumber, siteNumber, nullptr, nullptr,
               u"MySQL");
    context->AddDebugMessageToLast(kMessageClientVersionHint, u"3.23.52",
                                   IsClientLibraryLoaded() ? gClientVersionText.GetText() : u"");
}
