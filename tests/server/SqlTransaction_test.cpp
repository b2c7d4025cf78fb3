// Named, nestable transactions of a connection against the throwaway server,
// checked against the server's own state (the session's rows and
// @@in_transaction, and what a second session sees), and the connection's
// scalar execution. The driver's code is linked into this program; the root
// object made here gives the connection its SQL-function object.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlTransaction.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

using Description = tk::test::ServerDescriptionPtr;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

// A null pointer gives an empty string, and each UTF-16 unit of 0x80 or above becomes one '?'.
// That is enough for failure messages and for comparing ASCII results, but two different non-ASCII
// texts can come out equal.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

Description ServerDescription(const std::u16string& name) { return tk::test::NamedServerDescription(name); }

// Two sessions work on one table. mObserver is opened here, creates st_rows and later looks at it
// from outside; mConnection is left closed, so that a test can see BeginTransaction open it. A
// test changes rows through mConnection and asks both sessions for the count.
class SqlTransactionTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        mContext = new CErrorContext();
        mContext->AddRef();
        // The module has to exist before the lookups through gDriverModule below, and mRoot holds
        // it until TearDown has released both connections.
        mRoot = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        mDescription = ServerDescription(u"transactions");
        mOther = ServerDescription(u"observer");
        mConnection = gDriverModule->FindOrCreateConnection(mDescription.Get());
        mObserver = gDriverModule->FindOrCreateConnection(mOther.Get());
        // A failed ASSERT ends SetUp and skips the test body, but TearDown still runs. That is why
        // TearDown checks the connections for null.
        ASSERT_TRUE(mConnection && mObserver);
        ASSERT_EQ(mObserver->Open(mContext), 1) << Narrow(mContext->GetErrorText());
        // Clears a table left by a run that ended before its TearDown; without it the CREATE below
        // would fail.
        ASSERT_EQ(mObserver->ExecuteSql(mContext, u"DROP TABLE IF EXISTS st_rows"), 1);
        // The engine is named because the tests rest on it: rollback, savepoints and row locks
        // need a transactional engine, whatever the server's default is.
        ASSERT_EQ(mObserver->ExecuteSql(mContext, u"CREATE TABLE st_rows (id INT PRIMARY KEY) ENGINE=InnoDB"), 1);
    }
    void TearDown() override {
        if (mObserver) mObserver->ExecuteSql(mContext, u"DROP TABLE IF EXISTS st_rows");
        if (mConnection) mConnection->Close(mContext);
        ReleaseSharedObject(mConnection);
        ReleaseSharedObject(mObserver);
        mRoot.Reset();
        mContext->Release();
    }

    // Runs the statement and returns column 0 of its first row as text. ExecuteScalar leaves the
    // value alone when there is no row, so the preset "<no row>" survives. With "<error ...>" for
    // a refused statement, a failed comparison shows which of the three cases occurred.
    std::string Scalar(CSqlConnection* connection, const char16_t* sql) {
        CHostValue value;
        value.SetWideCText(u"<no row>");
        if (!connection->ExecuteScalar(mContext, value, 0, sql)) return "<error " + Narrow(mContext->GetErrorText()) + ">";
        const char16_t* text = nullptr;
        value.GetWideText(&text);
        return Narrow(text);
    }
    // The session's own view and the other session's.
    std::string Rows() { return Scalar(mConnection, u"SELECT COUNT(*) FROM st_rows"); }
    // The observer is outside mConnection's transaction, so its count leaves out rows not yet
    // committed. After a begin and one insert, Rows() gives "1" and this gives "0".
    std::string CommittedRows() { return Scalar(mObserver, u"SELECT COUNT(*) FROM st_rows"); }
    // Asks the server and not the driver, so that a test can hold the answer against
    // IsTransactionActive() and notice when the two disagree.
    std::string InTransaction() { return Scalar(mConnection, u"SELECT @@in_transaction"); }
    // The id is the primary key, so a test needs a new id for each row it keeps; a repeated one
    // makes this return false.
    bool Insert(int id) {
        return mConnection->ExecuteSql(mContext, (u"INSERT INTO st_rows VALUES (" + U16(std::to_string(id)) + u")").c_str()) == 1;
    }
    // Tells the id of what the context last reported. The tests call Clear() before expecting the
    // same id again, so that an earlier report cannot satisfy the check.
    uint32_t ErrorId() { return mContext->GetErrorId(); }

    CHostRef<IDriverModule> mRoot;
    Description mDescription;
    Description mOther;
    CSqlConnection* mConnection = nullptr;
    CSqlConnection* mObserver = nullptr;
    // Counted: readers take their own reference on it.
    CErrorContext* mContext = nullptr;
};

