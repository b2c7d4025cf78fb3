// Server number cells read without the host's text conversion
// (records/ServerNumber.h).
#include "records/ServerNumber.h"

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "host/HostNumeric.h"
#include "host/HostValue.h"
#include "host/Library.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The widest plain decimal the host's decimal takes without clamping: 65
// digits at 30 places.
constexpr int32_t kDecimalIntegerDigits = 35;
constexpr int32_t kDecimalFractionDigits = 30;
// The widest precision whose scaled values fit 128 bits, and 64 bits.
constexpr int32_t kWidePrecision = 38;
constexpr int32_t kNarrowPrecision = 18;

struct stPowersOfTen {
    unsigned __int128 value[kWidePrecision + 1];
    constexpr stPowersOfTen() : value() {
        value[0] = 1;
        for (int32_t i = 1; i <= kWidePrecision; ++i) value[i] = value[i - 1] * 10;
    }
};
constexpr stPowersOfTen kPowersOfTen;

// The powers of ten that a double holds exactly.
constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int32_t kExactPowerCount = int32_t(sizeof kExactPowers / sizeof kExactPowers[0]);

// The digits of a run as an integer (at most 19 digits).
uint64_t RunValue(const char* digits, int32_t count, uint64_t start = 0) {
    for (int32_t i = 0; i < count; ++i) start = start * 10 + uint64_t(digits[i] - '0');
    return start;
}

// A plain number without exponent of at most 15 significant digits and at
// most 22 fraction digits as a double: the digits are exact in a double, and
// so is the power of ten, so one division rounds exactly once, to the value
// every correct parse gives. False for the texts that need a full parse.
bool ShortRealValue(const stPlainNumber& number, double* out) {
    if (number.exponent || number.integerDigits + number.fractionDigits > 15 ||
        number.fractionDigits >= kExactPowerCount)
        return false;
    const uint64_t digits = RunValue(number.fraction, number.fractionDigits, RunValue(number.integer, number.integerDigits));
    const double value = double(digits) / kExactPowers[number.fractionDigits];
    *out = number.negative ? -value : value;
    return true;
}

void StoreLittleEndian(uint64_t value, int32_t size, uint8_t* image) {
    for (int32_t i = 0; i < size; ++i) image[i] = uint8_t(value >> (8 * i));
}

// A decimal number reduced to its sign, its significant digits (no leading or
// trailing zeros) and the power of ten E of 0.digits x 10^E, so that two
// texts of one value compare equal: "-0012.50" and "-1.25e1" alike. False for
// a text that is no plain number.
struct stDecimalDigits {
    bool negative = false;
    std::string digits;
    int64_t exponent = 0;
    bool operator==(const stDecimalDigits& o) const {
        return digits == o.digits && (digits.empty() || (negative == o.negative && exponent == o.exponent));
    }
};

template <class Char>
bool ReduceDecimal(const Char* text, size_t n, stDecimalDigits* out) {
    size_t i = 0;
    if (i < n && (text[i] == '-' || text[i] == '+')) out->negative = text[i++] == '-';
    int64_t beforePoint = 0;
    bool point = false, any = false;
    for (; i < n; ++i) {
        if (text[i] == '.' && !point) {
            point = true;
            continue;
        }
        if (text[i] < '0' || text[i] > '9') break;
        any = true;
        if (!point) ++beforePoint;
        if (out->digits.empty() && text[i] == '0') {
            --beforePoint;  // a leading zero moves the first digit down
            continue;
        }
        out->digits += char(text[i]);
    }
    if (!any) return false;
    int64_t power = 0;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool minus = false;
        if (i < n && (text[i] == '-' || text[i] == '+')) minus = text[i++] == '-';
        if (i == n) return false;
        for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
            if (power < 100000) power = power * 10 + (text[i] - '0');
        if (minus) power = -power;
    }
    if (i != n) return false;
    while (!out->digits.empty() && out->digits.back() == '0') out->digits.pop_back();
    out->exponent = beforePoint + power;
    return true;
}

}  // namespace

