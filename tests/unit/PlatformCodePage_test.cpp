// Tests of the platform's code-page conversions: the 1252 table in both
// directions, the UTF-8 codec (surrogate pairs, invalid input, buffer edges)
// and the rule that no conversion turns a non-ASCII character into an ASCII
// byte, checked over every BMP character for every code page the driver uses.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace platform;

namespace {

const int kAllCodePages[] = {1252, 65001, 874, 932, 936, 949, 950, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258, 1361};
const int kDoubleByteCodePages[] = {932, 936, 949, 950, 1361};

std::u16string Decode(int cp, const std::string& bytes, unsigned flags = 0) {
    int n = MultiByteToWide(cp, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(n), u'\0');
    if (n > 0) {
        EXPECT_EQ(MultiByteToWide(cp, flags, bytes.data(), static_cast<int>(bytes.size()), out.data(), n), n);
    }
    return out;
}

std::string Encode(int cp, const std::u16string& text, bool* usedDefault = nullptr, unsigned flags = 0) {
    int n = WideToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    if (n > 0) {
        EXPECT_EQ(WideToMultiByte(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr,
                                  usedDefault),
                  n);
    }
    return out;
}

}  // namespace

TEST(PlatformCodePage, KnowsTheDriversCodePages) {
    for (int cp : kAllCodePages) EXPECT_TRUE(IsValidCodePage(cp)) << cp;
    EXPECT_TRUE(IsValidCodePage(CP_ACP));
    EXPECT_FALSE(IsValidCodePage(12345));
    EXPECT_FALSE(IsValidCodePage(-2));
    char16_t out[4];
    EXPECT_EQ(MultiByteToWide(12345, 0, "a", 1, out, 4), 0);
    char bytes[4];
    EXPECT_EQ(WideToMultiByte(-1, 0, u"a", 1, bytes, 4, nullptr, nullptr), 0);
}

TEST(PlatformCodePage, Cp1252AllBytesRoundTrip) {
    // The bytes that differ from Latin-1, the five undefined ones included.
    const struct {
        unsigned char byte;
        char16_t unit;
    } kSpecial[] = {{0x80, 0x20AC}, {0x81, 0x0081}, {0x8A, 0x0160}, {0x8D, 0x008D}, {0x8F, 0x008F},
                    {0x90, 0x0090}, {0x92, 0x2019}, {0x9D, 0x009D}, {0x9F, 0x0178}, {0xE9, 0x00E9}};
    for (const auto& s : kSpecial) {
        char b = static_cast<char>(s.byte);
        char16_t u = 0;
        ASSERT_EQ(MultiByteToWide(1252, MB_ERR_INVALID_CHARS, &b, 1, &u, 1), 1);
        EXPECT_EQ(u, s.unit) << std::hex << int(s.byte);
    }
    for (int b = 0; b < 256; ++b) {
        char in = static_cast<char>(b);
        char16_t u = 0;
        ASSERT_EQ(MultiByteToWide(1252, MB_ERR_INVALID_CHARS, &in, 1, &u, 1), 1) << b;
        if (b < 0x80 || b >= 0xA0) {
            EXPECT_EQ(u, b);
        }
        char back = 0;
        bool usedDefault = true;
        ASSERT_EQ(WideToMultiByte(1252, 0, &u, 1, &back, 1, nullptr, &usedDefault), 1) << b;
        EXPECT_EQ(static_cast<unsigned char>(back), b);
        EXPECT_FALSE(usedDefault) << b;
    }
    // The C1 controls that 1252 does not define as bytes are missing characters.
    bool usedDefault = false;
    EXPECT_EQ(Encode(1252, u"\u0080\u0082\u009F", &usedDefault), "???");
    EXPECT_TRUE(usedDefault);
}

TEST(PlatformCodePage, NoBestFitIntoAscii) {
    // Best fit would turn these into ' \ ` after the text was quoted.
    const std::u16string kLookalikes = u"\uFF07\uFF3C\uFF40";
    for (int cp : {1252, 874, 1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258}) {
        bool usedDefault = false;
        EXPECT_EQ(Encode(cp, kLookalikes, &usedDefault), "???") << cp;
        EXPECT_TRUE(usedDefault) << cp;
    }
    for (int cp : kDoubleByteCodePages) {
        std::string out = Encode(cp, kLookalikes);
        EXPECT_EQ(out.find_first_of("'\\`"), std::string::npos) << cp;
    }
    // Characters that iconv would write as ASCII bytes (yen sign as "\", overline as "~").
    bool usedDefault = false;
    EXPECT_EQ(Encode(932, u"\u00A5\u203E", &usedDefault), "??");
    EXPECT_TRUE(usedDefault);
}

