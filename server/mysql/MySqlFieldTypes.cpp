// MySQL field types to item types, Unicode character sets and type names
// (server/mysql/MySqlFieldTypes.h).
#include "server/mysql/MySqlFieldTypes.h"

#include "records/ItemTypes.h"

namespace {

// Slot sizes travel as int32_t, so this is the largest one a column can have. MapFieldType takes
// the extra bytes of an item type off this limit before it compares a length, so the later
// narrowing to int32_t cannot overflow.
constexpr int64_t kLargestSlot = INT32_MAX;

void Set(int32_t* itemType, int32_t* size, int32_t type, int32_t bytes) {
    *itemType = type;
    *size = bytes;
}

// A memo's slot is 8 bytes whatever the column's length, which makes it the way out for lengths
// that are unknown or too large for a slot.
void MapMemo(int32_t* itemType, int32_t* size, bool unicode) {
    Set(itemType, size, unicode ? ITEM_UNICODE_MEMO : ITEM_TEXT_MEMO, 8);
}

}  // namespace

// Both outputs are written on every path, so neither pointer may be null. The character set
// matters only to blobs and to the default branch, the sign only to integer types.
void MapFieldType(int32_t* itemType, int32_t* size, uint32_t typeNumber, uint64_t length, int32_t integerDigits,
                  int32_t decimals, uint32_t charsetNumber, bool isUnsigned) {
    switch (typeNumber) {
        case kMySqlTypeDecimal:
        case kMySqlTypeNewDecimal:
            DigitsToItemType(integerDigits, decimals, itemType, size);
            return;
        case kMySqlTypeTiny:
            return isUnsigned ? Set(itemType, size, ITEM_UINT8, 1) : Set(itemType, size, ITEM_INT8, 1);
        case kMySqlTypeShort:
            return isUnsigned ? Set(itemType, size, ITEM_UINT16, 2) : Set(itemType, size, ITEM_INT16, 2);
        case kMySqlTypeLong:
            return isUnsigned ? Set(itemType, size, ITEM_UINT32, 4) : Set(itemType, size, ITEM_INT32, 4);
        case kMySqlTypeFloat:
            return Set(itemType, size, ITEM_REAL32, 4);
        case kMySqlTypeDouble:
            return Set(itemType, size, ITEM_REAL64, 8);
        case kMySqlTypeNull:
            // The NULL type has no value to hold: item type 0 with an empty slot.
            return Set(itemType, size, 0, 0);
        case kMySqlTypeTimestamp:
        case kMySqlTypeTime:
        case kMySqlTypeDateTime:
        case kMySqlTypeNewDate:
            return Set(itemType, size, ITEM_DATETIME, 8);
        case kMySqlTypeYear:
            // A year is a number: as a date it could not be written back.
            return Set(itemType, size, ITEM_UINT16, 2);
        case kMySqlTypeLongLong:
            return isUnsigned ? Set(itemType, size, ITEM_UINT64, 8) : Set(itemType, size, ITEM_INT64, 8);
        case kMySqlTypeInt24:  // 24 bits fit a signed 32-bit item either way
        case kMySqlTypeEnum:
        case kMySqlTypeSet:
            return Set(itemType, size, ITEM_INT32, 4);
        case kMySqlTypeDate:
            // The result reader strips the dashes from a DATE, so 2024-03-15 arrives as the eight
            // digits 20240315, which fit in these 9 bytes.
            return Set(itemType, size, ITEM_DATE, 9);
        case kMySqlTypeBit:
            // Length in bits: the number the bits make, as the table
            // description maps the column.
            return BitsToItemType(length > 0 && length <= 64 ? int64_t(length) : 64, itemType, size);
        case kMySqlTypeGeometry:
            return Set(itemType, size, ITEM_BINARY_MEMO, 8);
        case kMySqlTypeTinyBlob:
        case kMySqlTypeMediumBlob:
        case kMySqlTypeLongBlob:
        case kMySqlTypeBlob:
            if (charsetNumber == kMySqlCharsetNone) return Set(itemType, size, ITEM_TEXT_MEMO, 8);
            // This test has to come before the Unicode one: 63 is not a Unicode number, so MapMemo
            // would make the bytes a text memo.
            if (charsetNumber == kMySqlCharsetBinary) return Set(itemType, size, ITEM_BINARY_MEMO, 8);
            return MapMemo(itemType, size, IsUnicodeCharsetNumber(charsetNumber));
        default: {
            // Strings, and every type without a mapping of its own. Strings
            // of the binary character set are bytes, not text.
            if (charsetNumber == kMySqlCharsetBinary) {
                // Length 0 means the size is unknown. The largest length kept in a slot is
                // 2147483645, which with the 2 extra bytes gives exactly INT32_MAX.
                if (length == 0 || length > uint64_t(kLargestSlot - 2)) return Set(itemType, size, ITEM_BINARY_MEMO, 8);
                // A reported length of 16 gives a slot of 18 bytes.
                return Set(itemType, size, ITEM_BINARY, int32_t(length + 2));
            }
            const bool unicode = IsUnicodeCharsetNumber(charsetNumber);
            if (length == 0) return MapMemo(itemType, size, unicode);
            if (unicode) {
                // The limit is halved instead of the length doubled, so a huge length cannot wrap
                // around. The largest accepted, 1072741822, gives a slot of 2147483646 bytes.
                if (length > uint64_t(kLargestSlot - 2) / 2) return MapMemo(itemType, size, true);
                // The length counts bytes, and each is given one UTF-16 unit, plus one unit more:
                // ten utf8mb4 characters report 40 and get 82 bytes.
                return Set(itemType, size, ITEM_UNICODE_TEXT, int32_t(2 * length + 2));
            }
            if (length > uint64_t(kLargestSlot - 1)) return MapMemo(itemType, size, false);
            // One byte more than the reported length: 20 gives 21.
            return Set(itemType, size, ITEM_TEXT, int32_t(length + 1));
        }
    }
}

