// Loading the driver library and calling its exports.
#include "standin/DriverLibrary.h"

#include <cstddef>

#include "host/interfaces/HostRecords.h"

namespace standin {

namespace {

// Loads a driver module, resolves its exports into a table of function pointers, and sends the
// binding message through that table. Loading is all or nothing: one missing export unloads the
// module again. Calls through the table need a successful load first, since the pointers are null
// before it and after unloading.
template <typename Fn>
bool ResolveExport(platform::ModuleHandle module, const char* name, Fn& out, std::string& missing) {
    out = reinterpret_cast<Fn>(platform::FindModuleSymbol(module, name));
    // Only the first missing name is kept, so the error names the earliest failure in the order of
    // the calls.
    if (out == nullptr && missing.empty()) missing = name;
    return out != nullptr;
}

}  // namespace

bool CDriverLibrary::Load(const char* path) {
    // Dropping an earlier module first keeps its handle from being lost when a second load
    // overwrites it.
    Unload();
    mModule = platform::LoadModule(path);
    if (mModule == nullptr) {
        mError = "cannot load the driver: " + platform::LastModuleError();
        return false;
    }
    std::string missing;
    ResolveExport(mModule, "bInitLibrary", mExports.bInitLibrary, missing);
    ResolveExport(mModule, "TermLibrary", mExports.TermLibrary, missing);
    ResolveExport(mModule, "Execution", mExports.Execution, missing);
    ResolveExport(mModule, "bDLLCompatible", mExports.bDLLCompatible, missing);
    ResolveExport(mModule, "CommandeComposante", mExports.CommandeComposante, missing);
    ResolveExport(mModule, "bInitDVConvFromVM", mExports.bInitDVConvFromVM, missing);
    ResolveExport(mModule, "bInitDVCalcFromVM", mExports.bInitDVCalcFromVM, missing);
    ResolveExport(mModule, "piQueryInterface", mExports.piQueryInterface, missing);
    if (!missing.empty()) {
        mError = "the driver lacks the export " + missing;
        // The error text outlives this call, because unloading resets the handle and the exports
        // but not the message.
        Unload();
        return false;
    }
    mError.clear();
    return true;
}

void CDriverLibrary::Unload() {
    if (mModule == nullptr) return;
    platform::UnloadModule(mModule);
    mModule = nullptr;
    // The old pointers lead into the unloaded module, so they go back to null with the handle.
    mExports = stDriverExports{};
}

int64_t CDriverLibrary::Bind(platform::ModuleHandle hostModule, uint32_t first, uint32_t second,
                             void* dataBlock) const {
    // Without a data block the size covers just the size field itself, though the handle and both
    // attach values are still filled in.
    stHostBindingRecord record{};
    // The first field says whether the record carries the data block.
    record.size = dataBlock != nullptr ? sizeof record : sizeof record.size;
    record.hostModule = hostModule;
    record.attachFirst = first;
    record.attachSecond = second;
    record.dataBlock = dataBlock;
    return mExports.Execution(kMessageBind, &record, 0, 0);
}

}  // namespace standin
