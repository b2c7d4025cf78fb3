// The library's life cycle and version exchange. Start counts its calls and
// initialises the first time (again after a termination); termination marks
// the lock deleted, unloads the client library and forces the host binding
// apart once. The library's load and unload run start and termination too.
#include "host/Library.h"

#include "host/HostBinding.h"
#include "host/interfaces/HostExports.h"

constinit platform::ReentrantLock gDriverLock;
uint32_t gHostVersion7 = 0;
uint32_t gHostSqlLayerVersion = 0;
platform::ModuleHandle gDriverModuleHandle = nullptr;
void (*gClientLibraryUnloader)() = nullptr;

namespace {
int gLibraryStartCount = 0;
bool gLibraryInitialised = false;
bool gModuleInitialised = false;
}  // namespace

int StartLibrary(platform::ModuleHandle module) {
    ++gLibraryStartCount;
    if (!gLibraryInitialised) {
        gLibraryInitialised = true;
        InitializeLibrary(module);
    }
    return 1;
}

int StopLibrary() {
    if (gLibraryInitialised) {
        gLibraryInitialised = false;
        TerminateLibrary();
    }
    return 1;
}

void InitializeLibrary(platform::ModuleHandle module) {
    gDriverModuleHandle = module;
    InitModule();
    gHostVersion7 = 0;
    gHostSqlLayerVersion = 0;
    gDriverLock.MarkCreated();
}

void TerminateLibrary() {
    gDriverLock.MarkDeleted();
    if (gClientLibraryUnloader != nullptr) {
        void (*unload)() = gClientLibraryUnloader;
        gClientLibraryUnloader = nullptr;
        unload();
    }
    TermModule();
}

void InitModule() {
    if (!gModuleInitialised) gModuleInitialised = true;
}

void TermModule() {
    if (!gModuleInitialised) return;
    gModuleInitialised = false;
    ForceDetachFromHost();
}

int LibraryStartCount() { return gLibraryStartCount; }
bool IsLibraryInitialised() { return gLibraryInitialised; }

std::string DriverModuleDirectory() {
    return platform::ModuleDirectoryOf(reinterpret_cast<const void*>(&StartLibrary));
}

int NegotiateVersion(uint32_t kind, uint32_t hostVersion, uint32_t* driverVersion) {
    if (kind == kVersionKindHost) {
        gHostVersion7 = hostVersion;
    } else if (kind == kVersionKindSqlLayer) {
        gHostSqlLayerVersion = hostVersion;
    } else {
        return 0;
    }
    if (driverVersion != nullptr) *driverVersion = kDriverVersion;
    return hostVersion >= kDriverVersion ? 1 : 0;
}
