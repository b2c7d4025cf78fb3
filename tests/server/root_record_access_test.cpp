// The root's record-access objects through the stand-in host and the built
// library, every call by position: one pooled object per table and
// connection description (equal descriptions share it, another table or a
// password in another case gets another), the host's releases letting the
// object go exactly at the last one (its hold on the host's description and
// on the server session ends then), the file-flag broadcast over the pooled
// objects, a query the record engine cannot run handing out nothing, and
// an SQL text opened as a data file through the root (a statement without
// result set handing out nothing).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/ErrorContext.h"
#include "host/interfaces/RecordAccess.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostErrorView.h"
#include "standin/HostFileDescription.h"
#include "standin/HostFileHandle.h"
#include "standin/HostSchema.h"
#include "standin/HostItem.h"
#include "standin/HostTable.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/StandInHostSuite.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using standin::CHostFileHandle;
using standin::CSqlClient;
using tk::test::TestServer;

using Description = tk::test::ServerDescriptionPtr;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

Description ServerDescription(const std::u16string& password, const char16_t* name = u"rootwire") {
    Description d = tk::test::NamedServerDescription(name);
    d->SetPassword(password);
    return d;
}

// A host table of an identifier, a code and a count.
class ShopTable : public standin::CHostTable {
public:
    explicit ShopTable(const char16_t* name) : CHostTable(name) {
        Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        Add(u"code", ITEM_TEXT, 11);
        Add(u"qty", ITEM_INT32, 4);
    }
};

// The host's schema of that table, for the queries the host analyses.
std::shared_ptr<standin::CHostSchema> ShopSchema() {
    auto schema = std::make_shared<standin::CHostSchema>();
    schema->AddTable(u"rw_shop", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"code", .itemType = 2, .elementSize = 11},
        {.name = u"qty", .itemType = 5, .elementSize = 4},
    });
    return schema;
}

using CAdminSession = tk::test::CServerAdminSession;

class RootRecordAccessTest : public tk::test::StandInHostSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(HasHost());
        mClient = std::make_unique<CSqlClient>(Host());
        ASSERT_TRUE(mClient->IsReady());
        mAdmin = std::make_unique<CAdminSession>();
        mAdmin->Run("DROP TABLE IF EXISTS rw_shop");
    }
    void TearDown() override {
        mAdmin->Run("DROP TABLE IF EXISTS rw_shop");
        mAdmin.reset();
        mClient.reset();
    }

    IDriverModule* Root() { return mClient->Root(); }
    IRecordAccess* Open(CConnectionDescription* description, IFileDescription* table) {
        return static_cast<IRecordAccess*>(Root()->OpenRecordAccess(description, table));
    }
    std::string RootError() { return Narrow(standin::CHostErrorContextView(Root()->GetErrorContext()).ErrorText()); }

    std::unique_ptr<CSqlClient> mClient;
    std::unique_ptr<CAdminSession> mAdmin;
};


TEST_F(RootRecordAccessTest, EqualDescriptionsShareOnePooledObjectUntilTheHostsLastRelease) {
    const std::u16string password = U16(TestServer().password);
    Description first = ServerDescription(password), equal = ServerDescription(password);
    ShopTable shop(u"rw_shop"), shopAgain(u"rw_shop"), other(u"rw_other");

    IRecordAccess* object = Open(first.Get(), shop.Description());
    ASSERT_NE(object, nullptr) << RootError();
    EXPECT_EQ(object->GetInterfaceVersion(), kRecordAccessInterfaceVersion);
    EXPECT_EQ(shop.References(), 1);
    EXPECT_EQ(Open(equal.Get(), shopAgain.Description()), object);
    EXPECT_EQ(shopAgain.References(), 0);  // the pooled object keeps the first description
    IRecordAccess* another = Open(first.Get(), other.Description());
    ASSERT_NE(another, nullptr);
    EXPECT_NE(another, object);

    // Every file flag broadcast reaches the pooled objects and is answered.
    CHostFileHandle handle(71, 710);
    EXPECT_EQ(Root()->BroadcastFileFlag(&handle, 1), 1) << RootError();

    // Two host references: the first release keeps the object pooled (a
    // third open still finds it), the last one lets it go.
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(Open(first.Get(), shopAgain.Description()), object);
    EXPECT_EQ(object->Release(), 1);
    EXPECT_EQ(shop.References(), 1);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(shop.References(), 0);
    EXPECT_EQ(another->Release(), 0);
    EXPECT_EQ(other.References(), 0);

    // After the last release a new open makes a fresh object holding the
    // new description.
    IRecordAccess* fresh = Open(equal.Get(), shopAgain.Description());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(shopAgain.References(), 1);
    EXPECT_EQ(fresh->Release(), 0);
    EXPECT_EQ(shopAgain.References(), 0);
}