// Every BMP character above ASCII, in every code page, becomes either the
// default character or bytes that start at 0x80 or above.
TEST(PlatformCodePage, NoNonAsciiCharacterBecomesAnAsciiByte) {
    std::u16string all;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c)
        if (c < 0xD800 || c > 0xDFFF) all.push_back(static_cast<char16_t>(c));
    for (int cp : kAllCodePages) {
        for (char16_t c : all) {
            char out[8];
            ConversionResult r = WideToMultiBytePrefix(cp, 0, &c, 1, out, sizeof out);
            ASSERT_TRUE(r.complete) << cp;
            ASSERT_GE(r.written, 1);
            if (r.usedDefault) {
                ASSERT_EQ(r.written, 1);
                ASSERT_EQ(out[0], '?');
            } else {
                ASSERT_GE(static_cast<unsigned char>(out[0]), 0x80) << cp << " U+" << std::hex << int(c);
            }
        }
    }
}

// Decoding never produces ASCII from high bytes, and an invalid lead byte never
// swallows a following quote.
TEST(PlatformCodePage, HighBytesNeverDecodeToAsciiOrEatAQuote) {
    for (int cp : kAllCodePages) {
        for (int lead = 0x80; lead <= 0xFF; ++lead) {
            std::string bytes{static_cast<char>(lead), '\''};
            std::u16string text = Decode(cp, bytes);
            ASSERT_FALSE(text.empty()) << cp;
            EXPECT_EQ(text.back(), u'\'') << cp << " lead " << lead;
            for (size_t i = 0; i + 1 < text.size(); ++i) EXPECT_GE(text[i], 0x80) << cp << " lead " << lead;
        }
    }
    for (int cp : kDoubleByteCodePages) {
        for (int lead = 0x81; lead <= 0xFE; ++lead)
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
                std::u16string text = Decode(cp, bytes);
                // Non-ASCII units only, except the trail byte itself when the pair was no character.
                for (size_t i = 0; i < text.size(); ++i) {
                    if (text[i] >= 0x80) continue;
                    ASSERT_EQ(i + 1, text.size()) << cp << " " << lead << " " << trail;
                    ASSERT_EQ(text[i], trail);
                }
            }
    }
}

TEST(PlatformCodePage, DoubleByteCharacters) {
    // Two characters of 932, the second with a trail byte in ASCII's range.
    EXPECT_EQ(Decode(932, "\x93\xFA\x95\x5C"), u"\u65E5\u8868");
    EXPECT_EQ(Encode(932, u"\u65E5\u8868"), "\x93\xFA\x95\x5C");
    EXPECT_EQ(Encode(949, u"\uD55C"), "\xC7\xD1");
    EXPECT_EQ(Decode(936, "\xD6\xD0"), u"\u4E2D");
    // A lead byte at the end of the input is invalid.
    EXPECT_EQ(Decode(932, "a\x93"), u"a\uFFFD");
    char16_t out[4];
    EXPECT_EQ(MultiByteToWide(932, MB_ERR_INVALID_CHARS, "a\x93", 2, out, 4), 0);
}

TEST(PlatformCodePage, Utf8Cases) {
    const struct {
        const char* bytes;
        std::u16string lenient;  // without MB_ERR_INVALID_CHARS
        bool valid;
    } kCases[] = {
        {"abc", u"abc", true},
        {"\xC3\xA9", u"\u00E9", true},
        {"\xE2\x82\xAC", u"\u20AC", true},
        {"\xF0\x9F\x98\x80", u"\U0001F600", true},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF", true},
        {"\x80", u"\uFFFD", false},                  // lone continuation
        {"\xC0\xAF", u"\uFFFD\uFFFD", false},        // overlong "/"
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},  // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},  // above U+10FFFF
        {"\xE2\x82'", u"\uFFFD'", false},            // cut sequence keeps the quote
        {"\xF0\x9F\x98", u"\uFFFD", false},          // cut at the end
        {"\xFF", u"\uFFFD", false},
    };
    for (const auto& c : kCases) {
        std::string bytes = c.bytes;
        EXPECT_EQ(Decode(65001, bytes), c.lenient) << bytes;
        char16_t out[16];
        int strict = MultiByteToWide(65001, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out, 16);
        EXPECT_EQ(strict > 0, c.valid) << bytes;
        if (c.valid) {
            EXPECT_EQ(Encode(65001, c.lenient), bytes);
        }
    }
    // Unpaired surrogates become U+FFFD, or fail with WC_ERR_INVALID_CHARS.
    bool usedDefault = false;
    EXPECT_EQ(Encode(65001, u"a\xD83D" u"b", &usedDefault), "a\xEF\xBF\xBD" "b");
    EXPECT_TRUE(usedDefault);
    char buf[16];
    const char16_t lone[] = {0xDE00, u'x'};
    EXPECT_EQ(WideToMultiByte(65001, WC_ERR_INVALID_CHARS, lone, 2, buf, 16, nullptr, nullptr), 0);
}

