// The stand-in runtime's decimal number and value proxy, and the export
// "pQueryProxy". Arithmetic is on a 256-bit magnitude; text is read and
// written without the C locale (the separator is given), and rounding is half
// away from zero.
#include "standin/runtime/Decimal.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "standin/runtime/RuntimeExport.h"

namespace standin {

// Sets the value to value * m + a, lowest limb first. A 64-bit product plus a 64-bit carry still
// fits in 128 bits. False means a carry left the top limb, and the value then holds only the low
// 256 bits.
bool stUInt256::MulAdd(uint64_t m, uint64_t a) {
    unsigned __int128 carry = a;
    for (uint64_t& l : limb) {
        unsigned __int128 p = (unsigned __int128)l * m + carry;
        l = uint64_t(p);
        carry = p >> 64;
    }
    return carry == 0;
}

// Long division from the top limb down, leaving the quotient in place and returning the remainder.
// As rem stays below d, each partial quotient fits in one limb. d must not be zero.
uint64_t stUInt256::DivSmall(uint64_t d) {
    unsigned __int128 rem = 0;
    for (int i = 3; i >= 0; --i) {
        unsigned __int128 cur = (rem << 64) | limb[i];
        limb[i] = uint64_t(cur / d);
        rem = cur % d;
    }
    return uint64_t(rem);
}

int stUInt256::Compare(const stUInt256& o) const {
    for (int i = 3; i >= 0; --i)
        if (limb[i] != o.limb[i]) return limb[i] < o.limb[i] ? -1 : 1;
    return 0;
}

// Zero has length 0. The test for a non-zero limb is also needed because __builtin_clzll is
// undefined for zero.
int stUInt256::BitLength() const {
    for (int i = 3; i >= 0; --i)
        if (limb[i]) return 64 * i + 64 - __builtin_clzll(limb[i]);
    return 0;
}

// Two's complement: invert all bits and add one. Doing it twice restores the value, and zero stays
// zero because the last carry is dropped.
void stUInt256::Negate() {
    unsigned __int128 carry = 1;
    for (uint64_t& l : limb) {
        unsigned __int128 s = (unsigned __int128)(~l) + carry;
        l = uint64_t(s);
        carry = s >> 64;
    }
}

bool stUInt256::Add(const stUInt256& o) {
    unsigned __int128 carry = 0;
    for (int i = 0; i < 4; ++i) {
        unsigned __int128 s = (unsigned __int128)limb[i] + o.limb[i] + carry;
        limb[i] = uint64_t(s);
        carry = s >> 64;
    }
    return carry == 0;
}

namespace {

// Counts the decimals handed out by NewNumeric and not yet given to DeleteNumeric; decimals made
// as plain locals are not in it.
std::atomic<int64_t> gLiveDecimals{0};
std::atomic<bool> gFastPaths{true};

// 10^0 .. 10^19, the powers of ten of one 64-bit limb.
constexpr uint64_t kPow10Limb[20] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull,
                                     10000000000000000ull,
                                     100000000000000000ull,
                                     1000000000000000000ull,
                                     10000000000000000000ull};
// 10^19 is the largest power of ten below 2^64, so 19 digits is the most that can move through one
// limb at a time.
constexpr int kLimbDigits = 19;

// 10^0 .. 10^77 (10^77 < 2^256 < 10^78), made once.
constexpr int kMaxPower = 77;
struct stPowersOfTen {
    stUInt256 power[kMaxPower + 1];
    unsigned __int128 power128[39];  // up to 10^38 < 2^128
    stPowersOfTen() {
        power[0].limb[0] = 1;
        for (int i = 1; i <= kMaxPower; ++i) {
            power[i] = power[i - 1];
            power[i].MulAdd(10, 0);
        }
        for (int i = 0; i <= 38; ++i) power128[i] = power[i].Low128();
    }
};
// A function-local static is built on first use, under the language's own locking, so callers need
// no set-up call and no initialisation order.
const stPowersOfTen& Powers() {
    static const stPowersOfTen powers;
    return powers;
}

// Subtracts one with a borrow: a limb that is 0 wraps to all ones and passes the borrow on, and
// the first non-zero limb ends it. For 3 digits the result is 999. digits may be at most
// kMaxPower.
stUInt256 MaxOfDigits(int digits) {
    stUInt256 m = Powers().power[digits];  // 10^digits - 1
    for (uint64_t& l : m.limb)
        if (l-- != 0) break;
    return m;
}

// Moves a magnitude from one scale to another, rounding half away from zero
// on the way down; false when it overflows. Up: by whole limbs of powers of
// ten; down: the last division takes the most significant dropped digits, so
// its remainder decides the rounding.
bool RescaleMagnitude(stUInt256& m, int from, int to) {
    const bool fast = NumberFastPaths();
    if (to >= from) {
        int k = to - from;
        // The fast path covers products that stay within 128 bits; when the multiplication
        // overflows, m is still unchanged and the limb loop takes over.
        if (fast && k <= 38 && m.FitsIn128()) {
            unsigned __int128 product;
            if (!__builtin_mul_overflow(m.Low128(), Powers().power128[k], &product)) {
                m.SetLow128(product);
                return true;
            }
        }
        // A step of 25 places multiplies by 10^19 and then by 10^6. On overflow m is left partly
        // scaled, so a caller must not use it after false.
        for (; k > 0; k -= kLimbDigits)
            if (!m.MulAdd(kPow10Limb[std::min(k, kLimbDigits)], 0)) return false;
        return true;
    }
    int k = from - to;
    if (fast && k <= 38 && m.FitsIn128()) {
        const unsigned __int128 u = m.Low128(), p = Powers().power128[k];
        unsigned __int128 q = u / p;
        // 12345 going from scale 3 to 1 has k = 2: the quotient is 123 and the remainder 45 is
        // below 50, so it stays 123; 12350 would give 124. The magnitude has no sign, so adding
        // one is always away from zero.
        if (u % p >= 5 * Powers().power128[k - 1]) ++q;
        m.SetLow128(q);
        return true;
    }
    // Dropping 25 places divides by 10^19 first and by 10^6 last. The remainders thrown away here
    // are lower digits, which cannot change whether the dropped part reaches one half.
    for (; k > kLimbDigits; k -= kLimbDigits) m.DivSmall(kPow10Limb[kLimbDigits]);
    if (m.DivSmall(kPow10Limb[k]) >= 5 * kPow10Limb[k - 1]) {
        stUInt256 one;
        one.limb[0] = 1;
        if (!m.Add(one)) return false;
    }
    return true;
}

bool FromUnits(__int128 units, stUInt256* m, bool* negative) {
    *negative = units < 0;
    // The negation is done unsigned, since the smallest __int128 has no positive counterpart; it
    // correctly becomes 2^127.
    unsigned __int128 u = *negative ? (unsigned __int128)0 - (unsigned __int128)units : (unsigned __int128)units;
    m->SetLow128(u);
    return true;
}

// The digits of a 64-bit limb, padded with zeros to 19 when `pad`.
int LimbDigits(uint64_t v, bool pad, char* out) {
    // A 64-bit value has at most 20 digits, so 24 characters are enough. With pad, v must be below
    // 10^19, or the count of zeros would be negative.
    char buffer[24];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    const int n = int(r.ptr - buffer);
    const int zeros = pad ? kLimbDigits - n : 0;
    std::memset(out, '0', size_t(zeros));
    std::memcpy(out + zeros, buffer, size_t(n));
    return zeros + n;
}

}  // namespace

