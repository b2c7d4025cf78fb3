// The MAX generator of automatic identifiers against the throwaway server:
// the next identifier of an empty table, of a table with gaps, a fresh query
// for every computation (rows another session adds in between are seen),
// the error of a failing query introduced by the generator's own message,
// and the root's factory.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/MaxAutoIdGenerator.h"
#include "access/TableContext.h"
#include "access/mysql/MySqlTableContext.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "standin/HostItem.h"
#include "standin/HostTable.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;


// The value's signed 64-bit integer (0 when it holds another type).
int64_t Int64Of(const CHostValue& value) {
    const void* address = nullptr;
    // A 0 can also mean a wrong type or an address that could not be had, so a test that expects 0
    // proves nothing through this function; the tests here expect other numbers.
    if (value.GetTypeCode() != HOSTTYPE_INT64 || value.GetDataAddress(&address) != HOSTSTATUS_OK || !address) return 0;
    int64_t out = 0;
    // The copy makes no assumption about how the address is aligned.
    std::memcpy(&out, address, sizeof out);
    return out;
}

// Null gives an empty string. Each UTF-16 unit from 0x80 up becomes one '?', so a surrogate pair
// gives two and the length in units is kept; good for messages and for comparing ASCII text.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// The host's description of a table with an identifier and a label.
class HostTable : public standin::CHostTable {
public:
    // The identifier is added first because OpenTable takes item 0 for it. It stays a 32-bit item
    // even in the test whose column is BIGINT. The label's 11 bytes are the ten characters of
    // VARCHAR(10) and a terminator.
    explicit HostTable(const char16_t* name) : CHostTable(name) {
        Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        Add(u"label", ITEM_TEXT, 11);
    }
};

// Statements sent through Run report to the root's error context, while the table context and the
// generator report to mContext. Error() therefore shows only what the code under test left.
class MaxAutoIdTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        // The module is created before the first use of gDriverModule, which OpenConnection and
        // Root both go through.
        mRoot = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        mConnection = OpenConnection(u"autoid_main", mMainDescription);
        // A failure here leaves SetUp with mContext still null, which is why TearDown tests each
        // pointer before using it.
        ASSERT_NE(mConnection, nullptr);
        mContext = new CErrorContext;
        mContext->AddRef();
        Run(mConnection, u"DROP TABLE IF EXISTS ai_items");
    }
    void TearDown() override {
        // Things end in the reverse order of their making: the table context before the host
        // description and the connection it was built on, the connections before the root, and the
        // root last because Root() and ReleaseConnection need it.
        if (mTable) ReleaseSharedObject(mTable);
        mHost.reset();
        // mOther stays null except in the test with two sessions. The drop goes out on mConnection
        // while it is still open, after the other session has been closed.
        for (CSqlConnection* c : {mOther, mConnection}) {
            if (!c) continue;
            if (c == mConnection) Run(c, u"DROP TABLE IF EXISTS ai_items");
            c->Close(Root());
            gDriverModule->ReleaseConnection(c);
        }
        if (mContext) mContext->Release();
        mRoot.Reset();
    }
    // The name decides which connection is found, so a second session needs a name of its own. The
    // caller keeps the description in `holder`. A connection that will not open is given back here
    // and null returned, so TearDown never sees it.
    CSqlConnection* OpenConnection(const char16_t* name,
                                   tk::test::ServerDescriptionPtr& holder) {
        holder = tk::test::NamedServerDescription(name);
        CSqlConnection* connection = gDriverModule->FindOrCreateConnection(holder.Get());
        if (connection && connection->Open(Root()) != 1) {
            ADD_FAILURE() << Narrow(Root()->GetErrorText());
            gDriverModule->ReleaseConnection(connection);
            return nullptr;
        }
        return connection;
    }
    CErrorContext* Root() { return gDriverModule->GetRootErrorContext(); }
    // A failure is recorded but does not stop the test by itself; callers whose next steps need
    // the statement wrap the call in ASSERT_TRUE.
    bool Run(CSqlConnection* connection, const std::u16string& sql) {
        const bool ran = connection->ExecuteSql(Root(), sql.c_str()) == 1;
        EXPECT_TRUE(ran) << Narrow(sql.c_str()) << ": " << Narrow(Root()->GetErrorText());
        return ran;
    }
    // The table context of ai_items, opened, and its identifier item.
    CRuntimeItem* OpenTable() {
        // The table must already exist on the server. Call this once per test: a second call would
        // overwrite mTable without releasing the first context.
        mHost.reset(new HostTable(u"ai_items"));
        mTable = new CMySqlTableContext(mHost->Description(), mConnection, mContext);
        // This is the reference TearDown gives back through ReleaseSharedObject, also when the
        // open below fails.
        mTable->AddInternalReference();
        if (mTable->Open() != 1) {
            ADD_FAILURE() << Error();
            return nullptr;
        }
        return mTable->GetRuntimeFile()->GetItem(0);
    }
    std::string Error() { return Narrow(mContext->GetErrorText()); }

    CHostRef<IDriverModule> mRoot;
    tk::test::ServerDescriptionPtr mMainDescription;
    tk::test::ServerDescriptionPtr mOtherDescription;
    CSqlConnection* mConnection = nullptr;
    CSqlConnection* mOther = nullptr;
    CErrorContext* mContext = nullptr;
    std::unique_ptr<HostTable> mHost;
    CTableContext* mTable = nullptr;
};

