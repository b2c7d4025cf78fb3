// The SQL functions end to end against the throwaway server, through the
// stand-in host and the built library's exports, with the root and the
// SQL-function object called by position: the pool life cycle counted in the
// server's process list from a second client, transactions checked against
// the server's state (rows, @@in_transaction), a session killed in the middle
// of a transaction, statements with the host's parameter list, and the
// frames of the query and connection identifiers.
//
// The second client is an independent session opened with the driver's
// connection code linked into this program.
#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "standin/SqlClient.h"
#include "standin/SqlParameterList.h"
#include "standin/StandInHost.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/StandInHostSuite.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using standin::CSqlClient;
using standin::CSqlParameterList;
using tk::test::TestServer;

using Description = tk::test::ServerDescriptionPtr;

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

Description ServerDescription(const std::u16string& password = u"\x01") {
    Description d = tk::test::NamedServerDescription(u"sqlfunctions");
    if (password != u"\x01") d->SetPassword(password);
    return d;
}

// An independent session on the server, for looking at what the driver's
// sessions did.
class CAdminSession {
public:
    CAdminSession() : mDescription(ServerDescription()), mConnection(u"admin", mDescription.Get()) {
        EXPECT_EQ(mConnection.Open(&mContext), 1) << Narrow(mContext.GetErrorText());
    }
    // The first cell of the first row; "<...>" for what is not a value.
    std::string Value(const std::string& sql) { return tk::test::RawQueryValue(mConnection, sql); }
    bool Run(const std::string& sql) {
        return Value(sql).rfind("<error", 0) != 0;
    }
    // Whether a session of that identifier is in the process list.
    bool SessionAlive(const std::string& id) {
        return Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id) == "1";
    }
    // The server ends a closed session's thread a moment after the client
    // closed it: wait, up to two seconds, for the session to leave the list.
    bool SessionGone(const std::string& id) {
        return WaitForValue("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE ID = " + id, "0") == "0";
    }
    // The first cell once two reads a moment apart agree: the sessions that
    // earlier tests closed may still be leaving the server's list.
    std::string SettledValue(const std::string& sql) {
        std::string value = Value(sql);
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::string again = Value(sql);
            if (again == value) break;
            value = again;
        }
        return value;
    }
    // The first cell, read again until it is the expected one or two seconds
    // have passed; the last value read.
    std::string WaitForValue(const std::string& sql, const std::string& expected) {
        std::string value = Value(sql);
        for (int i = 0; i < 100 && value != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            value = Value(sql);
        }
        return value;
    }

private:
    Description mDescription;
    CMySqlConnection mConnection;
    CErrorContext mContext;
};

// The logical table name of the error the SQL-function object's context holds.
std::u16string ErrorTableName(ISqlFunctionInterface* functions) {
    const char16_t* table = standin::CHostErrorContextView(functions->GetErrorContext()).TableName();
    return table ? table : u"";
}

class SqlFunctionsTest : public tk::test::StandInHostSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(HasHost());
        mClient = std::make_unique<CSqlClient>(Host());
        ASSERT_TRUE(mClient->IsReady());
        mDescription = ServerDescription();
    }
    void TearDown() override { mClient.reset(); }

    CSqlClient& Client() { return *mClient; }
    int32_t Connect() {
        const int32_t id = Client().Connect(mDescription.Get());
        EXPECT_NE(id, 0) << Narrow(Client().ErrorText());
        return id;
    }
    // The first cell of the first row of a statement run through the driver.
    std::string Scalar(int32_t connection, const std::u16string& sql) {
        int32_t query = 0;
        if (!Client().Exec(connection, sql, &query)) return "<error " + Narrow(Client().ErrorMessage()) + ">";
        if (query == 0) return "<no result>";
        std::string value = "<no row>";
        if (Client().Fetch(query)) {
            std::u16string text;
            bool isNull = false;
            value = Client().ColumnText(query, 1, text, &isNull) ? (isNull ? "<null>" : Narrow(text)) : "<read error>";
        }
        Client().Close(query);
        return value;
    }
    std::string SessionOf(int32_t connection) { return Scalar(connection, u"SELECT CONNECTION_ID()"); }

    std::unique_ptr<CSqlClient> mClient;
    Description mDescription;
};


