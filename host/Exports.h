// The driver's eight exports, as C functions. The host reaches them by name
// in the loaded library; the driver's own unit tests, which link its code
// directly, call them through this header.
#pragma once
#include <cstdint>

#define TK_EXPORT extern "C" __attribute__((visibility("default")))

TK_EXPORT int bInitLibrary(void* module);
TK_EXPORT int TermLibrary();
TK_EXPORT int64_t Execution(uint32_t message, void* record, int64_t first, int64_t second);
TK_EXPORT int bDLLCompatible(uint32_t kind, uint32_t hostVersion, uint32_t* driverVersion);
TK_EXPORT int64_t CommandeComposante(int64_t command, void* argument);
TK_EXPORT int bInitDVConvFromVM(void* hostModule, int first, int second);
TK_EXPORT int bInitDVCalcFromVM(void* hostModule, int first, int second);
TK_EXPORT void* piQueryInterface();