// Holds one reference for the length of a test body. As a local it is destroyed before TearDown
// releases the root, even when an ASSERT leaves the test early.
struct Generator {
    Generator() : object(gDriverModule->NewAutoIdGenerator()) {
        if (object) object->AddInternalReference();
    }
    ~Generator() { ReleaseSharedObject(object); }
    CMaxAutoIdGenerator* object;
};

TEST_F(MaxAutoIdTest, TheNextIdentifierIsTheLargestPlusOneOrOneForAnEmptyTable) {
    ASSERT_TRUE(Run(mConnection, u"CREATE TABLE ai_items (id INT PRIMARY KEY, label VARCHAR(10))"));
    CRuntimeItem* id = OpenTable();
    ASSERT_NE(id, nullptr);
    Generator generator;
    ASSERT_NE(generator.object, nullptr);

    CWideTextBuilder text;
    ASSERT_EQ(generator.object->BuildNextIdQuery(text, mTable, id), 1);
    // The server does the addition, which makes the result a 64-bit integer even over an INT
    // column. FOR UPDATE makes it a locking read: InnoDB then reads the latest committed rows
    // instead of the transaction's snapshot.
    EXPECT_EQ(Narrow(text.GetText()), "SELECT MAX(`id`)+1 FROM `ai_items` FOR UPDATE");

    // Empty: MAX is NULL, the first identifier is the 64-bit integer 1.
    CHostValue value;
    ASSERT_EQ(generator.object->ComputeNextId(mTable, id, mContext, &value), 1) << Error();
    EXPECT_FALSE(value.IsNull());
    EXPECT_EQ(value.GetTypeCode(), uint32_t(HOSTTYPE_INT64));
    EXPECT_EQ(value.GetFlags(), 0);
    EXPECT_EQ(Int64Of(value), 1);

    // Gaps do not matter: the largest value counts.
    ASSERT_TRUE(Run(mConnection, u"INSERT INTO ai_items VALUES (1,'a'),(7,'b'),(41,'c')"));
    ASSERT_EQ(generator.object->ComputeNextId(mTable, id, mContext, &value), 1) << Error();
    EXPECT_EQ(value.GetTypeCode(), uint32_t(HOSTTYPE_INT64));
    EXPECT_EQ(Int64Of(value), 42);
    // Negative and large identifiers go through whole.
    ASSERT_TRUE(Run(mConnection, u"DELETE FROM ai_items"));
    ASSERT_TRUE(Run(mConnection, u"INSERT INTO ai_items VALUES (-5,'n')"));
    ASSERT_EQ(generator.object->ComputeNextId(mTable, id, mContext, &value), 1) << Error();
    // Only a NULL maximum means an empty table. A largest identifier of -5 gives -4, not a restart
    // at 1.
    EXPECT_EQ(Int64Of(value), -4);
}

TEST_F(MaxAutoIdTest, EveryComputationSeesRowsAnotherSessionAdded) {
    ASSERT_TRUE(Run(mConnection, u"CREATE TABLE ai_items (id BIGINT PRIMARY KEY, label VARCHAR(10))"));
    CRuntimeItem* id = OpenTable();
    ASSERT_NE(id, nullptr);
    mOther = OpenConnection(u"autoid_other", mOtherDescription);
    ASSERT_NE(mOther, nullptr);
    // With one shared session the rows "another session" adds would be the session's own, and the
    // test would show nothing.
    ASSERT_NE(mOther, mConnection);
    Generator generator;

    CHostValue value;
    ASSERT_EQ(generator.object->ComputeNextId(mTable, id, mContext, &value), 1) << Error();
    EXPECT_EQ(Int64Of(value), 1);
    ASSERT_TRUE(Run(mConnection, u"INSERT INTO ai_items VALUES (1,'mine')"));
    // Another session takes identifiers in between, the largest beyond
    // 32 bits: the next computation runs a new query and sees them.
    ASSERT_TRUE(Run(mOther, u"INSERT INTO ai_items VALUES (2,'theirs'),(5000000000,'big')"));
    ASSERT_EQ(generator.object->ComputeNextId(mTable, id, mContext, &value), 1) << Error();
    // The host item is 32 bits wide, yet the value must not be cut to it: 5000000001 cut to 32
    // bits would be 705032705.
    EXPECT_EQ(Int64Of(value), 5000000001);
    ASSERT_TRUE(Run(mOther, u"DELETE FROM ai_items WHERE id = 5000000000"));
    ASSERT_EQ(generator.object->ComputeNextId(mTable, id, mContext, &value), 1) << Error();
    // Nothing is remembered between computations. With the big row deleted the largest identifier
    // is 2 again, so the answer falls from 5000000001 to 3.
    EXPECT_EQ(Int64Of(value), 3);
}

