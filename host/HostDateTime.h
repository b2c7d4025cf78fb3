// The storage of the host's binary date-time type with its range-checked
// field setters, and the digit parsers and formatters that move dates and
// times between that storage and the host's compact digit texts (YYYYMMDD,
// HHMMSSmmm). Item values use them to read server text into host values and
// back; the date-time value of the core (core/DateTimeValue.h) stores into it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/SystemTime.h"

// The host's calendar: every fourth year is a leap year; from 1583 on,
// century years only when 400 divides them.
bool IsLeapYear(int year);
// Days of a month 1-12 of the year (February by IsLeapYear); 0 for any other
// month.
int DaysInMonth(int year, int month);

// The value of count decimal digits at position in a NUL-terminated text.
// When the text ends inside the field, scale set and position inside the
// text, the missing digits count as trailing zeros ("12" of a 3-digit field
// is 120); otherwise a text that ends inside the field gives 0. A non-digit
// inside the field gives -1.
int ParseAnsiDigits(const char* text, int position, int count, bool scale);
int ParseWideDigits(const char16_t* text, int position, int count, bool scale);

// The digit writers. `count` is the size of the output buffer in characters,
// terminator included: at most count - 1 digits are written, then a NUL;
// count 0 writes nothing. Each field gets its fixed number of digits (4 for
// the year, 3 for milliseconds, 2 otherwise). Answer the digits written.
size_t FormatDateDigitsWide(char16_t* out, int year, int month, int day, size_t count);
size_t FormatTimeDigitsAnsi(char* out, int hour, int minute, int second, int ms, size_t count);
size_t FormatTimeDigitsWide(char16_t* out, int hour, int minute, int second, int ms, size_t count);

// Eight bytes shared with the host: the date word (year << 16 | month << 8 |
// day) and the milliseconds since midnight. All zero means no date and no
// time. Byte-aligned so that it can be overlaid on a value's storage.
struct __attribute__((packed)) stHostDateTime {
    int32_t date;
    int32_t milliseconds;

    int Year() const { return int((uint32_t(date) >> 16) & 0xFFFF); }
    int Month() const { return int((uint32_t(date) >> 8) & 0xFF); }
    int Day() const { return int(uint32_t(date) & 0xFF); }
    int Hour() const { return milliseconds / 3600000; }
    int Minute() const { return milliseconds / 60000 % 60; }
    int Second() const { return milliseconds / 1000 % 60; }
    int Millisecond() const { return milliseconds % 1000; }

    // Each setter answers 1, or 0 when the argument is out of range (nothing
    // changes). The date setters then lower the day to the length of its
    // month when day, month and year are all set.
    int SetYear(int year);    // 1-9999
    int SetMonth(int month);  // 1-12
    int SetDay(int day);      // 1-31
    int SetHour(int hour);                 // 0-23
    int SetMinute(int minute);             // 0-59
    int SetSecond(int second);             // 0-59
    int SetMillisecond(int millisecond);   // 0-999
    void Clear() { date = 0; milliseconds = 0; }
    void ClampDayToMonth();

    // All fields of the record but the day of the week. Answers 1, or 0 when
    // any field is out of range; nothing changes then.
    int SetFromSystemTime(const platform::SYSTEMTIME& time);

    // Compact ANSI digits. Each answers 1, or 0 when a non-digit stands where
    // a digit belongs (nothing changes then); fields cut short read as 0.
    // ParseDigits: date digits, then, when the text is longer than 8, the
    // time from its ninth character (milliseconds 0 otherwise).
    int ParseDigits(const char* text);
    // "YYYYMMDD" into the date word, without range checks.
    int ParseDate(const char* text);
    // "HHMMSS" then up to three millisecond digits (fewer are scaled: "5" is
    // 500 ms), without range checks.
    int ParseTime(const char* text);

    // The date as "YYYYMMDD" and the time as "HHMMSSmmm"; count as for the
    // digit writers above. FormatTimeAnsi writes all 9 digits and a NUL into
    // a buffer of at least 10 bytes.
    size_t FormatDateWide(char16_t* out, size_t count) const;
    void FormatTimeAnsi(char* out) const;
    size_t FormatTimeWide(char16_t* out, size_t count) const;
};
static_assert(sizeof(stHostDateTime) == 8 && alignof(stHostDateTime) == 1,
              "the host's date-time storage is 8 packed bytes");
static_assert(offsetof(stHostDateTime, milliseconds) == 4, "date word, then milliseconds");
