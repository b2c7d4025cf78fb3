// The families of host value types that the conversions, bindings, literals
// and conditions tell apart, each named once. Types 20 to 23 and 134 are text
// types the host knows by number only; 24 and 25 (UTF-16) and 128 and 129
// (narrow) are the date and time digit texts.
#pragma once

#include <cstdint>

#include "host/HostValue.h"

// UTF-16 text that holds no date or time digits: 16, 20, 81 and 110.
constexpr bool IsPlainWideTextHostType(uint32_t t) {
    return t == HOSTTYPE_STRING || t == 20 || t == HOSTTYPE_WIDE_CHAR || t == HOSTTYPE_WIDE_CSTRING;
}
// Narrow text that holds no date or time digits: 17 to 19, 21 to 23 and 134.
constexpr bool IsPlainNarrowTextHostType(uint32_t t) {
    return (t >= HOSTTYPE_ANSI_CHAR && t <= HOSTTYPE_ANSI_STRING) || (t >= 21 && t <= 23) || t == 134;
}
// Either of the two: 16 to 23, 81, 110 and 134.
constexpr bool IsPlainTextHostType(uint32_t t) { return IsPlainWideTextHostType(t) || IsPlainNarrowTextHostType(t); }

// The date and time digit texts: 24, 25, 128 and 129.
constexpr bool IsDigitTextHostType(uint32_t t) {
    return t == HOSTTYPE_DATE_TEXT || t == HOSTTYPE_TIME_TEXT || t == HOSTTYPE_ANSI_DATE_TEXT ||
           t == HOSTTYPE_ANSI_TIME_TEXT;
}
// The digit texts and the date-time: 24, 25, 26, 128 and 129.
constexpr bool IsTemporalHostType(uint32_t t) { return IsDigitTextHostType(t) || t == HOSTTYPE_DATETIME; }
// The temporal types an item's value takes: the date-time and the narrow
// digit texts (26, 128 and 129).
constexpr bool IsItemTemporalHostType(uint32_t t) {
    return t == HOSTTYPE_DATETIME || t == HOSTTYPE_ANSI_DATE_TEXT || t == HOSTTYPE_ANSI_TIME_TEXT;
}

// UTF-16 text types, the digit texts among them: 16, 20, 24, 25, 81 and 110.
constexpr bool IsWideTextHostType(uint32_t t) {
    return IsPlainWideTextHostType(t) || t == HOSTTYPE_DATE_TEXT || t == HOSTTYPE_TIME_TEXT;
}
// Narrow text types, the digit texts among them: 17 to 19, 21 to 23, 128, 129
// and 134.
constexpr bool IsNarrowTextHostType(uint32_t t) {
    return IsPlainNarrowTextHostType(t) || t == HOSTTYPE_ANSI_DATE_TEXT || t == HOSTTYPE_ANSI_TIME_TEXT;
}
// Every text type: 16 to 25, 81, 110, 128, 129 and 134.
constexpr bool IsTextLikeHostType(uint32_t t) { return IsWideTextHostType(t) || IsNarrowTextHostType(t); }

// The named character types, whose data a string literal takes as text
// (UTF-16 or narrow): 16 to 19, 81 and 110.
constexpr bool IsCharacterDataHostType(uint32_t t) {
    return (t >= HOSTTYPE_STRING && t <= HOSTTYPE_ANSI_STRING) || t == HOSTTYPE_WIDE_CHAR ||
           t == HOSTTYPE_WIDE_CSTRING;
}
// The types written as a string literal: the character types and the byte
// types (binary, buffer reference, object reference 30).
constexpr bool IsStringDataHostType(uint32_t t) {
    return IsCharacterDataHostType(t) || t == HOSTTYPE_BINARY || t == HOSTTYPE_BUFFER_REF ||
           t == HOSTTYPE_OBJECT_REF30;
}

// The integer types, the unchecked unsigned 64-bit one among them.
constexpr bool IsIntegerHostType(uint32_t t) {
    return (t >= HOSTTYPE_UINT8 && t <= HOSTTYPE_INT64) || t == HOSTTYPE_UINT64_UNCHECKED;
}
// The types whose text carries a decimal separator: the currency, the reals
// and the numeric (10 to 13).
constexpr bool IsDecimalHostType(uint32_t t) { return t >= HOSTTYPE_CURRENCY && t <= HOSTTYPE_NUMERIC; }
// The types whose text the host parses straight into the value's storage:
// the integers and the reals (2 to 12 and 14).
constexpr bool IsParsedNumberHostType(uint32_t t) {
    return (t >= HOSTTYPE_UINT8 && t <= HOSTTYPE_DOUBLE) || t == HOSTTYPE_UINT64_UNCHECKED;
}
