// Decimal text of numbers: parsing UTF-16 texts into doubles and 64-bit
// integers, and writing 64-bit integers as digits. Parsing never depends on
// the process locale: the decimal point is always '.', whatever LC_NUMERIC
// says. Used by the option readers, the value conversions and the literals.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for the longest 64-bit decimal text, "-9223372036854775808", and a NUL.
inline constexpr size_t kInt64TextSize = 21;

// A 64-bit number saturated to the 32-bit limits.
constexpr int32_t ClampToInt32(int64_t value) {
    return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : int32_t(value);
}

bool IsDigitChar(char16_t c);  // '0' to '9'
int DigitValue(char16_t c);    // c - '0'

// The number at the start of the text: leading white space, an optional sign,
// digits with an optional '.', an optional exponent; parsing stops at the
// first character that does not fit, and only the first 100 characters are
// read. 0 when nothing fits; a value beyond the range of double is +-infinity.
double WideTextToDouble(const char16_t* text);

// The same reading for a signed 64-bit decimal integer (no point or exponent),
// saturating at the 64-bit limits.
int64_t WideTextToInt(const char16_t* text);

// Write the decimal digits of a value ('-' first for a negative one, the
// smallest 64-bit value included) and a NUL into a buffer of `size` units.
// Answer the length written without the NUL; 0 (with an empty text when
// there is room for the NUL) when the buffer is too small.
int UInt64ToWideText(uint64_t value, char16_t* buffer, size_t size);
int UInt64ToNarrowText(uint64_t value, char* buffer, size_t size);
int Int64ToWideText(int64_t value, char16_t* buffer, size_t size);
int Int64ToNarrowText(int64_t value, char* buffer, size_t size);
