// The catalog listings' texts without a server: the table-type filter, the
// foreign keys read from CREATE TABLE texts of the shapes the server writes
// (and of shapes it could write around names and comments that look like
// keywords), rule codes, the native type list and the line-to-field
// rewrite.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/CatalogText.h"

namespace {

std::u16string Text(const CTString& t) { return std::u16string(t.GetText()); }

std::vector<std::u16string> Split(const std::u16string& text, const std::u16string& separator) {
    std::vector<std::u16string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
        if (at == std::u16string::npos) return out;
        start = at + separator.size();
    }
}

TEST(CatalogTextTest, TableTypeFilterEnclosesSeveralConditionsAndAppendsTheExtraClause) {
    struct Case {
        int32_t flags;
        const char16_t* extra;
        const char16_t* expected;
    } cases[] = {
        {0x1, nullptr, u"TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED')"},
        {0x2, nullptr, u"TABLE_TYPE='SYSTEM TABLE'"},
        {0x4, u"", u"TABLE_TYPE='VIEW'"},
        {0x5, nullptr, u"(TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED') OR TABLE_TYPE='VIEW')"},
        {0x37, nullptr,
         u"(TABLE_TYPE IN ('BASE TABLE', 'SYSTEM VERSIONED') OR TABLE_TYPE='SYSTEM TABLE' OR TABLE_TYPE='VIEW')"},
        {0x6, u"AND TABLE_NAME LIKE 'a%'",
         u"(TABLE_TYPE='SYSTEM TABLE' OR TABLE_TYPE='VIEW') AND TABLE_NAME LIKE 'a%'"},
        {0x30, nullptr, u""},
    };
    for (const Case& c : cases) {
        CTString out(u"left over");
        BuildTableTypeFilterText(out, c.extra, c.flags);
        EXPECT_EQ(Text(out), c.expected) << "flags " << c.flags;
    }
}

// Records the composite lists the parse asks to name, and names the ones it knows.
class CKeyNames final : public IForeignKeyKeyNames {
public:
    void NameColumns(const CTString& table, bool referenced, CTString& columns, int32_t count) override {
        asked.push_back(std::u16string(table.GetText()) + (referenced ? u"/ref/" : u"/own/") + columns.GetText() +
                        u"/" + std::u16string(1, char16_t(u'0' + count)));
        if (!referenced && columns.Equals(u"a,b")) columns = u"own_pair";
        if (referenced && table.Equals(u"parent") && columns.Equals(u"x,y")) columns = u"ref_pair";
    }
    std::vector<std::u16string> asked;
};

// A definition as the server writes it, with the usual foreign keys, a
// check constraint and names and comments that hold the keywords.
const char16_t* const kDefinition =
    u"CREATE TABLE `child ü` (\n"
    u"  `id` int(11) NOT NULL,\n"
    u"  `CONSTRAINTS` int(11) DEFAULT NULL COMMENT 'CONSTRAINT `fake` FOREIGN KEY (`id`) REFERENCES `x` (`id`)',\n"
    u"  `pid` int(11) DEFAULT NULL,\n"
    u"  `col``x` int(11) DEFAULT NULL,\n"
    u"  `a` int(11) DEFAULT NULL,\n"
    u"  `b` int(11) DEFAULT NULL,\n"
    u"  `note` varchar(20) DEFAULT 'it''s \\' CONSTRAINT `q` FOREIGN KEY',\n"
    u"  PRIMARY KEY (`id`),\n"
    u"  KEY `own_pair` (`a`,`b`),\n"
    u"  CONSTRAINT `fk cascade` FOREIGN KEY (`pid`) REFERENCES `parent` (`id`) ON DELETE CASCADE ON UPDATE SET NULL,\n"
    u"  CONSTRAINT `fk``plain` FOREIGN KEY (`col``x`) REFERENCES `parent` (`id`),\n"
    u"  CONSTRAINT `fk_pair` FOREIGN KEY (`a`, `b`) REFERENCES `parent` (`x`, `y`) ON DELETE NO ACTION ON UPDATE "
    u"CASCADE,\n"
    u"  CONSTRAINT `fk_other` FOREIGN KEY (`pid`) REFERENCES `other db`.`target` (`id`) ON DELETE RESTRICT ON "
    u"UPDATE NO ACTION,\n"
    u"  CONSTRAINT `CONSTRAINT_1` CHECK (`a` > 0),\n"
    u"  CONSTRAINT `fk_default` FOREIGN KEY (`b`) REFERENCES `parent` (`id`) ON DELETE SET DEFAULT ON UPDATE "
    u"CASCADE\n"
    u") ENGINE=InnoDB DEFAULT CHARSET=utf8mb4";

