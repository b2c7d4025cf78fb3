// The narrow and wide text builders and the list builder: growth by steps,
// the terminator invariant, numbers, searching, inserting, replacing and the
// code-page conversions.
#include "core/TextBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Every builder keeps a NUL behind its text and room for capacity + 1 units.
template <class B>
void ExpectInvariant(B& b) {
    // A builder that has not allocated yet has null data, so there is no terminator to read and
    // only the length can be checked.
    if (b.GetData() == nullptr) {
        EXPECT_EQ(b.GetLength(), 0);
        return;
    }
    EXPECT_LE(b.GetLength(), b.GetCapacity());
    EXPECT_EQ(b.GetData()[b.GetLength()], 0);
    // Storage is added in whole steps, so a capacity that is no multiple of the step means some
    // path bypassed the growth rule.
    EXPECT_EQ(b.GetCapacity() % b.GetGrowStep(), 0);
}

// The length is passed explicitly so that a wrong length or a stray NUL inside the text shows up
// in the comparison.
std::u16string Text(const CWideTextBuilder& b) { return std::u16string(b.GetText(), size_t(b.GetLength())); }
std::string Text(const CNarrowTextBuilder& b) { return std::string(b.GetText(), size_t(b.GetLength())); }

TEST(TextBuilder, GrowthBySteps) {
    CWideTextBuilder w(1024);
    EXPECT_EQ(w.GetData(), nullptr);
    // Unlike GetData, GetText yields a readable empty string before anything is allocated.
    EXPECT_EQ(std::u16string(w.GetText()), u"");
    w.Reserve(1024);  // exactly one step needed: two steps
    EXPECT_EQ(w.GetCapacity(), 2048);
    w.Reserve(10);  // never shrinks
    EXPECT_EQ(w.GetCapacity(), 2048);

    CNarrowTextBuilder n(4);
    // The capacities here fit (units / step + 1) * step: 3 / 4 + 1 is one step, 4; five units
    // after the next append take two steps, 8.
    n.Append("abc", 3);
    EXPECT_EQ(n.GetCapacity(), 4);
    n.Append("de", 2);
    EXPECT_EQ(n.GetCapacity(), 8);
    EXPECT_EQ(Text(n), "abcde");
    ExpectInvariant(n);
    // A null source, a zero count and a negative count each leave the text as it was.
    n.Append(nullptr, 3);
    n.Append("x", 0);
    n.Append("x", -1);
    EXPECT_EQ(Text(n), "abcde");
    // The source points into the buffer that growth may replace, so its bytes must still be
    // readable when they are copied.
    n.Append(n.GetText() + 1, 3);  // a piece of itself, across a growth
    EXPECT_EQ(Text(n), "abcdebcd");
    ExpectInvariant(n);
    n.Clear();
    EXPECT_TRUE(n.IsEmpty());
    EXPECT_STREQ(n.GetText(), "");
    ExpectInvariant(n);
}

TEST(TextBuilder, Numbers) {
    struct Case {
        int32_t value;
        // Minimum digit count, filled with zeros for positive values only: 5 at width 4 gives
        // 0005, while 0 and -5 stay unpadded. A longer number is never cut, and -1 asks for no
        // padding.
        int width;
        const char* expected;
    } cases[] = {
        {7, 2, "07"}, {0, 2, "0"}, {7, -1, "7"}, {123, 2, "123"}, {5, 4, "0005"},
        {-5, 4, "-5"}, {INT32_MIN, -1, "-2147483648"}, {INT32_MAX, -1, "2147483647"},
    };
    for (const Case& c : cases) {
        CNarrowTextBuilder n;
        n.AppendInt(c.value, c.width);
        EXPECT_EQ(Text(n), c.expected) << c.value << " " << c.width;
        CWideTextBuilder w;
        w.AppendInt(c.value, c.width);
        std::u16string wide = Text(w);
        EXPECT_EQ(std::string(wide.begin(), wide.end()), c.expected);
        ExpectInvariant(w);
    }
    CNarrowTextBuilder n;
    // The magnitude of INT64_MIN does not fit in int64_t, so negating it as a signed value would
    // overflow.
    n.AppendInt64(INT64_MIN);
    n.AppendChar(' ');
    n.AppendInt64(INT64_MAX);
    n.AppendChar(' ');
    n.AppendInt64(0);
    EXPECT_EQ(Text(n), "-9223372036854775808 9223372036854775807 0");

    CWideTextBuilder bits;
    // Each call adds eight binary digits, highest bit first: 5 gives 00000101 and 0xA0 gives
    // 10100000.
    bits.AppendBits(5);
    bits.AppendBits(0xA0);
    EXPECT_EQ(Text(bits), u"0000010110100000");
}

