// CTString and the plain-text utilities: assignment and ownership, editing in
// place, extraction and tokens, formatting, and the bounded copies.
#include "core/TString.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Copies into a standard string so that the checks compare characters and not pointers.
std::u16string Text(const CTString& s) { return std::u16string(s.GetText()); }

TEST(CTString, EmptyFormsAndAssignment) {
    CTString s;
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.GetLength(), 0);
    // An empty string owns no buffer, yet GetText still gives a readable pointer. Code that must
    // tell the two apart has to ask GetBuffer.
    EXPECT_NE(s.GetText(), nullptr);
    EXPECT_EQ(s.GetBuffer(), nullptr);

    s = u"abc";
    EXPECT_EQ(Text(s), u"abc");
    const char16_t* buffer = s.GetText();
    s = u"xyz";  // same length: the buffer is kept
    EXPECT_EQ(s.GetText(), buffer);
    EXPECT_EQ(Text(s), u"xyz");

    s = u"";
    // Assigning an empty or null text gives the buffer up, in contrast to trimming or truncating,
    // which shorten the text where it lies.
    EXPECT_EQ(s.GetBuffer(), nullptr);
    EXPECT_EQ(s.GetLength(), 0);
    s = u"abc";
    s.Assign(nullptr);
    EXPECT_EQ(s.GetBuffer(), nullptr);

    CTString a(u"hello"), b(a);
    // Copies do not share storage, so changing one leaves the other alone.
    EXPECT_NE(a.GetText(), b.GetText());
    EXPECT_EQ(Text(b), u"hello");
    a = a;  // self-assignment keeps the text
    EXPECT_EQ(Text(a), u"hello");
    // The source points into the buffer that is being replaced, so its characters have to be taken
    // before that buffer is freed or overwritten.
    a = a.GetText() + 2;  // a piece of its own buffer
    EXPECT_EQ(Text(a), u"llo");
    CTString empty;
    CTString copy(empty);
    EXPECT_EQ(copy.GetBuffer(), nullptr);

    CTString n(u"abcdef", 3);
    EXPECT_EQ(Text(n), u"abc");
    // The count is a maximum: the copy ends at the NUL after "ab" although 10 units were allowed.
    n.AssignN(u"ab", 10);
    EXPECT_EQ(Text(n), u"ab");
    n.AssignChar(u'q');
    EXPECT_EQ(Text(n), u"q");
    n.AssignBlank();
    EXPECT_EQ(Text(n), u" ");
}

TEST(CTString, Appending) {
    CTString s;
    s.AppendBlank();
    EXPECT_EQ(Text(s), u" ");
    s.Append(u"ab");
    s.Append(nullptr);
    // A count of zero or below appends nothing, and so does a null text; neither is an error.
    s.AppendN(u"cd", 0);
    s.AppendN(u"cd", -1);
    EXPECT_EQ(Text(s), u" ab");
    const char16_t withNul[] = {u'x', u'y', 0, u'z'};
    s.AppendN(withNul, 3);  // the third unit is the NUL: two are appended
    EXPECT_EQ(Text(s), u" abxy");
    s.Append(s.GetText() + 1);  // its own text, though the buffer moves
    EXPECT_EQ(Text(s), u" abxyabxy");
    CTString t;
    t.AppendN(u"abcdef", 2);
    EXPECT_EQ(Text(t), u"ab");
    // Reserving room changes neither the text nor its length.
    t.Reserve(100);
    EXPECT_EQ(Text(t), u"ab");
    t.Append(u"c");
    EXPECT_EQ(Text(t), u"abc");
}

TEST(CTString, EditingInPlace) {
    CTString s(u"ab  ");
    s.TrimRight();
    EXPECT_EQ(Text(s), u"ab");
    s = u"   ";
    s.TrimRight();
    EXPECT_TRUE(s.IsEmpty());
    // The buffer is kept here, while assigning an empty text would have dropped it. IsEmpty is
    // true in both situations.
    EXPECT_NE(s.GetBuffer(), nullptr);  // empty in place
    s = u"ab\t";
    // TrimRight removes blanks only, so the tab stays. TrimTrailingSpace, tested at the end,
    // removes tabs and line ends as well.
    s.TrimRight();
    EXPECT_EQ(Text(s), u"ab\t");

    s = u"abcdef";
    s.Truncate(6);
    EXPECT_EQ(Text(s), u"abcdef");
    // Lengths outside the text, below 0 or above the present 6, are ignored.
    s.Truncate(-1);
    s.Truncate(7);
    EXPECT_EQ(Text(s), u"abcdef");
    s.Truncate(2);
    EXPECT_EQ(Text(s), u"ab");
    s.Truncate(0);
    EXPECT_TRUE(s.IsEmpty());

    s = u"abcdef";
    s.Delete(1, 2);
    EXPECT_EQ(Text(s), u"adef");
    s.Delete(2, 100);  // a run past the end stops there
    EXPECT_EQ(Text(s), u"ad");
    // A start outside the text, past the end or negative, makes the call do nothing, whereas a run
    // that is merely too long is cut short.
    s.Delete(5, 1);
    s.Delete(-1, 1);
    EXPECT_EQ(Text(s), u"ad");
    s.Delete(0, 2);
    EXPECT_TRUE(s.IsEmpty());
}

