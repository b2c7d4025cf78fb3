// Tests of the driver's code-page functions: the character-set table, the
// allocating conversions, the representability test and the conversions
// between UTF-8 and a code page into a caller's buffer, at its edges.
#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string Bytes(const char* buffer, int n) { return std::string(buffer, static_cast<size_t>(n)); }

bool ZeroFrom(const char* buffer, int from, int size) {
    for (int i = from; i < size; ++i)
        if (buffer[i] != 0) return false;
    return true;
}

}  // namespace

TEST(CodePage, CharsetToCodePage) {
    const int kTable[][2] = {{0, 1252},     {255, 1252}, {128, 932},  {129, 949},   {130, 1361}, {134, 936},
                             {136, 950},    {161, 1253}, {162, 1254}, {163, 1258},  {177, 1255}, {178, 1256},
                             {186, 1257},   {204, 1251}, {222, 874},  {238, 1250},  {65001, 65001},
                             {1, 0},        {2, 0},      {127, 0},    {-1, 0},      {1252, 0}};
    for (const auto& row : kTable) EXPECT_EQ(CharsetToCodePage(row[0]), row[1]) << row[0];
}

TEST(CodePage, NarrowToWideAlloc) {
    char16_t* text = nullptr;
    int length = -1;
    ASSERT_EQ(NarrowToWideAlloc("caf\xC3\xA9", -1, 65001, &text, &length), 1);
    EXPECT_EQ(length, 5);  // with the NUL
    EXPECT_EQ(std::u16string(text), u"caf\u00E9");
    std::free(text);

    ASSERT_EQ(NarrowToWideAlloc("caf\xE9xyz", 4, 1252, &text, &length), 1);
    EXPECT_EQ(length, 4);
    EXPECT_EQ(std::u16string(text), u"caf\u00E9");
    std::free(text);

    ASSERT_EQ(NarrowToWideAlloc("", 0, 1252, &text, &length), 1);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(text[0], 0);
    std::free(text);

    // Invalid input and unknown code pages fail with a null text.
    const struct {
        const char* bytes;
        int codePage;
    } kInvalid[] = {{"a\xC3", 65001}, {"a\x93", 932}, {"\xED\xA0\x80", 65001}};
    for (const auto& c : kInvalid) {
        text = reinterpret_cast<char16_t*>(&length);
        length = 7;
        EXPECT_EQ(NarrowToWideAlloc(c.bytes, -1, c.codePage, &text, &length), 0) << c.codePage;
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(length, 0);
    }
    EXPECT_EQ(NarrowToWideAlloc("a", 1, 4242, &text, &length), 0);
    EXPECT_EQ(NarrowToWideAlloc(nullptr, 1, 1252, &text, &length), 0);
}

TEST(CodePage, WideToNarrowAllocAndNewWide) {
    char* narrow = nullptr;
    int length = 0;
    ASSERT_EQ(WideToNarrowAlloc(u"\u20ACx", &narrow, &length, 1252), 1);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(narrow, "\x80x");
    std::free(narrow);
    ASSERT_EQ(WideToNarrowAlloc(u"\u20AC", &narrow, &length, 65001), 1);
    EXPECT_EQ(length, 4);
    EXPECT_STREQ(narrow, "\xE2\x82\xAC");
    std::free(narrow);
    EXPECT_EQ(WideToNarrowAlloc(u"x", &narrow, &length, 9999), 0);
    EXPECT_EQ(narrow, nullptr);

    char16_t* wide = NarrowToNewWide("a\xC3\xA9" "b\xFF", -1, 65001);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(std::u16string(wide), u"a\u00E9b\uFFFD");
    std::free(wide);
    wide = NarrowToNewWide("", 0, 1252);
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 0);
    std::free(wide);
    wide = NarrowToNewWide("\x93\xFA", 2, 932);
    EXPECT_EQ(std::u16string(wide), u"\u65E5");
    std::free(wide);
}

