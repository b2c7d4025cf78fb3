// The host date-time storage: calendar rules, the range-checked setters,
// the record setter, and the compact digit parsers and writers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/HostDateTime.h"

namespace {

// The date is packed with the year from bit 16 up, the month in bits 8 to 15 and the day in the
// low eight bits, so 2024-02-29 is 0x07E8021D. The time is held apart, as milliseconds since
// midnight. Nothing is checked, which lets tests build values with a zero month or day.
stHostDateTime Make(int year, int month, int day, int ms = 0) {
    stHostDateTime v;
    v.date = int32_t(year << 16 | month << 8 | day);
    v.milliseconds = ms;
    return v;
}

platform::SYSTEMTIME System(int y, int mo, int d, int h, int mi, int s, int ms) {
    platform::SYSTEMTIME t{};
    t.wYear = uint16_t(y);
    t.wMonth = uint16_t(mo);
    t.wDay = uint16_t(d);
    t.wHour = uint16_t(h);
    t.wMinute = uint16_t(mi);
    t.wSecond = uint16_t(s);
    t.wMilliseconds = uint16_t(ms);
    // The weekday is the same for every date and is wrong for 2024-02-29, a Thursday (4). The
    // setter must accept the record all the same.
    t.wDayOfWeek = 3;
    return t;
}

}  // namespace

