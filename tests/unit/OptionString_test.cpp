// Tests of option strings: keys matched only where a pair starts, blanks and
// case, empty values, and the removal of pairs.
#include "core/OptionString.h"

#include "tests/support/InProcessHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class OptionString : public tk::test::BoundHostTest {};

struct Extracted {
    bool found;
    std::u16string value;
    std::u16string rest;  // the option string after the call
};

Extracted Extract(const char16_t* options, const char16_t* key, bool remove) {
    CTString text(options);
    CTString value(u"stale");
    bool found = true;
    EXPECT_EQ(ExtractOption(value, found, text, key, remove), 1);
    return {found, value.GetText(), text.GetText()};
}

}  // namespace

TEST_F(OptionString, FindsKeysOnlyWherePairsStart) {
    const struct {
        const char16_t* options;
        const char16_t* key;
        bool found;
        const char16_t* value;
    } kCases[] = {
        {u"Server Port = 3307 ;Client Flag=2", u"Server Port", true, u"3307"},
        {u"SERVER PORT=1", u"server port", true, u"1"},
        {u"SSL CAPath=x;SSL CA=y", u"SSL CA", true, u"y"},
        {u"A=;B=2", u"A", true, u""},
        {u"A=1;B=2", u"B", true, u"2"},
        {u"  A  =  v w  ;B=2", u"A", true, u"v w"},
        {u"A=x=y", u"A", true, u"x=y"},
        {u"A=\tv\t", u"A", true, u"\tv\t"},                   // only code 32 is a blank
        {u"\u00C9t\u00E9=1", u"\u00E9T\u00C9", true, u"1"},  // case through the host's fold
        // Never inside a longer key or inside a value.
        {u"Server Port=5", u"Port", false, u""},
        {u"Password=Port=1", u"Port", false, u""},
        {u"X=a Port=1", u"Port", false, u""},
        {u"Password=x;Port=7", u"Port", true, u"7"},
        // No '=' behind the key, empty texts and keys.
        {u"Port", u"Port", false, u""},
        {u"Port 1=2", u"Port", false, u""},
        {u"", u"Port", false, u""},
        {u"A=1", u"", false, u""},
        {u"A=1;", u"A", true, u"1"},
        {u";;A=1", u"A", true, u"1"},
    };
    for (const auto& c : kCases) {
        Extracted e = Extract(c.options, c.key, false);
        EXPECT_EQ(e.found, c.found) << std::u16string(c.options).size();
        EXPECT_EQ(e.value, c.value);
        EXPECT_EQ(e.rest, c.options);  // nothing removed without the flag
    }
}

TEST_F(OptionString, ReportsPositions) {
    CTString text(u" Key = val ;X=1");
    int64_t key = -1, start = -1, end = -1;
    ASSERT_TRUE(LocateOption(text, u"key", &key, &start, &end));
    EXPECT_EQ(key, 1);
    EXPECT_EQ(start, 7);
    EXPECT_EQ(end, 10);  // the blank before ';' is part of the value until trimmed
    ASSERT_TRUE(LocateOption(CTString(u"A=;B"), u"A", &key, &start, &end));
    EXPECT_EQ(start, 2);
    EXPECT_EQ(end, 1);
    EXPECT_FALSE(LocateOption(CTString(), u"A", &key, &start, &end));
}

TEST_F(OptionString, RemovesPairs) {
    const struct {
        const char16_t* options;
        const char16_t* key;
        const char16_t* rest;
    } kCases[] = {
        {u"Server Port = 3307 ;Client Flag=2", u"Server Port", u"Client Flag=2"},
        {u"A=1; B=2", u"B", u"A=1;"},
        {u"A=1; B=2", u"A", u"B=2"},
        {u"A=1;B=;C=3", u"B", u"A=1;C=3"},
        {u"A=1", u"A", u""},
        {u" ; A=1 ;; ;B=2", u"A", u"B=2"},
        {u"A=1;B=2", u"Z", u"A=1;B=2"},
        {u"Port=1;Server Port=2", u"Server Port", u"Port=1;"},
    };
    for (const auto& c : kCases) EXPECT_EQ(Extract(c.options, c.key, true).rest, c.rest) << std::u16string(c.options).size();
    // Reading every option in turn empties the text.
    CTString text(u"Server Port=3307;Client Flag=2;Unix Socket=/tmp/s");
    CTString value;
    bool found = false;
    for (const char16_t* key : {u"client flag", u"UNIX SOCKET", u"Server Port"}) {
        ExtractOption(value, found, text, key, true);
        EXPECT_TRUE(found);
    }
    EXPECT_TRUE(text.IsEmpty());
    EXPECT_EQ(std::u16string(value.GetText()), u"3307");
}

TEST_F(OptionString, CountsThePairsOfAKey) {
    const struct {
        const char16_t* options;
        int count;
    } kCases[] = {
        {u"Port=1", 1},
        {u"Port=1;port = 2", 2},
        {u"Port=;Port=", 2},
        {u"Port=1;X=Port=2;Port 2=3", 1},  // never inside a value or a longer key
        {u"A=1;Port=2;B=3;PORT=4;Port=5", 3},
        {u"Port", 0},
        {u"", 0},
    };
    for (const auto& c : kCases) EXPECT_EQ(CountOptions(CTString(c.options), u"Port"), c.count) << c.count;
}
