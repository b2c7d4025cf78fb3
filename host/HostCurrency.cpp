// Currency arithmetic on the host's 80-bit storage: conversion to and from
// exact 128-bit counts of millionths, text parsing and writing, doubles and
// the whole-amount steps used by the currency value class.
#include "host/HostCurrency.h"

#include <charconv>
#include <cmath>

namespace {

using u128 = unsigned __int128;

// The sign is the top bit of byte 9, the same bit that IsCurrencyNegative tests with 0x80.
constexpr u128 kSignBit = u128(1) << 79;
constexpr u128 kMask80 = (u128(1) << 80) - 1;

// Builds the number from byte 9 down, so the result does not depend on the machine's byte order.
// Bits 80 to 127 stay 0: a negative amount is not sign-extended yet.
u128 LoadBits(const stHostCurrency& value) {
    u128 bits = 0;
    for (int i = 9; i >= 0; --i) bits = (bits << 8) | value.bytes[i];
    return bits;
}

void StoreBits(stHostCurrency& value, u128 bits) {
    for (int i = 0; i < 10; ++i) {
        value.bytes[i] = uint8_t(bits);
        bits >>= 8;
    }
}

bool IsAsciiDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The sum cannot overflow 128 bits, so the range check is left to CurrencyFromUnits, whose true
// turns into the 0 that means success here.
int StepCurrency(stHostCurrency& value, __int128 delta) {
    __int128 result = CurrencyToUnits(value) + delta;
    return CurrencyFromUnits(value, result) ? 0 : 1;
}

}  // namespace

__int128 CurrencyToUnits(const stHostCurrency& value) {
    u128 bits = LoadBits(value);
    // Sign-extend bit 79 through the upper bits; done on the unsigned form.
    if (bits & kSignBit) bits |= ~kMask80;
    return __int128(bits);
}

bool CurrencyFromUnits(stHostCurrency& value, __int128 units) {
    if (units > kCurrencyMaxUnits || units < kCurrencyMinUnits) return false;
    // Cutting to 80 bits loses nothing once the range is checked: -1 is stored as ten 0xFF bytes,
    // which CurrencyToUnits extends back to -1.
    StoreBits(value, u128(units) & kMask80);
    return true;
}

void NegateCurrency(stHostCurrency& value) {
    // The complement also sets bits 80 to 127; the mask removes them again.
    StoreBits(value, (~LoadBits(value) + 1) & kMask80);
}

int CurrencyMulAddDigit(stHostCurrency& value, char16_t digit) {
    if (!IsAsciiDigit(digit)) return 0;
    u128 bits = LoadBits(value);
    if (bits & kSignBit) return 0;
    u128 result = bits * 10 + unsigned(digit - u'0');
    // bits is below 2^79 here, so the product fits in 128 bits and the limit can be tested after
    // multiplying.
    if (result >= kSignBit) return 0;
    StoreBits(value, result);
    return 1;
}

stHostCurrency* ParseCurrencyText(stHostCurrency* out, const char16_t* text) {
    // Accumulated in a local, so that a failure midway leaves out untouched.
    stHostCurrency value{};
    if (!text) text = u"";
    const char16_t* p = text;
    while (*p == u' ') ++p;
    bool negative = false;
    if (*p == u'+' || *p == u'\uFF0B') {
        ++p;
    } else if (*p == u'-' || *p == u'\uFF0D') {
        negative = true;
        ++p;
    }
    // Whole digits and decimals run into one integer: "12.5" gives 12, then 125, and the padding
    // below appends five zeros for 12500000 units.
    for (; IsAsciiDigit(*p); ++p)
        if (!CurrencyMulAddDigit(value, *p)) return nullptr;
    int decimals = 0;
    if (*p == u'.') {
        // Stops after six decimals, so the rest is cut, not rounded: "0.1234567" gives 123456
        // units.
        for (++p; decimals < kCurrencyDecimals && IsAsciiDigit(*p); ++p, ++decimals)
            if (!CurrencyMulAddDigit(value, *p)) return nullptr;
    }
    // The padding can overflow too: 10^18 fits in 80 bits, but its 10^24 units do not, and the
    // text answers null.
    for (; decimals < kCurrencyDecimals; ++decimals)
        if (!CurrencyMulAddDigit(value, u'0')) return nullptr;
    // The sign comes last because CurrencyMulAddDigit refuses a value whose sign bit is set.
    if (negative) NegateCurrency(value);
    *out = value;
    return out;
}