TEST(HostDateTime, Calendar) {
    struct Case {
        int year;
        bool leap;
    };
    // Every fourth year up to 1582; Gregorian centuries from 1583 on.
    const Case cases[] = {{1500, true}, {1582, false}, {1580, true}, {1583, false}, {1584, true},
                          {1600, true}, {1700, false}, {1900, false}, {2000, true}, {2023, false},
                          {2024, true}, {4, true},     {1, false}};
    // The year 1500 is a leap year under the older rule, while 1700 and 1900 are not under the
    // later one. The streamed year names the case that failed.
    for (const Case& c : cases) EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
    EXPECT_EQ(DaysInMonth(2000, 2), 29);
    EXPECT_EQ(DaysInMonth(1900, 2), 28);
    EXPECT_EQ(DaysInMonth(1500, 2), 29);
    EXPECT_EQ(DaysInMonth(2023, 4), 30);
    EXPECT_EQ(DaysInMonth(2023, 12), 31);
    // A month outside 1 to 12 has no days, so callers get 0 and not a neighbouring month's length.
    EXPECT_EQ(DaysInMonth(2023, 0), 0);
    EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(HostDateTime, DateSettersCheckRangesAndClampTheDay) {
    stHostDateTime v = Make(2000, 2, 29);
    // Setting the year can shorten the month: 2001 has no 29 February, so the day drops to 28 and
    // the call still succeeds.
    EXPECT_EQ(v.SetYear(2001), 1);
    EXPECT_EQ(v.Day(), 28);
    stHostDateTime w = Make(2000, 4, 1);
    // The range check for a day is 1 to 31 whatever the month. A day that passes it but is too
    // long for the month is cut to the last day, here 30 April, and is not refused.
    EXPECT_EQ(w.SetDay(31), 1);
    EXPECT_EQ(w.Day(), 30);
    stHostDateTime m = Make(2023, 1, 31);
    EXPECT_EQ(m.SetMonth(2), 1);
    EXPECT_EQ(m.Day(), 28);
    // A day set before the month is kept until the month is known.
    stHostDateTime e{};
    EXPECT_EQ(e.SetDay(31), 1);
    EXPECT_EQ(e.Day(), 31);

    // Pointers to members let one loop drive all the setters with values just outside their
    // ranges.
    struct Bad {
        int (stHostDateTime::*setter)(int);
        int value;
    };
    const Bad bad[] = {{&stHostDateTime::SetYear, 0},    {&stHostDateTime::SetYear, 10000},
                       {&stHostDateTime::SetMonth, 0},   {&stHostDateTime::SetMonth, 13},
                       {&stHostDateTime::SetDay, 0},     {&stHostDateTime::SetDay, 32},
                       {&stHostDateTime::SetHour, -1},   {&stHostDateTime::SetHour, 24},
                       {&stHostDateTime::SetMinute, 60}, {&stHostDateTime::SetSecond, 60},
                       {&stHostDateTime::SetMillisecond, 1000}, {&stHostDateTime::SetMillisecond, -1}};
    for (const Bad& b : bad) {
        // The start value is 12:34:56.789 on a leap day, with every field filled, so a setter that
        // wrote anything before refusing would change one of the two stored numbers.
        stHostDateTime x = Make(2024, 2, 29, 45296789);
        EXPECT_EQ((x.*b.setter)(b.value), 0) << b.value;
        EXPECT_EQ(x.date, Make(2024, 2, 29).date);
        EXPECT_EQ(x.milliseconds, 45296789);
    }
}

TEST(HostDateTime, TimeSettersReplaceOneField) {
    // The date is zero here, as the time setters work on the milliseconds alone. Each one swaps
    // its own field and must keep the others.
    stHostDateTime v = Make(0, 0, 0, 12 * 3600000 + 34 * 60000 + 56 * 1000 + 789);
    EXPECT_EQ(v.SetHour(23), 1);
    EXPECT_EQ(v.milliseconds, 23 * 3600000 + 34 * 60000 + 56 * 1000 + 789);
    EXPECT_EQ(v.SetMinute(59), 1);
    EXPECT_EQ(v.milliseconds, 23 * 3600000 + 59 * 60000 + 56 * 1000 + 789);
    EXPECT_EQ(v.SetSecond(59), 1);
    EXPECT_EQ(v.SetMillisecond(999), 1);
    EXPECT_EQ(v.milliseconds, 86399999);  // 23:59:59.999
    EXPECT_EQ(v.Hour(), 23);
    EXPECT_EQ(v.Minute(), 59);
    EXPECT_EQ(v.Second(), 59);
    EXPECT_EQ(v.Millisecond(), 999);
    EXPECT_EQ(v.SetHour(0), 1);
    // Only the hour is removed from 86399999, which leaves 3599999, or 00:59:59.999.
    EXPECT_EQ(v.milliseconds, 59 * 60000 + 59 * 1000 + 999);
}

TEST(HostDateTime, SetFromSystemTime) {
    stHostDateTime v{};
    EXPECT_EQ(v.SetFromSystemTime(System(2024, 2, 29, 23, 59, 59, 999)), 1);
    EXPECT_EQ(v.date, Make(2024, 2, 29).date);
    EXPECT_EQ(v.milliseconds, 86399999);
    // A day that is too long for its month is cut to 28 as in the single setters, and the record
    // still succeeds.
    EXPECT_EQ(v.SetFromSystemTime(System(2023, 2, 29, 0, 0, 0, 0)), 1);
    EXPECT_EQ(v.date, Make(2023, 2, 28).date);
    EXPECT_EQ(v.SetFromSystemTime(System(1583, 1, 1, 0, 0, 0, 0)), 1);
    EXPECT_EQ(v.Year(), 1583);

    // Any field out of range fails the whole record, not only the last one.
    const platform::SYSTEMTIME bad[] = {System(0, 1, 1, 0, 0, 0, 0),     System(2024, 13, 1, 0, 0, 0, 0),
                                        System(2024, 1, 0, 0, 0, 0, 0),  System(2024, 1, 1, 24, 0, 0, 0),
                                        System(2024, 1, 1, 0, 60, 0, 0), System(2024, 1, 1, 0, 0, 60, 0),
                                        System(2024, 1, 1, 0, 0, 0, 1000)};
    for (const platform::SYSTEMTIME& t : bad) {
        // The target starts with a valid value that must survive whole: fields that were good in a
        // refused record may not be stored either.
        stHostDateTime x = Make(2020, 5, 6, 1234);
        EXPECT_EQ(x.SetFromSystemTime(t), 0);
        EXPECT_EQ(x.date, Make(2020, 5, 6).date);
        EXPECT_EQ(x.milliseconds, 1234);
    }
}

TEST(HostDateTime, DigitReaders) {
    struct Case {
        const char* text;
        int position, count;
        bool scale;
        int value;
    };
    // With scaling, digits missing at the end of the text count as zeros, as in a decimal
    // fraction: 7 read as three digits gives 700 and 78 gives 780. A field beyond the end gives 0.
    // A character that is not a digit gives -1, even when the text is also too short.
    const Case cases[] = {
        {"2024", 0, 4, false, 2024}, {"20240", 4, 2, false, 0},   {"20240", 4, 2, true, 0},
        {"1234567", 6, 3, true, 700}, {"12345678", 6, 3, true, 780}, {"123456789", 6, 3, true, 789},
        {"123456", 6, 3, true, 0},  {"", 0, 2, false, 0},        {"12", 5, 2, true, 0},
        {"12a4", 0, 4, false, -1},  {"1x", 0, 4, false, -1},      {"12 4", 2, 2, false, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseAnsiDigits(c.text, c.position, c.count, c.scale), c.value) << c.text;
        // The texts are plain ASCII, so widening each char gives the same text and both readers
        // must agree on every case.
        std::u16string wide(c.text, c.text + strlen(c.text));
        EXPECT_EQ(ParseWideDigits(wide.c_str(), c.position, c.count, c.scale), c.value) << c.text;
    }
}

TEST(HostDateTime, ParseDigitsTable) {
    struct Case {
        const char* text;
        int ok;
        int year, month, day, ms;
    };
    // The digits run year, month, day, hour, minute, second and milliseconds, and the text may
    // stop early. Only the milliseconds are scaled when cut: the case ending in a single 1 after
    // six time digits gives 100 ms.
    const Case cases[] = {
        {"20240229", 1, 2024, 2, 29, 0},
        {"20240229235959999", 1, 2024, 2, 29, 86399999},
        {"2024022912345", 1, 2024, 2, 29, (12 * 3600 + 34 * 60) * 1000},  // a cut field counts as 0
        {"2024022912345678", 1, 2024, 2, 29, (12 * 3600 + 34 * 60 + 56) * 1000 + 780},
        {"158301010000001", 1, 1583, 1, 1, 100},
        {"20231399", 1, 2023, 13, 99, 0},  // no range check
        {"2024", 1, 2024, 0, 0, 0},
        {"2024-02-29", 0, 0, 0, 0, 0},
        {"20240229T1200", 0, 0, 0, 0, 0},
        {"202402291200x0", 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The odd start value serves both outcomes. A failed parse must leave it untouched, while
        // a successful short one must overwrite it, so that 2024 alone gives month 0 and not 9.
        stHostDateTime v = Make(1999, 9, 9, 777);
        EXPECT_EQ(v.ParseDigits(c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v.Year(), c.year) << c.text;
            EXPECT_EQ(v.Month(), c.month) << c.text;
            EXPECT_EQ(v.Day(), c.day) << c.text;
            EXPECT_EQ(v.milliseconds, c.ms) << c.text;
        } else {
            EXPECT_EQ(v.date, Make(1999, 9, 9).date) << c.text;
            EXPECT_EQ(v.milliseconds, 777) << c.text;
        }
    }
    stHostDateTime t = Make(2024, 1, 2, 5);
    // Parsing a time replaces all the milliseconds, including the old 5, with missing seconds read
    // as 0. The date stays as it was.
    EXPECT_EQ(t.ParseTime("0930"), 1);
    EXPECT_EQ(t.milliseconds, (9 * 3600 + 30 * 60) * 1000);
    EXPECT_EQ(t.date, Make(2024, 1, 2).date);
}

TEST(HostDateTime, Writers) {
    stHostDateTime v = Make(2024, 2, 29, (12 * 3600 + 34 * 60 + 56) * 1000 + 789);
    // Nine time digits and the terminator fill this buffer exactly.
    char ansi[10];
    v.FormatTimeAnsi(ansi);
    EXPECT_STREQ(ansi, "123456789");
    char16_t wide[20];
    EXPECT_EQ(v.FormatDateWide(wide, 20), 8u);
    EXPECT_EQ(std::u16string(wide), u"20240229");
    EXPECT_EQ(v.FormatDateWide(wide, 5), 4u);  // cut, terminator included in the count
    EXPECT_EQ(std::u16string(wide), u"2024");
    EXPECT_EQ(v.FormatTimeWide(wide, 20), 9u);
    EXPECT_EQ(std::u16string(wide), u"123456789");
    // With no room at all not even a terminator may be written, and this marker would reveal one.
    wide[0] = u'x';
    EXPECT_EQ(v.FormatTimeWide(wide, 0), 0u);
    EXPECT_EQ(wide[0], u'x');

    // Short fields are padded with zeros, so year 15 takes four digits and the text always has
    // eight.
    EXPECT_EQ(FormatDateDigitsWide(wide, 15, 3, 7, 20), 8u);
    EXPECT_EQ(std::u16string(wide), u"00150307");
    EXPECT_EQ(FormatTimeDigitsAnsi(ansi, 23, 59, 59, 999, 10), 9u);
    EXPECT_STREQ(ansi, "235959999");
    // The full text would be 000000001. Room for eight units leaves seven digits and a terminator,
    // so the closing 01 is cut off.
    EXPECT_EQ(FormatTimeDigitsWide(wide, 0, 0, 0, 1, 8), 7u);
    EXPECT_EQ(std::u16string(wide), u"0000000");

    // Written digits read back to the same value.
    stHostDateTime back{};
    // Eight date digits, nine time digits and a terminator make 18. The loop copies no terminator,
    // so the time writer must follow it and end the text.
    char digits[18];
    const char16_t* d = u"20240229";
    for (int i = 0; i < 8; ++i) digits[i] = char(d[i]);
    v.FormatTimeAnsi(digits + 8);
    EXPECT_EQ(back.ParseDigits(digits), 1);
    EXPECT_EQ(back.date, v.date);
    EXPECT_EQ(back.milliseconds, v.milliseconds);
}
