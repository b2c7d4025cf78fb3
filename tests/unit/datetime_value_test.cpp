// CDateTimeValue: parsing of compact digit texts, the next-prefix bounds of
// the starts-with filters (checked by table and against a brute-force search
// over every date of some years), formatting, and the hand-over to host
// date-times.
#include <gtest/gtest.h>

#include <string>

#include "core/DateTimeValue.h"
#include "host/HostDateTime.h"

namespace {

// Each UTF-16 unit is cut down to one char, which is lossless only for ASCII. The texts passed
// here are digits and plain punctuation, used for failure messages and for std::stoi.
std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// The formatted text is copied into the returned string before the local buffer goes away. A full
// result has 17 digits: eight for the date, then hhmmss and three for the milliseconds.
std::u16string DateTimeText(const CDateTimeValue& v) {
    CTString out;
    v.FormatDateTime(out);
    return out.GetText();
}

std::u16string TimeText(const CDateTimeValue& v) {
    CTString out;
    v.FormatTime(out);
    return out.GetText();
}

}  // namespace

// A cleared value has year 0 but month and day 1, so it formats as 0000 01 01 followed by nine
// zeros. The two derived day numbers stay at -1.
TEST(DateTimeValue, ClearedValue) {
    CDateTimeValue v;
    EXPECT_EQ(v.Year(), 0);
    EXPECT_EQ(v.Month(), 1);
    EXPECT_EQ(v.Day(), 1);
    EXPECT_EQ(v.DayOfWeek(), -1);
    EXPECT_EQ(v.DayOfYear(), -1);
    EXPECT_EQ(DateTimeText(v), u"00000101000000000");
}

// Short texts are filled on the right, not the left: "20" is the year 2000 and "20241" is month
// 10, because the missing second month digit counts as 0.
TEST(DateTimeValue, ParseDateTable) {
    struct Case {
        const char16_t* text;
        int ok;
        const char16_t* result;  // as FormatDateTime writes it
    };
    const Case cases[] = {
        {u"2024", 1, u"20240101000000000"},
        {u"20", 1, u"20000101000000000"},  // missing digits read as '0'
        {u"202413", 1, u"20241301000000000"},  // month 13 kept as index 12
        {u"20240200", 1, u"20240201000000000"},  // day 00 reads as 1
        {u"202400", 1, u"20240101000000000"},
        {u"20241", 1, u"20241001000000000"},
        {u"20240229235959999", 1, u"20240229235959999"},
        {u"20240229 235959999", 1, u"20240229235959999"},
        {u"2024022912", 1, u"20240229120000000"},
        {u"20240229 1234567", 1, u"20240229123456700"},
        {u"15830101", 1, u"15830101000000000"},
        {u"", 1, u"00000101000000000"},
        {nullptr, 1, u"00000101000000000"},
        {u"2024-02-29", 0, nullptr},
        {u"20a4", 0, nullptr},
        {u"20240229  120000", 0, nullptr},  // one blank only
        {u"20240229 12:00", 0, nullptr},
    };
    for (const Case& c : cases) {
        CDateTimeValue v;
        // Every field starts out non-zero, so one check covers both outcomes: an accepted "2024"
        // must reset month, day and time to 20240101000000000, and a refused text must leave all
        // 17 digits as they were.
        ASSERT_EQ(v.ParseDate(u"19991231235959999"), 1);
        SCOPED_TRACE(c.text ? Narrow(c.text) : "(null)");
        EXPECT_EQ(v.ParseDate(c.text), c.ok);
        EXPECT_EQ(DateTimeText(v), c.ok ? c.result : u"19991231235959999");
    }
}

