// The item type maps and the numeric byte-size table (see records/ItemTypes.h).
#include "records/ItemTypes.h"

#include "host/HostValue.h"

namespace {

// Smallest b with 10^n - 1 <= 2^(8b-1) - 1; 0 for n = 0. 10^38 and 2^127
// both fit an unsigned 128-bit integer.
constexpr uint8_t NumericBytesFor(int n) {
    // Entry 0 of the table comes from here; without this exit the search below would answer 1 for
    // n = 0, because 10^0 - 1 = 0 fits one byte.
    if (n <= 0) return 0;
    // Unsigned 128-bit arithmetic holds the product up to 10^38; one more factor of ten would
    // wrap, so n must not exceed kMaxNumericDigits.
    unsigned __int128 largest = 1;
    for (int i = 0; i < n; ++i) largest *= 10;
    largest -= 1;
    // The sizes are tried upward, so the first fit is the smallest. For n = 3, 999 exceeds 127 at
    // b = 1 and passes 32767 at b = 2, which gives 2.
    for (int b = 1; b <= 16; ++b) {
        // At b = 16 this shifts by 127, which an unsigned 128-bit value still holds; a signed one
        // could not represent 2^127.
        unsigned __int128 limit = (unsigned __int128)1 << (8 * b - 1);
        if (largest <= limit - 1) return uint8_t(b);
    }
    // Not reached for n up to 38, since 10^38 - 1 is below 2^127 - 1 and so b = 16 fits at the
    // latest.
    return 0;
}

// Wraps the array in a literal type so that a constexpr constructor can fill it in a loop and the
// assertions below can read it at compile time.
struct NumericBytesTable {
    uint8_t bytes[kMaxNumericDigits + 1];
    constexpr NumericBytesTable() : bytes{} {
        for (int n = 0; n <= kMaxNumericDigits; ++n) bytes[n] = NumericBytesFor(n);
    }
};
constexpr NumericBytesTable kNumericBytes;

// The table's rows as the data model lists them.
static_assert(kNumericBytes.bytes[0] == 0 && kNumericBytes.bytes[1] == 1 && kNumericBytes.bytes[2] == 1);
static_assert(kNumericBytes.bytes[3] == 2 && kNumericBytes.bytes[4] == 2);
static_assert(kNumericBytes.bytes[5] == 3 && kNumericBytes.bytes[6] == 3);
// Nine digits still fit four bytes, as 999999999 is below 2147483647; ten digits do not.
static_assert(kNumericBytes.bytes[7] == 4 && kNumericBytes.bytes[9] == 4);
static_assert(kNumericBytes.bytes[10] == 5 && kNumericBytes.bytes[11] == 5);
static_assert(kNumericBytes.bytes[12] == 6 && kNumericBytes.bytes[14] == 6);
static_assert(kNumericBytes.bytes[18] == 8);
// The 19-digit maximum exceeds 2^63 - 1, so the size moves past eight bytes here.
static_assert(kNumericBytes.bytes[19] == 9 && kNumericBytes.bytes[21] == 9);
static_assert(kNumericBytes.bytes[36] == 16 && kNumericBytes.bytes[38] == 16);

}  // namespace

// The rows must stay in index order and be complete: the array bound rejects a surplus row, but a
// missing one would leave a trailing 0 without a compile error. Each element is a constant
// expression, so the table is ready before any dynamic initialisation runs.
const uint8_t gNumericDigitsBytes[kMaxNumericDigits + 1] = {
#define TK_ROW(n) kNumericBytes.bytes[n]
    TK_ROW(0),  TK_ROW(1),  TK_ROW(2),  TK_ROW(3),  TK_ROW(4),  TK_ROW(5),  TK_ROW(6),  TK_ROW(7),
    TK_ROW(8),  TK_ROW(9),  TK_ROW(10), TK_ROW(11), TK_ROW(12), TK_ROW(13), TK_ROW(14), TK_ROW(15),
    TK_ROW(16), TK_ROW(17), TK_ROW(18), TK_ROW(19), TK_ROW(20), TK_ROW(21), TK_ROW(22), TK_ROW(23),
    TK_ROW(24), TK_ROW(25), TK_ROW(26), TK_ROW(27), TK_ROW(28), TK_ROW(29), TK_ROW(30), TK_ROW(31),
    TK_ROW(32), TK_ROW(33), TK_ROW(34), TK_ROW(35), TK_ROW(36), TK_ROW(37), TK_ROW(38),
#undef TK_ROW
};

