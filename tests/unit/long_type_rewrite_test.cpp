// The rewrite of a refused CREATE TABLE's long VARCHAR types
// (access/LongTypeRewrite.h): which types are replaced, what stays around
// them, and the names and texts that only look like types.
#include <gtest/gtest.h>

#include <string>

#include "access/LongTypeRewrite.h"

namespace {

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(char(*text));
    return out;
}

TEST(LongTypeRewrite, ReplacesOnlyTypesLongerThanTheLimit) {
    struct Case {
        const char16_t* text;
        const char* expected;
        int32_t replaced;
    };
    const Case cases[] = {
        {u"CREATE TABLE t (a VARCHAR(255), b VARCHAR(256))", "CREATE TABLE t (a VARCHAR(255), b LONGTEXT)", 1},
        {u"(a VARCHAR(300) CHARACTER SET ucs2 NOT NULL)", "(a LONGTEXT CHARACTER SET ucs2 NOT NULL)", 1},
        {u"(a VARCHAR(70000),b VARCHAR(9999999999999))", "(a LONGTEXT,b LONGTEXT)", 2},
        {u"(a VARCHAR(10))", "(a VARCHAR(10))", 0},
        // The longer NVARCHAR is another type; a type without its number or
        // parenthesis is left alone.
        {u"(a NVARCHAR(300), b VARCHAR, c VARCHAR(), d VARCHAR(300 ", "(a NVARCHAR(300), b VARCHAR, c VARCHAR(), d VARCHAR(300 ", 0},
        // Quoted names and texts are not types.
        {u"(`VARCHAR(300)` INT, b INT DEFAULT 'VARCHAR(400)', c VARCHAR(400))",
         "(`VARCHAR(300)` INT, b INT DEFAULT 'VARCHAR(400)', c LONGTEXT)", 1},
        {u"(`a``VARCHAR(300)` INT, b VARCHAR(301))", "(`a``VARCHAR(300)` INT, b LONGTEXT)", 1},
        {u"(b INT DEFAULT 'it\\'s VARCHAR(400)', c VARCHAR(400))", "(b INT DEFAULT 'it\\'s VARCHAR(400)', c LONGTEXT)", 1},
        {u"", "", 0},
    };
    for (const Case& c : cases) {
        CTString out;
        EXPECT_EQ(WidenLongTextTypes(c.text, u"VARCHAR", 255, u"LONGTEXT", out), c.replaced) << Narrow(c.text);
        EXPECT_EQ(Narrow(out.GetText()), c.expected);
    }
}

TEST(LongTypeRewrite, TheSecondPassTakesTheUnicodeType) {
    CTString first;
    EXPECT_EQ(WidenLongTextTypes(u"(a NVARCHAR(300), b VARCHAR(300))", u"VARCHAR", 255, u"LONGTEXT", first), 1);
    CTString second;
    EXPECT_EQ(WidenLongTextTypes(first.GetText(), u"NVARCHAR", 255, u"LONGTEXT CHARACTER SET ucs2", second), 1);
    EXPECT_EQ(Narrow(second.GetText()), "(a LONGTEXT CHARACTER SET ucs2, b LONGTEXT)");
}

}  // namespace
