// Item type codes (ITEM_), the maps between item types and host value types,
// the choice of an item type for a decimal column from its digit counts, and
// the digit counts of the host's integer-like types. The item type of a
// column decides its row-slot layout (records/RowBuffer), the host type its
// values take (host/HostValue.h), how server text is parsed into it and which
// SQL type name it gets. Everything here is a pure function of small
// integers; nothing holds state.
#pragma once

#include <cstdint>

// Item type codes. There are no codes 0 and 8; every map answers 0 for them
// and for codes above 31.
enum : int32_t {
    ITEM_AUTO_ID64 = 1,
    ITEM_TEXT = 2,
    ITEM_INT16 = 3,
    ITEM_INT8 = 4,
    ITEM_INT32 = 5,
    ITEM_REAL32 = 6,
    ITEM_REAL64 = 7,
    ITEM_UINT16 = 9,
    ITEM_DATE_TEXT = 10,
    ITEM_TIME = 11,
    ITEM_UINT8 = 12,
    ITEM_REAL64_ALT = 13,
    ITEM_DATE = 14,
    ITEM_TEXT_MEMO = 15,
    ITEM_BINARY_ALT = 16,
    ITEM_CURRENCY = 17,
    ITEM_BINARY_MEMO = 18,
    ITEM_INT64 = 19,
    ITEM_UINT64 = 20,
    ITEM_FIXED_TEXT = 21,
    ITEM_UINT32 = 22,
    ITEM_BINARY = 23,
    ITEM_DATETIME = 24,
    ITEM_DURATION = 25,
    ITEM_CHARACTER = 26,
    ITEM_BOOLEAN = 27,
    ITEM_AUTO_ID32 = 28,
    ITEM_UNICODE_TEXT = 29,
    ITEM_UNICODE_MEMO = 30,
    ITEM_NUMERIC = 31,
};

// The largest total digit count of a numeric item.
constexpr int32_t kMaxNumericDigits = 38;

// Bytes of a numeric's byte form by total digit count n (0..38): the
// smallest b for which every n-digit number fits a signed b-byte integer,
// 10^n - 1 <= 2^(8b-1) - 1; entry 0 is 0.
extern const uint8_t gNumericDigitsBytes[kMaxNumericDigits + 1];

// The host type of an item type's values; 0 for codes without one. The
// element size is accepted and ignored.
uint16_t ItemTypeToHostType(int32_t itemType, int32_t elementSize = 0);

// The item type a value of the host type is held as; 0 for host types not
// listed. Not the inverse of ItemTypeToHostType: host values of unlimited
// length map to the memo types (16 -> 30, 19 -> 15).
int32_t HostTypeToItemType(uint32_t hostType);

// The item type and slot size of a decimal column of i integer and d decimal
// digits: integers by width up to 18 digits, currency for d <= 6 and
// i <= 10, numeric up to 38 digits, else an 8-byte real.
void DigitsToItemType(int32_t integerDigits, int32_t decimalDigits, int32_t* itemType, int32_t* size);

// The item type and slot size of a BIT column of `bits` bits, whose values
// are unsigned numbers below 2^bits: the signed 8-bit integer up to 7 bits,
// then the unsigned integer of the width that holds them (up to 64 bits).
void BitsToItemType(int64_t bits, int32_t* itemType, int32_t* size);

// The digit count (and decimals) of an integer-like host type; false, with
// decimals 0 and digits untouched, for any other type.
bool HostTypeDigits(uint32_t hostType, int32_t* digits, int32_t* decimals);

// The item type of a column type reported by the host's query analysis (a
// host SQL-layer type code); 15 (text memo) for codes not in the table.
int32_t ItemTypeFromStatementType(int32_t statementType);

// The families of item types that the record model, the conditions, the
// rewriter and the readers tell apart, each named once (the host-type
// families are in host/HostTypeFamilies.h).
constexpr bool IsMemoItemType(int32_t t) {
    return t == ITEM_TEXT_MEMO || t == ITEM_BINARY_MEMO || t == ITEM_UNICODE_MEMO;
}
constexpr bool IsAutoIdItemType(int32_t t) { return t == ITEM_AUTO_ID64 || t == ITEM_AUTO_ID32; }
// The UTF-16 texts: 29 and 30.
constexpr bool IsUnicodeItemType(int32_t t) { return t == ITEM_UNICODE_TEXT || t == ITEM_UNICODE_MEMO; }
// Narrow texts and the character: 2, 15 and 26.
constexpr bool IsNarrowTextItemType(int32_t t) { return t == ITEM_TEXT || t == ITEM_TEXT_MEMO || t == ITEM_CHARACTER; }
// Texts and memos of any length, narrow or UTF-16: 2, 15, 29 and 30 (not the
// single character 26).
constexpr bool IsStringItemType(int32_t t) {
    return t == ITEM_TEXT || t == ITEM_TEXT_MEMO || IsUnicodeItemType(t);
}
// Every text, the character among them: 2, 15, 26, 29 and 30.
constexpr bool IsTextItemType(int32_t t) { return IsStringItemType(t) || t == ITEM_CHARACTER; }
// The types whose values have a date: the date text, the date and the
// date-time (10, 14 and 24).
constexpr bool IsDateItemType(int32_t t) { return t == ITEM_DATE_TEXT || t == ITEM_DATE || t == ITEM_DATETIME; }
// The binary types a server's binary columns are read as: 18 and 23 (not the
// alternative binary type 16).
constexpr bool IsBinaryItemType(int32_t t) { return t == ITEM_BINARY || t == ITEM_BINARY_MEMO; }
