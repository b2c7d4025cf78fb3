// CStringArray: find (exact and through the host's case-insensitive
// comparison), the three sorts, join and split as tables of cases,
// replacing with a string's own text, and SortTextLines.
#include "core/StringArray.h"

#include "tests/support/InProcessHost.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace {

void Fill(CStringArray& array, std::initializer_list<const char16_t*> texts) {
    for (const char16_t* t : texts) array.Add(t);
}

// Copies the texts, so the result stays valid when the array is changed or sorted afterwards.
std::vector<std::u16string> Texts(const CStringArray& array) {
    std::vector<std::u16string> out;
    for (int32_t i = 0; i < array.GetCount(); ++i) out.emplace_back(array.GetTextAt(i));
    return out;
}

class StringArrayTest : public tk::test::BoundHostTest {};

}  // namespace

TEST_F(StringArrayTest, Find) {
    CStringArray array;
    Fill(array, {u"Alpha", u"", u"beta", u"ALPHA", u"\u00c9t\u00e9"});
    struct Case {
        const char16_t* text;
        bool exact;
        // Index at which the search begins. A negative one counts as 0, so -4 finds "beta" at 2;
        // one at or beyond the count of 5 finds nothing. Starting at 1 passes over "Alpha" and
        // finds "ALPHA" at 3.
        int32_t start;
        int32_t expected;
    } cases[] = {
        {u"Alpha", true, 0, 0},
        {u"alpha", true, 0, -1},
        {u"alpha", false, 0, 0},
        {u"alpha", false, 1, 3},
        {nullptr, true, 0, 1},              // a null text is the empty text
        {u"", true, 2, -1},
        {u"BETA", false, 0, 2},
        {u"\u00e9T\u00c9", false, 0, 4},    // the host's fold, not only ASCII
        {u"beta", true, 5, -1},             // start at the count
        {u"beta", true, 99, -1},
        {u"beta", true, -4, 2},
    };
    for (const Case& c : cases) {
        // The units are narrowed for the failure message only; the search gets the original text.
        EXPECT_EQ(array.Find(c.text, c.exact, c.start), c.expected)
            << (c.text ? std::string(c.text, c.text + std::u16string(c.text).size()) : "(null)");
    }
}

TEST_F(StringArrayTest, Sorts) {
    CStringArray array;
    Fill(array, {u"b", u"B", u"a", u"A", u"\u00e0", u"_"});
    array.SortOrdinal();
    // Order of the code units: A 0x41, B 0x42, _ 0x5F, a 0x61, b 0x62, U+00E0.
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"A", u"B", u"_", u"a", u"b", u"\u00e0"}));
    array.SortOrdinalDescending();
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"\u00e0", u"b", u"a", u"_", u"B", u"A"}));
    array.SortNoCase();
    auto sorted = Texts(array);
    // A-Z fold to a-z, so "_" (0x5F) sorts before the letters; equal folds in
    // either order; non-ASCII by code unit, last.
    ASSERT_EQ(sorted.size(), 6u);
    EXPECT_EQ(sorted[0], u"_");
    EXPECT_TRUE((sorted[1] == u"a" && sorted[2] == u"A") || (sorted[1] == u"A" && sorted[2] == u"a"));
    EXPECT_TRUE((sorted[3] == u"b" && sorted[4] == u"B") || (sorted[3] == u"B" && sorted[4] == u"b"));
    EXPECT_EQ(sorted[5], u"\u00e0");
}

TEST_F(StringArrayTest, Join) {
    struct Case {
        std::vector<const char16_t*> strings;
        const char16_t* separator;
        const char16_t* expected;
    } cases[] = {
        {{u"a", u"b", u"c"}, u", ", u"a, b, c"},
        {{u"only"}, u", ", u"only"},
        {{u"a", u"", u"c"}, u";", u"a;;c"},
        {{u"a", u"b"}, nullptr, u"ab"},
        {{u"", u""}, u"", u""},
        {{}, u", ", u"unchanged"},
    };
    for (const Case& c : cases) {
        CStringArray array;
        for (const char16_t* s : c.strings) array.Add(s);
        // Shows what Join does to its output: an empty array leaves it alone and still answers 1,
        // while two empty strings with an empty separator overwrite it with the empty text.
        CTString out(u"unchanged");
        EXPECT_EQ(array.Join(out, c.separator), 1);
        EXPECT_EQ(std::u16string(out.GetText()), c.expected);
    }
}

