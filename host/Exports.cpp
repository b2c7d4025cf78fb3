// Placeholder exports so that the library links; replaced by the real library
// entry and host binding.
#include <cstdint>

#define TK_EXPORT extern "C" __attribute__((visibility("default")))

TK_EXPORT int bInitLibrary(void*) { return 1; }
TK_EXPORT int TermLibrary() { return 1; }
TK_EXPORT int64_t Execution(uint32_t, void*, int64_t, int64_t) { return 0; }
TK_EXPORT int bDLLCompatible(uint32_t, uint32_t, uint32_t*) { return 0; }
TK_EXPORT int64_t CommandeComposante(int64_t, void*) { return 0; }
TK_EXPORT int bInitDVConvFromVM(void*, int, int) { return 0; }
TK_EXPORT int bInitDVCalcFromVM(void*, int, int) { return 0; }
TK_EXPORT void* piQueryInterface() { return nullptr; }
