// The decoders' ASCII fast path (whole runs of ASCII bytes widened at once)
// against decoders written out here one character at a time: random UTF-8
// with non-ASCII, invalid, cut and four-byte sequences between ASCII runs of
// every length, read from every alignment, counted, converted, converted
// strictly and converted as prefixes into short buffers; random 1252 text
// against its bytes converted one by one; a single non-ASCII byte at every
// place of an ASCII text; and the unit bound of the one-pass conversions.
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace platform;

namespace {

// One decoded character: the bytes it took and the units it gave.
struct Piece {
    size_t bytes;
    std::u16string units;
    bool invalid;
};

// UTF-8 one character at a time; an invalid sequence becomes one U+FFFD for
// its maximal subpart (the lead byte and the continuation bytes that fit).
std::vector<Piece> ReferenceUtf8(const std::string& text) {
    std::vector<Piece> pieces;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b0 = s[i];
        if (b0 < 0x80) {
            pieces.push_back({1, std::u16string(1, char16_t(b0)), false});
            ++i;
            continue;
        }
        int need = 0;
        uint32_t cp = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0) lo = 0xA0;
            if (b0 == 0xED) hi = 0x9F;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0) lo = 0x90;
            if (b0 == 0xF4) hi = 0x8F;
        } else {
            pieces.push_back({1, u"\uFFFD", true});
            ++i;
            continue;
        }
        size_t j = i + 1;
        bool ok = true;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned char low = k == 0 ? lo : 0x80, high = k == 0 ? hi : 0xBF;
            if (j >= n || s[j] < low || s[j] > high) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (s[j] & 0x3F);
        }
        if (!ok) {
            pieces.push_back({j - i, u"\uFFFD", true});
        } else if (cp >= 0x10000) {
            const char16_t pair[2] = {char16_t(0xD800 + ((cp - 0x10000) >> 10)), char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF))};
            pieces.push_back({j - i, std::u16string(pair, 2), false});
        } else {
            pieces.push_back({j - i, std::u16string(1, char16_t(cp)), false});
        }
        i = j;
    }
    return pieces;
}

std::u16string Joined(const std::vector<Piece>& pieces) {
    std::u16string out;
    for (const Piece& p : pieces) out += p.units;
    return out;
}

void AppendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// ASCII runs of 0 to 40 bytes, each followed by one non-ASCII piece: a
// character of two, three or four bytes, a stray or invalid byte, a cut
// sequence, an encoded surrogate or an overlong form.
std::string RandomUtf8(std::mt19937& random) {
    std::string text;
    const int pieces = int(random() % 8);
    for (int p = 0; p < pieces; ++p) {
        const size_t run = random() % 41;
        for (size_t k = 0; k < run; ++k) text += char(0x20 + random() % 0x5F);
        switch (random() % 9) {
        case 0: AppendUtf8(text, 0x80 + random() % 0x780); break;
        case 1: AppendUtf8(text, 0x800 + random() % 0xD000); break;
        case 2: AppendUtf8(text, 0x10000 + random() % 0x100000); break;
        case 3: AppendUtf8(text, random() % 2 ? 0xFFFF : 0x10FFFF); break;
        case 4: text += char(0x80 + random() % 0x42); break;   // continuation or C0/C1 lead
        case 5: text += char(0xF5 + random() % 0x0B); break;   // never a lead
        case 6: {  // a sequence cut after its lead or one more byte
            std::string whole;
            AppendUtf8(whole, 0x10000 + random() % 0x100000);
            text += whole.substr(0, 1 + random() % 3);
            break;
        }
        case 7: text += "\xED\xA0\x80"; break;  // a surrogate, encoded
        default: text += "\xE0\x80\xAF"; break;  // overlong
        }
    }
    const size_t tail = random() % 20;
    for (size_t k = 0; k < tail; ++k) text += char(0x20 + random() % 0x5F);
    return text;
}

// The conversions of `bytes` checked against the reference pieces.
void CheckUtf8(const std::string& bytes, std::mt19937& random) {
    const std::vector<Piece> pieces = ReferenceUtf8(bytes);
    const std::u16string expected = Joined(pieces);
    bool invalid = false;
    for (const Piece& p : pieces) invalid = invalid || p.invalid;
    const int n = int(bytes.size());
    if (n == 0) return;

    ASSERT_EQ(MultiByteToWide(CP_UTF8, 0, bytes.data(), n, nullptr, 0), int(expected.size()));
    // A larger buffer than needed: nothing is written past the units.
    std::vector<char16_t> out(expected.size() + 24, u'#');
    ASSERT_EQ(MultiByteToWide(CP_UTF8, 0, bytes.data(), n, out.data(), int(out.size())), int(expected.size()));
    ASSERT_EQ(std::u16string(out.data(), expected.size()), expected);
    for (size_t i = expected.size(); i < out.size(); ++i) ASSERT_EQ(out[i], u'#');
    // A buffer one unit short fails (a size of 0 would only count).
    if (expected.size() > 1) {
        ASSERT_EQ(MultiByteToWide(CP_UTF8, 0, bytes.data(), n, out.data(), int(expected.size()) - 1), 0);
    }
    ASSERT_EQ(MultiByteToWide(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(), n, out.data(), int(out.size())),
              invalid ? 0 : int(expected.size()));
    ASSERT_LE(std::ptrdiff_t(expected.size()), MultiByteToWideMaxUnits(CP_UTF8, bytes.size()));

    // A prefix into a short buffer ends before the first character that
    // does not fit whole.
    const size_t room = random() % (expected.size() + 2);
    size_t read = 0, written = 0;
    for (const Piece& p : pieces) {
        if (written + p.units.size() > room) break;
        read += p.bytes;
        written += p.units.size();
    }
    std::vector<char16_t> prefix(room + 16, u'#');
    const ConversionResult r = MultiByteToWidePrefix(CP_UTF8, 0, bytes.data(), bytes.size(), prefix.data(), room);
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(size_t(r.read), read);
    ASSERT_EQ(size_t(r.written), written);
    ASSERT_EQ(std::u16string(prefix.data(), written), expected.substr(0, written));
    for (size_t i = written; i < prefix.size(); ++i) ASSERT_EQ(prefix[i], u'#') << i;
}

}  // namespace