TEST(TextBuilder, SearchingAndInserting) {
    CNarrowTextBuilder n;
    EXPECT_EQ(n.FindChar('a'), -1);
    EXPECT_EQ(n.Find("a"), -1);
    n.Append("abcabc");
    EXPECT_EQ(n.FindChar('c'), 2);
    EXPECT_EQ(n.FindChar('c', 3), 5);
    // A start at the end of the text, or a negative one, finds nothing; -1 is not taken as 0.
    EXPECT_EQ(n.FindChar('c', 6), -1);
    EXPECT_EQ(n.FindChar('c', -1), -1);
    // The match at 1 lies before the start and is skipped; the result still counts from the
    // beginning of the text.
    EXPECT_EQ(n.Find("bc", 2), 4);
    EXPECT_EQ(n.Find("abcd"), -1);
    n.InsertAtStart("xy", 2);
    EXPECT_EQ(Text(n), "xyabcabc");
    // Making room shifts the text right by three, which moves the very bytes being inserted; the
    // result must hold the abc that stood at offset 2 before the shift.
    n.InsertAtStart(n.GetText() + 2, 3);  // from its own text
    EXPECT_EQ(Text(n), "abcxyabcabc");
    ExpectInvariant(n);
    CNarrowTextBuilder empty;
    empty.InsertAtStart("q", 1);
    EXPECT_EQ(Text(empty), "q");

    CWideTextBuilder w;
    EXPECT_EQ(w.FindQuote(), -1);
    w.Append(u"it's 'x'");
    EXPECT_EQ(w.FindQuote(), 2);
    EXPECT_EQ(w.FindQuote(3), 5);
    EXPECT_EQ(w.Find(u"'x'"), 5);
    w.Delete(0, 5);
    EXPECT_EQ(Text(w), u"'x'");
    // A count past the end is clipped, so only the last two of the three units go.
    w.Delete(1, 100);
    EXPECT_EQ(Text(w), u"'");
    w.Truncate(5);
    EXPECT_EQ(Text(w), u"'");
    w.Truncate(0);
    EXPECT_TRUE(w.IsEmpty());
    ExpectInvariant(w);
}