TEST(CTString, QueriesAndExtraction) {
    CTString s(u"abcdef");
    EXPECT_EQ(s.GetAt(0), u'a');
    // The index equal to the length, and those far beyond it, answer 0 instead of reading outside
    // the buffer.
    EXPECT_EQ(s.GetAt(6), 0);
    EXPECT_EQ(s.GetAt(60), 0);
    EXPECT_EQ(s.FindChar(u'c'), 2);
    EXPECT_EQ(s.FindChar(u'c', 3), -1);
    EXPECT_EQ(s.FindChar(u'z'), -1);
    EXPECT_EQ(s.Find(u"cd"), 2);
    EXPECT_EQ(s.Find(u"cd", 3), -1);
    // An empty key is found right at the start position, but not in an empty string, where the
    // answer is -1.
    EXPECT_EQ(s.Find(u"", 4), 4);
    EXPECT_EQ(s.Find(u"efg"), -1);
    EXPECT_EQ(CTString().Find(u""), -1);
    EXPECT_EQ(CTString().FindChar(u'a'), -1);

    // A count reaching past the end is cut to what is there, and a start at or after the end gives
    // an empty string.
    EXPECT_EQ(Text(s.Mid(4, 10)), u"ef");
    EXPECT_EQ(Text(s.Mid(1, 2)), u"bc");
    EXPECT_TRUE(s.Mid(6, 1).IsEmpty());
    EXPECT_TRUE(s.MidFrom(7).IsEmpty());
    EXPECT_EQ(Text(s.MidFrom(3)), u"def");
}

TEST(CTString, Tokens) {
    struct Case {
        const char16_t* text;
        const char16_t* separator;
        // Counted from 0. "a;b;" has tokens 0 to 2, the last one empty but present; the return
        // value is what tells it from token 3, which does not exist.
        int n;
        int found;
        const char16_t* token;
    } cases[] = {
        {u"a;b;", u";", 0, 1, u"a"},
        {u"a;b;", u";", 1, 1, u"b"},
        {u"a;b;", u";", 2, 1, u""},
        {u"a;b;", u";", 3, 0, u""},
        {u"", u";", 0, 0, u""},
        {u"abc", u"--", 0, 1, u"abc"},
        {u"a--b--c", u"--", 2, 1, u"c"},
        {u"abc", u"", 0, 1, u"abc"},
        {u"abc", u"", 1, 0, u""},
        {u"abc", u";", -1, 0, u""},
    };
    for (const Case& c : cases) {
        CTString s(c.text), out(u"old");
        EXPECT_EQ(s.GetToken(out, c.separator, c.n), c.found) << c.n;
        // The output starts as "old" so that a failed call is seen to empty it and not to leave it
        // as it was.
        EXPECT_EQ(Text(out), c.token) << c.n;
    }
    CTString name(u"db.tbl"), part;
    EXPECT_EQ(name.GetDottedPart(part, 0), 1);
    EXPECT_EQ(Text(part), u"db");
    EXPECT_EQ(name.GetDottedPart(part, 1), 1);
    EXPECT_EQ(Text(part), u"tbl");
    CTString single(u"tbl");
    // A name without a dot is its own part 0 and has no part 1.
    EXPECT_EQ(single.GetDottedPart(part, 0), 1);
    EXPECT_EQ(Text(part), u"tbl");
    EXPECT_EQ(single.GetDottedPart(part, 1), 0);

    const char16_t* start;
    int64_t length;
    // Nothing is copied: the result points into the string itself, 3 units in, after "db.". It
    // holds good only until the string is changed.
    EXPECT_EQ(name.FindToken(u".", 1, &start, &length), 1);
    EXPECT_EQ(start, name.GetText() + 3);
    EXPECT_EQ(length, 3);
    // The token may be written into the string it is cut from.
    EXPECT_EQ(name.GetToken(name, u".", 1), 1);
    EXPECT_EQ(Text(name), u"tbl");
}