bool SplitPlainNumber(const char* text, size_t length, stPlainNumber* out) {
    *out = stPlainNumber{};
    if (!text) return false;
    size_t i = 0;
    if (i < length && text[i] == '-') {
        out->negative = true;
        ++i;
    }
    const size_t first = i;
    while (i < length && text[i] == '0') ++i;
    const size_t significant = i;
    while (i < length && IsDigit(text[i])) ++i;
    if (i == first) return false;
    out->integer = text + significant;
    out->integerDigits = int32_t(i - significant);
    if (i < length && text[i] == '.') {
        const size_t start = ++i;
        while (i < length && IsDigit(text[i])) ++i;
        if (i == start) return false;
        out->point = true;
        out->fraction = text + start;
        out->fractionDigits = int32_t(i - start);
    }
    if (i < length && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < length && (text[i] == '-' || text[i] == '+')) ++i;
        const size_t start = i;
        while (i < length && IsDigit(text[i])) ++i;
        if (i == start) return false;
        out->exponent = true;
    }
    return i == length;
}

bool PlainIntegerImage(const stPlainNumber& number, uint32_t hostType, uint8_t image[8]) {
    if (number.point || number.exponent || number.integerDigits > 19) return false;
    uint64_t u = 0;  // 19 digits stay below 2^64
    for (int32_t i = 0; i < number.integerDigits; ++i) u = u * 10 + uint64_t(number.integer[i] - '0');
    const bool negative = number.negative && u != 0;
    auto fitsUnsigned = [&](uint64_t highest) { return !negative && u <= highest; };
    // A negative value of a signed type: its magnitude up to 2^(bits-1).
    auto fitsSigned = [&](uint64_t highest) { return negative ? u - 1 <= highest : u <= highest; };
    uint64_t bits = negative ? uint64_t(0) - u : u;
    switch (hostType) {
    case HOSTTYPE_UINT8: if (!fitsUnsigned(UINT8_MAX)) return false; StoreLittleEndian(bits, 1, image); return true;
    case HOSTTYPE_UINT16: if (!fitsUnsigned(UINT16_MAX)) return false; StoreLittleEndian(bits, 2, image); return true;
    case HOSTTYPE_UINT32: if (!fitsUnsigned(UINT32_MAX)) return false; StoreLittleEndian(bits, 4, image); return true;
    case HOSTTYPE_UINT64:
    case HOSTTYPE_UINT64_UNCHECKED:
        if (!fitsUnsigned(UINT64_MAX)) return false;
        StoreLittleEndian(bits, 8, image);
        return true;
    case HOSTTYPE_INT8: if (!fitsSigned(INT8_MAX)) return false; StoreLittleEndian(bits, 1, image); return true;
    case HOSTTYPE_INT16: if (!fitsSigned(INT16_MAX)) return false; StoreLittleEndian(bits, 2, image); return true;
    case HOSTTYPE_INT32: if (!fitsSigned(INT32_MAX)) return false; StoreLittleEndian(bits, 4, image); return true;
    case HOSTTYPE_INT64: if (!fitsSigned(INT64_MAX)) return false; StoreLittleEndian(bits, 8, image); return true;
    default: return false;
    }
}

bool PlainRealImage(const stPlainNumber& number, const char* text, size_t length, uint32_t hostType,
                    uint8_t image[8]) {
    if (hostType != HOSTTYPE_DOUBLE && hostType != HOSTTYPE_FLOAT) return false;
    double value = 0;
    // Fifteen digits or fewer need neither the full parse nor the exactness
    // test (every such double is its text's number).
    const bool exact = ShortRealValue(number, &value);
    if (!exact) {
        const std::from_chars_result r = std::from_chars(text, text + length, value);
        if (r.ec != std::errc() || r.ptr != text + length) return false;
    }
    if (!std::isfinite(value)) return false;
    if (hostType == HOSTTYPE_DOUBLE) {
        if (!exact && !IsExactReal(value, text, length)) return false;
        std::memcpy(image, &value, sizeof value);
        return true;
    }
    if (std::fabs(value) > FLT_MAX) return false;
    const float single = float(value);
    std::memcpy(image, &single, sizeof single);
    return true;
}