TEST_F(RootRecordAccessTest, AnotherPasswordOrAccessModeNeverSharesTheObject) {
    const std::u16string password = U16(TestServer().password);
    Description base = ServerDescription(password);
    ShopTable shop(u"rw_shop");
    IRecordAccess* object = Open(base.Get(), shop.Description());
    ASSERT_NE(object, nullptr);
    // The password with the case of its letters swapped, and with an accent.
    std::u16string swapped = password, accented = password + u"é";
    for (char16_t& c : swapped) {
        if (c >= u'a' && c <= u'z') c = char16_t(c - 32);
        else if (c >= u'A' && c <= u'Z') c = char16_t(c + 32);
    }
    struct Case {
        const char* what;
        std::u16string password;
        int32_t access;
    };
    const Case cases[] = {
        {"password in another case", swapped, 0},
        {"password with an accent", accented, 0},
        {"read-only access", password, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (k.password == password && k.access == 0) continue;  // a password without letters
        Description description = ServerDescription(k.password);
        description->SetAccessMode(k.access);
        IRecordAccess* other = Open(description.Get(), shop.Description());
        ASSERT_NE(other, nullptr);
        EXPECT_NE(other, object);
        EXPECT_EQ(other->Release(), 0);
    }
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(shop.References(), 0);
}

TEST_F(RootRecordAccessTest, MissingDescriptionsHandOutNothing) {
    Description description = ServerDescription(U16(TestServer().password));
    ShopTable shop(u"rw_shop");
    EXPECT_EQ(Open(description.Get(), nullptr), nullptr);
    EXPECT_EQ(Open(nullptr, shop.Description()), nullptr);
    EXPECT_EQ(shop.References(), 0);
}

TEST_F(RootRecordAccessTest, TheSessionOfAnOpenedTableEndsWithTheObject) {
    mAdmin->Run("CREATE TABLE rw_shop (id INT PRIMARY KEY, code VARCHAR(11), qty INT)");
    Description description = ServerDescription(U16(TestServer().password));
    ShopTable shop(u"rw_shop");
    const int before = mAdmin->Sessions();
    IRecordAccess* object = Open(description.Get(), shop.Description());
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(mAdmin->WaitForSessions(before), before);  // handing out opens nothing

    CHostFileHandle handle(72, 720);
    ASSERT_EQ(object->Open(&handle, 0, 0), 1)
        << Narrow(standin::CHostErrorContextView(object->GetErrorContext(&handle)).ErrorText());
    EXPECT_EQ(object->IsOpen(&handle), 1);
    EXPECT_EQ(mAdmin->WaitForSessions(before + 1), before + 1);
    EXPECT_EQ(object->Close(&handle), 1);
    // The pooled object still holds its connection.
    EXPECT_EQ(mAdmin->WaitForSessions(before + 1), before + 1);
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(mAdmin->WaitForSessions(before), before);
}

TEST_F(RootRecordAccessTest, AQueryThatCannotRunHandsOutNothing) {
    Description description = ServerDescription(U16(TestServer().password));
    CHostFileHandle handle(73, 730);
    const int before = mAdmin->Sessions();
    for (int32_t flags : {0, 0x10}) {
        SCOPED_TRACE(flags);
        void* out = reinterpret_cast<void*>(uintptr_t(1));
        EXPECT_EQ(Root()->ExecuteQuery(&out, &handle, u"rw_query", description.Get(), nullptr, flags), 0);
        EXPECT_EQ(out, nullptr);
        EXPECT_FALSE(RootError().empty());
        EXPECT_EQ(Root()->CloseQuery(&handle, u"rw_query", description.Get()), 1);
    }
    EXPECT_EQ(mAdmin->WaitForSessions(before), before);
}

TEST_F(RootRecordAccessTest, AnSqlTextOpensAsADataFileThroughTheRoot) {
    mAdmin->Run("CREATE TABLE rw_shop (id INT PRIMARY KEY, code VARCHAR(11), qty INT)");
    mAdmin->Run("INSERT INTO rw_shop VALUES (1, 'pear', 5), (2, 'fig', 7)");
    std::shared_ptr<standin::CHostSchema> schema = ShopSchema();
    constexpr int32_t kSqlText = 0x04;
    Description description = ServerDescription(U16(TestServer().password));
    CHostFileHandle handle(74, 740);

    using tk::test::CHostConditionObject;
    std::unique_ptr<CHostConditionObject> select =
        CHostConditionObject::AnalyseQuery(schema, u"SELECT code, qty FROM rw_shop ORDER BY id", nullptr, nullptr);
    ASSERT_NE(select, nullptr);
    void* out = nullptr;
    ASSERT_EQ(Root()->ExecuteQuery(&out, &handle, u"rw_query", description.Get(), static_cast<IHostSqlLayerObject*>(select.get()), kSqlText),
              1)
        << RootError();
    ASSERT_NE(out, nullptr);
    auto* object = static_cast<IRecordAccess*>(out);
    IFileDescription* result = object->GetFileDescription();
    ASSERT_NE(result, nullptr);
    ASSERT_EQ(result->GetItemCount(), 2);
    IItemDescription* second = result->GetItem(1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Narrow(second->GetName()), "qty");
    second->Release();
    // Its records are read along the result's default key, and then no more.
    IItemDescription* key = result->GetDefaultKey();
    ASSERT_NE(key, nullptr);
    const std::u16string keyName = key->GetName();
    key->Release();
    result->Release();
    int32_t records = 0, outOfRange = 0;
    for (int32_t kind = 0; !outOfRange && records < 10; kind = 2) {
        int64_t remaining = 0;
        ASSERT_EQ(object->ReadOnKey(&handle, keyName.c_str(), kind, 1, 1, &remaining, 0), 1)
            << Narrow(standin::CHostErrorContextView(object->GetErrorContext(&handle)).ErrorText());
        ASSERT_EQ(object->GetOutOfRange(&handle, keyName.c_str(), &outOfRange), 1);
        if (!outOfRange) ++records;
    }
    EXPECT_EQ(records, 2);
    EXPECT_EQ(object->IsOpen(&handle), 1);
    EXPECT_EQ(Root()->CloseQuery(&handle, u"rw_query", description.Get()), 1);
    EXPECT_EQ(object->IsOpen(&handle), 0);
    EXPECT_EQ(object->Release(), 0);

    // A statement without a result set runs and hands out nothing.
    std::unique_ptr<CHostConditionObject> update =
        CHostConditionObject::AnalyseQuery(schema, u"UPDATE rw_shop SET qty = qty + 1", nullptr, nullptr);
    ASSERT_NE(update, nullptr);
    out = reinterpret_cast<void*>(uintptr_t(1));
    EXPECT_EQ(Root()->ExecuteQuery(&out, &handle, u"rw_update", description.Get(), static_cast<IHostSqlLayerObject*>(update.get()), kSqlText),
              1)
        << RootError();
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(mAdmin->Value("SELECT SUM(qty) FROM rw_shop"), "14");
}

TEST_F(RootRecordAccessTest, RefusedOperationsAreReportedByTheTableContext) {
    mAdmin->Run("CREATE TABLE rw_shop (id INT PRIMARY KEY, code VARCHAR(11), qty INT)");
    Description description = ServerDescription(U16(TestServer().password));
    ShopTable shop(u"rw_shop");
    IRecordAccess* object = Open(description.Get(), shop.Description());
    ASSERT_NE(object, nullptr) << RootError();
    CHostFileHandle handle(75, 750);
    ASSERT_EQ(object->Open(&handle, 0, 0), 1);

    // Each refusal is error 8 at the table context's own site, naming the
    // file, not supported (report level 7); two of them lower the error to a
    // warning, as a failed open does.
    struct Case {
        const char* slot;
        int32_t (*call)(IRecordAccess*, IHostFileHandle*);
        const char16_t* location;
        int32_t errorLevel;
    };
    const Case cases[] = {
        {"20", [](IRecordAccess* o, IHostFileHandle* h) { return o->Unsupported20(h, 1, 2); }, u"3.10", 3},
        {"24", [](IRecordAccess* o, IHostFileHandle* h) { return o->Unsupported24(h); }, u"3.11", 3},
        {"28", [](IRecordAccess* o, IHostFileHandle* h) { return o->Unsupported28(h, 1, 2); }, u"3.5", 2},
        {"30", [](IRecordAccess* o, IHostFileHandle* h) { return o->Unsupported30(h, 1, 2, 3); }, u"3.7", 2},
        {"56", [](IRecordAccess* o, IHostFileHandle* h) { return o->Unsupported56(h, 1, 2, 3, 4); }, u"3.13", 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.slot);
        EXPECT_EQ(k.call(object, &handle), 0);
        standin::CHostErrorContextView errors(object->GetErrorContext(&handle));
        EXPECT_EQ(errors.ErrorId(), 8u);
        EXPECT_EQ(errors.ReportLevel(), 7);
        EXPECT_EQ(errors.ErrorLevel(), k.errorLevel);
        EXPECT_EQ(std::u16string(errors.TableName() ? errors.TableName() : u""), u"rw_shop");
        const std::u16string text = errors.ErrorText();
        EXPECT_NE(text.find(std::u16string(u"IETKMSQL=") + k.location + u"\r\n"), std::u16string::npos)
            << Narrow(text);
        // The file stays open and usable.
        EXPECT_EQ(object->IsOpen(&handle), 1);
    }
    int64_t count = -1;
    EXPECT_EQ(object->Count(&handle, &count, 0, 0), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(object->Close(&handle), 1);
    EXPECT_EQ(object->Release(), 0);
}

TEST_F(RootRecordAccessTest, TwoRootsInOneProcessEachKeepTheirOwnObjects) {
    mAdmin->Run("CREATE TABLE rw_shop (id INT PRIMARY KEY, code VARCHAR(11), qty INT)");
    mAdmin->Run("INSERT INTO rw_shop VALUES (1, 'pear', 5)");
    Description description = ServerDescription(U16(TestServer().password));
    ShopTable shop(u"rw_shop");
    auto read = [&](IRecordAccess* object, CHostFileHandle& handle) {
        int64_t remaining = 0;
        int32_t outOfRange = 1;
        if (object->ReadOnKey(&handle, u"id", 0, 1, 1, &remaining, 0) != 1) return -1;
        if (object->GetOutOfRange(&handle, u"id", &outOfRange) != 1) return -1;
        return outOfRange ? 0 : 1;
    };

    // A second root made after the first and let go before it: the first
    // root's objects go on with the first root's host contexts and pools.
    IRecordAccess* older = Open(description.Get(), shop.Description());
    ASSERT_NE(older, nullptr) << RootError();
    auto newer = std::make_unique<CSqlClient>(Host());
    ASSERT_TRUE(newer->IsReady());
    IRecordAccess* newerObject =
        static_cast<IRecordAccess*>(newer->Root()->OpenRecordAccess(description.Get(), shop.Description()));
    ASSERT_NE(newerObject, nullptr);
    EXPECT_NE(newerObject, older);
    CHostFileHandle newerHandle(76, 761);
    ASSERT_EQ(newerObject->Open(&newerHandle, 0, 0), 1)
        << Narrow(standin::CHostErrorContextView(newerObject->GetErrorContext(&newerHandle)).ErrorText());
    newer.reset();

    CHostFileHandle handle(75, 750);
    ASSERT_EQ(older->Open(&handle, 0, 0), 1)
        << Narrow(standin::CHostErrorContextView(older->GetErrorContext(&handle)).ErrorText());
    EXPECT_EQ(read(older, handle), 1);
    EXPECT_EQ(Root()->BroadcastFileFlag(&handle, 1), 1) << RootError();
    EXPECT_EQ(older->Close(&handle), 1);

    // An object whose root is gone answers with an error and touches
    // nothing of that root.
    EXPECT_EQ(read(newerObject, newerHandle), -1);
    EXPECT_FALSE(standin::CHostErrorContextView(newerObject->GetErrorContext(&newerHandle)).ErrorText().empty());
    EXPECT_EQ(newerObject->Open(&newerHandle, 0, 0), 0);
    EXPECT_FALSE(standin::CHostErrorContextView(newerObject->GetErrorContext(&newerHandle)).ErrorText().empty());
    EXPECT_EQ(newerObject->Release(), 0);
    EXPECT_EQ(older->Release(), 0);
}

TEST_F(RootRecordAccessTest, DeletingEveryRecordOfAQueryDeletesTheQuerysRowsOnly) {
    mAdmin->Run("CREATE TABLE rw_shop (id INT PRIMARY KEY, code VARCHAR(11), qty INT)");
    mAdmin->Run("INSERT INTO rw_shop VALUES (1, 'pear', 5), (2, 'fig', 1), (3, 'plum', 7), (4, 'kiwi', 9)");
    std::shared_ptr<standin::CHostSchema> schema = ShopSchema();
    Description description = ServerDescription(U16(TestServer().password));
    CHostFileHandle handle(76, 760);
    std::unique_ptr<tk::test::CHostConditionObject> select = tk::test::CHostConditionObject::AnalyseQuery(
        schema, u"SELECT id, code, qty FROM rw_shop WHERE qty > 4 ORDER BY id", nullptr, nullptr);
    ASSERT_NE(select, nullptr);
    void* out = nullptr;
    ASSERT_EQ(Root()->ExecuteQuery(&out, &handle, u"rw_big", description.Get(),
                                   static_cast<IHostSqlLayerObject*>(select.get()), 0),
              1)
        << RootError();
    ASSERT_NE(out, nullptr);
    auto* object = static_cast<IRecordAccess*>(out);
    EXPECT_EQ(object->DeleteAllRecords(&handle), 1)
        << Narrow(standin::CHostErrorContextView(object->GetErrorContext(&handle)).ErrorText());
    // The rows the query reads are gone, the others stay; the file is closed.
    EXPECT_EQ(mAdmin->Value("SELECT GROUP_CONCAT(id ORDER BY id) FROM rw_shop"), "2");
    EXPECT_EQ(object->IsOpen(&handle), 0);
    // A query with no rows deletes nothing.
    EXPECT_EQ(object->DeleteAllRecords(&handle), 1);
    EXPECT_EQ(mAdmin->Value("SELECT COUNT(*) FROM rw_shop"), "1");
    EXPECT_EQ(Root()->CloseQuery(&handle, u"rw_big", description.Get()), 1);
    EXPECT_EQ(object->Release(), 0);
}

}  // namespace