TEST(CTString, Formatting) {
    CTString s;
    s.Format(u"%s=%d", u"key", 42);
    EXPECT_EQ(Text(s), u"key=42");
    s.Format(u"");
    EXPECT_EQ(s.GetBuffer(), nullptr);
    // Longer than the first stack pass.
    std::u16string big(1000, u'x');
    // 1002 units with the brackets, so the buffer has to be sized from the text.
    s.Format(u"[%s]", big.c_str());
    EXPECT_EQ(Text(s), u"[" + big + u"]");
    // Formatting the string's own text into itself.
    s = u"abc";
    // The arguments point into the buffer that will receive the result, so the whole text must be
    // formatted before the old one is let go.
    s.Format(u"%s%s", s.GetText(), s.GetText());
    EXPECT_EQ(Text(s), u"abcabc");
    // In this wide format %s takes a wide text and %S a narrow one.
    EXPECT_EQ(Text(FormatTString(u"%d-%S", -5, "n")), u"-5-n");
}

TEST(CTString, NarrowTextAndCase) {
    CTString s(u"old");
    s.AssignNarrow("caf\xc3\xa9 \xe2\x82\xac", 65001);  // 10 bytes, 6 units
    EXPECT_EQ(Text(s), u"caf\u00e9 \u20ac");
    // The length counts UTF-16 units and not bytes: the two bytes of U+00E9 and the three of
    // U+20AC make one unit each.
    EXPECT_EQ(s.GetLength(), 6);
    s.AssignNarrow("\x80\xe9", 1252);
    EXPECT_EQ(Text(s), u"\u20ac\u00e9");
    s.AssignNarrow("ab\xc3", 65001);  // a cut sequence does not reach past the text
    EXPECT_EQ(s.GetAt(0), u'a');
    EXPECT_EQ(s.GetAt(1), u'b');
    // Whether the cut sequence yields a replacement character or nothing is left open; only the
    // upper limit is fixed.
    EXPECT_LE(s.GetLength(), 3);
    s.AssignNarrow(nullptr, 1252);
    EXPECT_EQ(s.GetBuffer(), nullptr);
    s.AssignNarrow("x", 12345);  // an unknown code page converts nothing
    EXPECT_TRUE(s.IsEmpty());

    // Without a bound host the comparison folds ASCII case.
    CTString empty;
    EXPECT_TRUE(empty.EqualsNoCase(u""));
    EXPECT_TRUE(empty.EqualsNoCase(nullptr));
    EXPECT_FALSE(empty.EqualsNoCase(u"x"));
    CTString name(u"Server Port");
    EXPECT_TRUE(name.EqualsNoCase(u"SERVER PORT"));
    EXPECT_FALSE(name.EqualsNoCase(u""));
    EXPECT_FALSE(name.EqualsNoCase(u"Server Por"));
    name.FoldCase();
    EXPECT_EQ(name.GetLength(), 11);
    // The direction of the fold is not promised, so either case is accepted.
    EXPECT_TRUE(name.Equals(u"SERVER PORT") || name.Equals(u"server port"));
    empty.FoldCase();
    EXPECT_EQ(empty.GetBuffer(), nullptr);
}