TEST(PlatformCodePage, Utf8RoundTripsEveryCodePoint) {
    std::u16string all;
    for (char32_t c = 1; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        if (c < 0x10000) {
            all.push_back(static_cast<char16_t>(c));
        } else {
            all.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            all.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        }
    }
    bool usedDefault = true;
    std::string utf8 = Encode(65001, all, &usedDefault);
    EXPECT_FALSE(usedDefault);
    int n = MultiByteToWide(65001, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    ASSERT_EQ(static_cast<size_t>(n), all.size());
    EXPECT_EQ(Decode(65001, utf8, MB_ERR_INVALID_CHARS), all);
}

TEST(PlatformCodePage, BufferEdges) {
    char16_t out[8] = {};
    // -1 converts the NUL too; 0 bytes is a failure; a short buffer fails.
    EXPECT_EQ(MultiByteToWide(1252, 0, "ab", -1, nullptr, 0), 3);
    EXPECT_EQ(MultiByteToWide(1252, 0, "ab", -1, out, 8), 3);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(MultiByteToWide(1252, 0, "ab", 0, out, 8), 0);
    EXPECT_EQ(MultiByteToWide(1252, 0, "abc", 3, out, 2), 0);
    EXPECT_EQ(WideToMultiByte(65001, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
    char bytes[8] = {};
    EXPECT_EQ(WideToMultiByte(65001, 0, u"\u00E9", 1, bytes, 1, nullptr, nullptr), 0);

    // The prefix conversions stop before a character that does not fit whole.
    ConversionResult r = MultiByteToWidePrefix(65001, 0, "a\xF0\x9F\x98\x80", 5, out, 2);
    EXPECT_EQ(r.read, 1);
    EXPECT_EQ(r.written, 1);
    EXPECT_FALSE(r.complete);
    const char16_t pair[] = {u'a', 0xD83D, 0xDE00};
    r = WideToMultiBytePrefix(65001, 0, pair, 3, bytes, 4);
    EXPECT_EQ(r.read, 1);
    EXPECT_EQ(r.written, 1);
    r = WideToMultiBytePrefix(932, 0, u"a\u65E5", 2, bytes, 2);
    EXPECT_EQ(r.written, 1);
    r = WideToMultiBytePrefix(65001, 0, pair, 3, bytes, 5);
    EXPECT_TRUE(r.complete);
    EXPECT_EQ(r.written, 5);

    EXPECT_EQ(Utf8BoundaryPrefix("a\xC3\xA9", 3), 3u);
    EXPECT_EQ(Utf8BoundaryPrefix("a\xC3\xA9", 2), 1u);
    EXPECT_EQ(Utf8BoundaryPrefix("\xF0\x9F\x98\x80", 3), 0u);
    EXPECT_EQ(Utf8BoundaryPrefix("\xF0\x9F\x98\x80", 4), 4u);
    EXPECT_EQ(Utf8BoundaryPrefix("ab", 2), 2u);
}

// Random bytes and random buffer sizes: a prefix conversion writes nothing past
// its buffer, consumes a prefix that converts alone to the same units, and
// the units encode back within the bytes' own code page.
TEST(PlatformCodePage, RandomInputStaysInsideItsBuffers) {
    std::mt19937 random(20240607);
    for (int cp : kAllCodePages) {
        for (int round = 0; round < 300; ++round) {
            std::string bytes(random() % 40, '\0');
            for (char& b : bytes) b = static_cast<char>(random() % 3 == 0 ? random() % 0x80 : 0x80 + random() % 0x80);
            size_t room = random() % 48;
            std::vector<char16_t> out(room + 4, u'#');
            ConversionResult r = MultiByteToWidePrefix(cp, 0, bytes.data(), bytes.size(), out.data(), room);
            ASSERT_TRUE(r.ok);
            ASSERT_LE(static_cast<size_t>(r.written), room);
            ASSERT_LE(static_cast<size_t>(r.read), bytes.size());
            for (size_t i = room; i < out.size(); ++i) ASSERT_EQ(out[i], u'#');
            std::u16string whole = Decode(cp, bytes.substr(0, static_cast<size_t>(r.read)));
            if (r.read > 0) {
                ASSERT_EQ(whole, std::u16string(out.data(), static_cast<size_t>(r.written))) << cp;
            }
            std::vector<char> back(room + 4, '#');
            ConversionResult e =
                WideToMultiBytePrefix(cp, 0, whole.data(), whole.size(), back.data(), room);
            ASSERT_TRUE(e.ok);
            ASSERT_LE(static_cast<size_t>(e.written), room);
            for (size_t i = room; i < back.size(); ++i) ASSERT_EQ(back[i], '#');
        }
    }
}
