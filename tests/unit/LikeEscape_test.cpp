// Tests of quote undoubling and LIKE-pattern rewriting: tables of source and
// expected text for each option set, and the destination bounds.
#include "core/LikeEscape.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Takes its text by value because the undoubling rewrites the buffer in place. The result is read
// back up to its NUL, since the string object keeps its old size when the text gets shorter.
std::u16string Undouble(std::u16string text) {
    UndoubleQuotesWide(text.data());
    return std::u16string(text.c_str());
}

// Passes one flag for all seven options and checks that the returned count is the text length
// without the NUL. At up to three units per source unit, 64 units hold a source of at most 21.
std::u16string EscapeAll(const char16_t* source, bool on, char16_t escape = u'\\') {
    char16_t out[64];
    int n = EscapeLikePatternWide(source, out, on, on, on, on, on, on, on, escape);
    EXPECT_EQ(static_cast<size_t>(n), std::u16string(out).size());
    return out;
}

// Frees the buffer once its text is copied. A null result becomes "(null)", so a failed allocation
// shows as a mismatch instead of a crash.
std::u16string Take(char16_t* heap) {
    std::u16string s = heap ? heap : u"(null)";
    std::free(heap);
    return s;
}

}  // namespace

// Each pair becomes one quote and an odd quote is kept, so ''' gives ''. A text that is nothing
// but '' stays whole, while x'' becomes x'.
TEST(LikeEscape, UndoublesQuotes) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } kCases[] = {
        {u"it''s", u"it's"},   {u"it\\'s", u"it's"},   {u"''", u"''"},      {u"'", u"'"},
        {u"''''", u"''"},      {u"'''", u"''"},        {u"a''b''c", u"a'b'c"}, {u"", u""},
        {u"no quotes", u"no quotes"}, {u"x''", u"x'"}, {u"\\\\", u"\\\\"},
    };
    // The source length names a failing case, as narrow streams cannot print char16_t strings.
    for (const auto& c : kCases) EXPECT_EQ(Undouble(c.in), c.out) << std::u16string(c.in).size();
    char narrow[] = "it''s and it\\'s";
    UndoubleQuotesNarrow(narrow);
    EXPECT_STREQ(narrow, "it's and it's");
    // Has no result to compare: the call only has to return on null.
    UndoubleQuotesWide(nullptr);
}

TEST(LikeEscape, EscapesPatternsWithEveryOptionOff) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } kCases[] = {
        {u"a\\b", u"a\\\\b"},  {u"a\\%b", u"a\\%b"},  {u"a\\_b", u"a\\_b"},  {u"a\\\\b", u"a\\\\b"},
        {u"50%", u"50%"},      {u"it's", u"it's"},    {u"a\\", u"a\\\\"},    {u"", u""},
    };
    // With the options off, a backslash is doubled unless %, _ or another backslash follows; one
    // at the end is doubled too. The allocating form must give the same text.
    for (const auto& c : kCases) {
        EXPECT_EQ(EscapeAll(c.in, false), c.out);
        EXPECT_EQ(Take(EscapeLikePatternWideAlloc(c.in, u'\\')), c.out);
    }
    char* narrow = EscapeLikePatternNarrowAlloc("a\\b\\%", '\\');
    EXPECT_STREQ(narrow, "a\\\\b\\%");
    std::free(narrow);
    // Another escape character leaves backslashes alone.
    EXPECT_EQ(Take(EscapeLikePatternWideAlloc(u"a!b!%\\", u'!')), u"a!!b!%\\");
}

TEST(LikeEscape, EscapesPatternsWithEveryOptionOn) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } kCases[] = {
        {u"%", u"\\%"},           {u"_", u"\\_"},         {u"\\%", u"\\\\\\%"},  {u"\\_", u"\\\\\\_"},
        {u"\\\\", u"\\\\\\\\"},   {u"it's", u"it''s"},    {u"a\\b", u"a\\\\b"},
    };
    for (const auto& c : kCases) EXPECT_EQ(EscapeAll(c.in, true), c.out);
    // With '!' as escape, backslashes are doubled by their own option.
    EXPECT_EQ(EscapeAll(u"\\!%", true, u'!'), u"\\\\!!!%");
    // Single options.
    char16_t out[32];
    // Only the first and fourth flags are set: the underscore is escaped and the quote doubled,
    // but the percent sign stays.
    EscapeLikePatternWide(u"a%b_'", out, true, false, false, true, false, false, false, u'\\');
    EXPECT_EQ(std::u16string(out), u"a%b\\_''");
    // The worst case stays within three units per source unit.
    std::u16string worst(10, u'\\');
    // Ten units at three each, plus the NUL, make 31; doubling each backslash uses only 20.
    char16_t big[31];
    EXPECT_EQ(EscapeLikePatternWide(worst.c_str(), big, true, true, true, true, true, true, true, u'\\'), 20);
}

TEST(LikeEscape, TranslatesWildcards) {
    char16_t out[64];
    const struct {
        const char16_t* in;
        const char16_t* out;
    } kCases[] = {
        {u"a\\%b", u"a<[*]>b"}, {u"a\\_b", u"a([?])b"}, {u"%", u"%"}, {u"\\\\", u"\\"},
        {u"\\x", u"\\x"},       {u"a\\", u"a\\"},       {u"", u""},
    };
    // Only escaped wildcards are replaced, each wrapped in its own pair of texts; a bare % passes
    // through.
    for (const auto& c : kCases) {
        int n = TranslateLikeWildcards(c.in, out, 64, u"*", u"<[", u"]>", u"?", u"([", u"])", u'\\');
        EXPECT_EQ(std::u16string(out), c.out);
        EXPECT_EQ(static_cast<size_t>(n), std::u16string(c.out).size());
        EXPECT_EQ(Take(TranslateLikeWildcardsAlloc(c.in, u"*", u"<[", u"]>", u"?", u"([", u"])", u'\\')), c.out);
    }
    // Null texts are empty; a destination too small fails with an empty text.
    EXPECT_EQ(TranslateLikeWildcards(u"a\\%", out, 64, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, u'\\'), 1);
    EXPECT_EQ(std::u16string(out), u"a");
    // The full text needs seven units and a NUL, so five are too few.
    EXPECT_EQ(TranslateLikeWildcards(u"ab\\%", out, 5, u"*", u"<[", u"]>", u"?", u"([", u"])", u'\\'), -1);
    // The call before left "a" here, so a zero proves that the failing call cleared it.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(TranslateLikeWildcards(u"ab", out, 3, u"*", u"", u"", u"?", u"", u"", u'\\'), 2);
    EXPECT_EQ(TranslateLikeWildcards(u"ab", out, 2, u"*", u"", u"", u"?", u"", u"", u'\\'), -1);
}
