// The temporal and boolean text readers of the item values
// (records/TemporalText.h).
#include "records/TemporalText.h"

#include <cstring>

#include "core/TString.h"

namespace {

// Turns date, time and boolean texts into numbers, working only within the length given.
// ParseServerTemporalText fills a local stServerTemporal through ReadServerTemporal, which tries
// the fixed date-time shape first, then splits at a blank or 'T', then looks for a colon, and last
// goes by the number of digits. The narrow helpers write fields as they go, so a failed one can
// leave its target half filled; the result is therefore copied to the caller only after the range
// checks. The compact UTF-16 readers stand apart and share ReadWideField, which lets a text end
// early.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// n digits (n >= 1) as a number; false for anything else.
bool ReadDigits(const char* t, size_t n, int64_t* value) {
    // Eighteen digits always fit: the largest is just under 10^18, while int64_t reaches about 9.2
    // * 10^18, so the loop needs no overflow test.
    if (n == 0 || n > 18) return false;
    int64_t v = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigit(t[i])) return false;
        v = v * 10 + (t[i] - '0');
    }
    *value = v;
    return true;
}

bool ReadDigits32(const char* t, size_t n, int32_t* value) {
    int64_t v = 0;
    // Up to nine digits survive the narrowing to 32 bits; the calls here ask for two or four.
    if (!ReadDigits(t, n, &v)) return false;
    *value = int32_t(v);
    return true;
}

// Fraction digits after the point: the first three as milliseconds, missing
// ones as 0, a digit past them other than 0 noted; at least one digit.
bool ReadFraction(const char* t, size_t n, stServerTemporal* out) {
    if (n == 0) return false;
    int32_t ms = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!IsDigit(t[i])) return false;
        // The value is cut, not rounded: "1239" gives 123 and notes the 9, while "1230" gives 123
        // and notes nothing.
        if (i < 3) ms = ms * 10 + (t[i] - '0');
        else if (t[i] != '0') out->belowMilliseconds = true;
    }
    // Scales a short fraction up to thousandths: "5" becomes 50, then 500.
    for (size_t i = n; i < 3; ++i) ms *= 10;
    out->milliseconds = ms;
    return true;
}

// "YYYY-MM-DD" or "YYYYMMDD".
bool ReadDate(const char* t, size_t n, stServerTemporal* out) {
    bool ok;
    // The length test comes first so that places 4 and 7 are known to lie inside the text.
    if (n == 10 && t[4] == '-' && t[7] == '-') {
        ok = ReadDigits32(t, 4, &out->year) && ReadDigits32(t + 5, 2, &out->month) &&
             ReadDigits32(t + 8, 2, &out->day);
    } else if (n == 8) {
        ok = ReadDigits32(t, 4, &out->year) && ReadDigits32(t + 4, 2, &out->month) &&
             ReadDigits32(t + 6, 2, &out->day);
    } else {
        return false;
    }
    // Set even when a field failed to read; that does no harm because the false answer makes
    // ParseServerTemporalText drop the whole structure.
    out->hasDate = true;
    return ok;
}

// "[-]H...H:MM[:SS[.f...]]".
bool ReadColonTime(const char* t, size_t n, bool signAllowed, stServerTemporal* out) {
    size_t i = 0;
    if (signAllowed && n > 0 && t[0] == '-') {
        out->negative = true;
        i = 1;
    }
    size_t hoursStart = i;
    while (i < n && IsDigit(t[i])) ++i;
    // The scan stops at the end or at a non-digit, so i must be compared with n before t[i] is
    // read. Hours may run to nine digits, as a TIME can go past a day: "838:59:59" gives 838.
    if (i == hoursStart || i - hoursStart > 9 || i >= n || t[i] != ':') return false;
    if (!ReadDigits(t + hoursStart, i - hoursStart, &out->hours)) return false;
    ++i;
    // Minutes take exactly two digits, so "12:5" is refused.
    if (n - i < 2 || !ReadDigits32(t + i, 2, &out->minutes)) return false;
    i += 2;
    if (i < n) {
        // What follows the minutes must be a colon and two digits, three characters in all. A
        // fraction is therefore possible only after seconds: "10:11.5" fails here.
        if (t[i] != ':' || n - i < 3 || !ReadDigits32(t + i + 1, 2, &out->seconds)) return false;
        i += 3;
    }
    if (i < n) {
        // A point with nothing behind it is refused, since ReadFraction wants at least one digit.
        if (t[i] != '.' || !ReadFraction(t + i + 1, n - i - 1, out)) return false;
    }
    out->hasTime = true;
    return true;
}