// Works back from the display length: a signed DECIMAL(10,2) reports 12, and 12 - 2 - 1 - 1 leaves
// 8. The UNSIGNED one reports 11 and also leaves 8. A length too short for its decimals gives a
// negative count, which is not raised to 0.
int32_t DecimalIntegerDigits(uint64_t length, int32_t decimals, bool isUnsigned) {
    // Capped before the signed arithmetic, as a 64-bit unsigned length might not fit int64_t.
    int64_t digits = length > uint64_t(INT32_MAX) ? int64_t(INT32_MAX) : int64_t(length);
    digits -= decimals;
    if (decimals > 0) digits -= 1;  // the decimal point
    if (!isUnsigned) digits -= 1;   // the sign
    // Length 0 with INT32_MAX decimals, signed, comes to -2147483649, one below what int32_t
    // holds.
    return digits < INT32_MIN ? INT32_MIN : int32_t(digits);
}

bool IsUnicodeCharsetNumber(uint32_t charsetNumber) {
    switch (charsetNumber) {
        // These are collation numbers, so one character set has several: 33 is a utf8 collation
        // and 45 a utf8mb4 one. The binary set, 63, is absent and answers false like any
        // non-Unicode set.
        case 12: case 17: case 33: case 35: case 45: case 46: case 54: case 55:
        case 56: case 60: case 61: case 62: case 76: case 83: case 90: case 91:
            return true;
        default:
            // There is no upper bound, so utf8mb4 collations such as 255 count as Unicode without
            // being listed.
            return charsetNumber >= 99;
    }
}

// The case numbers must agree with the kMySqlType constants in the header. 255 has a constant but
// no name here, so it takes the default.
int32_t NativeTypeName(CTString& out, int32_t typeNumber) {
    const char16_t* name = nullptr;
    switch (typeNumber) {
        case 0: name = u"MYSQL_TYPE_DECIMAL"; break;
        case 1: name = u"MYSQL_TYPE_TINY"; break;
        case 2: name = u"MYSQL_TYPE_SHORT"; break;
        case 3: name = u"MYSQL_TYPE_LONG"; break;
        case 4: name = u"MYSQL_TYPE_FLOAT"; break;
        case 5: name = u"MYSQL_TYPE_DOUBLE"; break;
        case 6: name = u"MYSQL_TYPE_NULL"; break;
        case 7: name = u"MYSQL_TYPE_TIMESTAMP"; break;
        case 8: name = u"MYSQL_TYPE_LONGLONG"; break;
        case 9: name = u"MYSQL_TYPE_INT24"; break;
        case 10: name = u"MYSQL_TYPE_DATE"; break;
        case 11: name = u"MYSQL_TYPE_TIME"; break;
        case 12: name = u"MYSQL_TYPE_DATETIME"; break;
        case 13: name = u"MYSQL_TYPE_YEAR"; break;
        case 14: name = u"MYSQL_TYPE_NEWDATE"; break;
        case 15: name = u"MYSQL_TYPE_VARCHAR"; break;
        case 16: name = u"MYSQL_TYPE_BIT"; break;
        case 246: name = u"MYSQL_TYPE_NEWDECIMAL"; break;
        case 247: name = u"MYSQL_TYPE_ENUM"; break;
        case 248: name = u"MYSQL_TYPE_SET"; break;
        case 249: name = u"MYSQL_TYPE_TINY_BLOB"; break;
        case 250: name = u"MYSQL_TYPE_MEDIUM_BLOB"; break;
        case 251: name = u"MYSQL_TYPE_LONG_BLOB"; break;
        case 252: name = u"MYSQL_TYPE_BLOB"; break;
        case 253: name = u"MYSQL_TYPE_VAR_STRING"; break;
        case 254: name = u"MYSQL_TYPE_STRING"; break;
        default:
            // The text is the same as for 246, so only the answer 0 tells an unknown number from a
            // real NEWDECIMAL.
            out.Assign(u"MYSQL_TYPE_NEWDECIMAL");
            return 0;
    }
    out.Assign(name);
    return 1;
}