// Relaxed order is enough because the flag only selects a route to the same result and guards no
// other data.
bool NumberFastPaths() { return gFastPaths.load(std::memory_order_relaxed); }
void SetNumberFastPaths(bool on) { gFastPaths.store(on); }

// For 1000 the bit length is 10, the estimate 9 * 1233 >> 12 is 2, and the loop raises it to 3
// because 1000 reaches 10^3, so the answer is 4. For 999 it stays at 2 and the answer is 3. Zero
// has no digits.
int DigitCount(const stUInt256& m) {
    const int bits = m.BitLength();
    if (bits == 0) return 0;
    // 1233 / 4096 is just below log10(2): a lower bound of the digits - 1,
    // raised while the magnitude reaches the next power.
    int d = (bits - 1) * 1233 >> 12;
    while (d < kMaxPower && m.Compare(Powers().power[d + 1]) >= 0) ++d;
    return d + 1;
}

// Writes neither sign nor terminator and returns the number of characters, 0 for zero. out needs
// room for 78 digits, the most a 256-bit value can have.
int MagnitudeDigits(const stUInt256& m, char* out) {
    if (m.IsZero()) return 0;
    if (NumberFastPaths() && m.FitsIn128()) {
        unsigned __int128 u = m.Low128();
        if (u <= UINT64_MAX) return LimbDigits(uint64_t(u), false, out);
        const uint64_t low = uint64_t(u % kPow10Limb[kLimbDigits]);
        u /= kPow10Limb[kLimbDigits];
        int n = 0;
        // A 128-bit value has up to 39 digits, so after the low 19 are split off the rest can
        // still exceed one limb and needs a second split.
        if (u > UINT64_MAX) {
            n = LimbDigits(uint64_t(u / kPow10Limb[kLimbDigits]), false, out);
            n += LimbDigits(uint64_t(u % kPow10Limb[kLimbDigits]), true, out + n);
        } else {
            n = LimbDigits(uint64_t(u), false, out);
        }
        return n + LimbDigits(low, true, out + n);
    }
    // Limbs of 19 digits from the lowest; the highest is written unpadded.
    uint64_t limbs[5];
    // Five limbs hold 95 digits, more than the 78 of the largest magnitude.
    int count = 0;
    stUInt256 rest = m;
    while (!rest.IsZero()) limbs[count++] = rest.DivSmall(kPow10Limb[kLimbDigits]);
    int n = LimbDigits(limbs[count - 1], false, out);
    // The lower limbs need their leading zeros: without padding, 5 * 10^19 + 7 would come out as
    // "57".
    for (int i = count - 2; i >= 0; --i) n += LimbDigits(limbs[i], true, out + n);
    return n;
}

