// The call forms of the host's value-conversion and calculation functions,
// which the driver resolves by name in the host module (bInitDVConvFromVM,
// bInitDVCalcFromVM) and the stand-in runtime exports under those names.
#pragma once
#include <cstdint>

// "nConversionDepassementExt": converts the storage of a value of one type
// code into a storage area of another; mode 3 converts, mode 1 parses text.
using HostConversionFn = int32_t (*)(const void* source, int32_t sourceType, void* target,
                                     int32_t targetType, int32_t mode, int64_t reserved);
// "FinConversion": frees what the conversion allocated in the temporary.
using HostEndConversionFn = void (*)(void* temporary, int32_t type);
// "pQueryProxy": answers the value proxy for a number (the driver asks for 102).
using HostQueryProxyFn = void* (*)(int32_t number);
// "nComparaisonEx" and "nEgaliteEx": (storage, type word, other storage, other
// type word, out result, 0, 0) -> status.
using HostCompareFn = int32_t (*)(const void* storage, uint32_t typeWord, const void* otherStorage,
                                  uint32_t otherTypeWord, int32_t* result, int64_t reserved1,
                                  int64_t reserved2);
// The other calculation functions are required and stored, never called.
using HostGenericFn = void (*)();

constexpr const char* kHostConversionName = "nConversionDepassementExt";
constexpr const char* kHostEndConversionName = "FinConversion";
constexpr const char* kHostQueryProxyName = "pQueryProxy";
constexpr int32_t kValueProxyNumber = 102;

// The calculation functions, in the order they are resolved.
constexpr int kHostCalcFunctionCount = 24;
constexpr const char* kHostCalcFunctionNames[kHostCalcFunctionCount] = {
    "bCanCompareEx", "wAjouteEx", "wSoustraitEx", "wMultiplieEx", "wDiviseEx", "wModuloEx",
    "nComparaisonEx", "nEgaliteEx", "nSuperieurEx", "nInferieurEx", "nPresqueEgalEx",
    "nSoupleEgalEx", "nCommencePar", "nCommenceParSoupleEx", "nCommenceParTresSoupleEx",
    "nETLogiqueEx", "nOULogiqueEx", "nNONLogiqueEx", "nNegationEx", "nAdditionEx",
    "nSoustractionEx", "nMultiplicationEx", "nDivisionEx", "nModuloEx"};
constexpr int kHostCalcCompareIndex = 6;  // "nComparaisonEx"
constexpr int kHostCalcEqualsIndex = 7;   // "nEgaliteEx"