// "HHMM", or "HHMMSS" with an optional fraction behind a point.
bool ReadCompactTime(const char* t, size_t digits, const char* fraction, size_t fractionLength,
                     stServerTemporal* out) {
    if (!ReadDigits(t, 2, &out->hours) || !ReadDigits32(t + 2, 2, &out->minutes)) return false;
    if (digits == 6 && !ReadDigits32(t + 4, 2, &out->seconds)) return false;
    if (fraction && !ReadFraction(fraction, fractionLength, out)) return false;
    out->hasTime = true;
    return true;
}

// Two digits at t as a number, or -1.
int32_t TwoDigits(const char* t) { return IsDigit(t[0]) && IsDigit(t[1]) ? (t[0] - '0') * 10 + (t[1] - '0') : -1; }

// The shape of every date-time cell, "YYYY-MM-DD HH:MM:SS" or, with the
// dashes taken out, "YYYYMMDD HH:MM:SS" (a 'T' may stand for the blank),
// read by its places. False for any other text, which the general reading
// below takes; on this shape both give the same fields.
bool ReadFixedDateTime(const char* t, size_t n, stServerTemporal* out) {
    // Every fixed place read below depends on this test: nine characters for the separator and
    // "HH:MM:SS", preceded by a date of eight or ten.
    if (n != 17 && n != 19) return false;
    const size_t date = n - 9;
    const bool dashes = date == 10;
    if ((dashes && (t[4] != '-' || t[7] != '-')) || (t[date] != ' ' && t[date] != 'T') || t[date + 3] != ':' ||
        t[date + 6] != ':')
        return false;
    const int32_t century = TwoDigits(t), year = TwoDigits(t + 2), month = TwoDigits(t + (dashes ? 5 : 4)),
                  day = TwoDigits(t + (dashes ? 8 : 6)), hours = TwoDigits(t + date + 1),
                  minutes = TwoDigits(t + date + 4), seconds = TwoDigits(t + date + 7);
    // A field that failed is -1, whose sign bit survives the OR, so one comparison covers all
    // seven fields.
    if ((century | year | month | day | hours | minutes | seconds) < 0) return false;
    out->year = century * 100 + year;
    out->month = month;
    out->day = day;
    out->hasDate = true;
    out->hours = hours;
    out->minutes = minutes;
    out->seconds = seconds;
    out->hasTime = true;
    return true;
}

bool ReadServerTemporal(const char* t, size_t n, bool yearForFourDigits, stServerTemporal* out) {
    if (n == 0) return false;
    // Nothing is written before all the checks have passed, so after a false answer the general
    // reading still starts from untouched fields.
    if (ReadFixedDateTime(t, n, out)) return true;
    for (size_t p = 0; p < n; ++p) {
        if (t[p] == ' ' || t[p] == 'T') {
            // The first blank or 'T' decides the split. No sign is allowed behind a date, but the
            // seconds may be absent: "2024-01-02 10:11" is read.
            return ReadDate(t, p, out) && ReadColonTime(t + p + 1, n - p - 1, false, out);
        }
    }
    // Must come before the test for ten characters, because a time can have that length too:
    // "-838:59:59".
    if (std::memchr(t, ':', n)) return ReadColonTime(t, n, true, out);
    if (n == 10) return ReadDate(t, n, out);
    // Digits only, with a fraction behind a point for the time shapes.
    const char* dot = static_cast<const char*>(std::memchr(t, '.', n));
    size_t digits = dot ? size_t(dot - t) : n;
    for (size_t i = 0; i < digits; ++i) {
        if (!IsDigit(t[i])) return false;
    }
    const char* fraction = dot ? dot + 1 : nullptr;
    size_t fractionLength = dot ? n - digits - 1 : 0;
    switch (digits) {
    case 4:
        if (dot) return false;
        if (!yearForFourDigits) return ReadCompactTime(t, 4, nullptr, 0, out);
        // A YEAR: the first day of the year; year 0 is the zero date.
        if (!ReadDigits32(t, 4, &out->year)) return false;
        out->month = out->year ? 1 : 0;
        out->day = out->year ? 1 : 0;
        out->hasDate = true;
        return true;
    case 6:
        return ReadCompactTime(t, 6, fraction, fractionLength, out);
    case 8:
        return !dot && ReadDate(t, 8, out);
    case 14:
        // "20240131101112.5" takes the date from the first eight digits, the time from the next
        // six and 500 milliseconds from the fraction.
        return ReadDate(t, 8, out) && ReadCompactTime(t + 8, 6, fraction, fractionLength, out);
    default:
        return false;
    }
}

