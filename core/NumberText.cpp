// Number texts. The text is first narrowed to code page 1252 (without best
// fit, so a full-width digit never reads as a digit), then scanned here and
// handed to std::from_chars, which is locale-independent.
#include "core/NumberText.h"

#include "core/TString.h"
#include "platform/CodePage.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Leading white space counts towards these 100 characters, so a number behind a long run of blanks
// can be cut short.
constexpr size_t kMaxNumberChars = 100;

// The first 100 characters of the text in code page 1252, NUL-terminated.
void NarrowNumberText(const char16_t* text, char (&out)[kMaxNumberChars + 1]) {
    const size_t n = WideLengthBounded(text, kMaxNumberChars);
    platform::ConversionResult r = platform::WideToMultiBytePrefix(1252, 0, text, n, out, kMaxNumberChars);
    // A failed conversion leaves an empty text, which both parsers read as 0.
    out[r.ok ? r.written : 0] = 0;
}

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

template <typename Char>
int WriteDigits(uint64_t magnitude, bool negative, Char* buffer, size_t size) {
    // Digits come out lowest first and are copied back reversed: 120 is collected as '0', '2',
    // '1'. The loop tests at its end so that 0 still yields one digit.
    char digits[kInt64TextSize];
    size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    size_t length = n + (negative ? 1 : 0);
    if (!buffer || size == 0) return 0;
    // The NUL needs a unit too: "-5" has length 2 and needs a size of 3. A digit text is never cut
    // short.
    if (length + 1 > size) {
        buffer[0] = 0;
        return 0;
    }
    size_t o = 0;
    if (negative) buffer[o++] = '-';
    while (n > 0) buffer[o++] = static_cast<Char>(digits[--n]);
    buffer[o] = 0;
    return static_cast<int>(length);
}

uint64_t Magnitude(int64_t value) {
    // Negating in unsigned arithmetic keeps the smallest int64_t defined: 0 - 2^63 wraps to 2^63,
    // which the signed type cannot hold.
    return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
}

}  // namespace

bool IsDigitChar(char16_t c) { return c >= u'0' && c <= u'9'; }

int DigitValue(char16_t c) { return static_cast<int>(c) - '0'; }

double WideTextToDouble(const char16_t* text) {
    char s[kMaxNumberChars + 1];
    NarrowNumberText(text, s);
    const char* p = s;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    // The sign is taken off here because std::from_chars rejects a leading '+'; it is applied to
    // the result at the end.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* start = p;
    // Digits, an optional point and digits; at least one digit in all.
    int integerDigits = 0, fractionZeros = 0, digits = 0;
    // From the first non-zero digit on, integer digits count towards the magnitude; before it,
    // only zeros after the point do. "0012" gives integerDigits 2, "0.0012" gives fractionZeros 2.
    bool significant = false;
    for (; IsDigit(*p); ++p, ++digits) {
        if (*p != '0') significant = true;
        if (significant) ++integerDigits;
    }
    if (*p == '.') {
        ++p;
        for (; IsDigit(*p); ++p, ++digits) {
            if (*p != '0') significant = true;
            else if (!significant) ++fractionZeros;
        }
    }
    // Also keeps "inf" and "nan" away from std::from_chars, which would accept them.
    if (digits == 0) return 0.0;
    const char* end = p;
    long exponent = 0;
    if (*p == 'e' || *p == 'E') {
        const char* q = p + 1;
        bool negativeExponent = false;
        if (*q == '+' || *q == '-') negativeExponent = *q++ == '-';
        // An 'e' without digits behind it is not part of the number: "2e+" reads as 2.
        if (IsDigit(*q)) {
            for (; IsDigit(*q); ++q)
                if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
            if (negativeExponent) exponent = -exponent;
            end = q;
        }
    }
    double value = 0.0;
    std::from_chars_result r = std::from_chars(start, end, value, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
        // Too large or too small for a double: the decimal magnitude decides which.
        long magnitude = (integerDigits > 0 ? integerDigits : -fractionZeros) + exponent;
        // On a range error std::from_chars leaves value unchanged, so it is set here. "1e400" has
        // magnitude 1 + 400 and becomes infinity; "0.001e-400" has -2 - 400 and becomes 0.
        value = significant && magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (r.ec != std::errc()) {
        return 0.0;
    }
    return negative ? -value : value;
}

int64_t WideTextToInt(const char16_t* text) {
    char s[kMaxNumberChars + 1];
    NarrowNumberText(text, s);
    const char* p = s;
    while (IsSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    uint64_t magnitude = 0;
    for (; IsDigit(*p); ++p) {
        unsigned d = static_cast<unsigned>(*p - '0');
        // Tested before multiplying, so the product cannot overflow. After 922337203685477580, a
        // digit 8 saturates a positive number but still fits a negative one, whose limit is one
        // higher.
        if (magnitude > (limit - d) / 10) {
            magnitude = limit;  // saturate, and read no further
            break;
        }
        magnitude = magnitude * 10 + d;
    }
    if (!negative) return static_cast<int64_t>(magnitude);
    // 2^63 has no positive int64_t, so the minimum is answered directly instead of by negation.
    return magnitude == (uint64_t(1) << 63) ? std::numeric_limits<int64_t>::min()
                                            : -static_cast<int64_t>(magnitude);
}

int UInt64ToWideText(uint64_t value, char16_t* buffer, size_t size) { return WriteDigits(value, false, buffer, size); }

int UInt64ToNarrowText(uint64_t value, char* buffer, size_t size) { return WriteDigits(value, false, buffer, size); }

int Int64ToWideText(int64_t value, char16_t* buffer, size_t size) {
    return WriteDigits(Magnitude(value), value < 0, buffer, size);
}

int Int64ToNarrowText(int64_t value, char* buffer, size_t size) {
    return WriteDigits(Magnitude(value), value < 0, buffer, size);
}