TEST(CatalogTextTest, ForeignKeyLinesCarryNamesRulesAndCompositeKeyNames) {
    CTString out;
    CKeyNames names;
    ParseForeignKeyLines(out, kDefinition, u"child ü", kCatalogDetailed, &names);
    const std::vector<std::u16string> expected = {
        u"fk cascade\tparent\tid\t0,N\tchild ü\tpid\t0,1\t2023\t2022",
        u"fk`plain\tparent\tid\t0,N\tchild ü\tcol`x\t0,1\t2021\t2021",
        u"fk_pair\tparent\tref_pair\t0,N\tchild ü\town_pair\t0,1\t2022\t2020",
        u"fk_other\tother db.target\tid\t0,N\tchild ü\tpid\t0,1\t2020\t2021",
        u"fk_default\tparent\tid\t0,N\tchild ü\tb\t0,1\t2022\t2021",
    };
    EXPECT_EQ(Split(Text(out), u"\r\n"), expected);
    // Only the lists of more than one column are named.
    EXPECT_EQ(names.asked, (std::vector<std::u16string>{u"child ü/own/a,b/2", u"parent/ref/x,y/2"}));
}

TEST(CatalogTextTest, ForeignKeyLinesNeedTheDetailedFlagAndFollowExistingText) {
    CTString out;
    ParseForeignKeyLines(out, kDefinition, u"child ü", kCatalogSorted, nullptr);
    EXPECT_EQ(Text(out), u"");

    // Without key names the column lists stay; lines follow what was there.
    out = u"earlier";
    ParseForeignKeyLines(out, u"CONSTRAINT `f` FOREIGN KEY (`a`,`b`) REFERENCES `p` (`c`,`d`)", u"t",
                         kCatalogDetailed, nullptr);
    EXPECT_EQ(Text(out), u"earlier\r\nf\tp\tc,d\t0,N\tt\ta,b\t0,1\t2021\t2021");

    ParseForeignKeyLines(out, nullptr, u"t", kCatalogDetailed, nullptr);
    EXPECT_EQ(Split(Text(out), u"\r\n").size(), 2u);
}

// Quoted names may hold tabs and line breaks: in the listing they become
// blanks, so that every key stays one line of nine fields. The composite key
// names are still looked up by the names as the server wrote them.
TEST(CatalogTextTest, ControlCharactersInNamesKeepTheLinesAndFields) {
    const char16_t* definition =
        u"CREATE TABLE `t` (\n"
        u"  CONSTRAINT `fk\tone` FOREIGN KEY (`a\r\nb`) REFERENCES `par\nent` (`i\td`) ON DELETE CASCADE,\n"
        u"  CONSTRAINT `fk\r\n` FOREIGN KEY (`a`,`b`) REFERENCES `db\t1`.`p` (`x`,`y`)\n"
        u")";
    CTString out;
    CKeyNames names;
    ParseForeignKeyLines(out, definition, u"t\tab\r\n", kCatalogDetailed, &names);
    const std::vector<std::u16string> expected = {
        u"fk one\tpar ent\ti d\t0,N\tt ab  \ta  b\t0,1\t2021\t2022",
        u"fk  \tdb 1.p\tx,y\t0,N\tt ab  \town_pair\t0,1\t2021\t2021",
    };
    EXPECT_EQ(Split(Text(out), u"\r\n"), expected);
    EXPECT_EQ(names.asked, (std::vector<std::u16string>{u"t\tab\r\n/own/a,b/2", u"db\t1.p/ref/x,y/2"}));
}