TEST(TextBuilder, ReplaceAll) {
    struct Case {
        const char* text;
        const char* search;
        const char* replacement;
        // Matches before this offset stay: with 2, the quote at index 1 of a'b'c is kept and the
        // one at 3 is doubled.
        int64_t start;
        const char* expected;
    } cases[] = {
        {"it's", "'", "''", 0, "it''s"},
        {"'", "'", "''", 0, "''"},
        {"none", "'", "''", 0, "none"},
        {"a'b'c", "'", "''", 2, "a'b''c"},
        {"a[b", "[", "[[]", 0, "a[[]b"},
        {"aaaa", "aa", "a", 0, "aa"},
        {"abab", "ab", "xy", 0, "xyxy"},
        {"abc", "abcd", "x", 0, "abc"},
        {"a.b.c", ".", "", 0, "abc"},
    };
    // Scanning resumes behind each replacement. Otherwise doubling a quote would match its own
    // output without end, and aaaa would shrink beyond aa.
    for (const Case& c : cases) {
        // A small step makes replacements outgrow the storage: a[b fits a capacity of 4, but its
        // result needs five characters.
        CNarrowTextBuilder n(4);
        n.Append(c.text);
        n.ReplaceAll(c.search, int64_t(std::strlen(c.search)), c.replacement,
                     int64_t(std::strlen(c.replacement)), c.start);
        EXPECT_EQ(Text(n), c.expected) << c.text << " / " << c.search;
        ExpectInvariant(n);
    }
    CWideTextBuilder w;
    w.Append(u"''");
    w.ReplaceAll(u"'", 1, u"''", 2, 0);
    EXPECT_EQ(Text(w), u"''''");
    CWideTextBuilder empty;
    empty.ReplaceAll(u"'", 1, u"''", 2, 0);
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(TextBuilder, ListElements) {
    CListTextBuilder list;
    list.AppendElement(u"a");
    list.AppendElement(u"b");
    list.AppendElement(u"c");
    EXPECT_EQ(Text(list), u"a,b,c");
    EXPECT_EQ(list.GetCount(), 3);
    CListTextBuilder withNull;
    // A null element adds no text yet counts as an element, so the next one still gets its comma;
    // an empty text therefore does not mean an empty list.
    withNull.AppendElement(nullptr);
    withNull.AppendElement(u"x");
    EXPECT_EQ(Text(withNull), u",x");
    EXPECT_EQ(list.GetGrowStep(), 1024);
}

TEST(TextBuilder, Formatting) {
    CWideTextBuilder w(8);
    w.Append(u"SELECT");
    // Six units become nineteen, so the formatted text has to grow the storage past its first step
    // of 8.
    w.AppendFormat(u" LIMIT %d, %d", 10, 20);
    EXPECT_EQ(Text(w), u"SELECT LIMIT 10, 20");
    ExpectInvariant(w);
    CNarrowTextBuilder n(8);
    n.AppendFormat("%s=%I64d", "k", INT64_MIN);
    EXPECT_EQ(Text(n), "k=-9223372036854775808");
    ExpectInvariant(n);
    // Room for two digits and the NUL; the returned count leaves the NUL out.
    char16_t hex[3];
    EXPECT_EQ(FormatWideToBuffer(hex, 3, u"%02X", 0xA), 2);
    EXPECT_EQ(std::u16string(hex), u"0A");
}

TEST(TextBuilder, CodePageConversions) {
    CNarrowTextBuilder n;
    n.AppendWide(u"caf\u00e9", 4, 1252);
    EXPECT_EQ(Text(n), "caf\xe9");
    n.AppendWide(u"\u0416", 1, 1252);  // not in 1252
    EXPECT_EQ(Text(n), "caf\xe9?");
    ExpectInvariant(n);
    n.AppendWide(u"x", 1, 12345);  // unknown code page: nothing
    EXPECT_EQ(Text(n), "caf\xe9?");

    CNarrowTextBuilder u;
    // The count is in UTF-16 units: one for the accented letter and two for the surrogate pair,
    // which become two and four bytes.
    u.AppendWide(u"\u00e9\U0001F600", 3, 65001);
    EXPECT_EQ(Text(u), "\xc3\xa9\xf0\x9f\x98\x80");
    // Bytes are read in the given code page and re-encoded: 0xE9 becomes C3 A9, and 0x80, the euro
    // sign in 1252, becomes E2 82 AC.
    u.AppendAsUtf8("\xe9\x80", 2, 1252);
    EXPECT_EQ(Text(u), "\xc3\xa9\xf0\x9f\x98\x80\xc3\xa9\xe2\x82\xac");
    u.AppendAsUtf8("a\0b", 3, 1252);  // the text ends at its NUL
    EXPECT_EQ(Text(u).substr(Text(u).size() - 1), "a");
    ExpectInvariant(u);

    CWideTextBuilder w;
    // Five bytes give three units, so the length must grow by the converted count, not by the byte
    // count.
    w.AppendNarrow("\xc3\xa9t\xc3\xa9", 5, 65001);
    EXPECT_EQ(Text(w), u"\u00e9t\u00e9");
    w.AppendNarrow("\x80", 1, 1252);
    EXPECT_EQ(Text(w), u"\u00e9t\u00e9\u20ac");
    w.AppendNarrow("x", 1, 12345);
    EXPECT_EQ(Text(w), u"\u00e9t\u00e9\u20ac");
    ExpectInvariant(w);
}

}  // namespace
