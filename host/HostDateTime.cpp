// The host date-time storage: field setters with their range checks, the
// host calendar, and the compact digit parsers and writers.
#include "host/HostDateTime.h"

#include <cstring>

namespace {

constexpr int64_t kMsPerHour = 3600000;
constexpr int64_t kMsPerMinute = 60000;
constexpr int64_t kMsPerSecond = 1000;

template <typename Char>
int ParseDigitsOf(const Char* text, int position, int count, bool scale) {
    // A null text reads as 0, not as an error, so ParseDate and ParseTime accept it and store 0.
    if (!text || position < 0 || count <= 0) return 0;
    // Length up to the end of the field only: the text may be unterminated beyond.
    int length = 0;
    while (length < position + count && text[length] != 0) ++length;
    // Zero or negative when the text ends before the field starts; scaling then does not apply and
    // the answer is 0.
    int present = length - position;
    if (present < count && !(scale && present > 0)) {
        // The text ends inside the field; its digits still have to be digits.
        for (int i = position; i < length; ++i)
            if (text[i] < '0' || text[i] > '9') return -1;
        return 0;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        // Positions past the end of the text keep digit 0, which does the scaling: "12" in a
        // 3-digit field runs 1, 12, 120.
        int digit = 0;
        if (i < present) {
            Char c = text[position + i];
            if (c < '0' || c > '9') return -1;
            digit = int(c - '0');
        }
        value = value * 10 + digit;
    }
    return value;
}

// Writes the fields' digits (each field reduced to its width) into out.
template <typename Char>
size_t WriteFields(Char* out, size_t count, const int* values, const int* widths, int fields) {
    if (count == 0) return 0;
    Char digits[32];
    size_t n = 0;
    for (int f = 0; f < fields; ++f) {
        // A negative field is written as zeros; a value too wide for its field loses its high
        // digits, so 12345 in four places gives "2345".
        unsigned v = values[f] < 0 ? 0u : unsigned(values[f]);
        for (int i = widths[f] - 1; i >= 0; --i) {
            digits[n + size_t(i)] = Char('0' + v % 10);
            v /= 10;
        }
        n += size_t(widths[f]);
    }
    // A short buffer keeps the leading digits and drops the rest.
    if (n > count - 1) n = count - 1;
    for (size_t i = 0; i < n; ++i) out[i] = digits[i];
    out[n] = 0;
    return n;
}

// Shifts in unsigned form, so a large year cannot overflow a signed int, and masks month and day
// so that neither spills into its neighbour. 2024-02-29 becomes 0x07E8021D.
int32_t MakeDateWord(int year, int month, int day) {
    return int32_t((uint32_t(year) << 16) | (uint32_t(month & 0xFF) << 8) | uint32_t(day & 0xFF));
}

// The time setters compute in 64 bits, so that a millisecond word from the
// host that is out of range cannot overflow; the store wraps to 32 bits.
int32_t StoreMs(int64_t ms) { return int32_t(ms); }

}  // namespace

bool IsLeapYear(int year) {
    if (year % 4 != 0) return false;
    // Before 1583 the century rule is skipped: 1500 is a leap year, 1700 is not, 2000 is.
    if (year < 1583) return true;
    return year % 100 != 0 || year % 400 == 0;
}

int DaysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Must come before the table lookup, which month - 1 would otherwise leave.
    if (month < 1 || month > 12) return 0;
    if (month == 2 && IsLeapYear(year)) return 29;
    return kDays[month - 1];
}

int ParseAnsiDigits(const char* text, int position, int count, bool scale) {
    return ParseDigitsOf(text, position, count, scale);
}

int ParseWideDigits(const char16_t* text, int position, int count, bool scale) {
    return ParseDigitsOf(text, position, count, scale);
}

size_t FormatDateDigitsWide(char16_t* out, int year, int month, int day, size_t count) {
    const int values[] = {year, month, day};
    const int widths[] = {4, 2, 2};
    return WriteFields(out, count, values, widths, 3);
}

size_t FormatTimeDigitsAnsi(char* out, int hour, int minute, int second, int ms, size_t count) {
    const int values[] = {hour, minute, second, ms};
    const int widths[] = {2, 2, 2, 3};
    return WriteFields(out, count, values, widths, 4);
}

size_t FormatTimeDigitsWide(char16_t* out, int hour, int minute, int second, int ms, size_t count) {
    const int values[] = {hour, minute, second, ms};
    const int widths[] = {2, 2, 2, 3};
    return WriteFields(out, count, values, widths, 4);
}

void stHostDateTime::ClampDayToMonth() {
    int year = Year(), month = Month(), day = Day();
    // A date still being filled in is left alone, so the fields can be set one by one from an
    // all-zero value.
    if (year == 0 || month == 0 || day == 0) return;
    int days = DaysInMonth(year, month);
    // DaysInMonth answers 0 for a month above 12, which ParseDate can store; the day is then kept.
    if (days > 0 && day > days) date = MakeDateWord(year, month, days);
}

int stHostDateTime::SetYear(int year) {
    if (year < 1 || year > 9999) return 0;
    date = MakeDateWord(year, Month(), Day());
    // Needed for 29 February: moving it from 2024 to 2023 makes it the 28th.
    ClampDayToMonth();
    return 1;
}

