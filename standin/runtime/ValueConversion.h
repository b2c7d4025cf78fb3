// The stand-in runtime's value model for its conversion and calculation
// functions: the storage of a host value of any convertible type decoded into
// one neutral form (integer, real, decimal, text, bytes or date-time) and
// encoded back into the storage of a target type. "nConversionDepassementExt"
// and "FinConversion" (ValueConversion.cpp) and the comparisons
// (Calculation.cpp) stand on it. This is the host's side: the driver only
// calls the exported functions.
//
// Statuses: 0; 1 the value did not fit the target and was clamped; 100 out of
// memory; 101 a text that is not a value of the target type; 104 a date or
// time out of range; 105 types that do not convert; 107 an empty source.
// Numbers are read and written without the C locale: the decimal separator
// is '.', or ',' while the decimal-comma switch is on.
#pragma once
#include <cstdint>
#include <string>

#include "standin/runtime/Decimal.h"

namespace standin {

struct stRuntimeValue {
    enum class Kind { Empty, Integer, Real, Decimal, Text, Bytes, DateTime };
    Kind kind = Kind::Empty;
    __int128 integer = 0;
    double real = 0;
    bool single = false;  // a 4-byte real: its text is the shortest float text
    CStandInDecimal decimal;
    bool trimZeros = false;  // currency: its text has no trailing zeros
    std::u16string text;
    std::string bytes;
    int32_t date = 0;  // year * 65536 + month * 256 + day
    int32_t milliseconds = 0;
    uint32_t sourceType = 0;
};

int32_t DecodeHostStorage(const void* storage, uint32_t type, stRuntimeValue* out);
int32_t EncodeHostStorage(const stRuntimeValue& value, uint32_t type, void* target);
// The value as a decimal, when it is a number or a text holding one.
int32_t ValueAsDecimal(const stRuntimeValue& value, CStandInDecimal* out);
char16_t RuntimeDecimalSeparator();

// Test controls of the runtime's value functions, exported as
// "TkValueControl".
struct stValueControl {
    // Numbers as text use ',' as the decimal separator while on.
    void (*setDecimalComma)(int32_t on);
    // Decimals made by the value proxy and not yet destroyed.
    int64_t (*liveDecimals)();
    // The 64- and 128-bit fast paths of the number conversions, on by
    // default; off, every number takes the general road.
    void (*setFastPaths)(int32_t on);
};
using FnValueControl = const stValueControl* (*)();
constexpr const char* kValueControlName = "TkValueControl";

}  // namespace standin
