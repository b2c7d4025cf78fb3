// The loader's view of the driver library (tk180msql64.so): it loads the
// built library with its symbols kept local, resolves the eight exports by
// name and calls them as the host framework does. The convenience calls
// build the records the host would pass (the binding record of 3985).
// Unloading the library runs its unload hook, which terminates it.
#pragma once
#include <cstdint>
#include <string>

#include "host/interfaces/HostExports.h"
#include "platform/Module.h"

namespace standin {

struct stDriverExports {
    FnInitLibrary bInitLibrary = nullptr;
    FnTermLibrary TermLibrary = nullptr;
    FnExecution Execution = nullptr;
    FnDLLCompatible bDLLCompatible = nullptr;
    FnCommandeComposante CommandeComposante = nullptr;
    FnInitDVFromVM bInitDVConvFromVM = nullptr;
    FnInitDVFromVM bInitDVCalcFromVM = nullptr;
    FnQueryInterface piQueryInterface = nullptr;
};

class CDriverLibrary {
public:
    CDriverLibrary() = default;
    ~CDriverLibrary() { Unload(); }
    CDriverLibrary(const CDriverLibrary&) = delete;
    CDriverLibrary& operator=(const CDriverLibrary&) = delete;

    // Loads the driver (by default the one built with this project); false
    // with Error() set when it cannot be loaded or lacks an export.
    bool Load(const char* path = TK_DRIVER_PATH);
    void Unload();
    bool IsLoaded() const { return mModule != nullptr; }

    platform::ModuleHandle Handle() const { return mModule; }
    const stDriverExports& Exports() const { return mExports; }
    const std::string& Error() const { return mError; }

    // bInitLibrary with the driver's own module handle.
    int InitLibrary() const { return mExports.bInitLibrary(mModule); }
    int TermLibrary() const { return mExports.TermLibrary(); }
    // Execution 3985 with a binding record naming the host module and, when
    // given, a data block.
    int64_t Bind(platform::ModuleHandle hostModule, uint32_t first = 0, uint32_t second = 0,
                 void* dataBlock = nullptr) const;
    // Execution 4875.
    int64_t Release() const { return mExports.Execution(kMessageRelease, nullptr, 0, 0); }
    int64_t Execution(uint32_t message, void* record = nullptr, int64_t first = 0, int64_t second = 0) const {
        return mExports.Execution(message, record, first, second);
    }
    int Compatible(uint32_t kind, uint32_t hostVersion, uint32_t* driverVersion) const {
        return mExports.bDLLCompatible(kind, hostVersion, driverVersion);
    }
    int64_t Command(int64_t command, void* argument) const {
        return mExports.CommandeComposante(command, argument);
    }
    int InitConversions(platform::ModuleHandle hostModule, int first = 2, int second = 2) const {
        return mExports.bInitDVConvFromVM(hostModule, first, second);
    }
    int InitCalculations(platform::ModuleHandle hostModule, int first = 2, int second = 2) const {
        return mExports.bInitDVCalcFromVM(hostModule, first, second);
    }
    void* QueryInterface() const { return mExports.piQueryInterface(); }

private:
    platform::ModuleHandle mModule = nullptr;
    stDriverExports mExports;
    std::string mError;
};

}  // namespace standin
