// The stand-in runtime's decimal number: the host decimal object
// (IHostNumeric, host/HostNumeric.h) that a HOSTTYPE_NUMERIC value points at,
// wide enough for MySQL's widest DECIMAL(65,30), and the value proxy that
// "pQueryProxy"(102) answers to make and destroy it. The conversion and
// calculation functions of this folder use it as their exact number.
//
// Invariants: the value is sign and magnitude, the magnitude an unsigned
// 256-bit integer equal to |value| * 10^scale; 1 <= precision <= 65,
// 0 <= scale <= min(precision, 30); the magnitude has at most `precision`
// digits; zero is never negative.
#pragma once
#include <cstdint>
#include <string>

#include "host/HostNumeric.h"

namespace standin {

// Unsigned 256-bit integer, little-endian 64-bit limbs.
struct stUInt256 {
    uint64_t limb[4] = {0, 0, 0, 0};

    bool IsZero() const { return !(limb[0] | limb[1] | limb[2] | limb[3]); }
    bool FitsIn128() const { return !(limb[2] | limb[3]); }
    unsigned __int128 Low128() const { return (unsigned __int128)limb[1] << 64 | limb[0]; }
    void SetLow128(unsigned __int128 v) {
        limb[0] = uint64_t(v);
        limb[1] = uint64_t(v >> 64);
        limb[2] = limb[3] = 0;
    }
    // this = this * m + a; false when it overflows 256 bits.
    bool MulAdd(uint64_t m, uint64_t a);
    // this = this / d (d > 0); answers the remainder.
    uint64_t DivSmall(uint64_t d);
    int Compare(const stUInt256& other) const;
    int BitLength() const;  // 0 for zero
    void Negate();  // two's complement in 256 bits
    bool Add(const stUInt256& other);  // false on carry out
};

// The number of decimal digits of a magnitude (0 for zero), by comparison
// with the powers of ten.
int DigitCount(const stUInt256& m);
// Writes the decimal digits of a magnitude (none for zero) and answers how
// many; `out` has room for 78.
int MagnitudeDigits(const stUInt256& m, char* out);

// Whether the runtime's number conversions take their 64- and 128-bit fast
// paths for values that fit (on by default). Tests switch them off to
// compare the fast paths with the general 256-bit ones.
bool NumberFastPaths();
void SetNumberFastPaths(bool on);

class CStandInDecimal final : public IHostNumeric {
public:
    CStandInDecimal();

    const uint8_t* GetBytes() override;
    int32_t GetByteCount() override;
    int32_t SetFromBytes(const void* bytes, int32_t count) override;
    int32_t SetFromText(const char16_t* text) override;
    int32_t GetText(char16_t* out, int32_t size) override;
    int32_t CopyData(void* out) override;
    int32_t SetData(const void* data, int64_t bytes) override;
    int32_t WriteSortKey(uint8_t* out) override;
    int32_t SetFromDouble(double value) override;
    int32_t Assign(const IHostNumeric* other) override;
    double GetDouble() override;
    int32_t SetFromInt64(int64_t value) override;
    int32_t SetFromUInt64(uint64_t value) override;
    int32_t GetInt64(int64_t* out) override;
    int32_t GetUInt64(uint64_t* out) override;
    int32_t Negate() override;
    int32_t IsZero() override;
    int32_t Compare(const IHostNumeric* other) override;
    int32_t GetScaled(int64_t* out, int32_t scale) override;
    int32_t Clear() override;
    int32_t GetPrecision() override { return mPrecision; }
    int32_t GetScale() override { return mScale; }
    int32_t SetScaled(int64_t value, int32_t scale) override;
    int32_t IsNegative() override { return mNegative ? 1 : 0; }
    int32_t SetPrecisionScale(int32_t precision, int32_t scale) override;

    // Helpers for the runtime's own conversions.
    // Parses a decimal text with the given separator; 101 when it is not one.
    int32_t ParseText(const std::u16string& text, char16_t separator) {
        return ParseText(text.data(), text.size(), separator);
    }
    int32_t ParseText(const char16_t* text, size_t length, char16_t separator);
    int32_t ParseText(const char* text, size_t length, char16_t separator);
    // The decimal text with the given separator.
    std::u16string ToText(char16_t separator) const;
    // The same into `out` (room for 81 characters) as ASCII; answers its
    // length.
    int WriteText(char* out, char separator) const;
    // From a signed 128-bit count of 10^-scale units.
    int32_t SetUnits(__int128 units, int32_t scale);
    // The value as a count of 10^-scale units, rounded; 1 when it does not fit.
    int32_t GetUnits(__int128* out, int32_t scale) const;
    int CompareWith(const CStandInDecimal& other) const;

private:
    template <class CharT>
    int32_t ParseDigits(const CharT* text, size_t length, char16_t separator);
    int32_t Normalise();  // clamps to the precision; 1 when it did
    int32_t Rescale(int32_t scale);

    stUInt256 mMagnitude;
    bool mNegative = false;
    int32_t mPrecision = kHostNumericMaxPrecision;
    int32_t mScale = kHostNumericMaxScale;
    uint8_t mBytes[32] = {};
};

// Decimals made by the proxy and not yet destroyed.
int64_t LiveDecimals();
// The runtime's value proxy.
IHostValueProxy* RuntimeValueProxy();

}  // namespace standin