TEST_F(SqlFunctionsTest, TheRootAndTheSqlFunctionObjectAnswerTheirVersionsByPosition) {
    IDriverModule* root = Client().Root();
    EXPECT_EQ(root->GetInterfaceVersion(), 18);
    EXPECT_EQ(root->GetSecondVersion(), 17);
    EXPECT_EQ(root->Reserved2(), -1);
    EXPECT_EQ(root->Reserved10(), 0);
    EXPECT_EQ(root->Reserved29(), 1);
    EXPECT_EQ(root->QueryInterface(2), nullptr);
    EXPECT_NE(root->GetErrorContext(), nullptr);
    ISqlFunctionInterface* functions = Client().Functions();
    EXPECT_EQ(functions->GetInterfaceVersion(), 4);
    EXPECT_EQ(functions->GetSecondVersion(), 2);
    EXPECT_EQ(functions->Reserved8(), 0);
    EXPECT_EQ(functions->Reserved14(), 1);
    // The SQL-function object reports into the root's context.
    EXPECT_EQ(functions->GetErrorContext(), root->GetErrorContext());
    // A second QueryInterface gives the same object with another host reference.
    auto* again = static_cast<ISqlFunctionInterface*>(root->QueryInterface(kRootInterfaceSqlFunctions));
    EXPECT_EQ(again, functions);
    EXPECT_EQ(again->Release(), 1);
}

TEST_F(SqlFunctionsTest, EachSqlConnectIsASessionOfItsOwnUntilItsDisconnect) {
    CAdminSession admin;
    const int32_t first = Connect();
    const int32_t second = Connect();
    ASSERT_NE(first, second);
    const std::string firstSession = SessionOf(first);
    const std::string secondSession = SessionOf(second);
    ASSERT_NE(firstSession, secondSession);
    EXPECT_TRUE(admin.SessionAlive(firstSession));
    EXPECT_TRUE(admin.SessionAlive(secondSession));

    Client().Disconnect(first);
    EXPECT_TRUE(admin.SessionGone(firstSession));
    EXPECT_TRUE(admin.SessionAlive(secondSession));
    // The identifier names nothing any more: 0, nothing reported.
    int32_t query = -1;
    EXPECT_FALSE(Client().Exec(first, u"SELECT 1", &query));
    EXPECT_EQ(Client().ErrorId(), 0u);
    // An extra disconnect is harmless.
    Client().Disconnect(first);
    EXPECT_EQ(Scalar(second, u"SELECT 2"), "2");
    Client().Disconnect(second);
    EXPECT_TRUE(admin.SessionGone(secondSession));
}

TEST_F(SqlFunctionsTest, ADisconnectWithAnOpenQueryKeepsTheSessionUntilTheQueryCloses) {
    CAdminSession admin;
    const int32_t connection = Connect();
    const std::string session = SessionOf(connection);
    int32_t query = 0;
    ASSERT_TRUE(Client().Exec(connection, u"SELECT 1 UNION ALL SELECT 2 UNION ALL SELECT 3", &query));
    ASSERT_NE(query, 0);
    ASSERT_TRUE(Client().Fetch(query));

    Client().Disconnect(connection);
    // Extra disconnects must not free what the query still holds.
    Client().Disconnect(connection);
    Client().Disconnect(connection);
    EXPECT_TRUE(admin.SessionAlive(session));
    std::u16string text;
    ASSERT_TRUE(Client().Fetch(query));
    ASSERT_TRUE(Client().ColumnText(query, 1, text));
    EXPECT_EQ(text, u"2");

    Client().Close(query);
    EXPECT_TRUE(admin.SessionGone(session));
    EXPECT_FALSE(Client().Fetch(query));
}

TEST_F(SqlFunctionsTest, AFailedConnectLeavesNothingBehindAndTheNextOneWorks) {
    Description wrong = ServerDescription(u"not the password");
    EXPECT_EQ(Client().Connect(wrong.Get()), 0);
    const std::u16string message = Client().ErrorMessage();
    EXPECT_FALSE(message.empty());
    EXPECT_EQ(Client().ErrorText().find(u"not the password"), std::u16string::npos);
    const int32_t connection = Connect();
    EXPECT_EQ(Scalar(connection, u"SELECT 40 + 2"), "42");
    Client().Disconnect(connection);
}