CStandInDecimal::CStandInDecimal() = default;

// Restores the two rules the other methods rely on: zero is never negative, and the magnitude has
// no more than mPrecision digits, fraction included. With precision 5, 123456 becomes 99999 with
// its sign kept, and the status is 1.
int32_t CStandInDecimal::Normalise() {
    if (mMagnitude.IsZero()) mNegative = false;
    if (DigitCount(mMagnitude) > mPrecision) {
        mMagnitude = MaxOfDigits(mPrecision);
        return 1;
    }
    return 0;
}

int32_t CStandInDecimal::Rescale(int32_t scale) {
    if (!RescaleMagnitude(mMagnitude, mScale, scale)) {
        mScale = scale;
        mMagnitude = MaxOfDigits(mPrecision);
        return 1;
    }
    mScale = scale;
    return Normalise();
}

int32_t CStandInDecimal::SetPrecisionScale(int32_t precision, int32_t scale) {
    // Tested before any field changes, so a refused pair leaves the number as it was.
    if (precision < 1 || precision > kHostNumericMaxPrecision || scale < 0 || scale > kHostNumericMaxScale ||
        scale > precision)
        return 105;
    mPrecision = precision;
    // Rescale clamps against mPrecision, so the new precision has to be in place first.
    return Rescale(scale);
}

