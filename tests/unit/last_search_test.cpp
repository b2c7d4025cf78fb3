// The last-search memory against a real runtime file: replaying without a
// search, exact and prefix matches of texts, a search on a number, an item
// the file does not hold, copying and clearing, and the item's references.
#include <gtest/gtest.h>

#include "access/LastSearch.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"

namespace {

// A text of the item's own class (the host searches with values of it).
CHostValue Text(const char* text) {
    CHostValue v;
    v.SetType(HOSTTYPE_ANSI_STRING);
    v.SetFromAnsiZ(text);
    return v;
}

CHostValue Int(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}

class LastSearchTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        ASSERT_TRUE(tk::test::InProcessCalculationsReady());
        mContext = new CErrorContext;
        mContext->AddRef();
        auto* description = new standin::CConnectionDescription;
        mConnection = new CMySqlConnection(u"last-search", description);
        mConnection->AddInternalReference();
        description->Release();
        mName = mItems.Add(u"Name", ITEM_TEXT, 21);
        mCount = mItems.Add(u"Count", ITEM_INT32, 4);
        mFile = new CRuntimeFile(mContext, nullptr);
        mFile->AddInternalReference();
        ASSERT_EQ(mFile->BuildFromDefinition(&mItems, nullptr, mConnection), 1);
        mOther.Add(u"Elsewhere", ITEM_TEXT, 11);
    }
    void TearDown() override {
        ReleaseSharedObject(mFile);
        ReleaseSharedObject(mConnection);
        mContext->Release();
    }
    void Current(const char* name, int32_t count) {
        ASSERT_EQ(mFile->FindItemByName(u"Name")->SetValue(Text(name), 0), 1);
        ASSERT_EQ(mFile->FindItemByName(u"Count")->SetValue(Int(count), 0), 1);
    }

    CErrorContext* mContext = nullptr;
    CMySqlConnection* mConnection = nullptr;
    tk::test::CTestFileItems mItems;
    tk::test::CTestFileItems mOther;
    CItemDescription* mName = nullptr;
    CItemDescription* mCount = nullptr;
    CRuntimeFile* mFile = nullptr;
};

TEST_F(LastSearchTest, ReplaysTheSearchOnTheCurrentRecord) {
    CLastSearch search;
    Current("Dupont", 7);
    // No search: every record reached counts as found.
    EXPECT_FALSE(search.HasSearch());
    EXPECT_TRUE(search.Replay(mFile));

    struct Case {
        const char* searched;
        int32_t mode;
        const char* current;
        bool matches;
    };
    const Case cases[] = {
        {"Dupont", 0, "Dupont", true},   {"Dup", 0, "Dupont", false},  {"Dup", 1, "Dupont", true},
        {"Dupont", 1, "Dupont", true},   {"Dupontel", 1, "Dupont", false}, {"Dur", 1, "Dupont", false},
        {"Martin", 0, "Dupont", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode);
        search.Set(mName, Text(c.searched), c.mode);
        Current(c.current, 7);
        EXPECT_EQ(search.Replay(mFile), c.matches);
    }
    search.Set(mCount, Int(7), 0);
    EXPECT_TRUE(search.Replay(mFile));
    Current("Dupont", 8);
    EXPECT_FALSE(search.Replay(mFile));
    // A searched item the file does not hold matches nothing.
    search.Set(mOther.Item(0), Text("x"), 0);
    EXPECT_FALSE(search.Replay(mFile));
}

TEST_F(LastSearchTest, CopyClearAndTheItemsReferences) {
    const int32_t before = mName->GetHostCount();
    {
        CLastSearch search;
        search.Set(mName, Text("Dup"), kLastSearchPrefix);
        EXPECT_EQ(mName->GetHostCount(), before + 1);
        CLastSearch copy;
        copy.CopyFrom(search);
        EXPECT_EQ(copy.GetItem(), mName);
        EXPECT_EQ(copy.GetMode(), kLastSearchPrefix);
        EXPECT_EQ(mName->GetHostCount(), before + 2);
        Current("Dupond", 1);
        EXPECT_TRUE(copy.Replay(mFile));
        // Setting the held value again keeps it.
        copy.Set(copy.GetItem(), copy.GetValue(), 0);
        EXPECT_EQ(mName->GetHostCount(), before + 2);
        EXPECT_FALSE(copy.Replay(mFile));
        // Copying an empty search clears the target.
        CLastSearch empty;
        copy.CopyFrom(empty);
        EXPECT_FALSE(copy.HasSearch());
        EXPECT_EQ(copy.GetMode(), 0);
        EXPECT_TRUE(copy.GetValue().IsEmpty());
        EXPECT_EQ(mName->GetHostCount(), before + 1);
        search.Clear();
        EXPECT_EQ(mName->GetHostCount(), before);
        search.Set(nullptr, Text("x"), 1);
        EXPECT_FALSE(search.HasSearch());
        search.Set(mName, Text("y"), 0);
    }
    // The destructor gives the reference back.
    EXPECT_EQ(mName->GetHostCount(), before);
}

}  // namespace
