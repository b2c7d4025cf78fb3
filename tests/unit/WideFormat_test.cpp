// The project's formatter: a table of wide conversions (integers of every
// size, strings of both widths, characters, pointers, floating point, flags,
// widths, precisions and '*'), the narrow counterpart, bounded output, and the
// C locale for numbers.
#include "core/WideFormat.h"
#include "core/TString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <limits>
#include <string>

namespace {

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

std::u16string W(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = FormatWideV(nullptr, 0, format, args);
    std::u16string out(n, u'\0');
    size_t again = FormatWideV(out.data(), n + 1, format, args);
    va_end(args);
    EXPECT_EQ(again, n);
    return out;
}

std::string N(const char* format, ...) {
    va_list args;
    va_start(args, format);
    size_t n = FormatNarrowV(nullptr, 0, format, args);
    std::string out(n, '\0');
    FormatNarrowV(out.data(), n + 1, format, args);
    va_end(args);
    return out;
}

struct Case {
    std::u16string got;
    const char16_t* expected;
};

TEST(WideFormat, TableOfConversions) {
    const char16_t* nullWide = nullptr;
    const char* nullNarrow = nullptr;
    int value = 42;
    Case cases[] = {
        // Integers: 32-bit without a modifier and with l; 64-bit with ll/I64/I.
        {W(u"%d|%i|%u", -7, 8, 9u), u"-7|8|9"},
        {W(u"%d", INT32_MIN), u"-2147483648"},
        {W(u"%u", UINT32_MAX), u"4294967295"},
        {W(u"%ld|%lu", INT32_MIN, UINT32_MAX), u"-2147483648|4294967295"},
        {W(u"%I64d", INT64_MIN), u"-9223372036854775808"},
        {W(u"%I64d", INT64_MAX), u"9223372036854775807"},
        {W(u"%lld|%llu", -1LL, UINT64_MAX), u"-1|18446744073709551615"},
        {W(u"%I64u", UINT64_MAX), u"18446744073709551615"},
        {W(u"%I32d|%Id", -3, int64_t(1) << 40), u"-3|1099511627776"},
        {W(u"%zu", size_t(123)), u"123"},
        {W(u"%hd|%hu|%hhd", 70000, 70000, 300), u"4464|4464|44"},
        {W(u"%x|%X|%o", 255u, 255u, 8u), u"ff|FF|10"},
        {W(u"%#x|%#X|%#o|%#x", 255u, 255u, 8u, 0u), u"0xff|0XFF|010|0"},
        {W(u"%I64X", UINT64_MAX), u"FFFFFFFFFFFFFFFF"},
        {W(u"%02X%02X", 0xAu, 0xBCu), u"0ABC"},
        // Flags, widths and precisions.
        {W(u"[%5d][%-5d][%05d]", 42, 42, -42), u"[   42][42   ][-0042]"},
        {W(u"[%+d][% d][%+d]", 5, 5, -5), u"[+5][ 5][-5]"},
        {W(u"[%.3d][%8.3d][%08.3d]", 7, 7, 7), u"[007][     007][     007]"},
        {W(u"[%.0d][%.0d]", 0, 1), u"[][1]"},
        {W(u"[%*d][%-*d]", 4, 1, 3, 2), u"[   1][2  ]"},
        {W(u"[%*d]", -4, 1), u"[1   ]"},
        {W(u"[%.*d][%.*d]", 3, 5, -1, 5), u"[005][5]"},
        // Strings: %s is UTF-16, %S narrow, h/l force the width.
        {W(u"%s=%S", u"w\u00e9", "n\xe9"), u"w\u00e9=n\u00e9"},
        {W(u"%hs|%ls|%ws", "a", u"b", u"c"), u"a|b|c"},
        {W(u"[%5s][%-5s][%.2s][%5.1s]", u"ab", u"ab", u"abc", u"xyz"), u"[   ab][ab   ][ab][    x]"},
        {W(u"[%s][%S][%.3s]", nullWide, nullNarrow, nullWide), u"[(null)][(null)][(nu]"},
        {W(u"%S", "\x80\x9f"), u"\u20ac\u0178"},
        {W(u"%s", u""), u""},
        // Characters: %c is a UTF-16 unit, %C narrow.
        {W(u"%c%C%hc%lc", u'\u00e9', 'b', 'c', u'd'), u"\u00e9bcd"},
        {W(u"[%3c][%-3c]", u'x', u'y'), u"[  x][y  ]"},
        // Pointers: 16 upper-case digits.
        {W(u"%p", reinterpret_cast<void*>(uintptr_t(0xABCDEF))), u"0000000000ABCDEF"},
        {W(u"%p", static_cast<void*>(nullptr)), u"0000000000000000"},
        // Floating point.
        {W(u"%f|%.2f|%e|%g", 1.5, 2.345, 12345.678, 0.0001), u"1.500000|2.35|1.234568e+04|0.0001"},
        {W(u"[%8.3f][%-8.1f][%+.1E]", 3.14159, 2.5, 1e10), u"[   3.142][2.5     ][+1.0E+10]"},
        {W(u"%G|%#g|%.0f|%#.0f", 1e-20, 1.0, 2.5, 2.0), u"1E-20|1.00000|2|2."},
        {W(u"%.3Lf", 1.0), u"1.000"},
        {W(u"%f", -0.0), u"-0.000000"},
        // %%, %n, an unknown conversion and a cut format.
        {W(u"100%%"), u"100%"},
        {W(u"a%nb", &value), u"ab"},
        {W(u"[%y]"), u"[%y]"},
        {W(u"end%"), u"end%"},
        {W(u"end%5"), u"end%5"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(cases[i].got, std::u16string(cases[i].expected))
            << "case " << i << ": " << Narrow(cases[i].got);
    EXPECT_EQ(value, 42);  // %n writes nothing
}

// %F is a conversion of its own: it takes its double, and the conversions
// after it read their own arguments. A precision on a UTF-16 string leaves a
// surrogate pair whole or out.
TEST(WideFormat, UpperCaseFloatAndPrecisionsOnPairs) {
    EXPECT_EQ(W(u"%F|%d|%s", 1.5, 7, u"x"), u"1.500000|7|x");
    EXPECT_EQ(W(u"[%8.2F][%-6F]", -2.25, std::numeric_limits<double>::infinity()), u"[   -2.25][INF   ]");
    EXPECT_EQ(N("%F|%d", 0.5, 3), "0.500000|3");
    const char16_t* pair = u"a\U0001F600b";
    EXPECT_EQ(W(u"[%.1s][%.2s][%.3s][%.4s]", pair, pair, pair, pair), u"[a][a][a\U0001F600][a\U0001F600b]");
    EXPECT_EQ(W(u"[%3.2s][%.1s]", pair, u"\U0001F600"), u"[  a][]");
    // Into narrow text the pair is one '?', or nothing when the precision cuts it.
    EXPECT_EQ(N("[%.2S][%.3S]", pair, pair), "[a][a?]");
}

TEST(WideFormat, NarrowFormatsSwapTheWidths) {
    EXPECT_EQ(N("%s|%S|%ls|%hs", "n", u"w\u00e9", u"l", "h"), "n|w\xe9|l|h");
    EXPECT_EQ(N("%c%C", 'a', u'\u20ac'), "a\x80");
    EXPECT_EQ(N("%S", u"\u0416\U0001F600"), "??");  // no 1252 byte: '?' per character
    EXPECT_EQ(N("%d|%ld|%lld|%p", -1, -2, INT64_MIN, reinterpret_cast<void*>(uintptr_t(1))),
              "-1|-2|-9223372036854775808|0000000000000001");
}

TEST(WideFormat, BoundedOutput) {
    char16_t buffer[6];
    for (char16_t& c : buffer)
        c = u'#';
    // The result is measured whole but cut to size - 1 units and a NUL.
    EXPECT_EQ(FormatWideToBuffer(buffer, 4, u"%s", u"abcdef"), 3);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    EXPECT_EQ(buffer[4], u'#');
    EXPECT_EQ(FormatWideToBuffer(buffer, 0, u"%s", u"abcdef"), 0);
    EXPECT_EQ(FormatWideToBuffer(buffer, 1, u"%d", 12345), 0);
    EXPECT_EQ(buffer[0], 0);
    // A surrogate pair that does not fit whole is left out whole.
    EXPECT_EQ(FormatWideToBuffer(buffer, 4, u"ab%s", u"\U0001F600"), 2);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    EXPECT_EQ(FormatWideToBuffer(buffer, 5, u"ab%s", u"\U0001F600"), 4);
    EXPECT_EQ(std::u16string(buffer), u"ab\U0001F600");

    char narrow[4];
    EXPECT_EQ(FormatNarrowToBuffer(narrow, sizeof narrow, "%d", 123456), 3);
    EXPECT_STREQ(narrow, "123");
}

// Switches LC_NUMERIC to a locale with a decimal comma: an installed one, or
// one compiled for the test from the system's locale sources.
bool UseDecimalCommaLocale() {
    const char* installed[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
    for (const char* name : installed)
        if (std::setlocale(LC_NUMERIC, name))
            return true;
    char dir[] = "/tmp/tklocaleXXXXXX";
    if (!mkdtemp(dir))
        return false;
    std::string command = std::string("localedef -i de_DE -f UTF-8 ") + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    setenv("LOCPATH", dir, 1);
    bool made = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    // The locale stays mapped once loaded; its files can go.
    std::system((std::string("rm -rf ") + dir).c_str());
    return made;
}

TEST(WideFormat, NumbersIgnoreTheNumericLocale) {
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    bool comma = UseDecimalCommaLocale();
    if (comma) {
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        EXPECT_STREQ(probe, "1,5");  // the C library follows the locale...
    }
    // ...the formatter does not.
    EXPECT_EQ(W(u"%.2f|%g|%e", 1.25, 0.5, 2.0), u"1.25|0.5|2.000000e+00");
    CTString s;
    s.Format(u"%.1f", 3.5);
    EXPECT_EQ(std::u16string(s.GetText()), u"3.5");
    std::setlocale(LC_NUMERIC, saved.c_str());
    if (!comma)
        GTEST_SKIP() << "no locale with a decimal comma could be made; checked the C locale only";
}

TEST(WideFormat, LargeResults) {
    // Widths and precisions beyond any stack buffer are written whole.
    std::u16string padded = W(u"%300d|%.400f", 1, 1.0);
    EXPECT_EQ(padded.size(), 300u + 1u + 402u);
    EXPECT_EQ(padded.substr(296, 4), u"   1");
    EXPECT_EQ(padded.substr(padded.size() - 3), u"000");
    CTString s;
    s.Format(u"%500s", u"x");
    EXPECT_EQ(s.GetLength(), 500);
    EXPECT_EQ(s.GetAt(499), u'x');
}

}  // namespace