// The same right-hand filling applies to times: "1" is ten o'clock and "2359599" ends in 900
// milliseconds. The date must survive accepted and refused texts alike.
TEST(DateTimeValue, ParseTimeKeepsTheDate) {
    struct Case {
        const char16_t* text;
        int ok;
        const char16_t* time;
    };
    const Case cases[] = {
        {u"13", 1, u"130000000"},     {u"1", 1, u"100000000"},     {u"235959999", 1, u"235959999"},
        {u"2359599", 1, u"235959900"}, {u"1230", 1, u"123000000"}, {u"", 1, u"000000000"},
        {u"12:30", 0, nullptr},        {u"1x", 0, nullptr},
    };
    for (const Case& c : cases) {
        CDateTimeValue v;
        // With 01:02:03.004 preset, the empty text, which is accepted and gives midnight, can be
        // told apart from a refused one, which keeps 010203004.
        ASSERT_EQ(v.ParseDate(u"20240229 010203004"), 1);
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(v.ParseTime(c.text), c.ok);
        CTString date;
        v.FormatDate(date);
        EXPECT_EQ(std::u16string(date.GetText()), u"20240229");
        EXPECT_EQ(TimeText(v), c.ok ? c.time : u"010203004");
        if (c.ok) {
            EXPECT_EQ(v.Daylight(), -1);
        }
    }
}

// The result is the exclusive upper bound of a starts-with range: the first moment after
// everything that begins with the text. The last given part is raised by one and carries when it
// runs out, so "20240229" moves on to March and "2024011523" to the next day. A prefix of nines
// only has no successor and is refused.
TEST(DateTimeValue, NextDatePrefixTable) {
    struct Case {
        const char16_t* text;
        int ok;
        const char16_t* next;  // the compact text whose ParseDate the result is
    };
    // Partial digits follow the calendar too: "2024012" is followed by "2024013", the 30th, but
    // "2024013" covers just the 30th and 31st, so its successor is February. The refused 18-digit
    // text is one digit longer than a full date and time.
    const Case cases[] = {
        {u"2024", 1, u"2025"},
        {u"202402", 1, u"202403"},
        {u"202409", 1, u"20241"},
        {u"202412", 1, u"2025"},
        {u"20230228", 1, u"202303"},
        {u"20240228", 1, u"20240229"},
        {u"20240229", 1, u"202403"},
        {u"19000228", 1, u"190003"},  // not a leap year
        {u"20000228", 1, u"20000229"},
        {u"20240115", 1, u"20240116"},
        {u"20240131", 1, u"202402"},
        {u"2024013", 1, u"202402"},
        {u"2024012", 1, u"2024013"},
        {u"2024011513", 1, u"2024011514"},
        {u"20240115 13", 1, u"2024011514"},
        {u"2024011523", 1, u"20240116"},
        {u"20241231235959999", 1, u"2025"},
        {u"20240115120059", 1, u"202401151201"},
        {u"2", 1, u"3"},
        {u"8999", 1, u"9"},
        {u"9", 0, nullptr},
        {u"99", 0, nullptr},
        {u"9999", 0, nullptr},
        {u"", 0, nullptr},
        {nullptr, 0, nullptr},
        {u"202401152359599990", 0, nullptr},
        {u"2024-01", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? Narrow(c.text) : "(null)");
        CDateTimeValue v;
        ASSERT_EQ(v.ParseNextDatePrefix(c.text), c.ok);
        if (!c.ok) continue;
        // The expected value goes through ParseDate, so the table can hold short prefixes. All 17
        // digits are compared, which also proves that the parts below the raised one are back at
        // their start.
        CDateTimeValue expected;
        ASSERT_EQ(expected.ParseDate(c.next), 1);
        EXPECT_EQ(DateTimeText(v), DateTimeText(expected));
    }
}

