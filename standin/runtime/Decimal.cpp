// The stand-in runtime's decimal number and value proxy, and the export
// "pQueryProxy". Arithmetic is on a 256-bit magnitude; text is read and
// written without the C locale (the separator is given), and rounding is half
// away from zero.
#include "standin/runtime/Decimal.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include "standin/runtime/RuntimeExport.h"

namespace standin {

bool stUInt256::MulAdd(uint32_t m, uint32_t a) {
    unsigned __int128 carry = a;
    for (uint64_t& l : limb) {
        unsigned __int128 p = (unsigned __int128)l * m + carry;
        l = uint64_t(p);
        carry = p >> 64;
    }
    return carry == 0;
}

uint32_t stUInt256::DivSmall(uint32_t d) {
    unsigned __int128 rem = 0;
    for (int i = 3; i >= 0; --i) {
        unsigned __int128 cur = (rem << 64) | limb[i];
        limb[i] = uint64_t(cur / d);
        rem = cur % d;
    }
    return uint32_t(rem);
}

int stUInt256::Compare(const stUInt256& o) const {
    for (int i = 3; i >= 0; --i)
        if (limb[i] != o.limb[i]) return limb[i] < o.limb[i] ? -1 : 1;
    return 0;
}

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

std::atomic<int64_t> gLiveDecimals{0};

int DigitCount(stUInt256 m) {
    int n = 0;
    while (!m.IsZero()) {
        m.DivSmall(10);
        ++n;
    }
    return n;
}

stUInt256 MaxOfDigits(int digits) {
    stUInt256 m;
    for (int i = 0; i < digits; ++i) m.MulAdd(10, 9);
    return m;
}

// Moves a magnitude from one scale to another; false when it overflows.
bool RescaleMagnitude(stUInt256& m, int from, int to) {
    if (to >= from) {
        for (int i = from; i < to; ++i)
            if (!m.MulAdd(10, 0)) return false;
        return true;
    }
    uint32_t last = 0;
    for (int i = to; i < from; ++i) last = m.DivSmall(10);
    if (last >= 5) {
        stUInt256 one;
        one.limb[0] = 1;
        if (!m.Add(one)) return false;
    }
    return true;
}

bool FromUnits(__int128 units, stUInt256* m, bool* negative) {
    *negative = units < 0;
    unsigned __int128 u = *negative ? (unsigned __int128)0 - (unsigned __int128)units : (unsigned __int128)units;
    *m = stUInt256{};
    m->limb[0] = uint64_t(u);
    m->limb[1] = uint64_t(u >> 64);
    return true;
}

}  // namespace

CStandInDecimal::CStandInDecimal() = default;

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
    if (precision < 1 || precision > kHostNumericMaxPrecision || scale < 0 || scale > kHostNumericMaxScale ||
        scale > precision)
        return 105;
    mPrecision = precision;
    return Rescale(scale);
}

int32_t CStandInDecimal::ParseText(const std::u16string& text, char16_t separator) {
    size_t i = 0, n = text.size();
    while (i < n && (text[i] == u' ' || text[i] == u'\t')) ++i;
    while (n > i && (text[n - 1] == u' ' || text[n - 1] == u'\t')) --n;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    stUInt256 m;
    bool overflow = false;
    int digits = 0, fraction = 0;
    uint32_t firstDropped = 0;
    bool dropped = false;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits)
        if (!m.MulAdd(10, uint32_t(text[i] - u'0'))) overflow = true;
    if (i < n && text[i] == separator) {
        for (++i; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i, ++digits) {
            if (fraction < mScale) {
                if (!m.MulAdd(10, uint32_t(text[i] - u'0'))) overflow = true;
                ++fraction;
            } else if (!dropped) {
                firstDropped = uint32_t(text[i] - u'0');
                dropped = true;
            }
        }
    }
    if (digits == 0) return 101;
    if (i < n && (text[i] == u'e' || text[i] == u'E')) {
        // An exponent: read the whole text as a double instead.
        std::string narrow;
        for (char16_t c : text.substr(0, n)) narrow.push_back(c == separator ? '.' : char(c < 128 ? c : '?'));
        size_t start = narrow.find_first_not_of(" \t");
        double d = 0;
        auto r = std::from_chars(narrow.data() + start, narrow.data() + narrow.size(), d);
        if (r.ec != std::errc() || r.ptr != narrow.data() + narrow.size()) return 101;
        return SetFromDouble(d);
    }
    if (i != n) return 101;
    if (!overflow && !RescaleMagnitude(m, fraction, mScale)) overflow = true;
    if (!overflow && dropped && firstDropped >= 5) {
        stUInt256 one;
        one.limb[0] = 1;
        if (!m.Add(one)) overflow = true;
    }
    mNegative = negative;
    if (overflow) {
        mMagnitude = MaxOfDigits(mPrecision);
        return 1;
    }
    mMagnitude = m;
    return Normalise();
}