template <class CharT>
int32_t CStandInDecimal::ParseDigits(const CharT* text, size_t length, char16_t separator) {
    // Reads the text in one pass at the current precision and scale. The status is 0, 1 when the
    // value was clamped to the largest one, or 101 when the text is no number, in which case the
    // fields keep their old values.
    size_t i = 0, n = length;
    while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
    while (n > i && (text[n - 1] == ' ' || text[n - 1] == '\t')) --n;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Digits gather in one limb of up to 19 and go into the magnitude a limb
    // at a time.
    stUInt256 m;
    bool overflow = false;
    uint64_t limb = 0;
    int limbDigits = 0;
    auto push = [&](uint32_t digit) {
        limb = limb * 10 + digit;
        if (++limbDigits == kLimbDigits) {
            // Overflow is only noted here, because the rest of the text must still be checked: a
            // malformed text answers 101 even when its digits are too many.
            if (!m.MulAdd(kPow10Limb[kLimbDigits], limb)) overflow = true;
            limb = 0;
            limbDigits = 0;
        }
    };
    // digits counts both sides of the separator, so ".5" and "5." are accepted and a lone
    // separator is not.
    int digits = 0, fraction = 0;
    uint32_t firstDropped = 0;
    bool dropped = false;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) push(uint32_t(text[i] - '0'));
    if (i < n && char16_t(text[i]) == separator) {
        for (++i; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            // Places beyond the scale are not stored; only the first of them is kept, for
            // rounding. At scale 2, "1.2375" gathers 123 and notes the 7, which later makes it
            // 124.
            if (fraction < mScale) {
                push(uint32_t(text[i] - '0'));
                ++fraction;
            } else if (!dropped) {
                firstDropped = uint32_t(text[i] - '0');
                dropped = true;
            }
        }
    }
    // The last limb is usually partly filled, so the magnitude moves up by exactly its number of
    // digits: a remaining 123 multiplies by 1000.
    if (limbDigits > 0 && !m.MulAdd(kPow10Limb[limbDigits], limb)) overflow = true;
    if (digits == 0) return 101;
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        // An exponent: read the whole text as a double instead.
        std::string narrow;
        // n already excludes trailing blanks. Characters outside ASCII become "?", which stops the
        // conversion early and so leads to 101.
        for (size_t k = 0; k < n; ++k) {
            const uint32_t c = uint32_t(std::make_unsigned_t<CharT>(text[k]));
            narrow.push_back(c == separator ? '.' : c < 128 ? char(c) : '?');
        }
        size_t begin = narrow.find_first_not_of(" \t");
        double d = 0;
        auto r = std::from_chars(narrow.data() + begin, narrow.data() + narrow.size(), d);
        if (r.ec != std::errc() || r.ptr != narrow.data() + narrow.size()) return 101;
        // SetFromDouble comes back to this parser with fixed notation, which has no exponent, so
        // the call goes no deeper than that.
        return SetFromDouble(d);
    }
    if (i != n) return 101;
    // fraction never exceeds mScale, so this only scales up: "1.5" at scale 3 turns 15 into 1500.
    if (!overflow && !RescaleMagnitude(m, fraction, mScale)) overflow = true;
    if (!overflow && dropped && firstDropped >= 5) {
        stUInt256 one;
        one.limb[0] = 1;
        if (!m.Add(one)) overflow = true;
    }
    // Stored before the overflow branch so that a clamped value keeps its sign; Normalise removes
    // it again for a text such as "-0".
    mNegative = negative;
    if (overflow) {
        mMagnitude = MaxOfDigits(mPrecision);
        return 1;
    }
    mMagnitude = m;
    return Normalise();
}

int32_t CStandInDecimal::ParseText(const char16_t* text, size_t length, char16_t separator) {
    return ParseDigits(text, length, separator);
}

int32_t CStandInDecimal::ParseText(const char* text, size_t length, char16_t separator) {
    return ParseDigits(text, length, separator);
}

// Writes no terminator and returns the length. out must hold the digits plus a sign, a leading
// zero and the separator; the callers here pass 84 characters.
int CStandInDecimal::WriteText(char* out, char separator) const {
    char digits[80];
    int count = MagnitudeDigits(mMagnitude, digits);
    int n = 0;
    if (mNegative) out[n++] = '-';
    // At least one digit before the separator.
    const int whole = count > mScale ? count - mScale : 0;
    if (whole == 0) out[n++] = '0';
    std::memcpy(out + n, digits, size_t(whole));
    n += whole;
    if (mScale > 0) {
        out[n++] = separator;
        // Fills the gap between the separator and the first digit: magnitude 5 at scale 3 has one
        // digit, so two zeros go in and the text is "0.005".
        const int zeros = mScale - (count - whole);
        std::memset(out + n, '0', size_t(zeros));
        n += zeros;
        std::memcpy(out + n, digits + whole, size_t(count - whole));
        n += count - whole;
    }
    return n;
}

