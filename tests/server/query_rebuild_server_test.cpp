// Rebuilt host queries run on the throwaway server: each host query text is
// analysed by the stand-in host, rebuilt (with a filter's condition, in a
// direction, with its ORDER BY dropped for the cursor's) and finalised with
// the MySQL literals of a real connection, and the rows the server answers
// are the rows the host query means: joins through aliases, calculated
// columns in WHERE and HAVING, dates completed, times compared as compact
// text, NULL dates, a host literal with a backslash, LIKE escapes, logical
// table names, LIMIT tails that survive a new ORDER BY and a new WHERE, and
// assignments that store the column's own type.
#include <gtest/gtest.h>
#include <mysql.h>

#include <memory>
#include <string>
#include <vector>

#include "core/DualTextBuffer.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostParameterSet.h"
#include "standin/StatementParser.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

using namespace standin;

namespace {

using tk::test::TestServer;

std::string Printable(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

CHostValue Int(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}
CHostValue Text(const char16_t* text) {
    CHostValue v;
    v.SetWideText(text);
    return v;
}

// The text items are one element longer than their columns: elementSize 41 goes with the
// VARCHAR(40) that SetUp creates, 31 with VARCHAR(30). Keep names and types in step with the
// CREATE TABLE statements, because queries are analysed against this schema but run against the
// server's tables.
std::shared_ptr<CHostSchema> MakeSchema() {
    auto schema = std::make_shared<CHostSchema>();
    schema->AddTable(u"rb_customers", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 41},
        {.name = u"city", .itemType = 2, .elementSize = 31, .flags = 0x2800},
        {.name = u"born", .itemType = 14, .elementSize = 9},
        {.name = u"opens", .itemType = 11, .elementSize = 5},
        {.name = u"score", .itemType = 7, .elementSize = 8},
    });
    schema->AddTable(u"rb_orders", {
        {.name = u"no", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"customer", .itemType = 5, .elementSize = 4},
        {.name = u"total", .itemType = 7, .elementSize = 8},
    });
    schema->AddTable(u"Clients", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 41},
    });
    // SetUp creates no server table named Clients. A query on it can succeed only if the rebuilt
    // text names rb_customers instead, in the FROM and in a qualified column such as Clients.name
    // alike.
    schema->AddEvaluation(u"Clients", u"rb_customers");
    return schema;
}


