// CDualTextBuffer in wide mode and in narrow modes 1252 and 65001: the cache
// of the other form, the four cases of appending narrow text, editing by
// indexes of the mode's own form, and the UTF-8 edges.
#include "core/DualTextBuffer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::u16string Wide(CDualTextBuffer& b) { return std::u16string(b.GetWide(), size_t(b.GetWideLength())); }
std::string Narrow(CDualTextBuffer& b) { return std::string(b.GetNarrow(), size_t(b.GetNarrowLength())); }

struct Modes {
    int mode;
    int output;
};
const Modes kModes[] = {{-2, 1252}, {-2, 65001}, {1252, -2}, {65001, -2}};

TEST(DualTextBuffer, WideModeCachesTheNarrowForm) {
    CDualTextBuffer b;
    b.SetCodePages(-2, 1252);
    EXPECT_STREQ(b.GetNarrow(), "");
    EXPECT_EQ(std::u16string(b.GetWide()), u"");
    b.AppendWide(u"abc", 3);
    EXPECT_EQ(Narrow(b), "abc");
    b.AppendWide(u"\u00e9", 1);  // a change empties the cache
    EXPECT_EQ(Narrow(b), "abc\xe9");
    b.AppendNarrow("\x80", 1, -1);  // -1: the output code page
    EXPECT_EQ(Wide(b), u"abc\u00e9\u20ac");
    b.AppendNarrow("\xc3\xa9", 2, 65001);
    EXPECT_EQ(Wide(b), u"abc\u00e9\u20ac\u00e9");
    EXPECT_EQ(Narrow(b), "abc\xe9\x80\xe9");
}