TEST_F(StringArrayTest, Split) {
    struct Case {
        const char16_t* text;
        const char16_t* separator;
        // A text with n separators gives n + 1 strings, empty ones included, but an empty or null
        // text gives none. In "aaa" the separator "aa" matches at 0, the walk goes on at 2 and "a"
        // remains. A null or empty separator leaves the text whole.
        std::vector<std::u16string> expected;
    } cases[] = {
        {u"x;;y", u";", {u"x", u"", u"y"}},
        {u"one", u";", {u"one"}},
        {u"", u";", {}},
        {nullptr, u";", {}},
        {u"a\r\nb\r\n", u"\r\n", {u"a", u"b", u""}},
        {u"a;b", nullptr, {u"a;b"}},
        {u"a;b", u"", {u"a;b"}},
        {u";", u";", {u"", u""}},
        {u"abab", u"ab", {u"", u"", u""}},
        {u"aaa", u"aa", {u"", u"a"}},  // the walk goes on after each separator
    };
    for (const Case& c : cases) {
        CStringArray array;
        // An old element that SplitText must drop, also when the new text is empty and nothing
        // replaces it.
        Fill(array, {u"left over"});
        array.SplitText(c.text, c.separator);
        EXPECT_EQ(Texts(array), c.expected);
    }

    // A long listing: every line, in order, the empty last one included.
    std::u16string listing;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = "line" + std::to_string(i);
        listing.append(line.begin(), line.end());
        listing += u"\r\n";
    }
    CStringArray lines;
    lines.SplitText(listing.c_str(), u"\r\n");
    // 20000 lines that each end in a separator leave one empty string after the last.
    ASSERT_EQ(lines.GetCount(), 20001);
    EXPECT_EQ(std::u16string(lines.GetTextAt(0)), u"line0");
    EXPECT_EQ(std::u16string(lines.GetTextAt(12345)), u"line12345");
    EXPECT_EQ(std::u16string(lines.GetTextAt(19999)), u"line19999");
    EXPECT_EQ(std::u16string(lines.GetTextAt(20000)), u"");

    // Splitting one of its own strings.
    CStringArray self;
    self.Add(u"p,q,r");
    // The argument is a string owned by the array being refilled. Emptying the array before the
    // text has been read or copied would leave the split reading freed memory.
    self.Split(*self.GetAt(0), u",");
    EXPECT_EQ(Texts(self), (std::vector<std::u16string>{u"p", u"q", u"r"}));
}

TEST_F(StringArrayTest, EditingKeepsOwnershipStraight) {
    CStringArray array;
    Fill(array, {u"one", u"two"});
    array.SetAt(0, array.GetTextAt(0));  // its own text, copied before the old string goes
    // The source is again an element of the same array; both strings are now "one", and the
    // insertion then puts "mid" between them.
    array.SetStringAt(1, *array.GetAt(0));
    array.InsertAt(1, u"mid");
    // The number is an upper bound: 3 takes "abc" from the longer text, and 10 stops at the NUL
    // after "ab".
    array.AddN(u"abcdef", 3);
    array.AddN(u"ab", 10);
    array.AddRepeated(u"r", 2);
    CTString taken(u"taken");
    // Takes over the content of the string passed in and leaves that string empty, unlike Add.
    array.AddTaken(taken);
    EXPECT_TRUE(taken.IsEmpty());
    EXPECT_EQ(Texts(array), (std::vector<std::u16string>{u"one", u"mid", u"one", u"abc", u"ab", u"r", u"r", u"taken"}));
    // The array is both source and target. The number of strings to append has to be fixed
    // beforehand, or the loop would chase its own growing end; 8 become 16 and the last is again
    // "taken".
    array.AppendArray(array);
    EXPECT_EQ(array.GetCount(), 16);
    EXPECT_EQ(std::u16string(array.GetTextAt(15)), u"taken");
    array.RemoveAt(0);
    EXPECT_EQ(std::u16string(array.GetTextAt(0)), u"mid");
    int32_t capacity = array.GetCapacity();
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), capacity) << "RemoveAll keeps the storage";
    // The array must be usable again after RemoveAll, with new strings starting at index 0.
    array.Add(u"again");
    EXPECT_EQ(array.Find(u"again", true), 0);
}

TEST_F(StringArrayTest, SortTextLines) {
    CTString out;
    EXPECT_EQ(SortTextLines(u"b\r\nA\r\na", out), 1);
    std::u16string sorted(out.GetText());
    // "A" and "a" fold alike and may come in either order. The three lines are joined by two
    // separators, with none at the end.
    EXPECT_TRUE(sorted == u"A\r\na\r\nb" || sorted == u"a\r\nA\r\nb") << std::string(sorted.begin(), sorted.end());
    EXPECT_EQ(SortTextLines(u"single", out), 1);
    EXPECT_EQ(std::u16string(out.GetText()), u"single");
}