std::u16string CStandInDecimal::ToText(char16_t separator) const {
    char text[84];
    const int n = WriteText(text, '.');
    std::u16string out(text, text + n);
    // WriteText takes a one-byte separator, so a UTF-16 one is put in afterwards, at mScale + 1
    // places from the end.
    if (separator != u'.' && mScale > 0) out[size_t(n - mScale - 1)] = separator;
    return out;
}

int32_t CStandInDecimal::SetFromText(const char16_t* text) {
    if (!text) return 101;
    return ParseText(text, std::char_traits<char16_t>::length(text), u'.');
}

int32_t CStandInDecimal::GetText(char16_t* out, int32_t size) {
    char text[84];
    const int n = WriteText(text, '.');
    // size includes the terminator, so a text of 5 characters needs 6. When it does not fit, -1 is
    // returned and out is not touched.
    if (!out || size <= n) return -1;
    for (int i = 0; i < n; ++i) out[i] = char16_t(text[i]);
    out[n] = 0;
    return n;
}

int32_t CStandInDecimal::GetByteCount() { return HostNumericByteCount(mPrecision); }

// The pointer leads to a buffer inside the object, so it lasts only as long as the object, and the
// next call overwrites it.
const uint8_t* CStandInDecimal::GetBytes() {
    stUInt256 v = mMagnitude;
    if (mNegative) v.Negate();
    std::memset(mBytes, 0, sizeof mBytes);
    // Two's complement with the lowest byte first. Bytes after GetByteCount() stay zero even for a
    // negative number.
    for (int i = 0; i < GetByteCount(); ++i) mBytes[i] = uint8_t(v.limb[i / 8] >> (8 * (i % 8)));
    return mBytes;
}

int32_t CStandInDecimal::SetFromBytes(const void* bytes, int32_t count) {
    if (!bytes || count <= 0 || count > 32) return 105;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    bool negative = (b[count - 1] & 0x80) != 0;
    stUInt256 v;
    // The top bit of the last given byte is the sign, and it is extended over all 32 bytes before
    // the negation. The single byte 0xFE therefore becomes magnitude 2, negative. The current
    // scale is kept.
    for (int i = 0; i < 32; ++i) {
        uint64_t byte = i < count ? b[i] : (negative ? 0xFF : 0x00);
        v.limb[i / 8] |= byte << (8 * (i % 8));
    }
    if (negative) v.Negate();
    mMagnitude = v;
    mNegative = negative;
    return Normalise();
}

int32_t CStandInDecimal::CopyData(void* out) {
    if (!out) return 105;
    // The magnitude must fit in 127 bits, as the 128-bit field needs its top bit for the sign.
    if (mMagnitude.limb[2] || mMagnitude.limb[3] || (mMagnitude.limb[1] >> 63)) return 105;
    stUInt256 v = mMagnitude;
    if (mNegative) v.Negate();
    uint8_t* o = static_cast<uint8_t*>(out);
    for (int i = 0; i < 16; ++i) o[i] = uint8_t(v.limb[i / 8] >> (8 * (i % 8)));
    o[16] = uint8_t(mPrecision);
    o[17] = uint8_t(mScale);
    return 0;
}

int32_t CStandInDecimal::SetData(const void* data, int64_t bytes) {
    if (!data || bytes != kHostNumericExchangeSize) return 105;
    const uint8_t* b = static_cast<const uint8_t*>(data);
    int precision = b[16], scale = b[17];
    // The bytes are unsigned, so scale needs no test against zero. Nothing is stored until the
    // pair has passed.
    if (precision < 1 || precision > kHostNumericMaxPrecision || scale > kHostNumericMaxScale || scale > precision)
        return 105;
    mPrecision = precision;
    mScale = scale;
    // Comes last because its Normalise clamps to the precision just set.
    return SetFromBytes(b, 16);
}

