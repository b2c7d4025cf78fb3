// The CTString operations that go through the bound host: the case-insensitive
// comparison and case mapping of the host's locale service, and assignment
// from a host string.
#include "core/TString.h"
#include "host/HostString.h"
#include "tests/support/InProcessHost.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class TStringHostTest : public tk::test::BoundHostTest {};

TEST_F(TStringHostTest, ComparesAndFoldsThroughTheHost) {
    CTString name(u"caf\u00e9 Table");
    EXPECT_TRUE(name.EqualsNoCase(u"CAF\u00c9 TABLE"));  // beyond ASCII
    EXPECT_FALSE(name.EqualsNoCase(u"caf\u00e9 Tabl"));
    EXPECT_FALSE(name.EqualsNoCase(u""));
    EXPECT_TRUE(CTString().EqualsNoCase(u""));
    EXPECT_FALSE(CTString().EqualsNoCase(u"x"));

    // Folded copies of two spellings are equal unit for unit, so a folded
    // text can be searched for a folded key at the same positions.
    CTString upper(u"CAF\u00c9 TABLE");
    name.FoldCase();
    upper.FoldCase();
    EXPECT_TRUE(name.Equals(upper.GetText()));
    EXPECT_EQ(name.GetLength(), 10);
}

TEST_F(TStringHostTest, AssignsAHostString) {
    tk::test::LiveStringGuard guard;
    CTString s(u"old");
    {
        CHostString host;
        ASSERT_EQ(host.AssignWide(u"h\u00e9llo", -1), 0);
        s.AssignHostString(host);
    }
    EXPECT_EQ(std::u16string(s.GetText()), u"h\u00e9llo");
    CHostString empty;
    s.AssignHostString(empty);
    EXPECT_EQ(s.GetBuffer(), nullptr);
}

}  // namespace
