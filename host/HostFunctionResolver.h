// The resolvers behind bInitDVConvFromVM and bInitDVCalcFromVM; the
// resolved functions are in host/HostFunctions.h.
#pragma once
#include "platform/Module.h"

// 0 unless first >= 2 and second <= 2; resolves "nConversionDepassementExt"
// and "FinConversion", keeps the module and arguments, then the value proxy.
int InitConversionFunctions(platform::ModuleHandle module, int first, int second);
// The same argument test; resolves the 24 calculation functions in order.
int InitCalculationFunctions(platform::ModuleHandle module, int first, int second);
// "pQueryProxy"(102) into gValueProxy; 0 when missing or when it gives none.
int ResolveValueProxy(platform::ModuleHandle module);