// Sign class, then for non-zero values the decimal exponent and the
// significant digits as a 65-digit integer, all inverted for negatives.
int32_t CStandInDecimal::WriteSortKey(uint8_t* out) {
    if (!out) return 105;
    std::memset(out, 0, kHostNumericSortKeySize);
    if (mMagnitude.IsZero()) {
        out[0] = 0x80;
        return 0;
    }
    int n = DigitCount(mMagnitude);
    stUInt256 s = mMagnitude;
    // Stretching the digits to a common length makes the key independent of the scale: 12.5 (125,
    // scale 1) and 12.50 (1250, scale 2) both have exponent 2 and the same padded digits, so their
    // keys are equal.
    RescaleMagnitude(s, 0, kHostNumericMaxPrecision - n);
    int exponent = n - mScale;
    // These values place negatives below the 0x80 of zero and positives above it in a bytewise
    // comparison.
    out[0] = mNegative ? 0x01 : 0xFE;
    // The offset of 128 makes a negative exponent sort below a positive one as an unsigned byte.
    out[1] = uint8_t(exponent + 128);
    for (int i = 0; i < 27; ++i) {
        // The highest byte goes first so that memcmp orders by value. 27 bytes are 216 bits, just
        // enough for 65 digits, as 10^65 is below 2^216.
        int bit = (26 - i) * 8;
        out[2 + i] = uint8_t(s.limb[bit / 64] >> (bit % 64));
    }
    // Inversion makes the negative with the larger magnitude sort first. The sign byte is left
    // alone, since it already orders the classes.
    if (mNegative)
        for (int i = 1; i < 29; ++i) out[i] = uint8_t(~out[i]);
    return 0;
}

int32_t CStandInDecimal::SetFromDouble(double value) {
    if (!std::isfinite(value)) return 105;
    char buffer[400];
    // The text is made with exactly mScale places, so the parser finds nothing left to round.
    // Fixed notation of the largest double takes 309 digits before the point, hence the long
    // buffer.
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, mScale);
    if (r.ec != std::errc()) return 1;
    return ParseText(buffer, size_t(r.ptr - buffer), u'.');
}

int32_t CStandInDecimal::Assign(const IHostNumeric* other) {
    if (!other) return 105;
    // The cast is unchecked: other must be a CStandInDecimal. Precision and scale are taken over
    // along with the value.
    const auto* o = static_cast<const CStandInDecimal*>(other);
    mMagnitude = o->mMagnitude;
    mNegative = o->mNegative;
    mPrecision = o->mPrecision;
    mScale = o->mScale;
    return 0;
}

double CStandInDecimal::GetDouble() {
    char text[84];
    const int n = WriteText(text, '.');
    double d = 0;
    // Converting the exact decimal text gives the nearest double in one rounding; dividing a
    // converted magnitude by a power of ten could round twice.
    std::from_chars(text, text + n, d);
    return d;
}

// scale describes the units passed in, while the number keeps its own: 1234 at scale 2 becomes
// 123400 in a number of scale 4.
int32_t CStandInDecimal::SetUnits(__int128 units, int32_t scale) {
    stUInt256 m;
    bool negative;
    FromUnits(units, &m, &negative);
    mNegative = negative;
    if (!RescaleMagnitude(m, scale, mScale)) {
        mMagnitude = MaxOfDigits(mPrecision);
        return 1;
    }
    mMagnitude = m;
    return Normalise();
}

int32_t CStandInDecimal::GetUnits(__int128* out, int32_t scale) const {
    stUInt256 m = mMagnitude;
    // Besides a failed rescale, anything above 2^127 - 1 is refused, so the conversion to a signed
    // value below cannot turn negative.
    bool ok = RescaleMagnitude(m, mScale, scale) && !m.limb[2] && !m.limb[3] && !(m.limb[1] >> 63);
    if (!ok) {
        // *out is set on failure too, to the nearest limit, which lets the narrower getters clamp
        // it further without testing the status first.
        __int128 max = (__int128)(((unsigned __int128)1 << 127) - 1);
        *out = mNegative ? -max : max;
        return 1;
    }
    __int128 v = (__int128)(((unsigned __int128)m.limb[1] << 64) | m.limb[0]);
    *out = mNegative ? -v : v;
    return 0;
}

