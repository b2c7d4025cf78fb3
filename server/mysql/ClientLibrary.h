// The MySQL client library, loaded at run time: the library object
// (CClientLibrary, gClientLibrary), the process-wide table of its entry points
// (gMySqlEntryPoints), the client version, and the guarded call through which
// every call into the library is made (the MySQL connection and the MySQL
// result reader use it).
//
// The driver never links the client library. Each entry of the table starts
// as a placeholder of its own that throws CClientFunctionMissing naming the
// function; loading the library replaces the placeholders of the functions it
// has, so a call of a function the library lacks fails in an orderly way
// inside its guard (error 37). Entries 0 to 19 are required, 20 to 27
// optional; a missing optional entry keeps its placeholder, and callers test
// it with HasClientEntryPoint before calling.
//
// Everything here runs under gDriverLock (the callers hold it).
#pragma once

#include <mysql.h>

#include <cstdint>
#include <new>
#include <utility>

#include "core/TString.h"
#include "platform/Module.h"

class CErrorContext;
class IErrorDetailSource;

// The entry points in table order: required ones first (0 to 19), then the
// optional ones (20 to 27).
#define TK_MYSQL_ENTRY_POINTS(X) \
    X(mysql_get_client_info)     \
    X(mysql_get_server_info)     \
    X(mysql_init)                \
    X(mysql_real_connect)        \
    X(mysql_close)               \
    X(mysql_escape_string)       \
    X(mysql_real_query)          \
    X(mysql_store_result)        \
    X(mysql_use_result)          \
    X(mysql_free_result)         \
    X(mysql_fetch_fields)        \
    X(mysql_num_fields)          \
    X(mysql_fetch_lengths)       \
    X(mysql_data_seek)           \
    X(mysql_fetch_row)           \
    X(mysql_num_rows)            \
    X(mysql_insert_id)           \
    X(mysql_errno)               \
    X(mysql_error)               \
    X(mysql_affected_rows)       \
    X(mysql_next_result)         \
    X(mysql_set_character_set)   \
    X(mysql_ssl_set)             \
    X(mysql_options)             \
    X(mariadb_get_infov)         \
    X(mysql_real_escape_string)  \
    X(mysql_more_results)        \
    X(mysql_get_ssl_cipher)

// Entry indexes: kEntry_mysql_init and so on.
enum EMySqlEntry : int32_t {
#define TK_MYSQL_ENTRY_INDEX(name) kEntry_##name,
    TK_MYSQL_ENTRY_POINTS(TK_MYSQL_ENTRY_INDEX)
#undef TK_MYSQL_ENTRY_INDEX
    kMySqlEntryCount
};
inline constexpr int32_t kMySqlRequiredEntryCount = 20;

// The table: one pointer per entry, typed as the installed <mysql.h> declares
// the function, in table order.
struct stMySqlEntryPoints {
#define TK_MYSQL_ENTRY_MEMBER(name) decltype(&::name) name;
    TK_MYSQL_ENTRY_POINTS(TK_MYSQL_ENTRY_MEMBER)
#undef TK_MYSQL_ENTRY_MEMBER
};
static_assert(sizeof(stMySqlEntryPoints) == kMySqlEntryCount * sizeof(void*));

extern stMySqlEntryPoints gMySqlEntryPoints;

// The narrow name of an entry ("mysql_init"); null outside the table.
const char* ClientEntryName(int32_t entry);
// True when the entry no longer holds its placeholder.
bool HasClientEntryPoint(int32_t entry);

// What a placeholder throws: the name of the function the library lacks.
class CClientFunctionMissing {
public:
    explicit CClientFunctionMissing(const char16_t* name) : m_name(name) {}
    const CTString& GetName() const { return m_name; }

private:
    CTString m_name;
};

// The loaded library. Deleting it does not unload the module (Unload does).
class CClientLibrary {
public:
    CClientLibrary() = default;
    virtual ~CClientLibrary() = default;
    CClientLibrary(const CClientLibrary&) = delete;
    CClientLibrary& operator=(const CClientLibrary&) = delete;

    // Frees the module when one is held, and puts every entry of the table
    // back to its placeholder (the old addresses die with the module).
    virtual void Unload();
    // This platform's file name of the client library.
    virtual const char16_t* DefaultFileName() const { return u"libmariadb.so.3"; }