TEST_F(SqlTransactionTest, ABeginOpensTheConnectionAndACommitMakesTheRowsVisible) {
    ASSERT_EQ(mConnection->IsOpen(), 0);
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"A"), 1) << Narrow(mContext->GetErrorText());
    EXPECT_EQ(mConnection->IsOpen(), 1);
    EXPECT_TRUE(mConnection->IsTransactionActive());
    ASSERT_TRUE(Insert(1));
    EXPECT_EQ(InTransaction(), "1");
    EXPECT_EQ(CommittedRows(), "0");
    // The level was begun as "A" and is ended as "a": level names match without regard to case.
    ASSERT_EQ(mConnection->CommitTransaction(mContext, u"a"), 1) << Narrow(mContext->GetErrorText());
    EXPECT_FALSE(mConnection->IsTransactionActive());
    EXPECT_EQ(InTransaction(), "0");
    EXPECT_EQ(CommittedRows(), "1");
}

TEST_F(SqlTransactionTest, AnInnerLevelIsASavepointOfTheOuterTransaction) {
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"A"), 1);
    ASSERT_TRUE(Insert(1));
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"B"), 1) << Narrow(mContext->GetErrorText());
    ASSERT_TRUE(Insert(2));
    // The inner begin did not commit the outer level.
    EXPECT_EQ(CommittedRows(), "0");
    EXPECT_EQ(InTransaction(), "1");
    // Going back to the inner level's savepoint removes row 2 only. Row 1 belongs to the outer
    // level and stays, and the server's transaction goes on.
    ASSERT_EQ(mConnection->RollbackTransaction(mContext, u"B"), 1) << Narrow(mContext->GetErrorText());
    EXPECT_EQ(Rows(), "1");
    EXPECT_EQ(InTransaction(), "1");
    EXPECT_TRUE(mConnection->IsTransactionActive());
    // The inner level is reused by the next begin.
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"C"), 1);
    ASSERT_TRUE(Insert(3));
    // Without a name the innermost active level is committed, so two such calls end first C and
    // then A. The first publishes nothing, as the count of "0" after it shows.
    ASSERT_EQ(mConnection->CommitTransaction(mContext, nullptr), 1);  // C
    EXPECT_EQ(CommittedRows(), "0");
    ASSERT_EQ(mConnection->CommitTransaction(mContext, nullptr), 1);  // A
    // Rows 1 and 3 are left; row 2 went with the rollback of B.
    EXPECT_EQ(CommittedRows(), "2");
    EXPECT_EQ(InTransaction(), "0");
}

TEST_F(SqlTransactionTest, TheOuterLevelCannotBeCommittedPastAnActiveInnerOne) {
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"A"), 1);
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"B"), 1);
    ASSERT_TRUE(Insert(1));
    // Committing A would end B's work along with it, so the call is refused. The message names
    // both the level asked for and the one still active inside it.
    EXPECT_EQ(mConnection->CommitTransaction(mContext, u"A"), 0);
    EXPECT_EQ(ErrorId(), 10u);
    const std::string text = Narrow(mContext->GetErrorText());
    EXPECT_NE(text.find("'A'"), std::string::npos);
    EXPECT_NE(text.find("'B'"), std::string::npos);
    // GetTransaction() gives the outermost level, and GetInner() leads to the next one in. The
    // refused commit must leave both active.
    CSqlTransaction* top = mConnection->GetTransaction();
    ASSERT_NE(top, nullptr);
    EXPECT_TRUE(top->IsActive());
    ASSERT_NE(top->GetInner(), nullptr);
    EXPECT_TRUE(top->GetInner()->IsActive());
    EXPECT_EQ(CommittedRows(), "0");
    // Names not in the chain: reported, nothing changes.
    mContext->Clear();
    EXPECT_EQ(mConnection->RollbackTransaction(mContext, u"X"), 0);
    EXPECT_EQ(ErrorId(), 9u);
    mContext->Clear();
    EXPECT_EQ(mConnection->CommitTransaction(mContext, u"X"), 0);
    EXPECT_EQ(ErrorId(), 9u);
    EXPECT_TRUE(top->GetInner()->IsActive());
    // Committing by the inner name, then the outer.
    ASSERT_EQ(mConnection->CommitTransaction(mContext, u"b"), 1);
    EXPECT_TRUE(top->IsActive());
    ASSERT_EQ(mConnection->CommitTransaction(mContext, u"A"), 1);
    EXPECT_EQ(CommittedRows(), "1");
}