int32_t CStandInDecimal::SetFromInt64(int64_t value) { return SetUnits(value, 0); }
int32_t CStandInDecimal::SetFromUInt64(uint64_t value) { return SetUnits(__int128(value), 0); }
int32_t CStandInDecimal::SetScaled(int64_t value, int32_t scale) { return SetUnits(value, scale); }

int32_t CStandInDecimal::GetInt64(int64_t* out) {
    __int128 v;
    int32_t s = GetUnits(&v, 0);
    // Fractions were already rounded by GetUnits, so 2.5 gives 3. Clamping sets the status to 1.
    if (v > INT64_MAX) v = INT64_MAX, s = 1;
    if (v < INT64_MIN) v = INT64_MIN, s = 1;
    if (out) *out = int64_t(v);
    return s;
}

int32_t CStandInDecimal::GetUInt64(uint64_t* out) {
    __int128 v;
    int32_t s = GetUnits(&v, 0);
    // The sign is tested after rounding: -0.4 has become 0 and succeeds, while -1 gives 0 with
    // status 1.
    if (v < 0) v = 0, s = 1;
    if (v > __int128(UINT64_MAX)) v = __int128(UINT64_MAX), s = 1;
    if (out) *out = uint64_t(v);
    return s;
}

int32_t CStandInDecimal::GetScaled(int64_t* out, int32_t scale) {
    __int128 v;
    int32_t s = GetUnits(&v, scale);
    // Here a value out of range leaves *out unwritten instead of clamping it. The limits GetUnits
    // stores on failure also fall outside this range.
    if (v > INT64_MAX || v < INT64_MIN) return 1;
    if (out) *out = int64_t(v);
    return s;
}

int32_t CStandInDecimal::Negate() {
    if (!mMagnitude.IsZero()) mNegative = !mNegative;
    return 0;
}

int32_t CStandInDecimal::IsZero() { return mMagnitude.IsZero() ? 1 : 0; }

// Compares by sort key, so numbers of different scales need no common scale. The const_casts are
// needed only because WriteSortKey is not declared const; it changes no member.
int CStandInDecimal::CompareWith(const CStandInDecimal& other) const {
    uint8_t a[32], b[32];
    const_cast<CStandInDecimal*>(this)->WriteSortKey(a);
    const_cast<CStandInDecimal&>(other).WriteSortKey(b);
    int c = std::memcmp(a, b, 32);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int32_t CStandInDecimal::Compare(const IHostNumeric* other) {
    if (!other) return 1;
    return CompareWith(*static_cast<const CStandInDecimal*>(other));
}

int32_t CStandInDecimal::Clear() {
    // Precision and scale stay, so the number can be filled again in the same format.
    mMagnitude = stUInt256{};
    mNegative = false;
    return 0;
}

namespace {

class CStandInValueProxy final : public IHostValueProxy {
public:
    IHostNumeric* NewNumeric(int32_t) override {
        // Failed allocation gives null instead of an exception crossing the interface, and only a
        // real object is counted.
        auto* d = new (std::nothrow) CStandInDecimal();
        if (d) gLiveDecimals.fetch_add(1);
        return d;
    }
    void DeleteNumeric(IHostNumeric* numeric) override {
        if (!numeric) return;
        // The object must come from NewNumeric: it is deleted as a CStandInDecimal, and the live
        // count drops by one.
        delete static_cast<CStandInDecimal*>(numeric);
        gLiveDecimals.fetch_sub(1);
    }
};

// Stateless and trivially destroyed, so it stays valid during the exit and
// holds no heap memory when the module is unloaded.
CStandInValueProxy gValueProxyObject;

}  // namespace

int64_t LiveDecimals() { return gLiveDecimals.load(); }

IHostValueProxy* RuntimeValueProxy() { return &gValueProxyObject; }

}  // namespace standin

TK_RUNTIME_EXPORT void* pQueryProxy(int32_t number) {
    // The object returned is static, so the caller must not delete it. Any number other than 102
    // gives null.
    return number == 102 ? static_cast<void*>(standin::RuntimeValueProxy()) : nullptr;
}