// The tables are filled anew for each test, so a test may change rows without disturbing the next.
// Run is the usual path: Parse analyses the text, a rewriter rebuilds it, Sent takes the finished
// bytes, and Rows or Send passes them to the server. A test that plays the cursor's part calls
// these steps itself.
class QueryRebuildServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        mContext = new CErrorContext;
        mContext->AddRef();
        mDescription = tk::test::SocketServerDescriptionWithOptions(u"TK Unicode Support=1");
        mConnection = new CMySqlConnection(u"rebuild", mDescription.Get());
        mConnection->AddInternalReference();
        ASSERT_EQ(mConnection->Open(mContext), 1) << Printable(mContext->GetErrorText());
        // The drops come first because tables left by an interrupted run would make the CREATE
        // statements fail. The four backslashes in the name of id 4 are two in the SQL text, which
        // MySQL stores as one.
        for (const char* sql : {
                 "DROP TABLE IF EXISTS rb_customers",
                 "DROP TABLE IF EXISTS rb_orders",
                 "CREATE TABLE rb_customers (id INT PRIMARY KEY, name VARCHAR(40), city VARCHAR(30), born DATE, "
                 "opens TIME, score DOUBLE)",
                 "CREATE TABLE rb_orders (no INT PRIMARY KEY, customer INT, total DOUBLE)",
                 "INSERT INTO rb_customers VALUES (1, 'Ann', 'Paris', '2024-01-01', '09:30:00', 1.5), "
                 "(2, 'Bob', 'Paris', '1990-05-06', '12:00:00', 2.5), (3, 'O''Brien', 'Rome', NULL, '18:45:00', 3), "
                 "(4, 'x\\\\', 'Rome', '2001-02-03', '07:00:00', 4), (5, 'a_b', 'Oslo', '2024-06-30', NULL, 5)",
                 "INSERT INTO rb_orders VALUES (10, 1, 5), (11, 1, 7.5), (12, 2, 1), (13, 3, 20)",
             })
            ASSERT_EQ(Send(sql), "") << sql;
    }
    void TearDown() override {
        // Statements and rewriters go before the connection and the context they were built with.
        // The analysis count is tested at the very end, since a statement still held would keep
        // its analysis alive.
        for (CSharedObject* object : mHeld) ReleaseSharedObject(object);
        mHeld.clear();
        if (mConnection) {
            Send("DROP TABLE IF EXISTS rb_customers");
            Send("DROP TABLE IF EXISTS rb_orders");
            mConnection->Close(mContext);
        }
        ReleaseSharedObject(mConnection);
        mConnection = nullptr;
        mDescription.Reset();
        mContext->Release();
        EXPECT_EQ(CStatementAnalysis::LiveCount(), 0) << "an analysis reference leaked";
    }

    // An empty string means success. A result set has to be fetched and freed even when nobody
    // wants it, or the client library refuses the next command on this connection as out of sync.
    std::string Send(const std::string& sql) {
        MYSQL* handle = mConnection->GetHandle();
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0)
            return std::string("error ") + gMySqlEntryPoints.mysql_error(handle);
        if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle)) gMySqlEntryPoints.mysql_free_result(result);
        return "";
    }
    // The first column of the rows, joined by ","; or the server's error.
    std::string Rows(const std::string& sql) {
        // The first column alone is compared, so a query under test puts its telling column first.
        MYSQL* handle = mConnection->GetHandle();
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0)
            return std::string("error ") + gMySqlEntryPoints.mysql_error(handle) + " in " + sql;
        std::string out;
        MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle);
        if (!result) return "<no result>";
        while (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result))
            out += (out.empty() ? "" : ",") + std::string(row[0] ? row[0] : "<null>");
        gMySqlEntryPoints.mysql_free_result(result);
        return out;
    }

    // Returns a statement that mHeld owns, or null after a recorded failure. The local analysis
    // reference is dropped once the statement has been built on it; keeping it would show up as a
    // leak in TearDown's count.
    CParsedStatement* Parse(const char16_t* text, IHostParameterSet* parameters = nullptr) {
        std::u16string error;
        CStatementAnalysis* analysis = AnalyseStatement(mSchema, text, parameters, &error);
        EXPECT_NE(analysis, nullptr) << Printable(error.c_str());
        if (!analysis) return nullptr;
        auto* statement = new CParsedStatement(mContext, analysis, parameters);
        statement->AddInternalReference();
        analysis->Release();
        mHeld.push_back(statement);
        return statement;
    }
    CSqlRewriter* NewRewriter() {
        auto* r = new CSqlRewriter(mContext, mConnection);
        r->AddInternalReference();
        mHeld.push_back(r);
        return r;
    }
    CSqlRewriter* Filter(const char16_t* text, const CHostValue& value) {
        CSqlRewriter* filter = NewRewriter();
        filter->AppendText(text);
        filter->AddValueMarker(value, -1, 0, nullptr, 0);
        return filter;
    }
    // The statement as the connection sends it.
    std::string Sent(CSqlRewriter* r) {
        CDualTextBuffer* out = r->GetOutputBuffer();
        if (!out) return "";
        return std::string(out->GetNarrow(), size_t(out->GetNarrowLength()));
    }
    // The host query rebuilt, finalised and run: its rows.
    std::string Run(const char16_t* text, CSqlRewriter* filter = nullptr, int32_t flags = 0,
                    IHostParameterSet* parameters = nullptr) {
        mContext->Clear();
        CParsedStatement* statement = Parse(text, parameters);
        if (!statement) return "<no analysis>";
        CSqlRewriter* r = NewRewriter();
        r->SetStatementKindFromType(statement->GetStatementType());
        // The 1 asks for the complete query with its ORDER BY and tail; the backward-read test
        // passes 0 and adds those two itself.
        if (!r->RebuildFromParsedStatement(statement, filter, 1, flags))
            return "rebuild failed: " + Printable(mContext->GetErrorText());
        const std::string sql = Sent(r);
        if (sql.empty()) return "finalisation failed: " + Printable(mContext->GetErrorText());
        // Statement types above HOSTSTATEMENT_SELECT_DISTINCT are run for their effect, so an
        // UPDATE that worked gives an empty string, while the types up to it give rows.
        if (statement->GetStatementType() > HOSTSTATEMENT_SELECT_DISTINCT) return Send(sql);
        return Rows(sql);
    }

    std::shared_ptr<CHostSchema> mSchema = MakeSchema();
    CErrorContext* mContext = nullptr;
    tk::test::ServerDescriptionPtr mDescription;
    CMySqlConnection* mConnection = nullptr;
    std::vector<CSharedObject*> mHeld;
};

