// The driver's eight exports and the load and unload hooks of the library.
// Each export hands its work to the life cycle (host/Library.h), the host
// binding (host/HostBinding.h), the host-function resolvers or the message
// catalogue; the exports themselves take no lock.
#include "host/Exports.h"

#include <cstring>

#include "host/ErrorDefinitions.h"
#include "host/HostBinding.h"
#include "host/HostFunctionResolver.h"
#include "host/HostServices.h"
#include "host/Library.h"
#include "host/MessageCatalogue.h"
#include "host/interfaces/HostRecords.h"
#include "server/DriverModule.h"

namespace {

// Component command 3: the text of a message into the host's record.
int64_t MessageTextCommand(void* argument) {
    if (argument == nullptr) return 0;
    stComponentTextRecord record;
    std::memcpy(&record, argument, sizeof record);
    int32_t result = 0;
    if (record.buffer != nullptr && record.bufferSize > 0) {
        result = GetMessageTextToBuffer(&gstModuleDef, record.messageId, record.buffer, record.bufferSize);
    }
    std::memcpy(static_cast<char*>(argument) + offsetof(stComponentTextRecord, result), &result, sizeof result);
    return result;
}

// piQueryInterface: a new root driver object (server/DriverModule.h).
void* CreateRootObject() { return static_cast<IDriverModule*>(CreateDriverModule()); }

// The module that holds this code, found through one of its own addresses.
platform::ModuleHandle OwnModule() {
    return platform::ModuleOf(reinterpret_cast<const void*>(&OwnModule));
}

// The library's load and unload run start and termination. A static object
// (not a constructor/destructor function) so that its destruction is ordered
// against the other statics: termination writes the client-library globals,
// which are constructed before it and so destroyed after it.
struct CLibraryLoadNotification {
    CLibraryLoadNotification() { StartLibrary(OwnModule()); }
    ~CLibraryLoadNotification() { StopLibrary(); }
};
__attribute__((init_priority(200))) CLibraryLoadNotification gLibraryLoadNotification;

}  // namespace

TK_EXPORT int bInitLibrary(void* module) { return StartLibrary(module); }

TK_EXPORT int TermLibrary() { return StopLibrary(); }

TK_EXPORT int64_t Execution(uint32_t message, void* record, int64_t first, int64_t second) {
    return HandleHostMessage(message, record, first, second);
}

TK_EXPORT int bDLLCompatible(uint32_t kind, uint32_t hostVersion, uint32_t* driverVersion) {
    return NegotiateVersion(kind, hostVersion, driverVersion);
}

TK_EXPORT int64_t CommandeComposante(int64_t command, void* argument) {
    switch (command) {
    case kCommandSetMessageCallback:
        gHostMessageCallback = reinterpret_cast<HostMessageCallback>(argument);
        return 1;
    case kCommandMessageText:
        return MessageTextCommand(argument);
    case kCommandMessageKind:
        return GetMessageKind(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(argument)));
    default:
        return 0;
    }
}

TK_EXPORT int bInitDVConvFromVM(void* hostModule, int first, int second) {
    return InitConversionFunctions(hostModule, first, second);
}

TK_EXPORT int bInitDVCalcFromVM(void* hostModule, int first, int second) {
    return InitCalculationFunctions(hostModule, first, second);
}

TK_EXPORT void* piQueryInterface() { return CreateRootObject(); }