TEST_F(MaxAutoIdTest, AFailingQueryIsIntroducedByTheGeneratorsMessage) {
    ASSERT_TRUE(Run(mConnection, u"CREATE TABLE ai_items (id INT PRIMARY KEY, label VARCHAR(10))"));
    CRuntimeItem* id = OpenTable();
    ASSERT_NE(id, nullptr);
    Generator generator;
    // The table goes behind the context's back: the query fails on the server.
    ASSERT_TRUE(Run(mConnection, u"DROP TABLE ai_items"));
    mContext->Clear();
    CHostValue value;
    value.SetInt64(77);
    EXPECT_EQ(generator.object->ComputeNextId(mTable, id, mContext, &value), 0);
    const std::string error = Error();
    // The phrase is exactly 60 characters long, so the search below from introduction + 60 starts
    // just past its closing quote and can only find the table name in the server's own text.
    const size_t introduction = error.find("automatic identifier of the item 'id' of the file 'ai_items'");
    ASSERT_NE(introduction, std::string::npos) << error;
    // The server's own error follows the introduction.
    EXPECT_NE(error.find("ai_items", introduction + 60), std::string::npos) << error;
    // 1146 is MySQL's number for a table that does not exist.
    EXPECT_NE(error.find("1146"), std::string::npos) << error;
}

TEST_F(MaxAutoIdTest, TheInternalQueryReadsTheFirstValueOfItsFirstRow) {
    ASSERT_TRUE(Run(mConnection, u"CREATE TABLE ai_items (id INT PRIMARY KEY, label VARCHAR(10))"));
    ASSERT_TRUE(Run(mConnection, u"INSERT INTO ai_items VALUES (3,'c'),(9,'i')"));
    struct Case {
        const char16_t* text;
        int32_t noRow;
        bool isNull;
        int64_t value;
    };
    // The cases separate what is easily confused: with two rows and two columns only the 9 of the
    // first row counts, a NULL value is a row that was found, and an empty result is no row at
    // all.
    const Case cases[] = {
        {u"SELECT id, label FROM ai_items ORDER BY id DESC", 0, false, 9},
        {u"SELECT 12345678901, 'x'", 0, false, 12345678901},
        {u"SELECT NULL", 0, true, 0},
        {u"SELECT id FROM ai_items WHERE id > 100", 1, false, 0},
    };
    for (const Case& c : cases) {
        mContext->Clear();
        CInternalQuery* query = RunInternalQuery(c.text, mContext, mConnection);
        ASSERT_NE(query, nullptr) << Narrow(c.text) << ": " << Error();
        query->AddRef();
        EXPECT_NE(query->GetTableContext(), nullptr);
        CHostValue value;
        // Starting at -1 shows whether the call wrote the answer, since both 0 and 1 are valid
        // ones.
        int32_t noRow = -1;
        // An empty result is a success too: the call answers 1 and only noRow tells the
        // difference.
        ASSERT_EQ(query->FetchFirstValue(&noRow, &value), 1) << Narrow(c.text) << ": " << Error();
        EXPECT_EQ(noRow, c.noRow) << Narrow(c.text);
        if (!c.noRow) {
            EXPECT_EQ(value.IsNull(), c.isNull) << Narrow(c.text);
            if (!c.isNull) {
                // Int64Of gives 0 for other types, so this also checks that the plain INT column
                // arrives widened to a 64-bit integer.
                EXPECT_EQ(Int64Of(value), c.value) << Narrow(c.text);
            }
        }
        // The count falls to 0 here, so the reference taken above was the only one and nothing
        // else kept the query.
        EXPECT_EQ(query->Release(), 0);
    }
    // A text the server refuses gives no query and leaves the server's error.
    mContext->Clear();
    EXPECT_EQ(RunInternalQuery(u"SELECT FROM WHERE", mContext, mConnection), nullptr);
    EXPECT_NE(mContext->GetErrorId(), 0u);
    EXPECT_NE(Error().find("1064"), std::string::npos) << Error();
}

}  // namespace