TEST_F(SqlFunctionsTest, RowsColumnsAndTheQueryFrames) {
    const int32_t connection = Connect();
    ASSERT_TRUE(Client().Exec(connection, u"DROP TABLE IF EXISTS sf_rows"));
    ASSERT_TRUE(Client().Exec(connection,
                              u"CREATE TABLE sf_rows (id INT PRIMARY KEY, name VARCHAR(20), note TEXT, data BLOB)"));
    // A statement without a result set: success and query identifier 0.
    int32_t query = -1;
    ASSERT_TRUE(Client().Exec(connection,
                              u"INSERT INTO sf_rows VALUES (1, 'one', NULL, x'00FF'), (2, 'two', 'n2', NULL)",
                              &query));
    EXPECT_EQ(query, 0);

    ASSERT_TRUE(Client().Exec(connection, u"SELECT id, name, note, data FROM sf_rows ORDER BY id", &query));
    ASSERT_NE(query, 0);
    EXPECT_EQ(Client().ColumnCount(query), 4);
    std::vector<std::u16string> names;
    for (int32_t column = 1; column <= 4; ++column) {
        std::u16string name;
        ASSERT_TRUE(Client().ColumnName(query, column, name));
        names.push_back(name);
    }
    EXPECT_EQ(names, (std::vector<std::u16string>{u"id", u"name", u"note", u"data"}));

    ISqlFunctionInterface* functions = Client().Functions();
    CHostValue value;
    EXPECT_EQ(functions->GetColumnName(&value, nullptr, query, 0, nullptr), 0);
    EXPECT_EQ(Client().ErrorId(), 51u);
    EXPECT_EQ(functions->GetColumnName(&value, nullptr, query, 5, nullptr), 0);
    EXPECT_EQ(Client().ErrorId(), 50u);

    ASSERT_TRUE(Client().Fetch(query));
    std::u16string text;
    bool isNull = false;
    ASSERT_TRUE(Client().ColumnText(query, 2, text, &isNull));
    EXPECT_EQ(text, u"one");
    ASSERT_TRUE(Client().ColumnText(query, 3, text, &isNull));
    EXPECT_TRUE(isNull);
    std::string bytes;
    ASSERT_TRUE(Client().ColumnBytes(query, 4, bytes, &isNull));
    EXPECT_FALSE(isNull);
    EXPECT_EQ(bytes, std::string("\x00\xFF", 2));
    ASSERT_TRUE(functions->GetRowText(&value, nullptr, query, u"|", 0, 0));
    ASSERT_TRUE(CSqlClient::TextOf(value, text));
    EXPECT_EQ(text.substr(0, 7), u"1|one||");

    ASSERT_TRUE(Client().Fetch(query));
    EXPECT_FALSE(Client().Fetch(query));
    EXPECT_FALSE(Client().Fetch(query));

    // Identifier 0 and closed identifiers.
    int32_t count = -1;
    EXPECT_EQ(functions->GetColumnCount(&count, nullptr, 0), 1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(functions->GetColumnName(&value, nullptr, 0, 1, nullptr), 0);
    Client().Close(query);
    EXPECT_EQ(functions->GetColumnCount(&count, nullptr, query), 0);
    EXPECT_FALSE(Client().Fetch(query));
    EXPECT_EQ(functions->SqlClose(nullptr, query), 1);

    // A connection identifier that names nothing: 0, nothing reported, and
    // the lock is free for the next caller.
    EXPECT_EQ(functions->SqlTransactionBegin(nullptr, 99999), 0);
    EXPECT_EQ(Client().ErrorId(), 0u);
    EXPECT_EQ(Scalar(connection, u"SELECT COUNT(*) FROM sf_rows"), "2");
    ASSERT_TRUE(Client().Exec(connection, u"DROP TABLE sf_rows"));
    Client().Disconnect(connection);
}

TEST_F(SqlFunctionsTest, AFailingStatementReportsTheServerErrorAndTheNextOneRuns) {
    const int32_t connection = Connect();
    int32_t query = -1;
    EXPECT_FALSE(Client().Exec(connection, u"SELECT * FROM sf_no_such_table", &query));
    EXPECT_EQ(query, 0);
    EXPECT_NE(Client().ErrorText().find(u"sf_no_such_table"), std::u16string::npos);
    EXPECT_EQ(Scalar(connection, u"SELECT 'next'"), "next");
    Client().Disconnect(connection);
}

TEST_F(SqlFunctionsTest, TransactionsAreSeenOnTheServer) {
    CAdminSession admin;
    const int32_t connection = Connect();
    ASSERT_TRUE(Client().Exec(connection, u"DROP TABLE IF EXISTS sf_tx"));
    ASSERT_TRUE(Client().Exec(connection, u"CREATE TABLE sf_tx (id INT PRIMARY KEY) ENGINE=InnoDB"));
    EXPECT_EQ(Scalar(connection, u"SELECT @@in_transaction"), "0");

    ASSERT_TRUE(Client().Begin(connection)) << Narrow(Client().ErrorText());
    ASSERT_TRUE(Client().Exec(connection, u"INSERT INTO sf_tx VALUES (1)"));
    EXPECT_EQ(Scalar(connection, u"SELECT @@in_transaction"), "1");
    EXPECT_EQ(admin.Value("SELECT COUNT(*) FROM sf_tx"), "0");
    ASSERT_TRUE(Client().Commit(connection)) << Narrow(Client().ErrorText());
    EXPECT_EQ(Scalar(connection, u"SELECT @@in_transaction"), "0");
    EXPECT_EQ(admin.Value("SELECT COUNT(*) FROM sf_tx"), "1");

    ASSERT_TRUE(Client().Begin(connection));
    ASSERT_TRUE(Client().Exec(connection, u"INSERT INTO sf_tx VALUES (2)"));
    EXPECT_EQ(Scalar(connection, u"SELECT COUNT(*) FROM sf_tx"), "2");
    ASSERT_TRUE(Client().Rollback(connection));
    EXPECT_EQ(Scalar(connection, u"SELECT @@in_transaction"), "0");
    EXPECT_EQ(Scalar(connection, u"SELECT COUNT(*) FROM sf_tx"), "1");
    EXPECT_EQ(admin.Value("SELECT COUNT(*) FROM sf_tx"), "1");

    // A rollback after the transaction ended sends nothing and succeeds.
    EXPECT_TRUE(Client().Rollback(connection));

    // Locks need a transaction.
    ISqlFunctionInterface* functions = Client().Functions();
    EXPECT_EQ(functions->LockTable(connection, u"sf_tx", 0), 0);
    EXPECT_EQ(Client().ErrorId(), 29u);
    EXPECT_EQ(ErrorTableName(functions), u"sf_tx");
    EXPECT_EQ(functions->LockRecords(connection, u"SELECT * FROM sf_tx WHERE id = 1", 0), 0);
    EXPECT_EQ(Client().ErrorId(), 29u);
    ASSERT_TRUE(Client().Begin(connection));
    EXPECT_EQ(functions->LockTable(connection, u"sf_tx", 0), 1) << Narrow(Client().ErrorText());
    EXPECT_EQ(functions->LockRecords(connection, u"SELECT * FROM sf_tx WHERE id = 1", 0), 1)
        << Narrow(Client().ErrorText());
    // A table text is a name, never SQL.
    EXPECT_EQ(functions->LockTable(connection, u"sf_tx; DROP TABLE sf_tx", 0), 0);
    ASSERT_TRUE(Client().Commit(connection));
    EXPECT_EQ(admin.Value("SELECT COUNT(*) FROM sf_tx"), "1");

    // A disconnect while a transaction is active keeps the session.
    const std::string session = SessionOf(connection);
    ASSERT_TRUE(Client().Begin(connection));
    Client().Disconnect(connection);
    EXPECT_TRUE(admin.SessionAlive(session));
    ASSERT_TRUE(Client().Rollback(connection));
    EXPECT_TRUE(admin.SessionGone(session));
    EXPECT_TRUE(admin.Run("DROP TABLE sf_tx"));
}

TEST_F(SqlFunctionsTest, AKilledSessionInATransactionNeverCommits) {
    CAdminSession admin;
    const int32_t connection = Connect();
    ASSERT_TRUE(Client().Exec(connection, u"DROP TABLE IF EXISTS sf_lost"));
    ASSERT_TRUE(Client().Exec(connection, u"CREATE TABLE sf_lost (id INT PRIMARY KEY) ENGINE=InnoDB"));
    ASSERT_TRUE(Client().Begin(connection));
    ASSERT_TRUE(Client().Exec(connection, u"INSERT INTO sf_lost VALUES (1)"));
    const std::string session = SessionOf(connection);
    ASSERT_TRUE(admin.Run("KILL " + session));

    EXPECT_FALSE(Client().Exec(connection, u"INSERT INTO sf_lost VALUES (2)"));
    EXPECT_FALSE(Client().ErrorMessage().empty());
    EXPECT_FALSE(Client().Commit(connection));
    EXPECT_FALSE(Client().ErrorMessage().empty());
    // A retried commit finds no active transaction: it is refused too.
    EXPECT_FALSE(Client().Commit(connection));
    EXPECT_FALSE(Client().ErrorMessage().empty());
    EXPECT_EQ(admin.Value("SELECT COUNT(*) FROM sf_lost"), "0");

    // Outside the transaction the connection may come back; the statement
    // that finds the session gone reports it, a later one runs.
    std::string value;
    for (int attempt = 0; attempt < 3 && value != "0"; ++attempt) value = Scalar(connection, u"SELECT COUNT(*) FROM sf_lost");
    EXPECT_EQ(value, "0");
    Client().Disconnect(connection);
    EXPECT_TRUE(admin.Run("DROP TABLE sf_lost"));
}

TEST_F(SqlFunctionsTest, ParametersAreWrittenAtTheirMarkers) {
    CAdminSession admin;
    const int32_t connection = Connect();
    ASSERT_TRUE(Client().Exec(connection, u"DROP TABLE IF EXISTS sf_params"));
    ASSERT_TRUE(Client().Exec(connection, u"CREATE TABLE sf_params (id INT, name VARCHAR(40), note VARCHAR(40))"));

    const std::u16string insert = u"INSERT INTO sf_params VALUES (?, ?, ?)";
    const std::vector<int32_t> markers = CSqlParameterList::FindMarkers(insert);
    ASSERT_EQ(markers.size(), 3u);
    CHostValue id, name, note;
    id.SetInt32(7);
    name.SetWideCText(u"O'Brien \\' OR 1=1 -- ");
    note.SetWideCText(u"x");
    note.SetNullFlag();
    CSqlParameterList list;
    list.Add(markers[0], 1, id);
    list.Add(markers[1], 1, name);
    list.Add(markers[2], 1, note);
    ASSERT_TRUE(Client().Exec(connection, insert, nullptr, list.Get())) << Narrow(Client().ErrorText());
    EXPECT_EQ(admin.Value("SELECT COUNT(*) FROM sf_params"), "1");
    EXPECT_EQ(admin.Value("SELECT CONCAT(id, '/', name, '/', IFNULL(note, 'NULL')) FROM sf_params"),
              "7/O'Brien \\' OR 1=1 -- /NULL");

    // A parameter in a SELECT, with text around the marker kept as it was.
    CSqlParameterList where;
    const std::u16string select = u"SELECT name FROM sf_params WHERE id = ? AND '?' = '?'";
    where.Add(int32_t(select.find(u'?')), 1, id);
    EXPECT_EQ(Narrow(select).find('?'), size_t(38));
    int32_t query = 0;
    ASSERT_TRUE(Client().Exec(connection, select, &query, where.Get())) << Narrow(Client().ErrorText());
    ASSERT_TRUE(Client().Fetch(query));
    std::u16string text;
    ASSERT_TRUE(Client().ColumnText(query, 1, text));
    EXPECT_EQ(text, u"O'Brien \\' OR 1=1 -- ");
    Client().Close(query);
    EXPECT_TRUE(admin.Run("DROP TABLE sf_params"));
    Client().Disconnect(connection);
}

TEST_F(SqlFunctionsTest, TheHostsMarkerScanFindsTheMarkersTheServerReads) {
    const int32_t connection = Connect();
    struct Case {
        const char16_t* sql;
        size_t markers;
        std::vector<std::string> columns;  // of the first row, markers given 1, 2, 3...
    };
    const Case cases[] = {
        // "--" and a tab, or the end of the text, start a comment; "--" and
        // anything else is two minus signs.
        {u"SELECT ? --\t, ?\n, 7", 1, {"1", "7"}},
        {u"SELECT ? + 4 --", 1, {"5"}},
        {u"SELECT ?--?", 2, {"3"}},
        // An executable comment is run: its markers are markers.
        {u"SELECT ? /*! , ? */", 2, {"1", "2"}},
        {u"SELECT ? /*!100000 , ? */ /* , ? */", 2, {"1", "2"}},
        {u"SELECT ? /*M! , ? */ # , ?\n", 2, {"1", "2"}},
        {u"SELECT '?', \"?\", ? AS `?`", 1, {"?", "?", "1"}},
    };
    for (const Case& k : cases) {
        const std::u16string sql = k.sql;
        SCOPED_TRACE(Narrow(sql));
        std::vector<CHostValue> values(8);
        CSqlParameterList list;
        const std::vector<int32_t> markers = CSqlParameterList::FindMarkers(sql);
        EXPECT_EQ(markers.size(), k.markers);
        for (size_t i = 0; i < markers.size() && i < values.size(); ++i) {
            values[i].SetInt32(int32_t(i + 1));
            list.Add(markers[i], 1, values[i]);
        }
        int32_t query = 0;
        EXPECT_TRUE(Client().Exec(connection, sql, &query, list.Get())) << Narrow(Client().ErrorText());
        if (query == 0) continue;
        EXPECT_EQ(Client().ColumnCount(query), int32_t(k.columns.size()));
        ASSERT_TRUE(Client().Fetch(query));
        for (size_t c = 0; c < k.columns.size(); ++c) {
            std::u16string text;
            ASSERT_TRUE(Client().ColumnText(query, int32_t(c + 1), text));
            EXPECT_EQ(Narrow(text), k.columns[c]) << "column " << c + 1;
        }
        Client().Close(query);
    }
    Client().Disconnect(connection);
}

TEST_F(SqlFunctionsTest, AParameterListThatCannotBeReadSafelyIsRefused) {
    CAdminSession admin;
    const int32_t connection = Connect();
    ASSERT_TRUE(admin.Run("DROP TABLE IF EXISTS sf_canary"));
    ASSERT_TRUE(admin.Run("CREATE TABLE sf_canary (id INT)"));
    const std::u16string sql = u"INSERT INTO sf_canary VALUES (?)";  // the marker at 30, 32 characters
    CHostValue one;
    one.SetInt32(1);

    struct Case {
        const char* what;
        int32_t count;           // -2: keep the list's own count
        bool nullRecords;
        std::vector<std::pair<int32_t, int32_t>> markers;  // position, length
    };
    const Case cases[] = {
        {"negative count", -1, false, {{30, 1}}},
        {"count above the records", -2, true, {{30, 1}}},
        {"marker past the end", -2, false, {{32, 1}}},
        {"marker running past the end", -2, false, {{31, 2}}},
        {"negative length", -2, false, {{30, -1}}},
        {"negative position", -2, false, {{-1, 1}}},
        {"decreasing positions", -2, false, {{30, 1}, {10, 1}}},
        {"overlapping markers", -2, false, {{28, 3}, {30, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CSqlParameterList list;
        for (auto [position, length] : k.markers) list.Add(position, length, one);
        stHostSqlParameterList raw = *list.Get();
        if (k.count != -2) raw.count = k.count;
        if (k.nullRecords) raw.records = nullptr;
        int32_t query = -1;
        EXPECT_FALSE(Client().Exec(connection, sql, &query, &raw));
        EXPECT_EQ(Client().ErrorId(), 52u);
        EXPECT_NE(Narrow(Client().ErrorText()).find("parameter list has"), std::string::npos)
            << Narrow(Client().ErrorText());
    }
    // No text at all is refused with the same error, with or without a list.
    CSqlParameterList empty;
    for (const stHostSqlParameterList* parameters : {static_cast<const stHostSqlParameterList*>(nullptr),
                                                     empty.Get()}) {
        int32_t query = -1;
        EXPECT_EQ(Client().Functions()->SqlExec(&query, connection, nullptr, parameters, 0), 0);
        EXPECT_EQ(query, 0);
        EXPECT_EQ(Client().ErrorId(), 52u);
    }
    EXPECT_EQ(admin.Value("SELECT COUNT(*) FROM sf_canary"), "0");

    // An empty list sends the text unchanged.
    CSqlParameterList none;
    EXPECT_TRUE(Client().Exec(connection, u"INSERT INTO sf_canary VALUES (3)", nullptr, none.Get()));
    EXPECT_EQ(admin.Value("SELECT COUNT(*) FROM sf_canary"), "1");
    EXPECT_TRUE(admin.Run("DROP TABLE sf_canary"));
    Client().Disconnect(connection);
}

TEST_F(SqlFunctionsTest, RootConnectionsStayOpenUntilTheirLastClose) {
    CAdminSession admin;
    IDriverModule* root = Client().Root();
    const std::string before = admin.SettledValue(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + TestServer().user + "'");
    ASSERT_EQ(root->OpenConnection(mDescription.Get()), 1) << Narrow(Client().ErrorText());
    ASSERT_EQ(root->OpenConnection(mDescription.Get()), 1);
    const std::string countSql =
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + TestServer().user + "'";
    auto sessions = [&] { return admin.Value(countSql); };
    EXPECT_EQ(std::stoi(sessions()), std::stoi(before) + 1);
    EXPECT_EQ(root->CloseConnection(mDescription.Get()), 1);
    EXPECT_EQ(std::stoi(sessions()), std::stoi(before) + 1);
    EXPECT_EQ(root->CloseConnection(mDescription.Get()), 1);
    EXPECT_EQ(admin.WaitForValue(countSql, before), before);
    // A close too many, and a close of a description never opened.
    EXPECT_EQ(root->CloseConnection(mDescription.Get()), 1);
    Description other = ServerDescription();
    other->SetName(u"never opened");
    EXPECT_EQ(root->CloseConnection(other.Get()), 1);
    EXPECT_EQ(root->CommitTransaction(other.Get(), u"T"), 0);
    EXPECT_EQ(Client().ErrorId(), 14u);
    EXPECT_EQ(root->RollbackTransaction(other.Get(), u"T"), 0);
    EXPECT_EQ(Client().ErrorId(), 14u);
}

TEST_F(SqlFunctionsTest, RootTransactionsOpenTheConnectionAndNestAsSavepoints) {
    CAdminSession admin;
    IDriverModule* root = Client().Root();
    const std::string before = admin.SettledValue(
        "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" + TestServer().user + "'");
    ASSERT_EQ(root->BeginTransaction(mDescription.Get(), u"A"), 1) << Narrow(Client().ErrorText());
    ASSERT_EQ(root->BeginTransaction(mDescription.Get(), u"B"), 1) << Narrow(Client().ErrorText());
    // Committing the outer level while the inner one is active is refused.
    EXPECT_EQ(root->CommitTransaction(mDescription.Get(), u"a"), 0);
    EXPECT_EQ(Client().ErrorId(), 10u);
    EXPECT_EQ(root->RollbackTransaction(mDescription.Get(), u"X"), 0);
    EXPECT_EQ(Client().ErrorId(), 9u);
    EXPECT_EQ(root->CommitTransaction(mDescription.Get(), nullptr), 1) << Narrow(Client().ErrorText());
    EXPECT_EQ(root->CommitTransaction(mDescription.Get(), nullptr), 1) << Narrow(Client().ErrorText());
    // With no transaction active the connection closes: it was opened only for it.
    EXPECT_EQ(admin.WaitForValue("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" +
                                     TestServer().user + "'",
                                 before),
              before);
}

}  // namespace