int32_t PlainDecimalBytes(const stPlainNumber& number, int32_t precision, int32_t scale, uint8_t bytes[16]) {
    if (number.exponent || precision < 1 || precision > kWidePrecision || scale < 0 ||
        scale > kDecimalFractionDigits || scale > precision)
        return 0;
    if (number.integerDigits > kDecimalIntegerDigits || number.fractionDigits > kDecimalFractionDigits) return 0;
    // An integer part of d digits is at least 10^(d-1): with the scale's
    // digits it needs more than the precision.
    if (number.integerDigits + scale > precision) return 0;
    // The integer digits and the scale's fraction digits (zeros past the
    // text's), 19 at a time.
    const int32_t taken = number.fractionDigits < scale ? number.fractionDigits : scale;
    // Half away from zero: the magnitude goes up when the first digit left
    // out is 5 or more.
    const bool up = scale < number.fractionDigits && number.fraction[scale] >= '5';
    const int32_t size = HostNumericByteCount(precision);
    if (precision <= kNarrowPrecision) {
        // Below 10^18 every scaled value, rounded up, fits 64 bits, and so
        // do its digits.
        uint64_t units = RunValue(number.fraction, taken, RunValue(number.integer, number.integerDigits));
        units = units * uint64_t(kPowersOfTen.value[scale - taken]) + (up ? 1 : 0);
        if (units >= uint64_t(kPowersOfTen.value[precision])) return 0;
        StoreLittleEndian(number.negative ? uint64_t(0) - units : units, size, bytes);
        return size;
    }
    char digits[kWidePrecision];
    std::memcpy(digits, number.integer, size_t(number.integerDigits));
    // A cell without a point has no fraction run to copy from.
    if (taken > 0) std::memcpy(digits + number.integerDigits, number.fraction, size_t(taken));
    const int32_t count = number.integerDigits + taken;
    unsigned __int128 units = 0;
    for (int32_t at = 0; at < count;) {
        const int32_t run = count - at < 19 ? count - at : 19;
        units = units * uint64_t(kPowersOfTen.value[run]) + RunValue(digits + at, run);
        at += run;
    }
    units *= kPowersOfTen.value[scale - taken];
    if (up) ++units;
    if (units >= kPowersOfTen.value[precision]) return 0;
    const unsigned __int128 image = number.negative ? (unsigned __int128)0 - units : units;
    for (int32_t i = 0; i < size; ++i) bytes[i] = uint8_t(image >> (8 * i));
    return size;
}

template <class Char>
bool IsExactReal(double value, const Char* text, size_t length) {
    int significant = 0;
    bool leading = true;
    for (size_t i = 0; i < length; ++i) {
        const Char c = text[i];
        if (c == 'e' || c == 'E') break;
        if (c >= '1' && c <= '9') leading = false, ++significant;
        else if (c == '0' && !leading) ++significant;
    }
    // Up to 15 significant digits every normal double is exact.
    const double magnitude = value < 0 ? -value : value;
    if (significant <= 15 && (magnitude == 0 || magnitude >= DBL_MIN)) return true;
    char shortest[64];
    const std::to_chars_result r = std::to_chars(shortest, shortest + sizeof shortest, value);
    if (r.ec != std::errc()) return false;
    stDecimalDigits parsed, written;
    return ReduceDecimal(text, length, &parsed) && ReduceDecimal(shortest, size_t(r.ptr - shortest), &written) &&
           parsed == written;
}

template bool IsExactReal<char>(double, const char*, size_t);
template bool IsExactReal<char16_t>(double, const char16_t*, size_t);

bool stHostPointCache::Reads() {
    const uint64_t now = gDriverLock.EntryCount();
    if (known < 0 || operation != now) {
        operation = now;
        // The integer parse is the host's cheapest that reads a point: one
        // half rounds to one when the point is read, and fails otherwise.
        uint8_t image[22] = {};
        int32_t one = 0;
        const bool read = ConvertWideTextToStorage(image, u"0.5", HOSTTYPE_INT32) == HOSTSTATUS_OK;
        std::memcpy(&one, image, sizeof one);
        known = read && one == 1 ? 1 : 0;
    }
    return known == 1;
}
