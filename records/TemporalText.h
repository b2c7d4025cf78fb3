// The text readers behind the item value conversions (records/ItemValue.h):
// the server's date and time texts recognised by their separators, the
// host's compact UTF-16 digit texts (YYYYMMDD, HHMMSS and fraction digits),
// and the boolean reading of a text. They only parse; the item value decides
// where the result goes and raises the error when a text does not parse.
// Every reader is bounded by the length it is given and needs no terminator.
#pragma once

#include <cstddef>
#include <cstdint>

// A date and time as the server wrote it. Fields that the text did not have
// are 0; hours may exceed 23 and the time may be negative (a TIME column).
struct stServerTemporal {
    bool hasDate = false;
    bool hasTime = false;
    bool negative = false;  // a TIME below zero
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int64_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    int32_t milliseconds = 0;  // the first three fraction digits
    bool belowMilliseconds = false;  // a fraction digit past the third is not 0

    // The time of day in milliseconds; only meaningful for 0..23 hours.
    int32_t TimeOfDayMilliseconds() const {
        return int32_t(((hours * 60 + minutes) * 60 + seconds) * 1000 + milliseconds);
    }
    // year << 16 | month << 8 | day.
    int32_t DateWord() const { return year << 16 | month << 8 | day; }
    bool IsTimeOfDay() const { return !negative && hours <= 23; }
};

// Reads one of the server's temporal texts:
//   DATETIME / TIMESTAMP  "YYYY-MM-DD HH:MM:SS[.f...]", also with the dashes
//                          removed ("YYYYMMDD HH:MM:SS") or 'T' for the blank,
//                          and "YYYYMMDDHHMMSS[.f...]";
//   DATE                  "YYYY-MM-DD" or "YYYYMMDD";
//   TIME                  "[-]H...H:MM[:SS[.f...]]", "HHMMSS[.f...]";
//   four digits           a YEAR when yearForFourDigits, else "HHMM".
// Fraction digits past the third only say whether one of them is not 0. Months above 12,
// days above 31, minutes or seconds above 59 and anything out of shape
// answer false; zero dates ("0000-00-00") are accepted.
bool ParseServerTemporalText(const char* text, size_t length, bool yearForFourDigits, stServerTemporal* out);

// The host's compact UTF-16 digit texts, each bounded by `length` units (a
// NUL ends the text earlier). They answer false when a non-digit stands
// where a digit belongs.
// The date word of the first eight digits.
bool ParseCompactDate(const char16_t* text, size_t length, int32_t* dateWord);
// HHMMSS then fraction digits: three as milliseconds, two times 10, one
// times 100; digits cut short read as 0.
bool ParseCompactTime(const char16_t* text, size_t length, int32_t* milliseconds);
// The date from the first eight digits and, when the text is longer than
// eight characters, the time from the rest.
bool ParseCompactDateTime(const char16_t* text, size_t length, int32_t* dateWord, int32_t* milliseconds);

// False when the text is empty or its first character is NUL, '0', 'F' or
// 'f'; true otherwise.
bool TextToBoolean(const char* text, int64_t length);
bool WideTextToBoolean(const char16_t* text, int64_t length);