TEST(DateTimeValue, NextDatePrefixBoundsEveryDateOfTheYears) {
    // For every real date D of these years and each prefix length, the next
    // prefix P of D's prefix must be above D, and no real date lies strictly
    // between the prefix's last date and P. Checked as: P == the first date
    // after D's prefix range, found by walking the calendar.
    const int years[] = {1583, 1900, 2000, 2023, 2024};
    // 2000 and 2024 have a 29 February; 1900, 1583 and 2023 do not, so both February lengths are
    // walked.
    for (int year : years) {
        for (int month = 1; month <= 12; ++month) {
            int days = CDateTimeValue::DaysInMonth(year, month);
            for (int day = 1; day <= days; ++day) {
                char16_t text[9];
                char16_t* p = text;
                for (int v : {year / 1000, year / 100 % 10, year / 10 % 10, year % 10, month / 10, month % 10,
                              day / 10, day % 10})
                    *p++ = char16_t(u'0' + v);
                *p = 0;
                // Length 5 cuts inside the month and length 7 inside the day. For "2024022" the
                // digits alone would suggest "2024023", but no such February day exists, so the
                // bound must be 1 March.
                for (int length = 5; length <= 8; ++length) {
                    std::u16string prefix(text, size_t(length));
                    CDateTimeValue next;
                    ASSERT_EQ(next.ParseNextDatePrefix(prefix.c_str()), 1);
                    CTString nextText;
                    next.FormatDate(nextText);
                    // Both texts are eight zero-padded digits, so comparing them as strings orders
                    // them by date.
                    std::u16string n = nextText.GetText();
                    // Above every date with the prefix...
                    ASSERT_GT(n, std::u16string(text)) << Narrow(prefix);
                    // Being above D is not enough: for D = 20240201 and prefix "202402", a result
                    // of 20240210 would be greater yet still inside the range.
                    ASSERT_NE(n.substr(0, size_t(length)), prefix) << Narrow(prefix);
                    // ...and a real date (the month and day exist).
                    int y = std::stoi(Narrow(n.substr(0, 4))), m = std::stoi(Narrow(n.substr(4, 2))),
                        d = std::stoi(Narrow(n.substr(6, 2)));
                    ASSERT_GE(m, 1);
                    ASSERT_LE(m, 12);
                    ASSERT_LE(d, CDateTimeValue::DaysInMonth(y, m)) << Narrow(prefix);
                    // The date just before it (if in range) still has the prefix or is below it.
                    CDateTimeValue before;
                    // Steps back one calendar day. From 20250101 the day becomes 0, the month
                    // wraps to 12 and the year drops to 2024, giving 20241231.
                    int pd = d - 1, pm = m, py = y;
                    if (pd == 0) {
                        if (--pm == 0) {
                            pm = 12;
                            --py;
                        }
                        // The length is looked up after month and year have settled, so 1 March
                        // steps back to the 29th in 2024 and to the 28th in 2023.
                        pd = CDateTimeValue::DaysInMonth(py, pm);
                    }
                    char16_t b[9];
                    char16_t* q = b;
                    for (int v : {py / 1000, py / 100 % 10, py / 10 % 10, py % 10, pm / 10, pm % 10, pd / 10,
                                  pd % 10})
                        *q++ = char16_t(u'0' + v);
                    *q = 0;
                    std::u16string bs(b);
                    // Only the first digits, up to the prefix length, are compared. For "2024022"
                    // and the bound 20240301, the day before is 20240229, which matches. A bound
                    // one day later would leave 20240301 before it, and "2024030" is above the
                    // prefix.
                    ASSERT_TRUE(bs.compare(0, size_t(length), prefix) <= 0) << Narrow(prefix) << " " << Narrow(bs);
                }
            }
        }
    }
}

