// The host's decimal number object and the value proxy that makes it: the
// storage of a HOSTTYPE_NUMERIC host value is a pointer to an IHostNumeric,
// created and destroyed through the value proxy that the host's "pQueryProxy"
// answers for 102 (gValueProxy, host/HostFunctions.h). Both are host objects
// called by position; the stand-in runtime implements them.
//
// Forms of a decimal:
//  - the byte form: the value times 10^scale as a little-endian two's
//    complement integer of HostNumericByteCount(precision) bytes, at the
//    object's current precision and scale (row slots hold it);
//  - the 18-byte exchange form (CopyData / SetData of the value class): the
//    value times 10^scale as a 16-byte little-endian two's complement integer,
//    then the precision and the scale as one byte each;
//  - the 32-byte order-preserving form (sort keys): a sign byte (0x01
//    negative, 0x80 zero, 0xFE positive), then for non-zero values the decimal
//    exponent + 128 and the significant digits as a 65-digit integer in 27
//    big-endian bytes, both inverted for negatives, zero-filled; memcmp order
//    is numeric order whatever the scale.
// Statuses: 0, 1 (the value did not fit and was clamped), 101 (not a number),
// 105 (the form cannot hold the value).
#pragma once
#include <cstdint>

// The widest decimal a host decimal holds (as a MySQL DECIMAL(65,30)).
constexpr int32_t kHostNumericMaxPrecision = 65;
constexpr int32_t kHostNumericMaxScale = 30;
constexpr int32_t kHostNumericExchangeSize = 18;
constexpr int32_t kHostNumericSortKeySize = 32;

// The smallest number of bytes b whose signed range holds every number of
// `digits` digits (10^digits - 1 <= 2^(8b-1) - 1); 0 for 0 digits.
constexpr int32_t HostNumericByteCount(int32_t digits) {
    if (digits <= 0) return 0;
    // log2(10) ~ 3.3219281: bits needed for the magnitude, plus the sign bit.
    int64_t bits = (int64_t(digits) * 33219281 + 9999999) / 10000000 + 1;
    return int32_t((bits + 7) / 8);
}
static_assert(HostNumericByteCount(2) == 1 && HostNumericByteCount(3) == 2 && HostNumericByteCount(9) == 4);
static_assert(HostNumericByteCount(18) == 8 && HostNumericByteCount(19) == 9 && HostNumericByteCount(38) == 16);

class IHostNumeric {
public:
    // 0: the byte form at the current precision and scale (owned by the object).
    virtual const uint8_t* GetBytes() = 0;
    // 1: its size in bytes.
    virtual int32_t GetByteCount() = 0;
    // 2: loads the byte form of `count` bytes at the current precision and scale.
    virtual int32_t SetFromBytes(const void* bytes, int32_t count) = 0;
    // 3: parses a decimal text ('.' as the separator).
    virtual int32_t SetFromText(const char16_t* text) = 0;
    // 4: writes the decimal text (NUL-terminated) into `size` units; answers
    // its length, or -1 when it does not fit.
    virtual int32_t GetText(char16_t* out, int32_t size) = 0;
    // 5: writes the 18-byte exchange form.
    virtual int32_t CopyData(void* out) = 0;
    // 6: loads the exchange form (`bytes` must be 18).
    virtual int32_t SetData(const void* data, int64_t bytes) = 0;
    // 7: writes the 32-byte order-preserving form.
    virtual int32_t WriteSortKey(uint8_t* out) = 0;
    // 8: the nearest decimal at the current scale.
    virtual int32_t SetFromDouble(double value) = 0;
    // 9: takes the value, precision and scale of another decimal.
    virtual int32_t Assign(const IHostNumeric* other) = 0;
    // 10.
    virtual double GetDouble() = 0;
    // 11, 12.
    virtual int32_t SetFromInt64(int64_t value) = 0;
    virtual int32_t SetFromUInt64(uint64_t value) = 0;
    // 13, 14: rounded to an integer; 1 when out of range (clamped).
    virtual int32_t GetInt64(int64_t* out) = 0;
    virtual int32_t GetUInt64(uint64_t* out) = 0;
    // 15: the value times -1.
    virtual int32_t Negate() = 0;
    // 16.
    virtual int32_t IsZero() = 0;
    // 17: below 0, 0 or above 0 as this value compares with the other.
    virtual int32_t Compare(const IHostNumeric* other) = 0;
    // 18: the value times 10^scale, when it fits 64 bits (else 1).
    virtual int32_t GetScaled(int64_t* out, int32_t scale) = 0;
    // 19: the value 0.
    virtual int32_t Clear() = 0;
    // 20, 21: the precision and the scale (its properties 21 and 22).
    virtual int32_t GetPrecision() = 0;
    virtual int32_t GetScale() = 0;
    // 22: loads value / 10^scale from a 64-bit integer.
    virtual int32_t SetScaled(int64_t value, int32_t scale) = 0;
    // 23.
    virtual int32_t IsNegative() = 0;
    // 24: sets the precision and scale; the value is rounded to the scale and
    // clamped (status 1) when it has too many integer digits.
    virtual int32_t SetPrecisionScale(int32_t precision, int32_t scale) = 0;
};

class IHostValueProxy {
public:
    // 0: a new decimal 0 of the widest precision and scale (the driver passes 0).
    virtual IHostNumeric* NewNumeric(int32_t argument) = 0;
    // 1: destroys a decimal that NewNumeric made.
    virtual void DeleteNumeric(IHostNumeric* numeric) = 0;
};