// Several item types share one host type, so the result does not identify the item type: 1 and 19
// both give the signed 64-bit type, 10 and 14 the same date text.
uint16_t ItemTypeToHostType(int32_t itemType, int32_t) {
    switch (itemType) {
    case ITEM_AUTO_ID64: case ITEM_INT64: return HOSTTYPE_INT64;
    case ITEM_TEXT: case ITEM_TEXT_MEMO: case ITEM_FIXED_TEXT: return HOSTTYPE_ANSI_STRING;
    case ITEM_INT16: return HOSTTYPE_INT16;
    case ITEM_INT8: return HOSTTYPE_INT8;
    case ITEM_INT32: case ITEM_AUTO_ID32: return HOSTTYPE_INT32;
    case ITEM_REAL32: return HOSTTYPE_FLOAT;
    case ITEM_REAL64: case ITEM_REAL64_ALT: return HOSTTYPE_DOUBLE;
    case ITEM_UINT16: return HOSTTYPE_UINT16;
    case ITEM_DATE_TEXT: case ITEM_DATE: return HOSTTYPE_ANSI_DATE_TEXT;
    case ITEM_TIME: return HOSTTYPE_ANSI_TIME_TEXT;
    case ITEM_UINT8: return HOSTTYPE_UINT8;
    case ITEM_BINARY_ALT: case ITEM_BINARY_MEMO: case ITEM_BINARY: return HOSTTYPE_BINARY;
    case ITEM_CURRENCY: return HOSTTYPE_CURRENCY;
    case ITEM_UINT64: return HOSTTYPE_UINT64;
    case ITEM_UINT32: return HOSTTYPE_UINT32;
    case ITEM_DATETIME: return HOSTTYPE_DATETIME;
    case ITEM_DURATION: return HOSTTYPE_DURATION;
    case ITEM_CHARACTER: return HOSTTYPE_ANSI_CHAR;
    case ITEM_BOOLEAN: return HOSTTYPE_BOOLEAN;
    case ITEM_UNICODE_TEXT: case ITEM_UNICODE_MEMO: return HOSTTYPE_STRING;
    case ITEM_NUMERIC: return HOSTTYPE_NUMERIC;
    default: return 0;
    }
}

// A round trip through both maps can change the code: an automatic identifier 28 becomes host
// INT32 and comes back as plain integer 5, and a binary 23 comes back as binary memo 18.
int32_t HostTypeToItemType(uint32_t hostType) {
    switch (hostType) {
    case HOSTTYPE_BOOLEAN: return ITEM_BOOLEAN;
    case HOSTTYPE_UINT8: return ITEM_UINT8;
    case HOSTTYPE_UINT16: return ITEM_UINT16;
    case HOSTTYPE_UINT32: return ITEM_UINT32;
    case HOSTTYPE_UINT64: case HOSTTYPE_UINT64_UNCHECKED: return ITEM_UINT64;
    case HOSTTYPE_INT8: return ITEM_INT8;
    case HOSTTYPE_INT16: return ITEM_INT16;
    case HOSTTYPE_INT32: return ITEM_INT32;
    case HOSTTYPE_INT64: return ITEM_INT64;
    case HOSTTYPE_CURRENCY: return ITEM_CURRENCY;
    case HOSTTYPE_FLOAT: return ITEM_REAL32;
    case HOSTTYPE_DOUBLE: return ITEM_REAL64;
    case HOSTTYPE_NUMERIC: return ITEM_NUMERIC;
    case HOSTTYPE_STRING: return ITEM_UNICODE_MEMO;
    case HOSTTYPE_ANSI_CHAR: return ITEM_CHARACTER;
    case HOSTTYPE_ANSI_CSTRING: return ITEM_TEXT;
    case HOSTTYPE_ANSI_STRING: return ITEM_TEXT_MEMO;
    case HOSTTYPE_DATE_TEXT: case HOSTTYPE_ANSI_DATE_TEXT: return ITEM_DATE;
    case HOSTTYPE_TIME_TEXT: case HOSTTYPE_ANSI_TIME_TEXT: return ITEM_TIME;
    case HOSTTYPE_DATETIME: return ITEM_DATETIME;
    case HOSTTYPE_DURATION: return ITEM_DURATION;
    case HOSTTYPE_BINARY: return ITEM_BINARY_MEMO;
    case HOSTTYPE_WIDE_CHAR: case HOSTTYPE_WIDE_CSTRING: return ITEM_UNICODE_TEXT;
    default: return 0;
    }
}