    // Loads the library (a null or empty path: DefaultFileName) and resolves
    // the table. A path with a directory is loaded from there; a bare name
    // from the driver's own directory first, then by the loader's default
    // search. Errors: 27 when no load succeeded (nothing stays loaded), 37
    // for the first required function missing (the library stays loaded with
    // an incomplete table). Answers 1 or 0.
    int Load(CErrorContext* context, const char16_t* path);

    platform::ModuleHandle GetModule() const { return m_module; }
    // The directory the library was loaded from; empty for a load by the
    // default search.
    const CTString& GetLoadDirectory() const { return m_loadDirectory; }

private:
    bool LoadFromDirectory(const CTString& directory, const CTString& name, int* systemError, CTString* loaderText);

    platform::ModuleHandle m_module = nullptr;
    CTString m_loadDirectory;
};

// Process-wide client state (gClientVersionText and gClientLibraryPath are
// declared with CTString). The version numbers are those of the client's
// MySQL-compatible version: the one mariadb_get_infov reports when the
// library has it, else the one of gClientVersionText.
extern CClientLibrary* gClientLibrary;
extern int32_t gClientVersionMajor;  // -1 until read
extern int32_t gClientVersionMinor;
extern int32_t gHasNextResult;  // 1 once a loaded library had mysql_next_result

// Creates gClientLibrary when there is none (out of memory is reported to the
// context) and loads it. Answers 1 or 0.
int LoadClientLibrary(CErrorContext* context, const char16_t* path);
bool IsClientLibraryLoaded();
// Reads the client version (guarded, site 101.7): gClientVersionText from
// mysql_get_client_info, the numbers from the compatible version. Answers 1,
// or 0 after a fault (reported with the connection as source).
int ReadClientLibraryVersion(IErrorDetailSource* connection, CErrorContext* context);
bool IsClientAtLeast41();
bool CanUseMultiResults();
// Unloads and deletes gClientLibrary and empties the client state; the
// library's termination calls it.
void UnloadClientLibrary();

// A connection's loading step: LoadClientLibrary with its "TK CLIENT
// LIBRARY" text, then gHasNextResult, then ReadClientLibraryVersion. Answers
// 1 or 0 (the open stops).
int LoadClientLibraryForConnection(IErrorDetailSource* connection, CErrorContext* context, const char16_t* path);

// Reads major and minor from a version text: the digits before the first
// other character, then those up to the next one ("5.1.73" gives 5 and 1,
// "4.0.x" 4 and 0, "" 0 and 0). Numbers too large to hold stay at the
// largest int32.
void ParseClientVersion(const char* text, int32_t* major, int32_t* minor);

// Source-file numbers of the guarded calls' locations.
inline constexpr uint32_t kClientLoaderFile = 9;
inline constexpr uint32_t kResultReaderFile = 100;
inline constexpr uint32_t kConnectionFile = 101;

// The guard's two reports, at the call's location (file, site), level 0, with
// the connection as source. A missing function: error 37 naming it, to the
// caller's context (dropped without one). Any other exception that escaped
// the call: error 23 "MySQL" to the caller's context, else to the root's
// (gRootErrorContextForClientFaults), and then message 3355 with "3.23.52"
// and the client version text in that context's last error.
void ReportMissingClientFunction(CErrorContext* context, IErrorDetailSource* connection, uint32_t fileNumber,
                                 uint32_t siteNumber, const CTString& name);
void ReportClientLibraryFault(CErrorContext* context, IErrorDetailSource* connection, uint32_t fileNumber,
                              uint32_t siteNumber);

// The root object's error context, for faults of guarded calls made without a
// context of their own; null until the root installs its lookup.
extern CErrorContext* (*gRootErrorContextForClientFaults)();

// Runs `call` (a callable that makes exactly one call into the library,
// normally through gMySqlEntryPoints, and stores its result) inside the
// guard. Answers true when the call returned; false after a placeholder's or
// any other exception, which has then been reported. An allocation failure
// is not the library's: it propagates.
//
//     MYSQL* handle = nullptr;
//     if (!GuardedClientCall(context, this, kConnectionFile, 6,
//                            [&] { handle = gMySqlEntryPoints.mysql_init(nullptr); }))
//         ...
template <class Call>
bool GuardedClientCall(CErrorContext* context, IErrorDetailSource* connection, uint32_t fileNumber,
                       uint32_t siteNumber, Call&& call) {
    try {
        std::forward<Call>(call)();
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const CClientFunctionMissing& missing) {
        ReportMissingClientFunction(context, connection, fileNumber, siteNumber, missing.GetName());
    } catch (...) {
        ReportClientLibraryFault(context, connection, fileNumber, siteNumber);
    }
    return false;
}
