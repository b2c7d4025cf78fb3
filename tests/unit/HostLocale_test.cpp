// Tests of the host locale wrappers through the stand-in runtime's locale
// service: names that compare equal hash equal, the fold keeps positions,
// and the character set reads 127 as 0.
#include "core/CodePage.h"
#include "core/HostLocale.h"

#include "tests/support/InProcessHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class HostLocale : public tk::test::BoundHostTest {};

}  // namespace

TEST_F(HostLocale, EqualNamesCompareAndHashEqual) {
    const struct {
        const char16_t* a;
        const char16_t* b;
        bool equal;
    } kCases[] = {
        {u"Customers", u"CUSTOMERS", true},
        {u"caf\u00E9", u"CAF\u00C9", true},
        {u"\u0436\u0443\u043A", u"\u0416\u0423\u041A", true},
        {u"", u"", true},
        {u"abc", u"abd", false},
        {u"abc", u"abcd", false},
        {u"abc", u"", false},
    };
    for (const auto& c : kCases) {
        EXPECT_EQ(CompareNamesNoCase(c.a, c.b) == 0, c.equal);
        EXPECT_EQ(CompareNoCaseHost(c.a, c.b) == 0, c.equal);
        if (c.equal) {
            EXPECT_EQ(HashNameNoCase(c.a), HashNameNoCase(c.b));
        }
    }
    EXPECT_EQ(CompareNoCaseHost(nullptr, u""), 0);
    // A name longer than the stack buffer of the hash.
    std::u16string upper(3000, u'A'), lower(3000, u'a');
    EXPECT_EQ(HashNameNoCase(upper.c_str()), HashNameNoCase(lower.c_str()));
    EXPECT_EQ(HashNameNoCase(upper.c_str()), 3000u * u'A');
}

TEST_F(HostLocale, FoldsInPlaceOneForOne) {
    std::u16string text = u"Ab\u00E9\u0436;x\U0001F600";
    std::u16string folded = text;
    FoldCaseInPlace(folded.data(), folded.size());
    ASSERT_EQ(folded.size(), text.size());
    EXPECT_EQ(CompareNoCaseHost(folded.c_str(), text.c_str()), 0);
    EXPECT_EQ(folded[4], u';');
    EXPECT_EQ(folded.substr(6), text.substr(6));  // the surrogate pair is left whole
    std::u16string other = u"aB\u00C9\u0416;X\U0001F600";
    FoldCaseInPlace(other.data(), other.size());
    EXPECT_EQ(other, folded);
    // The fold is the same as the map behind the hash.
    char16_t mapped[16];
    ASSERT_EQ(MapTextNoCase(text.c_str(), mapped, 16), static_cast<int>(text.size()) + 1);
    EXPECT_EQ(std::u16string(mapped), folded);
    EXPECT_EQ(MapTextNoCase(text.c_str(), mapped, 3), 0);
}

TEST_F(HostLocale, CharsetOfTheHost) {
    int charset = GetHostCharset();
    EXPECT_NE(charset, 127);
    EXPECT_NE(CharsetToCodePage(charset), 0);
}
