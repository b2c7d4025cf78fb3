// Server number cells read without the host's text conversion. The server
// sends integer, real and decimal values as ASCII text: an optional '-',
// digits, a '.' and digits, for reals an exponent. A cell of that plain form
// whose value the target holds exactly is turned here straight into the
// storage of a host number type (records/ItemValueConvert.cpp stores it into
// the item value's slot); anything else (another form, a value out of range,
// a decimal the item's digits would clamp, a real that is not exactly its
// text) is left to the general road, the host's parse of the text, which
// decides and reports as it always did. The results are those of that road:
// integers as the host's integer parse gives them, reals as the shortest
// correctly rounded double (what the host's parse gives), decimals rounded
// half away from zero at the item's scale as the host's decimal does, in the
// decimal's byte form (host/HostNumeric.h).
//
// A '.' is the host's decimal point only when its locale says so: a host
// with a decimal comma refuses such texts on the general road, so texts with
// a point are taken here only after the host has read a point once
// (stHostPointCache).
#pragma once

#include <cstddef>
#include <cstdint>

// A cell split into its parts; the digit runs point into the cell.
struct stPlainNumber {
    bool negative = false;
    const char* integer = nullptr;  // the integer digits after leading zeros
    int32_t integerDigits = 0;
    const char* fraction = nullptr;  // the digits after the point
    int32_t fractionDigits = 0;
    bool point = false;
    bool exponent = false;  // an exponent follows the digits
};

// Splits "[-]d+[.d+][(e|E)[+|-]d+]"; false for any other text (blanks, a '+',
// a point without digits on both sides, no digit at all, non-ASCII).
bool SplitPlainNumber(const char* text, size_t length, stPlainNumber* out);

// The storage image of a plain integer (no point, no exponent) in an integer
// host type (2 to 9 and 14, little-endian, the type's size); false when the
// type cannot hold it or it has more than 19 significant digits.
bool PlainIntegerImage(const stPlainNumber& number, uint32_t hostType, uint8_t image[8]);

// The storage image of a text that SplitPlainNumber took (into `number`) in
// the double (12) or float (11) host type; false when its value lies beyond the type, and
// for a double when it is not exactly the text's number (IsExactReal).
bool PlainRealImage(const stPlainNumber& number, const char* text, size_t length, uint32_t hostType,
                    uint8_t image[8]);

// The decimal's byte form of a plain number without exponent at a precision
// of 1 to 38 and a scale of 0 to 30 (at most the precision): the value times
// 10^scale rounded half away from zero, as a little-endian two's complement
// integer of HostNumericByteCount(precision) bytes, into `bytes` (16 bytes);
// answers the byte count, or 0 when the value needs more digits than the
// precision or the text more than the host's decimal takes (35 integer and
// 30 fraction digits).
int32_t PlainDecimalBytes(const stPlainNumber& number, int32_t precision, int32_t scale, uint8_t bytes[16]);

// Whether the double parsed from a text of `length` characters is the text's
// number, so that the double's shortest text, which is what is written back,
// gives the same value: a DOUBLE column's text always is; a DECIMAL of more
// digits than a double holds may not be.
template <class Char>
bool IsExactReal(double value, const Char* text, size_t length);

// Whether the host's number conversion reads "0.5" as one half, asked
// through the general road's own conversion and kept until Forget or until
// another operation enters the driver's lock: the host's locale can change
// between operations but not within one. The cache is the caller's: a result
// reader also forgets it with every row.
struct stHostPointCache {
    int8_t known = -1;       // -1 not asked yet, else 0 or 1
    uint64_t operation = 0;  // the driver lock's entry count when asked
    bool Reads();
    void Forget() { known = -1; }
};