TEST(CodePage, SingleCharactersAndCopy) {
    EXPECT_EQ(NarrowCharToWide('\x80', 1252), u'\u20AC');
    EXPECT_EQ(NarrowCharToWide('A', 932), u'A');
    EXPECT_EQ(NarrowCharToWide('\x93', 932), u'\uFFFD');  // a lead byte alone
    EXPECT_EQ(NarrowCharToWide('\xC3', 65001), u'\uFFFD');
    EXPECT_EQ(WideCharToNarrow(u'\u20AC', 1252), '\x80');
    EXPECT_EQ(WideCharToNarrow(u'\u0416', 1252), '?');
    EXPECT_EQ(WideCharToNarrow(u'\u0416', 1251), '\xC6');
    EXPECT_EQ(WideCharToNarrow(u'\uFF07', 1252), '?');
    EXPECT_EQ(WideCharToNarrow(u'\u65E5', 932), '?');  // two bytes do not fit one
    EXPECT_EQ(WideCharToNarrow(u'\u00E9', 65001), '?');

    char16_t buffer[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(CopyWideCount(u"ab", -1, buffer, 4), 3);
    EXPECT_EQ(buffer[2], 0);
    EXPECT_EQ(CopyWideCount(u"abcdef", -1, buffer, 4), 4);
    EXPECT_EQ(std::u16string(buffer, 4), u"abcd");
    EXPECT_EQ(CopyWideCount(u"abcdef", 2, buffer, 0), 0);
}

TEST(CodePage, Representability) {
    const struct {
        const char16_t* text;
        int codePage;
        bool representable;
    } kCases[] = {
        {nullptr, 1252, true},       {u"", 1252, true},           {u"caf\u00E9", 1252, true},
        {u"\u0416", 1252, false},    {u"\u0416", 1251, true},     {u"\u0081\u008D", 1252, true},
        {u"\uFF07", 1252, false},    {u"\u0100", 1252, false},    {u"\U0001F600", 65001, true},
        {u"\xD83D", 65001, false},   {u"\u65E5", 932, true},      {u"\u00A5", 932, false},
        {u"abc", 4242, false},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(IsRepresentableInCodePage(c.text, c.codePage), c.representable) << c.codePage;
    EXPECT_TRUE(IsRepresentableIn1252(u"\u00E9"));
    EXPECT_FALSE(IsRepresentableIn1252(u"a\u0436"));
}

TEST(CodePage, Utf8ToCodePageIntoBuffer) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ConvertUtf8ToCodePage(1252, "\xC3\xA9", 2, buffer, 8), 1);
    EXPECT_EQ(static_cast<unsigned char>(buffer[0]), 0xE9);
    EXPECT_TRUE(ZeroFrom(buffer, 1, 8));

    // Missing characters become '?'; invalid UTF-8 reads as U+FFFD, which 1252 lacks.
    EXPECT_EQ(ConvertUtf8ToCodePage(1252, "a\xD0\x96\xFF'", -1, buffer, 8), 4);
    EXPECT_EQ(Bytes(buffer, 4), "a?" "?'");

    // The buffer keeps room for the terminator, and no character is split.
    const struct {
        int codePage;
        const char* utf8;
        int size;
        std::string expected;
    } kEdges[] = {
        {1252, "abc", 3, "ab"},
        {1252, "a\xC3\xA9", 2, "a"},
        {1252, "a\xC3\xA9", 3, "a\xE9"},
        {65001, "a\xC3\xA9", 3, "a"},
        {65001, "a\xC3\xA9", 4, "a\xC3\xA9"},
        {65001, "\xF0\x9F\x98\x80z", 4, ""},
        {65001, "ab\xC3", 4, "ab"},  // the cut sequence's U+FFFD does not fit
        {932, "a\xE6\x97\xA5", 2, "a"},
        {932, "a\xE6\x97\xA5", 4, "a\x93\xFA"},
        {1252, "abc", 1, ""},
        {1252, "abcde\xC3\xA9z", 7, "abcde\xE9"},  // an ASCII run, then the rest through UTF-16
        {1252, "abcdef\xE2\x82\xAC", 7, "abcdef"},
    };
    for (const auto& e : kEdges) {
        std::memset(buffer, 'x', sizeof buffer);
        int n = ConvertUtf8ToCodePage(e.codePage, e.utf8, -1, buffer, e.size);
        EXPECT_EQ(Bytes(buffer, n), e.expected) << e.codePage << " " << e.size;
        EXPECT_TRUE(ZeroFrom(buffer, n, e.size));
        EXPECT_EQ(buffer[e.size], 'x');  // nothing written past the buffer
    }
    EXPECT_EQ(ConvertUtf8ToCodePage(1252, "abc", 3, buffer, 0), 0);
    // A code page the platform does not convert gives nothing, ASCII or not.
    EXPECT_EQ(ConvertUtf8RunToCodePage(12345, "abc", 3, buffer, 8), -1);
}