// A time has no date to carry into, so a prefix that reaches the end of the day is refused: "23",
// and also "2", which covers 20 to 23 hours. "1259" still carries into 13:00.
TEST(DateTimeValue, NextTimePrefixTable) {
    struct Case {
        const char16_t* text;
        int ok;
        const char16_t* time;
    };
    const Case cases[] = {
        {u"13", 1, u"140000000"},  {u"19", 1, u"200000000"},   {u"1259", 1, u"130000000"},
        {u"0959", 1, u"100000000"}, {u"123459", 1, u"123500000"}, {u"235959998", 1, u"235959999"},
        {u"1", 1, u"200000000"},   {u"23", 0, nullptr},          {u"2", 0, nullptr},
        {u"235959999", 0, nullptr}, {u"", 0, nullptr},           {u"1234567890", 0, nullptr},
        {u"12:", 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        CDateTimeValue v;
        ASSERT_EQ(v.ParseNextTimePrefix(c.text), c.ok);
        if (c.ok) {
            EXPECT_EQ(TimeText(v), c.time);
        }
    }
}

TEST(DateTimeValue, Formatting) {
    CDateTimeValue v;
    ASSERT_EQ(v.ParseDate(u"20240229235959123"), 1);
    EXPECT_EQ(DateTimeText(v), u"20240229235959123");
    EXPECT_EQ(TimeText(v), u"235959123");
    CTString out;
    v.FormatWith(u"%d.%m.%y %I %p %%", out);
    EXPECT_EQ(std::u16string(out.GetText()), u"29.02.24 11 PM %");
    v.FormatWith(u"%Q", out);  // unknown directive: empty
    EXPECT_TRUE(out.IsEmpty());
    v.FormatWith(u"%", out);
    EXPECT_TRUE(out.IsEmpty());
    // A result that is too long comes back empty, not cut off: 300 characters give nothing, while
    // 255 arrive whole.
    std::u16string longFormat(300, u'x');
    v.FormatWith(longFormat.c_str(), out);
    EXPECT_TRUE(out.IsEmpty());
    std::u16string fits(255, u'x');
    v.FormatWith(fits.c_str(), out);
    EXPECT_EQ(out.GetLength(), 255);
    CDateTimeValue early;
    ASSERT_EQ(early.ParseDate(u"00150307"), 1);
    early.FormatDate(out);
    EXPECT_EQ(std::u16string(out.GetText()), u"00150307");
}

TEST(DateTimeValue, Calendar) {
    EXPECT_TRUE(CDateTimeValue::IsLeapYear(2000));
    EXPECT_FALSE(CDateTimeValue::IsLeapYear(1900));
    EXPECT_FALSE(CDateTimeValue::IsLeapYear(1500));  // proleptic Gregorian
    EXPECT_TRUE(CDateTimeValue::IsLeapYear(2024));
    EXPECT_EQ(CDateTimeValue::DaysInMonth(1900, 2), 28);
    EXPECT_EQ(CDateTimeValue::DaysInMonth(2000, 2), 29);
    EXPECT_EQ(CDateTimeValue::DaysInMonth(2023, 13), -1);
    EXPECT_EQ(CDateTimeValue::DaysInMonth(2023, 0), -1);
    // Only the year and month digits count, so the extra day digit in "2024043" changes nothing.
    // An absent or zero month falls back to January, where DaysInMonth itself answers -1 for month
    // 0.
    EXPECT_EQ(CDateTimeValue::DaysInMonthOfText(u"202402"), 29);
    EXPECT_EQ(CDateTimeValue::DaysInMonthOfText(u"202302"), 28);
    EXPECT_EQ(CDateTimeValue::DaysInMonthOfText(u"20240"), 31);   // month 0: January
    EXPECT_EQ(CDateTimeValue::DaysInMonthOfText(u"202"), 31);     // short: January
    EXPECT_EQ(CDateTimeValue::DaysInMonthOfText(u"2024"), 31);
    EXPECT_EQ(CDateTimeValue::DaysInMonthOfText(u"2024043"), 30);
}

TEST(DateTimeValue, HandOverToHostDateTime) {
    CDateTimeValue v;
    ASSERT_EQ(v.ParseDate(u"20240229 235959999"), 1);
    platform::SYSTEMTIME t;
    v.ToSystemTime(t);
    EXPECT_EQ(t.wYear, 2024);
    // SYSTEMTIME counts months from 1, so February arrives as 2.
    EXPECT_EQ(t.wMonth, 2);
    EXPECT_EQ(t.wDay, 29);
    EXPECT_EQ(t.wHour, 23);
    EXPECT_EQ(t.wMilliseconds, 999);
    stHostDateTime h{};
    EXPECT_EQ(v.StoreIntoHostDateTime(h), 1);
    // The host date packs the year above bit 16, the month above bit 8 and the day in the low
    // byte.
    EXPECT_EQ(h.date, 2024 << 16 | 2 << 8 | 29);
    // Milliseconds since midnight: 23 * 3600000 + 59 * 60000 + 59 * 1000 + 999 = 86399999.
    EXPECT_EQ(h.milliseconds, 86399999);

    // A date the host cannot hold (year 0, month 13, hour 24) is refused whole.
    const char16_t* bad[] = {u"0000", u"20241301", u"2024010124"};
    for (const char16_t* text : bad) {
        CDateTimeValue b;
        // ParseDate accepts all three texts, so the refusal below comes from the hand-over itself.
        ASSERT_EQ(b.ParseDate(text), 1);
        // Preset with another valid date and time, so that a refusal that had already written one
        // of the two fields would show.
        stHostDateTime kept{2020 << 16 | 1 << 8 | 1, 5};
        EXPECT_EQ(b.StoreIntoHostDateTime(kept), 0) << Narrow(text);
        EXPECT_EQ(kept.date, 2020 << 16 | 1 << 8 | 1);
        EXPECT_EQ(kept.milliseconds, 5);
    }
}
