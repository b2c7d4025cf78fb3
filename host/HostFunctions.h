// The host's value-conversion and calculation functions as the driver holds
// them after bInitDVConvFromVM and bInitDVCalcFromVM resolved them by name in
// the host module, and the value proxy. Null until resolved; the host-value
// code calls them (conversion before any value conversion, comparison before
// any comparison of host values).
#pragma once
#include "host/interfaces/HostFunctionTypes.h"
#include "platform/Module.h"

// bInitDVConvFromVM.
extern HostConversionFn gHostConversion;        // "nConversionDepassementExt"
extern HostEndConversionFn gHostEndConversion;  // "FinConversion"
extern platform::ModuleHandle gHostConversionModule;
extern int gHostConversionArgFirst;
extern int gHostConversionArgSecond;
// The value proxy answered by "pQueryProxy"(102); its interface belongs to the
// host-value code, which casts it.
extern void* gValueProxy;

// bInitDVCalcFromVM: the 24 functions in the order of kHostCalcFunctionNames.
extern HostGenericFn gHostCalcFunctions[kHostCalcFunctionCount];
extern HostCompareFn gHostCompare;  // "nComparaisonEx"
extern HostCompareFn gHostEquals;   // "nEgaliteEx"
extern platform::ModuleHandle gHostCalcModule;
extern int gHostCalcArgFirst;
extern int gHostCalcArgSecond;
