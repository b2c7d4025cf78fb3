// The record-access object against the throwaway server, every operation
// called by slot as the host calls it: a table created (an existing one
// dropped first), opened, closed and dropped through one host file handle;
// an open of a missing table that leaves no table context behind and
// gives the host the reason through GetErrorContext; a failing open on a
// table context that existed keeps it; a connection that cannot be opened
// makes no table context; a drop that always removes the table context;
// every row deleted from an open table; a host condition object's filter
// read through, with a position saved and restored.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/RecordAccessInterface.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "host/interfaces/RecordAccess.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "standin/HostFileHandle.h"
#include "standin/HostItem.h"
#include "standin/HostSchema.h"
#include "standin/HostTable.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"
#include "tests/support/TableContextOf.h"

namespace {

using standin::CConnectionDescription;
using standin::CHostFileDescription;
using standin::CHostFileHandle;
using tk::test::TestServer;

using tk::test::ServerDescriptionPtr;

std::u16string U16(const std::string& utf8) { return tk::test::Utf16Of(utf8); }
std::string Narrow(const char16_t* text) { return tk::test::AsciiOf(text); }

// A host table of an identifier, a code and a count.
class ShopTable : public standin::CHostTable {
public:
    explicit ShopTable(const char16_t* name) : CHostTable(name) {
        Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        Add(u"code", ITEM_TEXT, 11);
        Add(u"qty", ITEM_INT32, 4);
    }
};

class RecordAccessServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        mRoot = tk::test::RootObjectRef::Adopt(CreateDriverModule());
        mConnectionDescription = ServerDescriptionPtr::Adopt(Describe(U16(TestServer().password)));
        mConnection = gDriverModule->FindOrCreateConnection(mConnectionDescription.Get());
        ASSERT_NE(mConnection, nullptr);
        ASSERT_EQ(mConnection->Open(Root()), 1) << Narrow(Root()->GetErrorText());
        Run(u"DROP TABLE IF EXISTS ra_shop");
        Run(u"DROP TABLE IF EXISTS ra_missing");
    }
    void TearDown() override {
        for (CRecordAccessInterface*& object : mObjects) Give(object);
        if (mConnection) {
            Run(u"DROP TABLE IF EXISTS ra_shop");
            mConnection->Close(Root());
            gDriverModule->ReleaseConnection(mConnection);
        }
        mRoot.Reset();
    }
    CConnectionDescription* Describe(const std::u16string& password) {
        const auto& env = TestServer();
        auto* description = new CConnectionDescription;
        description->SetName(u"recaccess");
        description->SetUser(U16(env.user));
        description->SetPassword(password);
        description->SetDatabase(U16(env.database));
        description->SetDataSource(u"localhost");
        description->SetExtendedInformation(u"Unix Socket=" + U16(env.socket));
        return description;
    }
    CErrorContext* Root() { return gDriverModule->GetRootErrorContext(); }
    bool Run(const std::u16string& sql) { return mConnection->ExecuteSql(Root(), sql.c_str()) == 1; }
    bool Exists(const char16_t* table) {
        bool found = false;
        CSqlResultReader* reader = gDriverModule->GetSqlFunctionInterface()->NewResultReader(mConnection, Root());
        if (!reader) return false;
        const std::u16string sql = std::u16string(u"SHOW TABLES LIKE '") + table + u"'";
        if (reader->ExecuteWithParameters(sql.c_str(), nullptr, 0))
            found = reader->FetchNext(0) && !reader->IsAtEnd();
        ReleaseSharedObject(reader);
        return found;
    }
    // An object as the root pools it and hands it out: one internal and
    // one host reference.
    IRecordAccess* NewObject(CHostFileDescription* file, CSqlConnection* connection) {
        auto* object = new CRecordAccessInterface(u"Table=ra;recaccess", file, connection, Root());
        AddRefRecordAccessIfNotNull(object);
        object->AddRef();
        mObjects.push_back(object);
        return object;
    }
    static void Give(CRecordAccessInterface*& object) {
        if (!object) return;
        static_cast<IRecordAccess*>(object)->Release();
        object->ReleaseInternal();
        object = nullptr;
    }
    CTableContext* TableOf(CHostFileHandle& handle) { return tk::test::TableContextOf(gDriverModule, &handle); }
    static std::string Errors(IRecordAccess* object, CHostFileHandle& handle) {
        return Narrow(static_cast<CErrorContext*>(object->GetErrorContext(&handle))->GetErrorText());
    }

    tk::test::RootObjectRef mRoot;
    ServerDescriptionPtr mConnectionDescription;
    CSqlConnection* mConnection = nullptr;
    std::vector<CRecordAccessInterface*> mObjects;
    // Host descriptions outlive the objects and table contexts holding them.
    ShopTable mShop{u"ra_shop"};
    ShopTable mMissing{u"ra_missing"};
    // Host conditions outlive the table contexts whose filters hold them.
    std::vector<std::unique_ptr<tk::test::CHostConditionObject>> mConditions;
};

