// Tests of the number texts: parsing with the point whatever the process
// locale says, saturation, and the digits of the 64-bit extremes.
#include "core/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

// The longest valid prefix counts: "1e+" has no exponent digits and gives 1. Words such as inf,
// hexadecimal and full-width digits are not numbers, and underflow gives zero.
TEST(NumberText, ParsesDoubles) {
    const struct {
        const char16_t* text;
        double value;
    } kCases[] = {
        {u"1.5", 1.5},          {u"  -2.25", -2.25},     {u"\t+3", 3.0},        {u"1e3", 1000.0},
        {u"2.5E-2x", 0.025},    {u"1e", 1.0},            {u"1e+", 1.0},         {u".5", 0.5},
        {u"5.", 5.0},           {u"1,5", 1.0},           {u"12abc", 12.0},      {u"abc", 0.0},
        {u"", 0.0},             {u".", 0.0},             {u"-", 0.0},           {u"inf", 0.0},
        {u"nan", 0.0},          {u"0x10", 0.0},          {u"\uFF11", 0.0},      {u"1\uFF10", 1.0},
        {u"1e-400", 0.0},       {u"0.000e-500", 0.0},
    };
    for (const auto& c : kCases) {
        std::u16string t = c.text;
        // Narrowing unit by unit affects only the failure message.
        EXPECT_DOUBLE_EQ(WideTextToDouble(c.text), c.value) << std::string(t.begin(), t.end());
    }
    EXPECT_EQ(WideTextToDouble(nullptr), 0.0);
    EXPECT_EQ(WideTextToDouble(u"1e400"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(WideTextToDouble(u"-1e400"), -std::numeric_limits<double>::infinity());
    // Compared exactly, because EXPECT_DOUBLE_EQ would accept a value up to four units in the last
    // place away.
    EXPECT_EQ(WideTextToDouble(u"0.1"), 0.1);  // correctly rounded
    // Only the first 100 characters count.
    std::u16string longText(99, u'1');
    // Makes 101 characters: the 2 is the hundredth and the 3 must be ignored. Counting it would
    // give a value ten times larger.
    longText += u"23";
    EXPECT_DOUBLE_EQ(WideTextToDouble(longText.c_str()), 1.1111111111111111e99);
}

TEST(NumberText, ParsesIntegers) {
    const struct {
        const char16_t* text;
        int64_t value;
    } kCases[] = {
        {u"12abc", 12},
        {u"abc", 0},
        {u"  -42", -42},
        {u"+7", 7},
        {u"1.9", 1},
        {u"9223372036854775807", INT64_MAX},
        {u"9223372036854775808", INT64_MAX},
        {u"99999999999999999999999", INT64_MAX},
        {u"-9223372036854775808", INT64_MIN},
        {u"-9223372036854775809", INT64_MIN},
        {u"", 0},
        {u"- 1", 0},
    };
    // Values beyond either end saturate instead of wrapping. Parsing stops at the first character
    // that is no digit, so "1.9" gives 1, and a blank after the sign leaves no number.
    for (const auto& c : kCases) EXPECT_EQ(WideTextToInt(c.text), c.value);
    EXPECT_EQ(WideTextToInt(nullptr), 0);
}

// Sets LC_NUMERIC to a locale whose decimal separator is a comma: an
// installed one, else one compiled with localedef into a temporary folder.
// Answers false when neither works; *compiled is the folder to remove after.
bool SetCommaLocale(std::string* compiled) {
    // A failed setlocale leaves the locale unchanged, so the names can be tried in turn. Success
    // here leaves *compiled empty, and nothing is removed later.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"})
        if (std::setlocale(LC_NUMERIC, name)) return true;
    // Must be a writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/tk_locale_XXXXXX";
    if (!mkdtemp(dir)) return false;
    *compiled = dir;
    // The output folder carries the locale's name, since that is what setlocale looks for below
    // LOCPATH.
    std::string command = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    // Has to come before the setlocale call, which reads LOCPATH to find the compiled locale.
    setenv("LOCPATH", dir, 1);
    return std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
}

// Under a decimal-comma locale, '.' is still the point.
TEST(NumberText, IgnoresTheProcessLocale) {
    // A null locale only queries. The name is copied because later setlocale calls may overwrite
    // the returned string.
    std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    std::string compiled;
    bool set = SetCommaLocale(&compiled);
    // Built after SetCommaLocale has filled in the folder, but before the skip and the ASSERT, so
    // both early exits still restore the locale and remove the folder.
    struct Cleanup {
        std::string saved, dir;
        ~Cleanup() {
            std::setlocale(LC_NUMERIC, saved.c_str());
            if (!dir.empty()) std::filesystem::remove_all(dir);
        }
    } cleanup{saved, compiled};
    if (!set) GTEST_SKIP() << "no decimal-comma locale available";
    // Without a comma as separator, the checks below would prove nothing.
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");
    EXPECT_DOUBLE_EQ(WideTextToDouble(u"1.5"), 1.5);
    EXPECT_DOUBLE_EQ(WideTextToDouble(u"-2.75e1"), -27.5);
    EXPECT_DOUBLE_EQ(WideTextToDouble(u"1,5"), 1.0);
}

TEST(NumberText, WritesDigits) {
    char16_t wide[kInt64TextSize];
    char narrow[kInt64TextSize];
    // The size is in units, not bytes. The 20 counts the sign and 19 digits, without the NUL.
    EXPECT_EQ(Int64ToWideText(INT64_MIN, wide, sizeof wide / sizeof wide[0]), 20);
    EXPECT_EQ(std::u16string(wide), u"-9223372036854775808");
    EXPECT_EQ(Int64ToNarrowText(INT64_MIN, narrow, sizeof narrow), 20);
    EXPECT_STREQ(narrow, "-9223372036854775808");
    EXPECT_EQ(Int64ToNarrowText(INT64_MAX, narrow, sizeof narrow), 19);
    EXPECT_STREQ(narrow, "9223372036854775807");
    EXPECT_EQ(Int64ToWideText(0, wide, kInt64TextSize), 1);
    EXPECT_EQ(std::u16string(wide), u"0");
    EXPECT_EQ(Int64ToNarrowText(-5, narrow, sizeof narrow), 2);
    EXPECT_STREQ(narrow, "-5");
    EXPECT_EQ(UInt64ToWideText(UINT64_MAX, wide, kInt64TextSize), 20);
    EXPECT_EQ(std::u16string(wide), u"18446744073709551615");
    EXPECT_EQ(UInt64ToNarrowText(10, narrow, sizeof narrow), 2);
    EXPECT_STREQ(narrow, "10");
    // A buffer too small gets an empty text, never a cut number.
    EXPECT_EQ(Int64ToNarrowText(-100, narrow, 4), 0);
    EXPECT_STREQ(narrow, "");
    // "-100" takes four characters and a NUL, so five is the smallest size that works.
    EXPECT_EQ(Int64ToNarrowText(-100, narrow, 5), 4);
    EXPECT_EQ(UInt64ToNarrowText(1, narrow, 0), 0);
    EXPECT_TRUE(IsDigitChar(u'0') && IsDigitChar(u'9'));
    // '/' and ':' are the direct neighbours of '0' and '9', so they catch a range that is off by
    // one.
    EXPECT_FALSE(IsDigitChar(u'/') || IsDigitChar(u':') || IsDigitChar(u'\uFF10'));
    EXPECT_EQ(DigitValue(u'7'), 7);
}