size_t CurrencyToText(char16_t* out, size_t size, const stHostCurrency& value) {
    if (size == 0) return 0;
    __int128 units = CurrencyToUnits(value);
    bool negative = units < 0;
    // The magnitude of -2^79 still fits the unsigned form.
    u128 magnitude = negative ? u128(0) - u128(units) : u128(units);

    char16_t digits[kCurrencyTextSize];  // written from the right
    size_t pos = kCurrencyTextSize;
    u128 whole = magnitude / kCurrencyUnitsPerAmount;
    unsigned fraction = unsigned(magnitude % kCurrencyUnitsPerAmount);
    int fractionDigits = kCurrencyDecimals;
    // Drops trailing zeros but keeps count of the places left: a fraction of 50000 becomes 5 with
    // two places, which the loop below writes as "05".
    while (fractionDigits > 0 && fraction % 10 == 0) {
        fraction /= 10;
        --fractionDigits;
    }
    if (fractionDigits > 0) {
        for (int i = 0; i < fractionDigits; ++i) {
            digits[--pos] = char16_t(u'0' + fraction % 10);
            fraction /= 10;
        }
        digits[--pos] = u'.';
    }
    // Runs at least once, so an amount below 1 still gets its leading "0".
    do {
        digits[--pos] = char16_t(u'0' + unsigned(whole % 10));
        whole /= 10;
    } while (whole != 0);
    if (negative) digits[--pos] = u'-';

    size_t length = kCurrencyTextSize - pos;
    // A short buffer loses characters on the right: "12.5" with size 3 is written as "12".
    if (length > size - 1) length = size - 1;
    for (size_t i = 0; i < length; ++i) out[i] = digits[pos + i];
    out[length] = 0;
    return length;
}

stHostCurrency* CurrencyFromDouble(stHostCurrency* out, double x) {
    // Anything this large cannot fit; it also bounds the fixed-point text.
    if (!std::isfinite(x) || std::fabs(x) >= 1e19) return nullptr;
    char narrow[64];
    // The rounding has to happen here, since ParseCurrencyText only cuts. to_chars writes "." in
    // any locale and no NUL, so one is added to the wide copy.
    auto [end, ec] = std::to_chars(narrow, narrow + sizeof narrow - 1, x, std::chars_format::fixed,
                                   kCurrencyDecimals);
    if (ec != std::errc()) return nullptr;
    char16_t wide[64];
    size_t n = size_t(end - narrow);
    for (size_t i = 0; i < n; ++i) wide[i] = char16_t(uint8_t(narrow[i]));
    wide[n] = 0;
    stHostCurrency value;
    if (!ParseCurrencyText(&value, wide)) return nullptr;
    *out = value;
    return out;
}

double CurrencyToDouble(const stHostCurrency& value) {
    char16_t wide[kCurrencyTextSize];
    // Going through the exact decimal text leaves a single rounding, the one in from_chars.
    size_t n = CurrencyToText(wide, kCurrencyTextSize, value);
    char narrow[kCurrencyTextSize];
    for (size_t i = 0; i < n; ++i) narrow[i] = char(wide[i]);
    double result = 0;
    std::from_chars(narrow, narrow + n, result);
    return result;
}

int IncrementCurrency(stHostCurrency& value) { return StepCurrency(value, kCurrencyUnitsPerAmount); }
int DecrementCurrency(stHostCurrency& value) { return StepCurrency(value, -kCurrencyUnitsPerAmount); }