TEST_F(QueryRebuildServerTest, RebuiltQueriesSelectTheRowsTheHostMeans) {
    // Scores times two are 3, 5, 6, 8 and 10, so d > 5 leaves ids 3, 4 and 5; MySQL takes no
    // select alias in WHERE, so the expression has to replace d. The date '2024' is completed to
    // 2024-01-01 and finds id 1, but not id 5 with 2024-06-30. An empty date means NULL, which is
    // id 3. The number 1200 is compared with the times as hours and minutes: 18:45 passes, 12:00
    // does not, and the NULL time of id 5 drops out.
    const struct {
        const char16_t* text;
        const char* rows;
    } cases[] = {
        {u"SELECT c.name, o.total FROM rb_customers c JOIN rb_orders o ON c.id = o.customer "
         u"WHERE o.total > 5 ORDER BY o.total DESC",
         "O'Brien,Ann"},
        {u"SELECT id, score*2 AS d FROM rb_customers WHERE d > 5 ORDER BY id", "3,4,5"},
        {u"SELECT city, COUNT(*) AS n FROM rb_customers GROUP BY city HAVING n > 1 ORDER BY city", "Paris,Rome"},
        {u"SELECT city AS town, MAX(score) FROM rb_customers GROUP BY town HAVING town <> 'Paris' ORDER BY 1",
         "Oslo,Rome"},
        {u"SELECT id FROM rb_customers WHERE born = '2024' ORDER BY id", "1"},
        {u"SELECT id FROM rb_customers WHERE born = '' OR born < '' ORDER BY id", "3"},
        {u"SELECT id FROM rb_customers WHERE born <> '' ORDER BY id", "1,2,4,5"},
        {u"SELECT id FROM rb_customers WHERE born BETWEEN '20000101' AND '20241231' ORDER BY id", "1,4,5"},
        {u"SELECT id FROM rb_customers WHERE opens = '0930'", "1"},
        {u"SELECT id FROM rb_customers WHERE opens > 1200 ORDER BY id", "3"},
        // The host's literal 'x\' is the two characters x and backslash.
        {u"SELECT id FROM rb_customers WHERE name = 'x\\' OR name = 'O''Brien' ORDER BY id", "3,4"},
        {u"SELECT id FROM rb_customers WHERE name LIKE 'a!_%' ESCAPE '!'", "5"},
        {u"SELECT id FROM Clients WHERE Clients.name = 'Bob'", "2"},
        {u"SELECT name FROM rb_customers WHERE id IN (1, 3, 5) AND NOT (city = 'Oslo') ORDER BY name", "Ann,O'Brien"},
        {u"SELECT * FROM rb_orders WHERE customer = 1 ORDER BY no", "10,11"},
        {u"SELECT UPPER(name) AS name FROM rb_customers WHERE name = 'Ann'", "ANN"},
        {u"SELECT UPPER(city) AS city, COUNT(*) FROM rb_customers GROUP BY city HAVING city <> 'PARIS' ORDER BY 1",
         "OSLO,ROME"},
    };
    for (const auto& c : cases) EXPECT_EQ(Run(c.text), c.rows) << Printable(c.text);
}