// Digit value of a UTF-16 unit, -1 for a non-digit.
int WideDigit(char16_t c) { return c >= u'0' && c <= u'9' ? int(c - u'0') : -1; }

// `count` digits at `position`; digits beyond the text read as 0.
bool ReadWideField(const char16_t* text, size_t n, size_t position, size_t count, int32_t* value) {
    int32_t v = 0;
    for (size_t i = position; i < position + count; ++i) {
        int d = 0;
        // Running past the end is not an error: for "2024" the month at position 4 reads as 0.
        if (i < n) {
            d = WideDigit(text[i]);
            if (d < 0) return false;
        }
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

}  // namespace

bool ParseServerTemporalText(const char* text, size_t length, bool yearForFourDigits, stServerTemporal* out) {
    if (!text || !out) return false;
    stServerTemporal parsed;
    // Parsing into a local keeps *out unchanged when the answer is false.
    if (!ReadServerTemporal(text, length, yearForFourDigits, &parsed)) return false;
    // Upper limits are enough, since the fields are built from digits and cannot be negative.
    // Hours are left open for TIME values, and 0 passes for month and day so that zero dates do.
    if (parsed.month > 12 || parsed.day > 31 || parsed.minutes > 59 || parsed.seconds > 59) return false;
    // Drops the sign of a zero time, so "-00:00:00" gives the same fields as "00:00:00" and counts
    // as a time of day.
    if (parsed.negative && parsed.hours == 0 && parsed.minutes == 0 && parsed.seconds == 0 &&
        parsed.milliseconds == 0) {
        parsed.negative = false;
    }
    *out = parsed;
    return true;
}

bool ParseCompactDate(const char16_t* text, size_t length, int32_t* dateWord) {
    if (!text) return false;
    size_t n = WideLengthBounded(text, length);
    int32_t year = 0, month = 0, day = 0;
    // Digits after the eighth are not looked at, which lets a longer date-time text be passed as
    // it is. Month and day are not checked against a range.
    if (!ReadWideField(text, n, 0, 4, &year) || !ReadWideField(text, n, 4, 2, &month) ||
        !ReadWideField(text, n, 6, 2, &day)) {
        return false;
    }
    *dateWord = year << 16 | month << 8 | day;
    return true;
}

bool ParseCompactTime(const char16_t* text, size_t length, int32_t* milliseconds) {
    if (!text) return false;
    size_t n = WideLengthBounded(text, length);
    int32_t hours = 0, minutes = 0, seconds = 0;
    if (!ReadWideField(text, n, 0, 2, &hours) || !ReadWideField(text, n, 2, 2, &minutes) ||
        !ReadWideField(text, n, 4, 2, &seconds)) {
        return false;
    }
    // With six units or fewer the count is 0, and ReadWideField then succeeds with 0. Units after
    // the third fraction digit are not read at all.
    size_t fractionDigits = n > 6 ? n - 6 : 0;
    if (fractionDigits > 3) fractionDigits = 3;
    int32_t fraction = 0;
    if (!ReadWideField(text, n, 6, fractionDigits, &fraction)) return false;
    // "1011125" has one fraction digit, so 5 becomes 500 and the result is 36672 seconds * 1000 +
    // 500 = 36672500.
    for (size_t i = fractionDigits; i < 3; ++i) fraction *= 10;
    *milliseconds = ((hours * 60 + minutes) * 60 + seconds) * 1000 + fraction;
    return true;
}

bool ParseCompactDateTime(const char16_t* text, size_t length, int32_t* dateWord, int32_t* milliseconds) {
    if (!text) return false;
    size_t n = WideLengthBounded(text, length);
    int32_t date = 0, ms = 0;
    if (!ParseCompactDate(text, n, &date)) return false;
    // Text of up to eight units is a date alone, and the time stays 0. Both outputs are written
    // only after both parts have parsed.
    if (n > 8 && !ParseCompactTime(text + 8, n - 8, &ms)) return false;
    *dateWord = date;
    *milliseconds = ms;
    return true;
}

bool TextToBoolean(const char* text, int64_t length) {
    if (!text || length <= 0) return false;
    char c = text[0];
    // Only the first character counts: "0.5" is false, while "-0" and a blank are true.
    return !(c == 0 || c == '0' || c == 'F' || c == 'f');
}

bool WideTextToBoolean(const char16_t* text, int64_t length) {
    if (!text || length <= 0) return false;
    // The same rule as TextToBoolean; the length counts UTF-16 units here, and one unit is enough
    // to decide.
    char16_t c = text[0];
    return !(c == 0 || c == u'0' || c == u'F' || c == u'f');
}