// The branches run from the narrowest choice to the widest, so their order decides the overlaps:
// (5, 0) would also pass the currency test but is taken as an integer first. Negative counts, (0,
// 0) and totals above 38 keep the 8-byte real set at the start.
void DigitsToItemType(int32_t i, int32_t d, int32_t* itemType, int32_t* size) {
    int32_t type = ITEM_REAL64;
    int32_t bytes = 8;
    if (i < 0 || d < 0 || (i == 0 && d == 0)) {
        // an 8-byte real
    } else if (d == 0 && i <= 18) {
        // 19 digits reach past the largest signed 64-bit integer: numeric.
        if (i <= 2) { type = ITEM_INT8; bytes = 1; }
        else if (i <= 4) { type = ITEM_INT16; bytes = 2; }
        else if (i <= 9) { type = ITEM_INT32; bytes = 4; }
        else { type = ITEM_INT64; bytes = 8; }
    } else if (d <= 6 && i <= 10) {
        // Reached with at least one decimal, because whole numbers of up to 18 digits were taken
        // above. (10, 2) lands here, while (11, 2) goes on to numeric with 13 digits and 6 bytes.
        type = ITEM_CURRENCY;
        bytes = 10;
    } else if (d <= kMaxNumericDigits && i <= kMaxNumericDigits && i + d <= kMaxNumericDigits) {
        // Both counts are bounded one by one before they are added, so the sum cannot overflow and
        // the index stays within 0..38. Whole numbers of 19 to 38 digits also arrive here.
        type = ITEM_NUMERIC;
        bytes = gNumericDigitsBytes[i + d];
    }
    // Either output may be null when the caller needs just the other.
    if (itemType) *itemType = type;
    if (size) *size = bytes;
}

// The tests run upward, so a width takes the first type that holds it: 12 bits give the unsigned
// 16-bit type and 2 bytes. Widths above 64 are not rejected and keep the 64-bit default.
void BitsToItemType(int64_t bits, int32_t* itemType, int32_t* size) {
    int32_t type = ITEM_UINT64;
    int32_t bytes = 8;
    if (bits <= 7) {
        // Seven bits reach 127, the signed 8-bit maximum; zero and negative widths also end up
        // here.
        type = ITEM_INT8;
        bytes = 1;
    } else if (bits <= 8) {
        type = ITEM_UINT8;
        bytes = 1;
    } else if (bits <= 16) {
        type = ITEM_UINT16;
        bytes = 2;
    } else if (bits <= 32) {
        type = ITEM_UINT32;
        bytes = 4;
    }
    if (itemType) *itemType = type;
    if (size) *size = bytes;
}

// Signed and unsigned types of one width share a case, and a sign is not counted: 255 and -128
// both have three digits.
bool HostTypeDigits(uint32_t hostType, int32_t* digits, int32_t* decimals) {
    int32_t n = 0;
    int32_t dec = 0;
    switch (hostType) {
    case HOSTTYPE_BOOLEAN: n = 1; break;
    case HOSTTYPE_UINT8: case HOSTTYPE_INT8: n = 3; break;
    case HOSTTYPE_UINT16: case HOSTTYPE_INT16: n = 5; break;
    case HOSTTYPE_UINT32: case HOSTTYPE_INT32: n = 10; break;
    case HOSTTYPE_UINT64: case HOSTTYPE_INT64: case HOSTTYPE_UINT64_UNCHECKED: case HOSTTYPE_DURATION: n = 19; break;
    case HOSTTYPE_CURRENCY: n = 33; dec = 5; break;
    default:
        // A caller that ignores the result still gets defined decimals, but must have set digits
        // itself beforehand.
        if (decimals) *decimals = 0;
        return false;
    }
    if (digits) *digits = n;
    if (decimals) *decimals = dec;
    return true;
}

// The input codes are numbered apart from the ITEM_ codes and must not be used as such: 26 here is
// an unsigned 32-bit integer, while item type 26 is the character. Several inputs merge, such as 3
// and 8 into the 16-bit integer.
int32_t ItemTypeFromStatementType(int32_t statementType) {
    switch (statementType) {
    // Listed explicitly so that code 0 stays "no type" and does not fall to the text memo default.
    case 0: return 0;
    case 2: return ITEM_TEXT;
    case 3: return ITEM_INT16;
    case 4: return ITEM_INT8;
    case 5: return ITEM_INT32;
    case 6: return ITEM_REAL32;
    case 7: return ITEM_REAL64;
    case 8: return ITEM_INT16;
    case 9: return ITEM_UINT16;
    case 10: return ITEM_DATE_TEXT;
    case 11: return ITEM_TIME;
    case 12: return ITEM_CHARACTER;
    case 13: return ITEM_REAL64_ALT;
    case 14: return ITEM_DATE;
    case 17: return ITEM_CURRENCY;
    case 18: return ITEM_BINARY_MEMO;
    case 23: return ITEM_FIXED_TEXT;
    case 24: return ITEM_AUTO_ID64;
    case 25: return ITEM_INT64;
    case 26: return ITEM_UINT32;
    case 27: return ITEM_UINT64;
    case 28: return ITEM_BINARY;
    case 30: return ITEM_BINARY_MEMO;
    case 33: return ITEM_INT32;
    case 34: return ITEM_DATETIME;
    case 35: return ITEM_DURATION;
    case 36: return ITEM_UINT8;
    case 37: return ITEM_BOOLEAN;
    case 38: return ITEM_AUTO_ID32;
    case 39: return ITEM_UNICODE_TEXT;
    case 40: return ITEM_UNICODE_MEMO;
    case 41: return ITEM_NUMERIC;
    default: return ITEM_TEXT_MEMO;
    }
}