TEST_F(QueryRebuildServerTest, FiltersNarrowTheQueryWhereverItsClausesEnd) {
    // Rome holds ids 3 and 4. For id > 3 OR id = 1 the answer is 4; without brackets round the
    // query's own condition the AND would bind to one side of the OR and let a row from another
    // city through. With LIMIT 1 the answer is 3, as the filter has to act before the limit. A
    // grouped query needs the condition before its GROUP BY, and a closing semicolon must not end
    // up in front of it.
    const CHostValue rome = Text(u"Rome");
    const struct {
        const char16_t* text;
        const char* rows;
    } cases[] = {
        {u"SELECT id FROM rb_customers WHERE id > 3 OR id = 1 ORDER BY id", "4"},
        {u"SELECT id FROM rb_customers ORDER BY id DESC", "4,3"},
        {u"SELECT id FROM rb_customers ORDER BY id LIMIT 1", "3"},
        {u"SELECT id FROM rb_customers LIMIT 1", "3"},
        {u"SELECT city, COUNT(*) FROM rb_customers GROUP BY city", "Rome"},
        {u"SELECT c.id FROM rb_customers c JOIN rb_orders o ON o.customer = c.id;", "3"},
    };
    // The filter names the bare column, which works in the join because rb_orders has no city.
    for (const auto& c : cases) EXPECT_EQ(Run(c.text, Filter(u"`city` = ", rome)), c.rows) << Printable(c.text);
}

// The table cursor's reads of a query: along its own ORDER BY backwards,
// completed by the identifying column, with the query's LIMIT kept last.
TEST_F(QueryRebuildServerTest, BackwardReadsKeepTheQuerysLimit) {
    CParsedStatement* statement = Parse(u"SELECT name, id FROM rb_customers WHERE id > 1 ORDER BY city, name LIMIT 3");
    ASSERT_NE(statement, nullptr);
    CSqlRewriter* r = NewRewriter();
    ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 0, 0), 1);
    // The 0 turns the query's own ORDER BY round. The order of calls matters: the text appended
    // next continues the ORDER BY list, and the tail with its LIMIT has to follow that, or MySQL
    // rejects the statement.
    ASSERT_EQ(r->RewriteOrderByOnly(0), 1);
    r->AppendText(u",`rb_customers`.`id` DESC");
    ASSERT_EQ(r->AppendTail(), 1);
    EXPECT_EQ(Rows(Sent(r)), "x\\,O'Brien,Bob");

    // Forwards, with the cursor's own ORDER BY in place of the query's.
    CSqlRewriter* forward = NewRewriter();
    // The same parsed statement serves a second rebuild. Ids 2 to 5 pass the WHERE, and the limit
    // keeps 2, 3 and 4.
    ASSERT_EQ(forward->RebuildFromParsedStatement(statement, nullptr, 0, 0), 1);
    forward->AppendText(u" ORDER BY `rb_customers`.`id`");
    ASSERT_EQ(forward->AppendTail(), 1);
    EXPECT_EQ(Rows(Sent(forward)), "Bob,O'Brien,x\\");
}

TEST_F(QueryRebuildServerTest, StatementsStoreTheirValuesInTheColumnsTypes) {
    // The host's compact date must reach the DATE column as 2020-02-02. The check joins both
    // columns with CONCAT because Rows returns just the first one.
    EXPECT_EQ(Run(u"UPDATE rb_customers SET born = '20200202', score = 9 WHERE id = 5"), "");
    EXPECT_EQ(Rows("SELECT CONCAT(born, '/', score) FROM rb_customers WHERE id = 5"), "2020-02-02/9");
    EXPECT_EQ(Run(u"INSERT INTO rb_orders (no, customer, total) VALUES (14, 5, 2.25)"), "");
    EXPECT_EQ(Rows("SELECT total FROM rb_orders WHERE no = 14"), "2.25");

    // Sent nearly as written, its parameters bound by name.
    CHostParameterSet* parameters = CHostParameterSet::Create();
    // The quote and the backslash both need escaping in a MySQL literal; reading the same text
    // back shows that neither was doubled or lost.
    parameters->Set(u"n", Text(u"it's \\ me"));
    parameters->Set(u"i", Int(2));
    EXPECT_EQ(Run(u"UPDATE rb_customers SET name = :n WHERE id = :i", nullptr, 1, parameters), "");
    parameters->Release();
    EXPECT_EQ(Rows("SELECT name FROM rb_customers WHERE id = 2"), "it's \\ me");
    // The empty date picks the row whose born is NULL, id 3, which leaves four of the five
    // customers.
    EXPECT_EQ(Run(u"DELETE FROM rb_customers WHERE born = ''"), "");
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM rb_customers"), "4");
}

}  // namespace