TEST_F(SqlTransactionTest, RollingBackTheOuterLevelEndsTheWholeChain) {
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"A"), 1);
    ASSERT_TRUE(Insert(1));
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"B"), 1);
    ASSERT_TRUE(Insert(2));
    // Unlike a commit, a rollback may name an outer level while an inner one is active: it takes
    // the inner level's work with it, so rows 1 and 2 both go.
    ASSERT_EQ(mConnection->RollbackTransaction(mContext, u"A"), 1) << Narrow(mContext->GetErrorText());
    EXPECT_FALSE(mConnection->IsTransactionActive());
    // An ended level stays in the chain as an inactive object, so GetTransaction() and GetInner()
    // can still be followed here.
    EXPECT_FALSE(mConnection->GetTransaction()->GetInner()->IsActive());
    EXPECT_EQ(InTransaction(), "0");
    EXPECT_EQ(Rows(), "0");
    // Nothing is active: a rollback without a name sends nothing and
    // succeeds; a commit has nothing to commit and says so.
    EXPECT_EQ(mConnection->RollbackTransaction(mContext, nullptr), 1);
    EXPECT_EQ(mConnection->CommitTransaction(mContext, nullptr), 0);
    EXPECT_EQ(ErrorId(), 9u);
}

TEST_F(SqlTransactionTest, NoCommitAnswersSuccessForWorkTheServerRolledBack) {
    // A level that committed has nothing left to commit.
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"done"), 1) << Narrow(mContext->GetErrorText());
    ASSERT_EQ(mConnection->CommitTransaction(mContext, u"done"), 1) << Narrow(mContext->GetErrorText());
    EXPECT_EQ(mConnection->CommitTransaction(mContext, u"done"), 0);
    EXPECT_EQ(ErrorId(), 9u);

    mContext->Clear();
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"work"), 1) << Narrow(mContext->GetErrorText());
    ASSERT_TRUE(Insert(1));
    // The id is asked for through mConnection, so the KILL below ends exactly the session that
    // holds the uncommitted row.
    const std::string session = Scalar(mConnection, u"SELECT CONNECTION_ID()");
    ASSERT_EQ(mObserver->ExecuteSql(mContext, (u"KILL " + U16(session)).c_str()), 1)
        << Narrow(mContext->GetErrorText());
    // The session and its work are gone: the COMMIT fails with the server's
    // error, and every later commit of the ended level, by name or without,
    // is refused as having no active transaction.
    mContext->Clear();
    // The driver still holds the level as active, so this commit goes to the server and comes back
    // with error 22. The failure ends the level, which is why the calls in the loop get 9 instead.
    EXPECT_EQ(mConnection->CommitTransaction(mContext, u"work"), 0);
    EXPECT_EQ(ErrorId(), 22u) << Narrow(mContext->GetErrorText());
    // The cast gives both list elements the type const char16_t*; with a bare nullptr the element
    // type could not be deduced.
    for (const char16_t* name : {u"work", static_cast<const char16_t*>(nullptr)}) {
        mContext->Clear();
        EXPECT_EQ(mConnection->CommitTransaction(mContext, name), 0);
        EXPECT_EQ(ErrorId(), 9u) << Narrow(mContext->GetErrorText());
    }
    // Only the observer can answer here, as mConnection's session has been killed.
    EXPECT_EQ(CommittedRows(), "0");
}

