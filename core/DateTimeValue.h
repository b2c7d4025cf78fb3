// CDateTimeValue: one calendar date and time of day with milliseconds, read
// from and written to the host's compact digit texts (dates YYYYMMDD, times
// HHMMSSmmm, date-times of both, with an optional blank between), handed on
// as a SYSTEMTIME record or a host date-time (host/HostDateTime.h). It also
// finds, for a partial digit text, the smallest text that sorts after every
// date or time starting with it: the filters' upper bound of a starts-with
// condition on a date or time column.
#pragma once

#include <cstddef>

#include "core/TString.h"
#include "platform/SystemTime.h"

struct stHostDateTime;

// Fields in the form of the run-time library's broken-down time, plus the
// milliseconds. The cleared value is 1 January of year 0, 00:00:00.000, with
// day of week and day of year -1 (the daylight flag is left alone).
// Digit texts: every field has a fixed number of digits, most significant
// first; a text may stop early, and the missing digits read as '0'. A
// non-digit where a digit belongs makes a parse answer 0 and change nothing.
class CDateTimeValue {
public:
    CDateTimeValue();
    virtual ~CDateTimeValue() = default;

    void Clear();

    // Date or date-time digits; null or empty leaves the value cleared. A
    // month or day below 1 reads as the first; there is no upper check.
    int ParseDate(const char16_t* text);
    // Time digits; the date fields stay as they are.
    int ParseTime(const char16_t* text);
    // The first date (date-time) or time after every one that starts with the
    // partial text; answers 1 and holds it, or 0 when there is none.
    int ParseNextDatePrefix(const char16_t* text);
    int ParseNextTimePrefix(const char16_t* text);

    // "YYYYMMDD", "YYYYMMDDHHMMSSmmm" and "HHMMSSmmm".
    void FormatDate(CTString& out) const;
    void FormatDateTime(CTString& out) const;
    void FormatTime(CTString& out) const;
    // The time-formatting directives %Y (4 digits), %y, %m, %d, %H, %I, %M,
    // %S, %j (3 digits), %p and %% over the fields. FormatToBuffer writes into
    // a buffer of kFormatBufferSize units and leaves it empty when a
    // directive is unknown, a field is negative or the result does not fit.
    static constexpr size_t kFormatBufferSize = 256;
    void FormatWith(const char16_t* format, CTString& out) const;
    bool FormatToBuffer(const char16_t* format, char16_t* buffer) const;

    void ToSystemTime(platform::SYSTEMTIME& out) const;
    // Answers the host setter's result: 0 when a field is out of its range.
    int StoreIntoHostDateTime(stHostDateTime& out) const;

    // The proleptic Gregorian calendar.
    static bool IsLeapYear(int year);
    static int DaysInMonth(int year, int month);  // -1 for a month outside 1-12
    // Days in the month of a digit text (YYYYMM...): missing digits '0';
    // month 0, or a text shorter than 4, taken as January.
    static int DaysInMonthOfText(const char16_t* text);

    // The fields as calendar numbers.
    int Year() const { return m_year + 1900; }
    int Month() const { return m_month + 1; }  // 1-12
    int Day() const { return m_day; }
    int Hour() const { return m_hour; }
    int Minute() const { return m_minute; }
    int Second() const { return m_second; }
    int Millisecond() const { return m_milliseconds; }
    int DayOfWeek() const { return m_weekDay; }
    int DayOfYear() const { return m_yearDay; }
    int Daylight() const { return m_daylight; }

private:
    // In the order and meaning of the run-time library's broken-down time.
    int m_second;
    int m_minute;
    int m_hour;
    int m_day;       // 1-31
    int m_month;     // 0-11
    int m_year;      // year - 1900
    int m_weekDay;
    int m_yearDay;
    int m_daylight;
    int m_milliseconds;
};