TEST(CatalogTextTest, DefinitionsOfAnotherShapeArePassedOverWithoutReadingPastTheirEnd) {
    struct Case {
        const char16_t* definition;
        const char16_t* expected;
    } cases[] = {
        // A constraint without a quoted name, then a good one.
        {u"CONSTRAINT fk FOREIGN KEY (`a`) REFERENCES `p` (`id`), CONSTRAINT `g` FOREIGN KEY (`b`) REFERENCES `p` "
         u"(`id`)",
         u"g\tp\tid\t0,N\tt\tb\t0,1\t2021\t2021"},
        {u"CONSTRAINT `f` PRIMARY KEY (`a`)", u""},
        {u"CONSTRAINT `f` FOREIGN KEY (`a` `b`) REFERENCES `p` (`id`)", u""},
        {u"CONSTRAINT `f` FOREIGN KEY (`a`) REFERENCES (`id`)", u""},
        {u"CONSTRAINT `unterminated", u""},
        {u"xCONSTRAINT `f` FOREIGN KEY (`a`) REFERENCES `p` (`id`)", u""},
        {u"constraint `f` FOREIGN KEY (`a`) REFERENCES `p` (`id`)", u""},
        {u"CONSTRAINT\t`f`\tforeign\tkey\t(`a`)\treferences\t`p`\t(`id`)\ton\tupdate\tcascade",
         u"f\tp\tid\t0,N\tt\ta\t0,1\t2022\t2021"},
        {u"CONSTRAINT", u""},
        {u"", u""},
    };
    int index = 0;
    for (const Case& c : cases) {
        CTString out;
        ParseForeignKeyLines(out, c.definition, u"t", kCatalogDetailed, nullptr);
        EXPECT_EQ(Text(out), c.expected) << "case " << index++;
    }

    // Every cut of a full definition reads without running past its end
    // (the sanitizer build checks the reads) and never gives more lines.
    const std::u16string full(kDefinition);
    for (size_t n = 0; n <= full.size(); ++n) {
        const std::u16string cut = full.substr(0, n);
        CTString out;
        ParseForeignKeyLines(out, cut.c_str(), u"t", kCatalogDetailed, nullptr);
        EXPECT_LE(Split(Text(out), u"\r\n").size(), 5u) << n;
    }
}

TEST(CatalogTextTest, RuleWordsGiveTheirCodes) {
    struct Case {
        const char16_t* rule;
        const char16_t* code;
    } cases[] = {
        {u"CASCADE", u"2022"},   {u"cascade", u"2022"},    {u"SET NULL", u"2023"},  {u"SET  NULL", u"2023"},
        {u"NO ACTION", u"2020"}, {u"RESTRICT", u"2021"},   {u"SET DEFAULT", u"2021"}, {u"", u"2021"},
        {nullptr, u"2021"},      {u"CASCADED", u"2021"},
    };
    for (const Case& c : cases) EXPECT_EQ(std::u16string(ForeignKeyRuleCode(c.rule)), c.code);
}

TEST(CatalogTextTest, NativeTypeListHasEveryTypeWithItsCodeAndEndsWithALineBreak) {
    const std::u16string text(MySqlNativeTypeListText());
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), u"\r\n");
    std::vector<std::u16string> lines = Split(text.substr(0, text.size() - 2), u"\r\n");
    ASSERT_EQ(lines.size(), 35u);
    for (const std::u16string& line : lines) {
        const std::vector<std::u16string> fields = Split(line, u"\t");
        ASSERT_EQ(fields.size(), 2u) << std::string(line.begin(), line.end());
        EXPECT_FALSE(fields[0].empty());
        EXPECT_EQ(fields[1].find_first_not_of(u"0123456789"), std::u16string::npos);
    }
    EXPECT_EQ(lines.front(), u"bit\t1");
    EXPECT_EQ(lines[2], u"tinyint unsigned\t2");
    EXPECT_EQ(lines[13], u"numeric\t10");
    EXPECT_EQ(lines[20], u"long varchar\t7");
    EXPECT_EQ(lines[27], u"long varbinary\t4");
    EXPECT_EQ(lines.back(), u"timestamp\t19");
}

TEST(CatalogTextTest, LineBreaksBecomeTabs) {
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    } cases[] = {
        {u"", u""},
        {u"a", u"a"},
        {u"a\r\nb\r\nc", u"a\tb\tc"},
        {u"a\rb\nc\r\n", u"a\rb\nc\t"},
        {u"\r\n\r\n", u"\t\t"},
    };
    for (const Case& c : cases) {
        CTString text(c.text);
        ReplaceLineBreaksWithTabs(text);
        EXPECT_EQ(Text(text), c.expected);
    }
}

}  // namespace