int stHostDateTime::SetMonth(int month) {
    if (month < 1 || month > 12) return 0;
    date = MakeDateWord(Year(), month, Day());
    ClampDayToMonth();
    return 1;
}

int stHostDateTime::SetDay(int day) {
    if (day < 1 || day > 31) return 0;
    date = MakeDateWord(Year(), Month(), day);
    ClampDayToMonth();
    return 1;
}

int stHostDateTime::SetHour(int hour) {
    if (hour < 0 || hour > 23) return 0;
    int64_t ms = milliseconds;
    // Keeps what lies below the hour: 5400000 (01:30) set to hour 2 gives 7200000 + 1800000 =
    // 9000000.
    milliseconds = StoreMs(hour * kMsPerHour + ms % kMsPerHour);
    return 1;
}

int stHostDateTime::SetMinute(int minute) {
    if (minute < 0 || minute > 59) return 0;
    int64_t ms = milliseconds;
    // Joins the old whole hours, the new minute and the old seconds with milliseconds: 9000000
    // (02:30) set to minute 15 gives 8100000.
    milliseconds = StoreMs(ms / kMsPerHour * kMsPerHour + minute * kMsPerMinute + ms % kMsPerMinute);
    return 1;
}

int stHostDateTime::SetSecond(int second) {
    if (second < 0 || second > 59) return 0;
    int64_t ms = milliseconds;
    // Takes the old seconds out and puts the new ones in: 61500 (00:01:01.500) set to second 30
    // gives 61500 - 1000 + 30000 = 90500.
    milliseconds = StoreMs(ms - ms / kMsPerSecond % 60 * kMsPerSecond + second * kMsPerSecond);
    return 1;
}

int stHostDateTime::SetMillisecond(int millisecond) {
    if (millisecond < 0 || millisecond > 999) return 0;
    int64_t ms = milliseconds;
    milliseconds = StoreMs(ms - ms % kMsPerSecond + millisecond);
    return 1;
}

int stHostDateTime::SetFromSystemTime(const platform::SYSTEMTIME& time) {
    // Checked as a whole first, so that a bad field leaves the value as it was.
    if (time.wYear < 1 || time.wYear > 9999 || time.wMonth < 1 || time.wMonth > 12 ||
        time.wDay < 1 || time.wDay > 31 || time.wHour > 23 || time.wMinute > 59 ||
        time.wSecond > 59 || time.wMilliseconds > 999)
        return 0;
    // The day goes in after year and month, because each date setter clamps against the fields
    // stored at that moment. Setting 31 first over an old February would cut it to 28 or 29 before
    // March arrived. A 31 February passes the check above and ends as the last day of that month.
    SetYear(time.wYear);
    SetMonth(time.wMonth);
    SetDay(time.wDay);
    SetHour(time.wHour);
    SetMinute(time.wMinute);
    SetSecond(time.wSecond);
    SetMillisecond(time.wMilliseconds);
    return 1;
}

int stHostDateTime::ParseDate(const char* text) {
    int year = ParseAnsiDigits(text, 0, 4, false);
    int month = ParseAnsiDigits(text, 4, 2, false);
    int day = ParseAnsiDigits(text, 6, 2, false);
    // Only -1, a non-digit, is refused. A text cut short leaves zeros, so "2024" stores year 2024
    // with month and day 0.
    if (year < 0 || month < 0 || day < 0) return 0;
    date = MakeDateWord(year, month, day);
    return 1;
}

int stHostDateTime::ParseTime(const char* text) {
    int hour = ParseAnsiDigits(text, 0, 2, false);
    int minute = ParseAnsiDigits(text, 2, 2, false);
    int second = ParseAnsiDigits(text, 4, 2, false);
    // Only the milliseconds are scaled; an hour, minute or second cut to one digit reads as 0.
    int ms = ParseAnsiDigits(text, 6, 3, true);
    if (hour < 0 || minute < 0 || second < 0 || ms < 0) return 0;
    // Two-digit fields keep this within an int even unchecked: 99:99:99.999 is 362439999.
    // "1234565" gives 45296 * 1000 + 500 = 45296500.
    milliseconds = ((hour * 3600) + (minute * 60) + second) * 1000 + ms;
    return 1;
}

int stHostDateTime::ParseDigits(const char* text) {
    // Works on a copy, so a bad time also leaves the old date in place.
    stHostDateTime parsed = *this;
    parsed.milliseconds = 0;
    if (!parsed.ParseDate(text)) return 0;
    // strnlen looks at nine characters at most, enough to tell whether a time follows. A null text
    // skips this step and, as its date reads as 0, clears the whole value.
    if (text && strnlen(text, 9) > 8 && !parsed.ParseTime(text + 8)) return 0;
    *this = parsed;
    return 1;
}

size_t stHostDateTime::FormatDateWide(char16_t* out, size_t count) const {
    return FormatDateDigitsWide(out, Year(), Month(), Day(), count);
}

void stHostDateTime::FormatTimeAnsi(char* out) const {
    // 10 is the nine digits plus the NUL; the caller's buffer must hold them, as no size is passed
    // in.
    FormatTimeDigitsAnsi(out, Hour(), Minute(), Second(), Millisecond(), 10);
}

size_t stHostDateTime::FormatTimeWide(char16_t* out, size_t count) const {
    return FormatTimeDigitsWide(out, Hour(), Minute(), Second(), Millisecond(), count);
}
