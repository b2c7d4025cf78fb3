// The root's operations on tables and host contexts, through the stand-in
// host and the built library, every call by position: a table described
// for the host (its items and keys read by slot, the session kept while the
// host holds the description and closed when it lets it go), a missing
// table, the existence test, dropping tables by the host's description or
// by name (absent tables, a refused drop, names that are not SQL), and host
// contexts named and ended by the host.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostErrorView.h"
#include "standin/HostFileDescription.h"
#include "standin/HostFileHandle.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/StandInHostSuite.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using standin::CHostFileDescription;
using standin::CHostFileHandle;
using standin::CSqlClient;
using tk::test::TestServer;

using Description = tk::test::ServerDescriptionPtr;

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}
std::u16string Text(const char16_t* text) { return text ? text : u""; }

Description ServerDescription(const char16_t* name = u"roottables") { return tk::test::NamedServerDescription(name); }

using CAdminSession = tk::test::CServerAdminSession;

class RootTablesTest : public tk::test::StandInHostSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(HasHost());
        mClient = std::make_unique<CSqlClient>(Host());
        ASSERT_TRUE(mClient->IsReady());
        mDescription = ServerDescription();
        mAdmin = std::make_unique<CAdminSession>();
        for (const char* table : {"rt_child", "rt_parent", "rt_items", "rt_drop", "rt_named", "rt_canary"})
            mAdmin->Run(std::string("DROP TABLE IF EXISTS ") + table);
    }
    void TearDown() override {
        for (const char* table : {"rt_child", "rt_parent", "rt_items", "rt_drop", "rt_named", "rt_canary"})
            mAdmin->Run(std::string("DROP TABLE IF EXISTS ") + table);
        mAdmin.reset();
        mClient.reset();
    }

    IDriverModule* Root() { return mClient->Root(); }
    standin::CHostErrorContextView Errors() { return standin::CHostErrorContextView(Root()->GetErrorContext()); }
    std::string ErrorText() { return Narrow(Errors().ErrorText()); }

    std::unique_ptr<CSqlClient> mClient;
    Description mDescription;
    std::unique_ptr<CAdminSession> mAdmin;
};


TEST_F(RootTablesTest, ADescribedTableKeepsItsSessionWhileTheHostHoldsIt) {
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_items (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) NOT NULL, "
                            "qty INT, KEY by_qty (qty))"));
    const int before = mAdmin->Sessions();
    IFileDescription* file = Root()->DescribeTable(u"rt_items", mDescription.Get());
    ASSERT_NE(file, nullptr) << ErrorText();
    EXPECT_EQ(file->GetInterfaceVersion(), 6);
    EXPECT_EQ(Text(file->GetName()), u"rt_items");
    ASSERT_EQ(file->GetItemCount(), 3);
    const char16_t* names[] = {u"id", u"name", u"qty"};
    for (int32_t i = 0; i < 3; ++i) {
        IItemDescription* item = file->GetItem(i);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(Text(item->GetName()), names[i]);
        item->Release();
    }
    ASSERT_EQ(file->GetKeyCount(), 2);
    IItemDescription* key = file->GetDefaultKey();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Text(key->GetName()), u"id");
    EXPECT_EQ(key->IsPrimaryKey(), 1);
    key->Release();
    IItemDescription* byQty = file->GetKey(1);
    ASSERT_NE(byQty, nullptr);
    EXPECT_EQ(Text(byQty->GetName()), u"qty");
    EXPECT_EQ(byQty->IsDuplicateKey(), 1);
    byQty->Release();
    IItemDescription* name = file->GetItemByName(u"NAME");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->IsNullable(), 0);
    name->Release();

    // The description holds the pooled connection; the host's release ends it.
    EXPECT_EQ(mAdmin->WaitForSessions(before + 1), before + 1);
    EXPECT_EQ(file->Release(), 0);
    EXPECT_EQ(mAdmin->WaitForSessions(before), before);
}

TEST_F(RootTablesTest, MissingTablesAreReportedAndTestedAsAbsent) {
    const int before = mAdmin->Sessions();
    EXPECT_EQ(Root()->DescribeTable(u"rt_none", mDescription.Get()), nullptr);
    EXPECT_NE(ErrorText().find("1146"), std::string::npos) << ErrorText();

    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_items (x INT)"));
    struct Case {
        const char16_t* table;
        int32_t result;
        int32_t exists;
    };
    const Case cases[] = {
        {u"rt_items", 1, 1},
        {u"RT_NONE", 1, 0},
        {u"rt_items; DROP TABLE rt_items", 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Narrow(k.table));
        int32_t exists = -1;
        EXPECT_EQ(Root()->TableExistsOnConnection(&exists, k.table, mDescription.Get()), k.result) << ErrorText();
        EXPECT_EQ(exists, k.exists);
        // The absence is answered, and the server's reason stays for the host.
        if (!k.exists) {
            EXPECT_NE(Errors().ErrorId(), 0u);
        }
    }
    EXPECT_TRUE(mAdmin->TableExists("rt_items"));
    // Nothing keeps a session open afterwards.
    EXPECT_EQ(mAdmin->WaitForSessions(before), before);
}