TEST_F(RecordAccessServerTest, AHostConditionFiltersTheReadsAndASavedPositionComesBack) {
    ASSERT_TRUE(Run(u"CREATE TABLE ra_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO ra_shop VALUES (1, 'a', 2), (2, 'b', 3), (3, 'c', 4), (4, 'd', 5)"));
    IRecordAccess* object = NewObject(mShop.Description(), mConnection);
    CHostFileHandle handle(6, 60);
    ASSERT_EQ(object->Open(&handle, 0, 0), 1) << Errors(object, handle);
    auto schema = std::make_shared<standin::CHostSchema>();
    using tk::test::SchemaColumn;
    schema->AddTable(u"ra_shop", {SchemaColumn(u"id", ITEM_INT32, 4), SchemaColumn(u"code", ITEM_TEXT, 11),
                                  SchemaColumn(u"qty", ITEM_INT32, 4)});
    std::u16string error;
    mConditions.push_back(
        tk::test::CHostConditionObject::Analyse(schema, {u"ra_shop"}, u"qty >= 3 AND id < 4", &error));
    ASSERT_NE(mConditions.back(), nullptr) << Narrow(error.c_str());

    // The SQL layer's version check passes; the unique key after the plain
    // column is the key the filter is browsed along.
    const char16_t* key = nullptr;
    ASSERT_EQ(object->SetConditionFilter(&handle, mConditions.back().get(), &key), 1) << Errors(object, handle);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(Narrow(key), "id");
    auto currentId = [&] {
        CHostValue value;
        int32_t id = -1;
        if (TableOf(handle)->GetRuntimeFile()->FindItemByName(u"id")->GetValue(value, 0) == 1) value.GetStorage(&id);
        return id;
    };
    int64_t remaining = 0;
    int32_t outOfRange = 1;
    ASSERT_EQ(object->ReadOnKey(&handle, key, READ_FIRST, 1, 0, &remaining, 0), 1) << Errors(object, handle);
    EXPECT_EQ(currentId(), 2);
    int64_t position = 0;
    ASSERT_EQ(object->SavePosition(&handle, key, &position, 0), 1) << Errors(object, handle);
    ASSERT_EQ(object->ReadOnKey(&handle, key, READ_NEXT, 1, 0, &remaining, 0), 1) << Errors(object, handle);
    EXPECT_EQ(currentId(), 3);
    ASSERT_EQ(object->ReadOnKey(&handle, key, READ_NEXT, 1, 0, &remaining, 0), 1) << Errors(object, handle);
    ASSERT_EQ(object->GetOutOfRange(&handle, key, &outOfRange), 1);
    EXPECT_EQ(outOfRange, 1);

    char16_t keyName[256] = {};
    ASSERT_EQ(object->RestorePosition(&handle, position, keyName, 0, 0), 1) << Errors(object, handle);
    EXPECT_EQ(Narrow(keyName), "id");
    EXPECT_EQ(currentId(), 2);
    // Restored without keeping it, the position is gone.
    EXPECT_EQ(object->RestorePosition(&handle, position, keyName, 0, 0), 0);
    EXPECT_EQ(static_cast<CErrorContext*>(object->GetErrorContext(&handle))->GetErrorId(), 11u);
    EXPECT_EQ(object->Close(&handle), 1);
}

TEST_F(RecordAccessServerTest, ATableCreatedOpenedClosedAndDroppedThroughOneHandle) {
    ASSERT_TRUE(Run(u"CREATE TABLE ra_shop (other INT)"));
    IRecordAccess* object = NewObject(mShop.Description(), mConnection);
    CHostFileHandle handle(1, 10);

    // Create drops the existing table first.
    ASSERT_EQ(object->Create(&handle, 0), 1) << Errors(object, handle);
    EXPECT_TRUE(Exists(u"ra_shop"));
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(Run(u"SELECT id, code, qty FROM ra_shop"));
    EXPECT_FALSE(Run(u"SELECT other FROM ra_shop"));

    EXPECT_EQ(object->Open(&handle, 0, 0), 1) << Errors(object, handle);
    EXPECT_EQ(object->IsOpen(&handle), 1);
    EXPECT_EQ(TableOf(handle), table);
    // The query flag is the table context's answer.
    int32_t isQuery = -1, tableAnswer = -2;
    EXPECT_EQ(object->GetQueryFlag(&handle, &isQuery, 0), 1);
    table->GetQueryFlag(&tableAnswer);
    EXPECT_EQ(isQuery, tableAnswer);

    EXPECT_EQ(object->Close(&handle), 1);
    EXPECT_EQ(TableOf(handle), nullptr);
    EXPECT_EQ(object->IsOpen(&handle), 0);

    // Open again, then drop: the table and the table context are gone.
    EXPECT_EQ(object->Open(&handle, 0, 0), 1) << Errors(object, handle);
    EXPECT_EQ(object->DropTable(&handle), 1) << Errors(object, handle);
    EXPECT_FALSE(Exists(u"ra_shop"));
    EXPECT_EQ(TableOf(handle), nullptr);
    EXPECT_EQ(gDriverModule->GetPooledHostContextCount(), 0);
}