TEST(AsciiRunDecode, RandomUtf8MatchesTheCharacterByCharacterDecoder) {
    std::mt19937 random(8128);
    for (int round = 0; round < 3000; ++round) {
        const std::string text = RandomUtf8(random);
        // Every start within the first bytes, so the runs meet the sixteen-
        // and eight-byte steps at every alignment.
        const size_t start = text.empty() ? 0 : random() % std::min<size_t>(text.size(), 17);
        SCOPED_TRACE(::testing::Message() << "round " << round << " start " << start);
        CheckUtf8(text.substr(start), random);
    }
}

TEST(AsciiRunDecode, OneNonAsciiByteAtEveryPlaceOfAnAsciiText) {
    std::mt19937 random(31);
    const char* const kInserts[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xFF", "\xC3"};
    for (size_t length = 0; length <= 70; ++length) {
        for (size_t place = 0; place <= length; ++place) {
            for (const char* insert : kInserts) {
                std::string text(length, 'a');
                for (size_t k = 0; k < length; ++k) text[k] = char('a' + k % 26);
                text.insert(place, insert);
                SCOPED_TRACE(::testing::Message() << "length " << length << " place " << place);
                CheckUtf8(text, random);
            }
        }
        // The plain ASCII text of the length, into every room up to it.
        std::string ascii(length, 'x');
        std::vector<char16_t> out(length + 16, u'#');
        for (size_t room = 0; room <= length; ++room) {
            const ConversionResult r = MultiByteToWidePrefix(CP_UTF8, 0, ascii.data(), length, out.data(), room);
            ASSERT_EQ(size_t(r.written), std::min(room, length));
            ASSERT_EQ(r.complete, room >= length);
            for (size_t i = r.written; i < out.size(); ++i) ASSERT_EQ(out[i], u'#');
        }
    }
}

TEST(AsciiRunDecode, Cp1252TextMatchesItsBytesConvertedOneByOne) {
    std::mt19937 random(1252);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int pieces = int(random() % 6);
        for (int p = 0; p < pieces; ++p) {
            text.append(random() % 35, char(0x21 + random() % 0x5E));
            text += char(0x80 + random() % 0x80);
        }
        text.append(random() % 20, 'z');
        if (text.empty()) continue;
        std::u16string expected;
        for (char c : text) {
            char16_t unit = 0;
            ASSERT_EQ(MultiByteToWide(1252, 0, &c, 1, &unit, 1), 1);
            expected += unit;
        }
        std::vector<char16_t> out(text.size() + 8, u'#');
        ASSERT_EQ(MultiByteToWide(1252, 0, text.data(), int(text.size()), out.data(), int(out.size())),
                  int(text.size()));
        ASSERT_EQ(std::u16string(out.data(), text.size()), expected);
        for (size_t i = text.size(); i < out.size(); ++i) ASSERT_EQ(out[i], u'#');
        ASSERT_EQ(MultiByteToWideMaxUnits(1252, text.size()), std::ptrdiff_t(text.size()));
    }
}

TEST(AsciiRunDecode, OnePassBoundOnlyForConversionsThatCannotFail) {
    EXPECT_EQ(MultiByteToWideMaxUnits(CP_UTF8, 10), 10);
    EXPECT_EQ(MultiByteToWideMaxUnits(1252, 7), 7);
    EXPECT_EQ(MultiByteToWideMaxUnits(CP_ACP, 7), 7);
    EXPECT_EQ(MultiByteToWideMaxUnits(1251, 3), 3);
    EXPECT_EQ(MultiByteToWideMaxUnits(CP_UTF8, 0), 0);
    // Double-byte code pages are counted first; unknown ones fail.
    for (int cp : {932, 936, 949, 950, 1361}) EXPECT_EQ(MultiByteToWideMaxUnits(cp, 4), -1) << cp;
    EXPECT_EQ(MultiByteToWideMaxUnits(12345, 4), -1);
    EXPECT_EQ(MultiByteToWideMaxUnits(CP_UTF8, size_t(1) << 40), -1);
}