TEST(PlainText, BoundedCopies) {
    char16_t buffer[8];
    // The size includes the terminator: 4 units hold three characters and the NUL. The return
    // value is the number of characters copied.
    EXPECT_EQ(CopyWideBounded(buffer, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(buffer), u"abc");
    buffer[0] = u'z';
    // With a size of 0 there is no room even for the terminator, so the buffer is not touched.
    EXPECT_EQ(CopyWideBounded(buffer, 0, u"abcdef"), 0u);
    EXPECT_EQ(buffer[0], u'z');
    EXPECT_EQ(CopyWideBounded(buffer, 8, u"abcdef", 2), 2u);
    EXPECT_EQ(std::u16string(buffer), u"ab");
    EXPECT_EQ(CopyWideBounded(buffer, 8, nullptr), 0u);
    EXPECT_EQ(buffer[0], 0);

    CopyWideBounded(buffer, 8, u"abc");
    // Returns what was added, not the new length: "abc" and the NUL take 4 of 8 units, so "defg"
    // fits and "hij" is dropped. The next call finds the buffer full and adds nothing.
    EXPECT_EQ(AppendWideBounded(buffer, 8, u"defghij"), 4u);
    EXPECT_EQ(std::u16string(buffer), u"abcdefg");
    EXPECT_EQ(AppendWideBounded(buffer, 8, u"x"), 0u);

    char date[10];
    // The default bound is 9 characters, which with the NUL fill the 10 bytes. The explicit 8
    // below keeps just the date digits.
    EXPECT_EQ(CopyNarrowToDateBuffer(date, "20240131123456"), 9u);
    EXPECT_STREQ(date, "202401311");
    EXPECT_EQ(CopyNarrowToDateBuffer(date, "20240131123456", 8), 8u);
    EXPECT_STREQ(date, "20240131");

    EXPECT_EQ(WideLengthBounded(u"abcdef", 3), 3u);
    EXPECT_EQ(WideLengthBounded(u"ab", 3), 2u);
    EXPECT_EQ(NarrowLengthBounded("abcdef", 4), 4u);
}

// One rule for every length: null texts count 0, a bound of 0 or less counts
// nothing, a bound past the NUL stops at the NUL; narrow and wide alike.
TEST(PlainText, LengthsOfBothWidthsAndOfUnalignedStorage) {
    struct Case {
        const char* narrow;
        const char16_t* wide;
        int64_t limit;
        int64_t expected;
    } const cases[] = {
        {nullptr, nullptr, 5, 0}, {"", u"", 5, 0},      {"abc", u"abc", 2, 2}, {"abc", u"abc", 3, 3},
        {"abc", u"abc", 9, 3},    {"abc", u"abc", 0, 0}, {"abc", u"abc", -1, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(TextLengthBounded(k.narrow, k.limit), k.expected) << k.limit;
        EXPECT_EQ(TextLengthBounded(k.wide, k.limit), k.expected) << k.limit;
        EXPECT_EQ(NarrowLengthWithin(k.narrow, k.limit), k.expected) << k.limit;
        // The functions without a bound give the full length, so they are compared only where the
        // limit, 5 or 9, reaches past the text.
        if (k.limit > 3) {
            EXPECT_EQ(TextLength(k.narrow), k.expected);
            EXPECT_EQ(TextLength(k.wide), k.expected);
        }
    }
    // The bound is unsigned here, so this is the largest one possible and not a negative one that
    // would count nothing.
    EXPECT_EQ(WideLengthBounded(u"abc", size_t(-1)), 3u);

    // A slot at an odd address: units are read byte by byte, low byte first;
    // a unit with a zero low byte (U+0100) is no terminator.
    alignas(2) uint8_t slot[11] = {0xFF, 'a', 0, 0x00, 0x01, 'b', 0, 0, 0, 'c', 0};
    // From the odd address the units read as 'a', U+0100, 'b' and then zero, which makes 3; the
    // 'c' behind the terminator is not counted though the bound of 5 would reach it.
    EXPECT_EQ(WideLengthWithin(slot + 1, 5), 3);
    EXPECT_EQ(WideLengthWithin(slot + 1, 1), 1);
    EXPECT_EQ(WideLengthWithin(slot + 1, 0), 0);
    EXPECT_EQ(WideLengthWithin(nullptr, 4), 0);
}

TEST(PlainText, DuplicatesAndSpaces) {
    char16_t* w = DuplicateWideN(u"ab", 4);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(std::u16string(w), u"ab");
    // The request for 4 units exceeds the text of 2, and the rest is filled with zeros. Index 4 is
    // the terminator beyond the requested units.
    for (int i = 2; i <= 4; ++i)
        EXPECT_EQ(w[i], 0);
    // The duplicates belong to the caller, who frees narrow and wide ones alike with this
    // function; null is accepted.
    FreeIfNotNull(w);
    char* n = DuplicateNarrow("hello");
    EXPECT_STREQ(n, "hello");
    FreeIfNotNull(n);
    FreeIfNotNull(nullptr);
    EXPECT_EQ(DuplicateWide(nullptr), nullptr);

    // A writable array, because the trimming puts its terminator into the text itself. The
    // ideographic space U+3000 goes along with the ASCII white space.
    char16_t text[] = u"ab \t\r\n\u3000";
    TrimTrailingSpace(text);
    EXPECT_EQ(std::u16string(text), u"ab");
    TrimTrailingSpace(nullptr);

    EXPECT_TRUE(IsBlankChar(9));
    EXPECT_TRUE(IsBlankChar(10));
    EXPECT_TRUE(IsBlankChar(13));
    EXPECT_TRUE(IsBlankChar(32));
    // Form feed and vertical tab do not count as blank, though the standard isspace accepts them.
    EXPECT_FALSE(IsBlankChar(12));
    EXPECT_FALSE(IsBlankChar(11));
}

}  // namespace