TEST_F(RecordAccessServerTest, DeleteAllRecordsEmptiesTheOpenTable) {
    ASSERT_TRUE(Run(u"CREATE TABLE ra_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO ra_shop VALUES (1, 'a', 2), (2, 'b', 3)"));
    IRecordAccess* object = NewObject(mShop.Description(), mConnection);
    CHostFileHandle handle(5, 50), unknown(5, 51);
    ASSERT_EQ(object->Open(&handle, 0, 0), 1) << Errors(object, handle);
    // Another file of the same host context resolves to nothing.
    EXPECT_EQ(object->DeleteAllRecords(&unknown), 0);
    EXPECT_EQ(object->DeleteAllRecords(&handle), 1) << Errors(object, handle);
    CSqlResultReader* reader = gDriverModule->GetSqlFunctionInterface()->NewResultReader(mConnection, Root());
    ASSERT_NE(reader, nullptr);
    ASSERT_TRUE(reader->ExecuteWithParameters(u"SELECT id FROM ra_shop", nullptr, 0));
    EXPECT_TRUE(!reader->FetchNext(0) || reader->IsAtEnd());
    ReleaseSharedObject(reader);
    EXPECT_EQ(object->Close(&handle), 1);
}

TEST_F(RecordAccessServerTest, AnOpenOfAMissingTableLeavesNoTableContextAndTellsTheHostWhy) {
    IRecordAccess* object = NewObject(mMissing.Description(), mConnection);
    CHostFileHandle handle(2, 20);
    EXPECT_EQ(object->Open(&handle, 0, 0), 0);
    EXPECT_EQ(TableOf(handle), nullptr);
    EXPECT_EQ(gDriverModule->GetPooledHostContextCount(), 0);
    // The host context went with its only table context: the host is given
    // the object's own context, which holds the table context's error.
    const std::string why = Errors(object, handle);
    EXPECT_NE(why.find("ra_missing"), std::string::npos) << why;
    EXPECT_FALSE(Exists(u"ra_missing"));

    // OpenOrCreate makes the table.
    EXPECT_EQ(object->OpenOrCreate(&handle, 0, 0), 1) << Errors(object, handle);
    EXPECT_TRUE(Exists(u"ra_missing"));
    EXPECT_NE(TableOf(handle), nullptr);
    EXPECT_EQ(object->DropTable(&handle), 1) << Errors(object, handle);
    EXPECT_FALSE(Exists(u"ra_missing"));
}

TEST_F(RecordAccessServerTest, AFailingOpenKeepsATableContextThatExistedBefore) {
    IRecordAccess* object = NewObject(mShop.Description(), mConnection);
    CHostFileHandle handle(3, 30);
    ASSERT_EQ(object->EnsureTableContext(&handle, 0, 0), 1);
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(object->Open(&handle, 0, 0), 0);  // no table on the server
    EXPECT_EQ(TableOf(handle), table);
    const std::string why = Errors(object, handle);
    EXPECT_NE(why.find("ra_shop"), std::string::npos) << why;
    EXPECT_EQ(object->Close(&handle), 1);
    EXPECT_EQ(TableOf(handle), nullptr);
}

TEST_F(RecordAccessServerTest, AConnectionThatCannotOpenMakesNoTableContext) {
    const auto wrong = ServerDescriptionPtr::Adopt(Describe(u"not-the-password"));
    CSqlConnection* connection = gDriverModule->FindOrCreateConnection(wrong.Get());
    ASSERT_NE(connection, nullptr);
    IRecordAccess* object = NewObject(mShop.Description(), connection);
    gDriverModule->ReleaseConnection(connection);
    CHostFileHandle handle(4, 40), sibling(4, 41);
    // A host context that exists receives the connection's error too.
    ASSERT_EQ(object->EnsureTableContext(&sibling, 0, 0), 1);
    CHostContext* hostContext = gDriverModule->FindHostContext(&sibling);
    ASSERT_NE(hostContext, nullptr);

    EXPECT_EQ(object->Open(&handle, 0, 0), 0);
    EXPECT_EQ(TableOf(handle), nullptr);
    EXPECT_TRUE(hostContext->GetErrorContext()->HasReport());
    const std::string why = Errors(object, handle);
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find("not-the-password"), std::string::npos) << why;
    ReleaseSharedObject(hostContext);
    EXPECT_EQ(object->Close(&sibling), 1);
}

}  // namespace