// No level was ever begun here, so even a rollback without a name fails. After a chain that has
// ended, the same call returns 1.
TEST_F(SqlTransactionTest, EndingATransactionThatNeverBeganIsAnError) {
    EXPECT_EQ(mConnection->RollbackTransaction(mContext, nullptr), 0);
    EXPECT_EQ(ErrorId(), 9u);
    mContext->Clear();
    EXPECT_EQ(mConnection->CommitTransaction(mContext, u"T"), 0);
    EXPECT_EQ(ErrorId(), 9u);
    // A refused end must not open the connection as a side effect.
    EXPECT_EQ(mConnection->IsOpen(), 0);
}

// The name holds a grave accent and a DROP. It must still work as the key for finding the inner
// level, and the table must survive: had the DROP run, the last count would be an error text
// instead of "0".
TEST_F(SqlTransactionTest, HostNamesNeverReachTheStatementText) {
    const char16_t* name = u"x`; DROP TABLE st_rows; -- ";
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"outer"), 1);
    ASSERT_EQ(mConnection->BeginTransaction(mContext, name), 1) << Narrow(mContext->GetErrorText());
    ASSERT_TRUE(Insert(5));
    ASSERT_EQ(mConnection->RollbackTransaction(mContext, name), 1) << Narrow(mContext->GetErrorText());
    ASSERT_EQ(mConnection->CommitTransaction(mContext, u"outer"), 1);
    EXPECT_EQ(CommittedRows(), "0");
}

TEST_F(SqlTransactionTest, TheScalarExecutionReadsTheFirstRowsColumnOrLeavesTheValue) {
    EXPECT_EQ(mObserver->ExecuteSql(mContext, u"INSERT INTO st_rows VALUES (4), (9)"), 1);
    CHostValue value;
    // The column index counts from 0, so 1 picks id * 10. Descending order puts id 9 in the first
    // row, which gives 90.
    ASSERT_EQ(mObserver->ExecuteScalar(mContext, value, 1, u"SELECT id, id * 10 FROM st_rows ORDER BY id DESC"), 1)
        << Narrow(mContext->GetErrorText());
    const char16_t* text = nullptr;
    value.GetWideText(&text);
    EXPECT_EQ(Narrow(text), "90");
    value.SetWideCText(u"kept");
    // A query without rows is a success: it returns 1 and the value keeps its text. Only a refused
    // statement, as in the last call, returns 0 and leaves a report.
    ASSERT_EQ(mObserver->ExecuteScalar(mContext, value, 0, u"SELECT id FROM st_rows WHERE id > 100"), 1);
    value.GetWideText(&text);
    EXPECT_EQ(Narrow(text), "kept");
    EXPECT_EQ(mObserver->ExecuteScalar(mContext, value, 0, u"SELECT nope FROM st_rows"), 0);
    EXPECT_TRUE(mContext->HasReport());
}

TEST_F(SqlTransactionTest, RecordsAreLockedForTheTransaction) {
    // The row is inserted by the observer before the transaction begins, so it is there for both
    // sessions and can be locked.
    ASSERT_EQ(mObserver->ExecuteSql(mContext, u"INSERT INTO st_rows VALUES (1)"), 1);
    ASSERT_EQ(mConnection->BeginTransaction(mContext, u"L"), 1);
    EXPECT_EQ(mConnection->ExecuteForUpdate(mContext, u"SELECT * FROM st_rows WHERE id = 1"), 1)
        << Narrow(mContext->GetErrorText());
    EXPECT_EQ(mConnection->LockTable(mContext, u"st_rows"), 1) << Narrow(mContext->GetErrorText());
    // The other session waits for the lock and gives up.
    ASSERT_EQ(mObserver->ExecuteSql(mContext, u"SET SESSION innodb_lock_wait_timeout = 1"), 1);
    EXPECT_EQ(mObserver->ExecuteSql(mContext, u"UPDATE st_rows SET id = 2 WHERE id = 1"), 0);
    // The driver sorts the server's error code into a category, and a lock wait that timed out
    // belongs to category 2.
    EXPECT_EQ(mObserver->NativeErrorCategory(mContext->GetBaseCode()), 2);
    // The locks last as long as the transaction. Once it is rolled back, the same UPDATE that just
    // failed goes through.
    ASSERT_EQ(mConnection->RollbackTransaction(mContext, u"L"), 1);
    EXPECT_EQ(mObserver->ExecuteSql(mContext, u"UPDATE st_rows SET id = 2 WHERE id = 1"), 1)
        << Narrow(mContext->GetErrorText());
}

}  // namespace