TEST_F(RootTablesTest, TablesAreDroppedByTheHostsDescriptionOrByName) {
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_drop (x INT)"));
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_named (x INT)"));
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_canary (x INT)"));
    // The host's description names the table by its SQL name.
    CHostFileDescription file(u"Drop file", u"rt_drop");
    CHostFileHandle handle(41, 1);
    EXPECT_EQ(Root()->DropTable(&handle, mDescription.Get(), u"ignored", &file), 1) << ErrorText();
    EXPECT_FALSE(mAdmin->TableExists("rt_drop"));
    EXPECT_EQ(file.References(), 0);
    // Dropping what is not there leaves things as the host wants them.
    EXPECT_EQ(Root()->DropTable(&handle, mDescription.Get(), nullptr, &file), 1) << ErrorText();

    EXPECT_EQ(Root()->DropTable(nullptr, mDescription.Get(), u"rt_named", nullptr), 1) << ErrorText();
    EXPECT_FALSE(mAdmin->TableExists("rt_named"));
    EXPECT_EQ(Root()->DropTable(nullptr, mDescription.Get(), u"rt_canary, rt_items", nullptr), 1);
    EXPECT_TRUE(mAdmin->TableExists("rt_canary"));
    EXPECT_EQ(Root()->DropTable(nullptr, mDescription.Get(), u"rt_canary; DROP TABLE rt_canary", nullptr), 1);
    EXPECT_TRUE(mAdmin->TableExists("rt_canary"));

    // A drop the server refuses is a failure.
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_parent (id INT PRIMARY KEY) ENGINE=InnoDB"));
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_child (p INT, FOREIGN KEY (p) REFERENCES rt_parent (id)) "
                            "ENGINE=InnoDB"));
    EXPECT_EQ(Root()->DropTable(nullptr, mDescription.Get(), u"rt_parent", nullptr), 0);
    EXPECT_NE(ErrorText().find("1451"), std::string::npos) << ErrorText();
    EXPECT_TRUE(mAdmin->TableExists("rt_parent"));
}

TEST_F(RootTablesTest, ARefusedDropIsTheTableContextsFailure) {
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_parent (id INT PRIMARY KEY) ENGINE=InnoDB"));
    ASSERT_TRUE(mAdmin->Run("CREATE TABLE rt_child (p INT, FOREIGN KEY (p) REFERENCES rt_parent (id)) "
                            "ENGINE=InnoDB"));
    CHostFileDescription file(u"Parent file", u"rt_parent");
    CHostFileHandle handle(42, 1);
    struct Case {
        const char* road;
        IHostFileHandle* handle;
        IFileDescription* description;
        const char16_t* table;
    };
    const Case cases[] = {
        {"the handle's table of the description", &handle, &file, nullptr},
        {"a description without handle", nullptr, &file, nullptr},
        {"a name", nullptr, nullptr, u"rt_parent"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.road);
        EXPECT_EQ(Root()->DropTable(k.handle, mDescription.Get(), k.table, k.description), 0);
        EXPECT_NE(ErrorText().find("1451"), std::string::npos) << ErrorText();
        // The failure of a table's life-cycle operation is a warning.
        EXPECT_EQ(Errors().ErrorLevel(), 2);
        EXPECT_TRUE(mAdmin->TableExists("rt_parent"));
    }
    // Nothing is left holding the host's description or the handle.
    EXPECT_EQ(file.References(), 0);
    EXPECT_EQ(Root()->CloseHostContext(&handle), 0);
}

TEST_F(RootTablesTest, HostContextsAreNamedAndEndedByTheHost) {
    CHostFileHandle first(77, 1), second(77, 2), other(78, 1);
    EXPECT_EQ(Root()->CloseHostContext(&first), 0);
    EXPECT_EQ(Errors().ReportLevel(), -1);
    EXPECT_EQ(Root()->SetHostContextText(&first, u"orders session"), 1);
    EXPECT_GE(first.HostContextKeyCalls(), 1);
    // Another handle of the same host context ends it; it is gone afterwards.
    EXPECT_EQ(Root()->CloseHostContext(&second), 1);
    EXPECT_EQ(Root()->CloseHostContext(&first), 0);
    EXPECT_EQ(Root()->CloseHostContext(&other), 0);
}

}  // namespace
