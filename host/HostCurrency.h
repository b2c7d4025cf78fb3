// The storage of the host's currency type and its arithmetic: a fixed-point
// amount with 6 decimals kept as an 80-bit two's-complement count of
// millionths. Item values parse and write it as text, the currency value
// class increments and decrements it, and conversions go through doubles.
// The arithmetic is done exactly in 128-bit integers.
#pragma once

#include <cstddef>
#include <cstdint>

// Ten bytes shared with the host: five little-endian 16-bit words forming one
// 80-bit two's-complement integer, the amount times 10^6. Byte-aligned so that
// it can be overlaid on a value's storage at any address.
struct stHostCurrency {
    uint8_t bytes[10];
};
static_assert(sizeof(stHostCurrency) == 10 && alignof(stHostCurrency) == 1,
              "the host's currency storage is 10 packed bytes");

inline constexpr int kCurrencyDecimals = 6;
inline constexpr int64_t kCurrencyUnitsPerAmount = 1000000;
// Room for the longest text CurrencyToText writes, its NUL included:
// "-604462909807314587.353088".
inline constexpr size_t kCurrencyTextSize = 32;

// The 80-bit range: [-2^79, 2^79 - 1] units.
inline constexpr __int128 kCurrencyMaxUnits = (__int128(1) << 79) - 1;
inline constexpr __int128 kCurrencyMinUnits = -(__int128(1) << 79);

// The count of millionths, sign-extended.
__int128 CurrencyToUnits(const stHostCurrency& value);
// Stores a count of millionths; false (value unchanged) outside the 80-bit range.
bool CurrencyFromUnits(stHostCurrency& value, __int128 units);
inline bool IsCurrencyNegative(const stHostCurrency& value) { return (value.bytes[9] & 0x80) != 0; }

// Reads a decimal text: leading blanks, an optional sign ("+", "-" or their
// full-width forms), digits, and up to 6 decimals after a "."; decimals beyond
// the sixth and whatever follows the number are ignored, and a text without
// digits is 0. Answers out, or null when the magnitude exceeds 2^79 - 1 units
// (out is then unchanged). A null text reads as the empty text.
stHostCurrency* ParseCurrencyText(stHostCurrency* out, const char16_t* text);

// Writes the shortest decimal text of the value (no trailing zeros, no
// trailing "."; 0 is "0") into a buffer of size units, at most size - 1 units
// and a NUL; answers the units written. kCurrencyTextSize always suffices.
size_t CurrencyToText(char16_t* out, size_t size, const stHostCurrency& value);

// x rounded to 6 decimals. Answers out, or null (out unchanged) when x is
// NaN, an infinity, or outside the range.
stHostCurrency* CurrencyFromDouble(stHostCurrency* out, double x);
// The nearest double to the amount.
double CurrencyToDouble(const stHostCurrency& value);

// Two's-complement negation of the 80 bits (-2^79 stays itself).
void NegateCurrency(stHostCurrency& value);

// value * 10 + the digit ('0'-'9'), for accumulating a non-negative
// magnitude. Answers 1, or 0 (value unchanged) when the result would reach
// the sign bit, or when the character is no digit.
int CurrencyMulAddDigit(stHostCurrency& value, char16_t digit);

// Adds or subtracts one whole amount (10^6 units) exactly. Answers 0, or 1
// when the result does not fit in 80 bits; the value is then unchanged.
int IncrementCurrency(stHostCurrency& value);
int DecrementCurrency(stHostCurrency& value);
