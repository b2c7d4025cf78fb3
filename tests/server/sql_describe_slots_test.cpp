// The SQL-function object's two descriptions as the host calls them, through
// the stand-in host and the built library's exports, by position: a server
// table and a query's result each come back as a file description the host
// reads slot by slot and holds on its own (the query closed, the session
// kept until the host lets the description go); a table that does not exist
// and identifiers that name nothing hand out nothing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "standin/HostErrorView.h"
#include "standin/SqlClient.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/StandInHostSuite.h"

namespace {

using standin::CSqlClient;

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}
std::u16string Text(const char16_t* text) { return text ? text : u""; }

// The item names of a description, read by slot.
std::vector<std::u16string> ItemNames(IFileDescription* file) {
    std::vector<std::u16string> names;
    for (int32_t i = 0; i < file->GetItemCount(); ++i) {
        IItemDescription* item = file->GetItem(i);
        if (!item) return names;
        names.push_back(Text(item->GetName()));
        item->Release();
    }
    return names;
}

class SqlDescribeSlotsTest : public tk::test::StandInHostSuite {
protected:
    void SetUp() override {
        StandInHostSuite::SetUp();
        mClient = std::make_unique<CSqlClient>(Host());
        ASSERT_TRUE(mClient->IsReady());
        mAdmin = std::make_unique<tk::test::CServerAdminSession>();
        mAdmin->Run("DROP TABLE IF EXISTS ds_items");
        ASSERT_TRUE(mAdmin->Run("CREATE TABLE ds_items (id INT AUTO_INCREMENT PRIMARY KEY, "
                                "name VARCHAR(20) NOT NULL, qty INT, KEY by_qty (qty))"));
        ASSERT_TRUE(mAdmin->Run("INSERT INTO ds_items (name, qty) VALUES ('pen', 3), ('ink', 7)"));
        mDescription = tk::test::NamedServerDescription(u"describeslots");
        mConnection = mClient->Connect(mDescription.Get());
        ASSERT_NE(mConnection, 0) << Narrow(mClient->ErrorText());
    }
    void TearDown() override {
        if (mConnection) mClient->Disconnect(mConnection);
        mAdmin->Run("DROP TABLE IF EXISTS ds_items");
        mAdmin.reset();
        mClient.reset();
    }

    ISqlFunctionInterface* Functions() { return mClient->Functions(); }
    std::string ErrorText() { return Narrow(mClient->ErrorText()); }

    std::unique_ptr<CSqlClient> mClient;
    std::unique_ptr<tk::test::CServerAdminSession> mAdmin;
    tk::test::ServerDescriptionPtr mDescription;
    int32_t mConnection = 0;
};

TEST_F(SqlDescribeSlotsTest, ATableIsDescribedForTheHost) {
    IFileDescription* file = Functions()->DescribeTable(mConnection, u"ds_items");
    ASSERT_NE(file, nullptr) << ErrorText();
    EXPECT_EQ(mClient->ErrorId(), 0u);
    EXPECT_EQ(Text(file->GetName()), u"ds_items");
    EXPECT_EQ(Text(file->GetSqlName()), u"ds_items");
    EXPECT_EQ(ItemNames(file), (std::vector<std::u16string>{u"id", u"name", u"qty"}));
    // The root's table description (its items' details are the root's
    // tests'): both keys are there.
    EXPECT_EQ(file->GetKeyCount(), 2);
    // One host reference: the host's release ends the description.
    EXPECT_EQ(file->Release(), 0);
}

TEST_F(SqlDescribeSlotsTest, AQueryResultIsDescribedAndOutlivesTheQuery) {
    int32_t query = 0;
    ASSERT_TRUE(mClient->Exec(mConnection, u"SELECT id, name AS label, qty * 2 FROM ds_items ORDER BY id", &query))
        << ErrorText();
    ASSERT_NE(query, 0);
    IFileDescription* file = Functions()->DescribeQueryResult(nullptr, query, nullptr);
    ASSERT_NE(file, nullptr) << ErrorText();
    EXPECT_EQ(ItemNames(file), (std::vector<std::u16string>{u"id", u"label", u"qty * 2"}));
    EXPECT_GT(file->GetRecordSize(), 0);
    // Describing reads no row: the query still yields both.
    int rows = 0;
    while (mClient->Fetch(query)) ++rows;
    EXPECT_EQ(rows, 2);

    // The description holds the session after the query and the SQL
    // connection are gone; the host's release gives it back.
    const int before = mAdmin->Sessions();
    mClient->Close(query);
    mClient->Disconnect(mConnection);
    mConnection = 0;
    EXPECT_EQ(mAdmin->WaitForSessions(before), before);
    EXPECT_EQ(ItemNames(file).size(), 3u);
    EXPECT_EQ(file->Release(), 0);
    EXPECT_EQ(mAdmin->WaitForSessions(before - 1), before - 1);
}

TEST_F(SqlDescribeSlotsTest, WhatCannotBeDescribedHandsOutNothing) {
    // A table that does not exist: the server's reason is reported.
    EXPECT_EQ(Functions()->DescribeTable(mConnection, u"ds_none"), nullptr);
    EXPECT_NE(ErrorText().find("1146"), std::string::npos) << ErrorText();
    // A name that is not a table's stays a name.
    EXPECT_EQ(Functions()->DescribeTable(mConnection, u"ds_items; DROP TABLE ds_items"), nullptr);
    EXPECT_TRUE(mAdmin->TableExists("ds_items"));

    // Identifiers that name nothing: null and nothing reported.
    EXPECT_EQ(Functions()->DescribeTable(mConnection + 1000, u"ds_items"), nullptr);
    EXPECT_EQ(mClient->ErrorId(), 0u);
    int32_t query = 0;
    ASSERT_TRUE(mClient->Exec(mConnection, u"SELECT 1", &query));
    mClient->Close(query);
    EXPECT_EQ(Functions()->DescribeQueryResult(nullptr, query, nullptr), nullptr);
    EXPECT_EQ(Functions()->DescribeQueryResult(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(mClient->ErrorId(), 0u);
}

}  // namespace
