// Resolution of the host's value-conversion and calculation functions by name
// in the host module (bInitDVConvFromVM, bInitDVCalcFromVM). A function that
// is missing stops the resolution with 0; those resolved before it stay
// stored.
#include "host/HostFunctions.h"

#include "host/HostFunctionResolver.h"

HostConversionFn gHostConversion = nullptr;
HostEndConversionFn gHostEndConversion = nullptr;
platform::ModuleHandle gHostConversionModule = nullptr;
int gHostConversionArgFirst = 0;
int gHostConversionArgSecond = 0;
void* gValueProxy = nullptr;

HostGenericFn gHostCalcFunctions[kHostCalcFunctionCount] = {};
HostCompareFn gHostCompare = nullptr;
HostCompareFn gHostEquals = nullptr;
platform::ModuleHandle gHostCalcModule = nullptr;
int gHostCalcArgFirst = 0;
int gHostCalcArgSecond = 0;

namespace {

// The host accepts only these two arguments: at least 2, and at most 2.
bool AcceptsInitArguments(int first, int second) { return first >= 2 && second <= 2; }

template <typename Fn>
Fn Resolve(platform::ModuleHandle module, const char* name) {
    return reinterpret_cast<Fn>(platform::FindModuleSymbol(module, name));
}

}  // namespace

int ResolveValueProxy(platform::ModuleHandle module) {
    auto queryProxy = Resolve<HostQueryProxyFn>(module, kHostQueryProxyName);
    if (queryProxy == nullptr) return 0;
    gValueProxy = queryProxy(kValueProxyNumber);
    // Decimal values cannot be made without the proxy.
    return gValueProxy != nullptr ? 1 : 0;
}

int InitConversionFunctions(platform::ModuleHandle module, int first, int second) {
    if (!AcceptsInitArguments(first, second) || module == nullptr) return 0;
    auto conversion = Resolve<HostConversionFn>(module, kHostConversionName);
    if (conversion == nullptr) return 0;
    gHostConversion = conversion;
    auto endConversion = Resolve<HostEndConversionFn>(module, kHostEndConversionName);
    if (endConversion == nullptr) return 0;
    gHostEndConversion = endConversion;
    gHostConversionModule = module;
    gHostConversionArgFirst = first;
    gHostConversionArgSecond = second;
    return ResolveValueProxy(module);
}

int InitCalculationFunctions(platform::ModuleHandle module, int first, int second) {
    if (!AcceptsInitArguments(first, second) || module == nullptr) return 0;
    for (int i = 0; i < kHostCalcFunctionCount; ++i) {
        auto fn = Resolve<HostGenericFn>(module, kHostCalcFunctionNames[i]);
        if (fn == nullptr) return 0;
        gHostCalcFunctions[i] = fn;
        if (i == kHostCalcCompareIndex) gHostCompare = reinterpret_cast<HostCompareFn>(fn);
        if (i == kHostCalcEqualsIndex) gHostEquals = reinterpret_cast<HostCompareFn>(fn);
    }
    gHostCalcModule = module;
    gHostCalcArgFirst = first;
    gHostCalcArgSecond = second;
    return 1;
}
