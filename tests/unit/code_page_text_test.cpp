// The code-page text holders between the driver's UTF-16 and the client
// library's narrow texts: none stays none, empty stays empty with length 0,
// UTF-8 lengths are byte counts, characters 1252 lacks become its default
// character, the reverse holder, failures that keep a status, and the host
// strings they use are all given back.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "server/CodePageText.h"
#include "tests/support/InProcessHost.h"

namespace {

class CodePageTextTest : public tk::test::BoundHostTest {};

TEST_F(CodePageTextTest, TextsForTheLibrary) {
    tk::test::LiveStringGuard noLeak;
    struct Case {
        int32_t codePage;
        const char16_t* source;
        const char* bytes;  // null: the library gets a null pointer
        uint64_t length;
    } cases[] = {
        {1252, nullptr, nullptr, 0},
        {65001, nullptr, nullptr, 0},
        {1252, u"", "", 0},
        {65001, u"", "", 0},
        {1252, u"SELECT 1", "SELECT 1", 8},
        {65001, u"a\u00e9b", "a\xc3\xa9" "b", 4},                    // three characters, four bytes
        {65001, u"\u4e2d\U0001F600", "\xe4\xb8\xad\xf0\x9f\x98\x80", 7},  // a BMP and a paired character
        {1252, u"caf\u00e9 \u20ac", "caf\xe9 \x80", 6},
        {1252, u"\u0416", "?", 1},  // Cyrillic is not in 1252
    };
    for (const Case& c : cases) {
        const CCodePageText text(c.codePage, c.source);
        EXPECT_TRUE(text.IsConverted());
        if (c.bytes == nullptr) {
            EXPECT_EQ(text.GetText(), nullptr);
        } else {
            ASSERT_NE(text.GetText(), nullptr);
            EXPECT_EQ(std::string(text.GetText()), std::string(c.bytes));
        }
        EXPECT_EQ(text.GetByteLength(), c.length) << (c.bytes ? c.bytes : "(null)");
    }
}

TEST_F(CodePageTextTest, GivenLengthAndUtf16PassThrough) {
    tk::test::LiveStringGuard noLeak;
    // A length cuts the source; the text is terminated after the bytes.
    const CCodePageText cut(65001, u"\u00e9\u00e9\u00e9", 2);
    EXPECT_EQ(cut.GetByteLength(), 4u);
    EXPECT_EQ(cut.GetText()[4], 0);
    EXPECT_EQ(cut.GetSourceLength(), 2);

    const char16_t* source = u"abc";
    const CCodePageText same(kCodePageUtf16, source);
    EXPECT_EQ(static_cast<const void*>(same.GetText()), static_cast<const void*>(source));
    EXPECT_EQ(same.GetByteLength(), 6u);
}

TEST_F(CodePageTextTest, TextsFromTheLibrary) {
    tk::test::LiveStringGuard noLeak;
    struct Case {
        int32_t codePage;
        const char* source;
        int64_t length;
        std::u16string wide;
    } cases[] = {
        {65001, nullptr, -1, u""},
        {65001, "", -1, u""},
        {65001, "Access denied for user '\xd0\x96'", -1, u"Access denied for user '\u0416'"},
        {1252, "caf\xe9 \x80", -1, u"caf\u00e9 \u20ac"},
        {65001, "10.11.6-MariaDB-log", 7, u"10.11.6"},
    };
    for (const Case& c : cases) {
        const CCodePageWideText text(c.codePage, c.source, c.length);
        EXPECT_TRUE(text.IsConverted());
        ASSERT_NE(text.GetWideText(), nullptr);
        EXPECT_EQ(std::u16string(text.GetWideText()), c.wide);
        EXPECT_EQ(text.GetWideLength(), int64_t(c.wide.size()));
    }
}

TEST_F(CodePageTextTest, FailuresKeepAStatusOrThrow) {
    tk::test::LiveStringGuard noLeak;
    // A code page the system lacks: nothing is made up, the status says so.
    const CCodePageText unknown(12345, u"abc");
    EXPECT_FALSE(unknown.IsConverted());
    ASSERT_NE(unknown.GetText(), nullptr);
    EXPECT_STREQ(unknown.GetText(), "");
    EXPECT_EQ(unknown.GetByteLength(), 0u);

    // Running out of the host's memory is the caller's exception.
    tk::test::Runtime().failStringAllocations(1);
    EXPECT_THROW(CCodePageText(65001, u"abc"), std::bad_alloc);
    tk::test::Runtime().failStringAllocations(1);
    EXPECT_THROW(CCodePageWideText(65001, "abc"), std::bad_alloc);
    tk::test::Runtime().failStringAllocations(0);
}

}  // namespace