std::u16string CStandInDecimal::ToText(char16_t separator) const {
    std::u16string digits;
    stUInt256 m = mMagnitude;
    while (!m.IsZero()) digits.insert(digits.begin(), char16_t(u'0' + m.DivSmall(10)));
    while (int(digits.size()) < mScale + 1) digits.insert(digits.begin(), u'0');
    if (mScale > 0) digits.insert(digits.end() - mScale, separator);
    if (mNegative) digits.insert(digits.begin(), u'-');
    return digits;
}

int32_t CStandInDecimal::SetFromText(const char16_t* text) {
    if (!text) return 101;
    return ParseText(std::u16string(text), u'.');
}

int32_t CStandInDecimal::GetText(char16_t* out, int32_t size) {
    std::u16string t = ToText(u'.');
    if (!out || size <= int32_t(t.size())) return -1;
    std::memcpy(out, t.data(), t.size() * 2);
    out[t.size()] = 0;
    return int32_t(t.size());
}

int32_t CStandInDecimal::GetByteCount() { return HostNumericByteCount(mPrecision); }

const uint8_t* CStandInDecimal::GetBytes() {
    stUInt256 v = mMagnitude;
    if (mNegative) v.Negate();
    std::memset(mBytes, 0, sizeof mBytes);
    for (int i = 0; i < GetByteCount(); ++i) mBytes[i] = uint8_t(v.limb[i / 8] >> (8 * (i % 8)));
    return mBytes;
}

int32_t CStandInDecimal::SetFromBytes(const void* bytes, int32_t count) {
    if (!bytes || count <= 0 || count > 32) return 105;
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    bool negative = (b[count - 1] & 0x80) != 0;
    stUInt256 v;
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
    if (precision < 1 || precision > kHostNumericMaxPrecision || scale > kHostNumericMaxScale || scale > precision)
        return 105;
    mPrecision = precision;
    mScale = scale;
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
    RescaleMagnitude(s, 0, kHostNumericMaxPrecision - n);
    int exponent = n - mScale;
    out[0] = mNegative ? 0x01 : 0xFE;
    out[1] = uint8_t(exponent + 128);
    for (int i = 0; i < 27; ++i) {
        int bit = (26 - i) * 8;
        out[2 + i] = uint8_t(s.limb[bit / 64] >> (bit % 64));
    }
    if (mNegative)
        for (int i = 1; i < 29; ++i) out[i] = uint8_t(~out[i]);
    return 0;
}

int32_t CStandInDecimal::SetFromDouble(double value) {
    if (!std::isfinite(value)) return 105;
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, mScale);
    if (r.ec != std::errc()) return 1;
    std::u16string t(buffer, r.ptr);
    return ParseText(t, u'.');
}

int32_t CStandInDecimal::Assign(const IHostNumeric* other) {
    if (!other) return 105;
    const auto* o = static_cast<const CStandInDecimal*>(other);
    mMagnitude = o->mMagnitude;
    mNegative = o->mNegative;
    mPrecision = o->mPrecision;
    mScale = o->mScale;
    return 0;
}

double CStandInDecimal::GetDouble() {
    std::u16string t = ToText(u'.');
    std::string narrow(t.begin(), t.end());
    double d = 0;
    std::from_chars(narrow.data(), narrow.data() + narrow.size(), d);
    return d;
}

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
    bool ok = RescaleMagnitude(m, mScale, scale) && !m.limb[2] && !m.limb[3] && !(m.limb[1] >> 63);
    if (!ok) {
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
    if (v > INT64_MAX) v = INT64_MAX, s = 1;
    if (v < INT64_MIN) v = INT64_MIN, s = 1;
    if (out) *out = int64_t(v);
    return s;
}

int32_t CStandInDecimal::GetUInt64(uint64_t* out) {
    __int128 v;
    int32_t s = GetUnits(&v, 0);
    if (v < 0) v = 0, s = 1;
    if (v > __int128(UINT64_MAX)) v = __int128(UINT64_MAX), s = 1;
    if (out) *out = uint64_t(v);
    return s;
}

int32_t CStandInDecimal::GetScaled(int64_t* out, int32_t scale) {
    __int128 v;
    int32_t s = GetUnits(&v, scale);
    if (v > INT64_MAX || v < INT64_MIN) return 1;
    if (out) *out = int64_t(v);
    return s;
}

int32_t CStandInDecimal::Negate() {
    if (!mMagnitude.IsZero()) mNegative = !mNegative;
    return 0;
}

int32_t CStandInDecimal::IsZero() { return mMagnitude.IsZero() ? 1 : 0; }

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
    mMagnitude = stUInt256{};
    mNegative = false;
    return 0;
}

namespace {

class CStandInValueProxy final : public IHostValueProxy {
public:
    IHostNumeric* NewNumeric(int32_t) override {
        auto* d = new (std::nothrow) CStandInDecimal();
        if (d) gLiveDecimals.fetch_add(1);
        return d;
    }
    void DeleteNumeric(IHostNumeric* numeric) override {
        if (!numeric) return;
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
    return number == 102 ? static_cast<void*>(standin::RuntimeValueProxy()) : nullptr;
}