TEST(DualTextBuffer, NarrowModeAppends) {
    // Mode 1252: the same code page copies bytes, another converts.
    CDualTextBuffer latin;
    latin.SetCodePages(1252, 65001);
    latin.AppendNarrow("\xe9\x81", 2, 1252);
    EXPECT_EQ(Narrow(latin), "\xe9\x81");
    latin.AppendNarrow("\xc3\xa9", 2, -1);  // the output code page, UTF-8
    EXPECT_EQ(Narrow(latin), "\xe9\x81\xe9");
    latin.AppendWide(u"\u0416", 1);  // lacking in 1252
    EXPECT_EQ(Narrow(latin), "\xe9\x81\xe9?");
    EXPECT_EQ(Wide(latin), u"\u00e9\u0081\u00e9?");

    // Mode 65001: 1252 bytes are stored as UTF-8.
    CDualTextBuffer utf8;
    utf8.SetCodePages(65001, -2);
    utf8.AppendNarrow("caf\xe9", 4, 1252);
    EXPECT_EQ(Narrow(utf8), "caf\xc3\xa9");
    EXPECT_EQ(Wide(utf8), u"caf\u00e9");
    utf8.AppendWide(u"\U0001F600", 2);
    EXPECT_EQ(Narrow(utf8), "caf\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(Wide(utf8), u"caf\u00e9\U0001F600");
    utf8.AppendInt(7, 2);
    utf8.AppendInt64(-12);
    EXPECT_EQ(Wide(utf8), u"caf\u00e9\U0001F60007-12");
}

TEST(DualTextBuffer, QuotesAndKeywordsInEveryMode) {
    for (const Modes& m : kModes) {
        CDualTextBuffer b;
        b.SetCodePages(m.mode, m.output);
        b.AppendWide(u"x LIKE 'it''s\u00e9' ESCAPE '\\'");
        int64_t quote = b.FindQuote();
        ASSERT_GE(quote, 0) << m.mode;
        EXPECT_TRUE(b.IsBlankAt(quote - 1));
        EXPECT_FALSE(b.IsBlankAt(quote));
        EXPECT_FALSE(b.IsBlankAt(-1));
        EXPECT_FALSE(b.IsBlankAt(b.GetLength()));
        EXPECT_EQ(b.FindQuote(quote + 1), quote + 3);
        int64_t escape = b.FindEscapeKeyword();
        ASSERT_GE(escape, 0);
        EXPECT_EQ(b.FindEscapeKeyword(escape + 1), -1);
        EXPECT_EQ(b.GetCharAt(0), u'x');
        EXPECT_EQ(b.GetCharAt(1000), 0);

        b.ReplaceAll(u"'", u"''", 2);
        EXPECT_EQ(Wide(b), u"x LIKE ''it''''s\u00e9'' ESCAPE ''\\''") << m.mode;
        b.Truncate(b.FindEscapeKeyword() - 1);
        EXPECT_EQ(Wide(b), u"x LIKE ''it''''s\u00e9''");
        b.Delete(0, 2);
        EXPECT_EQ(Wide(b), u"LIKE ''it''''s\u00e9''");
    }
}

TEST(DualTextBuffer, ReplaceTruncateDelete) {
    for (const Modes& m : kModes) {
        CDualTextBuffer b;
        b.SetCodePages(m.mode, m.output);
        b.ReplaceAll(u"'", u"''", 2);  // empty: nothing
        b.AppendWide(u"'");
        b.ReplaceAll(u"'", u"''", 2);
        EXPECT_EQ(Wide(b), u"''");
        b.Clear();
        b.AppendWide(u"no quotes");
        b.ReplaceAll(u"'", u"''", 2);
        EXPECT_EQ(Wide(b), u"no quotes");
        b.ReplaceAll(u"[", u"[[]", 3);
        b.Truncate(100);
        EXPECT_EQ(Wide(b), u"no quotes");
        b.Truncate(2);
        EXPECT_EQ(Wide(b), u"no");
        b.Truncate(0);
        EXPECT_TRUE(b.IsEmpty());
        EXPECT_EQ(Wide(b), u"");

        b.AppendWide(u"abcdef");
        b.Delete(10, 1);
        EXPECT_EQ(Wide(b), u"abcdef");
        b.Delete(1, 2);
        EXPECT_EQ(Wide(b), u"adef");
        b.Delete(2, 50);  // past the end: cut at the index
        EXPECT_EQ(Wide(b), u"ad");
        b.Delete(-1, 50);
        EXPECT_TRUE(b.IsEmpty());

        b.AppendWide(u"tail");
        b.InsertAtStart(u"head ", 5);
        EXPECT_EQ(Wide(b), u"head tail");
    }
}

TEST(DualTextBuffer, Utf8EdgesNeverSplitACharacter) {
    CDualTextBuffer b;
    b.SetCodePages(65001, -2);
    b.AppendWide(u"a\u00e9\u20acz");  // bytes: a C3 A9 E2 82 AC z
    ASSERT_EQ(Narrow(b), "a\xc3\xa9\xe2\x82\xacz");
    // Indexes are byte positions of the narrow form, checked against its
    // length (7), not the wide length (4).
    b.Truncate(6);
    EXPECT_EQ(Narrow(b), "a\xc3\xa9\xe2\x82\xac");
    b.Truncate(5);  // inside the euro sign: cut before it
    EXPECT_EQ(Narrow(b), "a\xc3\xa9");
    EXPECT_EQ(Wide(b), u"a\u00e9");
    b.AppendWide(u"\u20acz");
    b.Delete(2, 2);  // from inside the e-acute into the euro sign: both go
    EXPECT_EQ(Narrow(b), "az");
    EXPECT_EQ(Wide(b), u"az");
}

TEST(DualTextBuffer, AppendBufferAndModeChanges) {
    CDualTextBuffer utf8, other, wide;
    utf8.SetCodePages(65001, -2);
    other.SetCodePages(65001, -2);
    wide.SetCodePages(-2, 65001);
    other.AppendWide(u"\u00e9");
    wide.AppendWide(u"\u20ac");
    utf8.AppendBuffer(other);  // same mode: bytes as they are
    utf8.AppendBuffer(wide);   // otherwise through UTF-16
    EXPECT_EQ(Narrow(utf8), "\xc3\xa9\xe2\x82\xac");
    utf8.AppendBuffer(utf8);
    EXPECT_EQ(Wide(utf8), u"\u00e9\u20ac\u00e9\u20ac");
    wide.AppendBuffer(utf8);
    EXPECT_EQ(Wide(wide), u"\u20ac\u00e9\u20ac\u00e9\u20ac");

    // A buffer whose code pages were never set keeps what it is given, and a
    // later change of mode carries the text over.
    CDualTextBuffer unset;
    unset.AppendWide(u"\u0416x");
    EXPECT_EQ(Wide(unset), u"\u0416x");
    unset.SetCodePages(65001, -2);
    EXPECT_EQ(Narrow(unset), "\xd0\x96x");
    unset.AppendFormat(u" %s=%d", u"k", 5);
    EXPECT_EQ(Wide(unset), u"\u0416x k=5");
}

}  // namespace
