// The call forms across the boundary between the host and the driver: the
// driver's eight exports (as the host's loader resolves them), the runtime
// module's own "Execution" function, and the message, service and command
// numbers they exchange. Shared by the driver and the stand-in host.
#pragma once
#include <cstdint>

// The driver's exports.
using FnInitLibrary = int (*)(void* module);
using FnTermLibrary = int (*)();
using FnExecution = int64_t (*)(uint32_t message, void* record, int64_t first, int64_t second);
using FnDLLCompatible = int (*)(uint32_t kind, uint32_t hostVersion, uint32_t* driverVersion);
using FnCommandeComposante = int64_t (*)(int64_t command, void* argument);
using FnInitDVFromVM = int (*)(void* hostModule, int first, int second);
using FnQueryInterface = void* (*)();

// The runtime module's "Execution": (3053, service number) answers a service;
// (3052, 0) tells the runtime that the driver goes away.
using FnHostRuntimeExecution = int64_t (*)(uint32_t message, int64_t argument);

// Messages of the driver's Execution export.
constexpr uint32_t kMessageBind = 3985;
constexpr uint32_t kMessageRelease = 4875;
constexpr uint32_t kMessageReplaceLocale = 4878;
constexpr uint32_t kMessageNotify = 4879;
constexpr uint32_t kMessageConfirm = 4963;
constexpr uint32_t kMessageRequest = 5238;

// Messages of the runtime's Execution.
constexpr uint32_t kRuntimeQueryService = 3053;
constexpr uint32_t kRuntimeDriverGone = 3052;

// Host service numbers the driver uses.
constexpr int64_t kServiceDecider = 9;
constexpr int64_t kServiceDataBlock = 7;
constexpr int64_t kServiceLocale = 12;
constexpr int64_t kServiceStringAllocator = 13;

// Version kinds of bDLLCompatible and the version the driver answers.
constexpr uint32_t kVersionKindHost = 7;
constexpr uint32_t kVersionKindSqlLayer = 28;
constexpr uint32_t kDriverVersion = 30;

// Component commands.
constexpr int64_t kCommandSetMessageCallback = 2;
constexpr int64_t kCommandMessageText = 3;
constexpr int64_t kCommandMessageKind = 4;

// The host's message callback (component command 2): writes the text of a
// message into a wide buffer of `size` characters and answers its length in
// characters (the length it needs when the buffer is too small), 0 or less
// when it has no text.
using HostMessageCallback = int32_t (*)(uint32_t id, char16_t* buffer, uint32_t size);
