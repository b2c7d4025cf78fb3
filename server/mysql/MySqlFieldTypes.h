// How the driver reads the client library's description of a result column:
// a MySQL field type (with its length, digits, character-set number and sign)
// becomes an item type and row-slot size of the record model
// (records/ItemTypes.h), a character-set number says whether the column's
// text is Unicode, and a type number has its client-API name. The MySQL
// result reader maps every column it describes through MapFieldType;
// CMySqlConnection's operations of these names forward here (call them
// qualified, ::MapFieldType, from inside the class). Pure functions.
#pragma once

#include <cstdint>

#include "core/TString.h"

// The field types of the client API (enum_field_types).
enum : uint32_t {
    kMySqlTypeDecimal = 0,
    kMySqlTypeTiny = 1,
    kMySqlTypeShort = 2,
    kMySqlTypeLong = 3,
    kMySqlTypeFloat = 4,
    kMySqlTypeDouble = 5,
    kMySqlTypeNull = 6,
    kMySqlTypeTimestamp = 7,
    kMySqlTypeLongLong = 8,
    kMySqlTypeInt24 = 9,
    kMySqlTypeDate = 10,
    kMySqlTypeTime = 11,
    kMySqlTypeDateTime = 12,
    kMySqlTypeYear = 13,
    kMySqlTypeNewDate = 14,
    kMySqlTypeVarChar = 15,
    kMySqlTypeBit = 16,
    kMySqlTypeNewDecimal = 246,
    kMySqlTypeEnum = 247,
    kMySqlTypeSet = 248,
    kMySqlTypeTinyBlob = 249,
    kMySqlTypeMediumBlob = 250,
    kMySqlTypeLongBlob = 251,
    kMySqlTypeBlob = 252,
    kMySqlTypeVarString = 253,
    kMySqlTypeString = 254,
    kMySqlTypeGeometry = 255,
};

// Character-set numbers with a meaning of their own.
inline constexpr uint32_t kMySqlCharsetNone = 0;
inline constexpr uint32_t kMySqlCharsetBinary = 63;

// The item type and slot size of a result column. `length` is the field's
// reported length (bytes, or bits for BIT); `integerDigits` and `decimals`
// matter for DECIMAL and NEWDECIMAL only (see DecimalIntegerDigits).
// Integer columns flagged UNSIGNED get the unsigned item type of their width,
// so that their upper half is not lost. A text column whose slot would not
// fit a 32-bit size becomes a memo.
void MapFieldType(int32_t* itemType, int32_t* size, uint32_t typeNumber, uint64_t length, int32_t integerDigits,
                  int32_t decimals, uint32_t charsetNumber, bool isUnsigned);

// The integer digits of a DECIMAL or NEWDECIMAL column from its reported
// length, which counts a sign unless UNSIGNED and a point when there are
// decimals: DECIMAL(3,0) (length 4) has 3.
int32_t DecimalIntegerDigits(uint64_t length, int32_t decimals, bool isUnsigned);

// True for the Unicode character sets: 12, 17, 33, 35, 45, 46, 54, 55, 56,
// 60, 61, 62, 76, 83, 90, 91 and every number from 99 up.
bool IsUnicodeCharsetNumber(uint32_t charsetNumber);

// The client-API name of a type number ("MYSQL_TYPE_LONG") into `out`;
// answers 1, or 0 for a number without a name (out is then
// "MYSQL_TYPE_NEWDECIMAL").
int32_t NativeTypeName(CTString& out, int32_t typeNumber);