TEST(CodePage, CodePageToUtf8IntoBuffer) {
    char buffer[16];
    EXPECT_EQ(ConvertCodePageToUtf8(1252, "caf\xE9", 4, buffer, 16), 5);
    EXPECT_STREQ(buffer, "caf\xC3\xA9");
    // A double-byte character whose trail byte is "\" stays one character.
    EXPECT_EQ(ConvertCodePageToUtf8(932, "\x95\x5C'", 3, buffer, 16), 4);
    EXPECT_STREQ(buffer, "\xE8\xA1\xA8'");
    // 65001 is copied up to the NUL, cut at a character boundary.
    EXPECT_EQ(ConvertCodePageToUtf8(65001, "ab\0cd", 5, buffer, 16), 2);
    EXPECT_STREQ(buffer, "ab");
    EXPECT_EQ(ConvertCodePageToUtf8(65001, "a\xE2\x82\xAC", 4, buffer, 4), 1);
    EXPECT_STREQ(buffer, "a");
    EXPECT_EQ(ConvertCodePageToUtf8(1252, "\xE9\xE9", 2, buffer, 4), 2);
    EXPECT_STREQ(buffer, "\xC3\xA9");
}

// UTF-8 into UTF-8 is no plain copy: every invalid subpart reads as one
// U+FFFD, exactly as the road through UTF-16 reads it, in both directions,
// and the rest of the buffer is zeros.
TEST(CodePage, Utf8IntoUtf8ReadsInvalidSequencesAsReplacementCharacters) {
    const char* kInputs[] = {
        "plain", "caf\xC3\xA9", "a\xFF" "b", "\xC3", "ab\xC3", "\xC0\xAF", "\xED\xA0\x80" "x",
        "\xF0\x9F\x98", "\xF0\x9F\x98\x80", "\xF4\x90\x80\x80", "\x80\x80", "\xE2\x82" "z\xE2\x82\xAC",
    };
    for (const char* input : kInputs) {
        SCOPED_TRACE(input);
        char16_t* wide = NarrowToNewWide(input, -1, 65001);
        ASSERT_NE(wide, nullptr);
        char* expected = nullptr;
        int expectedLength = 0;
        ASSERT_EQ(WideToNarrowAlloc(wide, &expected, &expectedLength, 65001), 1);
        const std::string reference(expected, size_t(expectedLength - 1));
        std::free(wide);
        std::free(expected);

        char buffer[40];
        std::memset(buffer, 'x', sizeof buffer);
        int n = ConvertUtf8ToCodePage(65001, input, -1, buffer, 32);
        EXPECT_EQ(Bytes(buffer, n), reference);
        EXPECT_TRUE(ZeroFrom(buffer, n, 32));
        EXPECT_EQ(buffer[32], 'x');

        std::memset(buffer, 'x', sizeof buffer);
        n = ConvertCodePageToUtf8(65001, input, int(std::strlen(input)), buffer, 32);
        EXPECT_EQ(Bytes(buffer, n), reference);
        EXPECT_TRUE(ZeroFrom(buffer, n, 32));
        EXPECT_EQ(buffer[32], 'x');
    }
    // A replacement that does not fit whole is left out with what follows.
    char buffer[8];
    EXPECT_EQ(ConvertUtf8ToCodePage(65001, "ab\xFF" "c", -1, buffer, 5), 2);
    EXPECT_EQ(ConvertUtf8ToCodePage(65001, "ab\xFF" "c", -1, buffer, 6), 5);
    EXPECT_EQ(ConvertUtf8RunToCodePage(65001, "\xFF\xFE", 2, buffer, 6), 6);
    EXPECT_EQ(Bytes(buffer, 6), "\xEF\xBF\xBD\xEF\xBF\xBD");
}
