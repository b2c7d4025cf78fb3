// Host queries against the same queries written by hand for MySQL: each host
// query of the tables below is analysed by the stand-in host, rebuilt by the
// rewriter as the table cursor rebuilds it (with and without a filter's
// condition, read forwards and backwards with the cursor's completion of
// the order), finalised with the literals of a real connection and run on
// the throwaway server; its rows, every column of them, must be the rows of
// the hand-written query (in order where the query orders). Statements are
// compared by the table they leave behind, and host queries that cannot mean
// in MySQL what they mean to the host must fail with an error instead of
// running.
#include <gtest/gtest.h>
#include <mysql.h>

#include <algorithm>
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

using tRows = std::vector<std::vector<std::string>>;

// Besides error messages, this turns a case's filter into the narrow text spliced into the
// hand-written query, so filter conditions must stay ASCII: any other character becomes '?' and
// the two queries would differ. A null text gives an empty string.
std::string Printable(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// Puts each row on its own line for a failure message; an empty result says so in words, so that
// it can't be taken for a message cut short.
std::string Describe(const tRows& rows) {
    std::string out;
    for (const auto& row : rows) {
        out += "\n  (";
        for (size_t i = 0; i < row.size(); ++i) out += (i ? ", " : "") + row[i];
        out += ")";
    }
    return out.empty() ? " no rows" : out;
}

// Searching goes on behind the inserted text, so a `with` that contains `what` is not replaced
// again. `what` must not be empty: an empty string is found at each position and the loop would
// not end.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

std::shared_ptr<CHostSchema> MakeSchema() {
    auto schema = std::make_shared<CHostSchema>();
    schema->AddTable(u"qm_emp", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 41},
        {.name = u"dept", .itemType = 5, .elementSize = 4},
        {.name = u"boss", .itemType = 5, .elementSize = 4},
        {.name = u"note", .itemType = 2, .elementSize = 41},
        {.name = u"hired", .itemType = 14, .elementSize = 9},
        {.name = u"pay", .itemType = 7, .elementSize = 8},
        {.name = u"starts", .itemType = 11, .elementSize = 5},
    });
    schema->AddTable(u"qm_dept", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 31},
        {.name = u"city", .itemType = 2, .elementSize = 31},
    });
    // A table the host knows by a logical name.
    schema->AddTable(u"Staff", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 41},
    });
    // No table called Staff is created on the server, so a query on it can run there only if the
    // rewriter puts qm_emp in its place.
    schema->AddEvaluation(u"Staff", u"qm_emp");
    return schema;
}

// Sent one by one in this order, with the drops first so that tables left by an earlier run do no
// harm. The rows are picked for the cases: pay differs in each row and so gives an order without
// ties, Fay has no department and department 40 no employee, and the notes hold a backslash, a
// quote, LIKE wildcards and a comment mark. 'C:\\\\new' here is C:\\new in the SQL and C:\new in
// the table.
constexpr const char* kCreateTables[] = {
    "DROP TABLE IF EXISTS qm_emp",
    "DROP TABLE IF EXISTS qm_dept",
    "CREATE TABLE qm_emp (id INT PRIMARY KEY, name VARCHAR(40), dept INT, boss INT, note VARCHAR(40), "
    "hired DATE, pay DOUBLE, starts TIME)",
    "CREATE TABLE qm_dept (id INT PRIMARY KEY, name VARCHAR(30), city VARCHAR(30))",
    "INSERT INTO qm_emp VALUES "
    "(1, 'Ann', 10, NULL, 'C:\\\\new', '2020-01-15', 100, '09:00:00'), "
    "(2, 'Bob', 10, 1, 'it''s', '2021-03-01', 80, '09:30:00'), "
    "(3, 'Cid', 20, 1, NULL, '2022-07-01', 90, '10:00:00'), "
    "(4, 'Dee', 20, 3, 'a_b%', NULL, 70, NULL), "
    "(5, 'Eve', 30, 3, '-- no', '2024-02-29', 60, '08:15:00'), "
    "(6, 'Fay', NULL, 5, 'x\\\\', '2023-05-05', 50, '12:00:00')",
    "INSERT INTO qm_dept VALUES (10, 'Sales', 'Paris'), (20, 'Dev', 'Rome'), (30, 'Ops', 'Paris'), "
    "(40, 'Empty', 'Oslo')",
};

// A host query and the same query written by hand. In the hand-written one
// "{W}" stands where the filter's condition goes as a new WHERE clause and
// "{A}" where it is ANDed to the query's own; `filter` is the condition as
// the driver's filter writer leaves it. `key` is the identifying column the
// cursor completes its order with when it reads the query forwards and
// backwards (kOwnOrder: the query's own order is complete); a case without
// one is read only as the query stands (its rows compared as a set unless it
// orders them).
constexpr const char16_t* kOwnOrder = u"";

struct stSelectCase {
    const char16_t* host;
    // One text gives the expected rows for the reads as written, forwards and backwards, so it
    // spells out the complete order, the key included. ExpectSameRows also looks for " LIMIT " in
    // it, in capitals and with a space on both sides, to know that the query is limited.
    const char* mysql;
    // Null leaves out the filtered pass. The same condition goes to the rewriter and into the
    // hand-written query, so it has to be valid MySQL as it stands, with the table named by its
    // alias where it has one.
    const char16_t* filter;
    // Null and empty differ: null allows only the read as written, while the empty kOwnOrder still
    // allows forward and backward reads, with nothing appended to the query's order.
    const char16_t* key;
};

// A host statement and the same statement by hand, compared by the rows of
// the two tables afterwards.
struct stStatementCase {
    const char16_t* host;
    const char* mysql;
};

// Each test gets its own connection, fresh tables and parameter set. The driver's statements and
// the hand-written ones go through the same connection, so both run under the same session
// settings and a difference in rows comes from the text alone.
class QueryMeaningServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        mContext = new CErrorContext;
        mContext->AddRef();
        mDescription = tk::test::SocketServerDescriptionWithOptions(u"TK Unicode Support=1");
        mConnection = new CMySqlConnection(u"meaning", mDescription.Get());
        mConnection->AddInternalReference();
        // A failed assertion leaves SetUp here, before the tables and parameters exist. The test
        // body is then skipped, but TearDown still runs.
        ASSERT_EQ(mConnection->Open(mContext), 1) << Printable(mContext->GetErrorText());
        ResetTables();
        mParameters = CHostParameterSet::Create();
        // The hand-written queries repeat these values as literals, :n as 2, :d as 20, :i as 3, so
        // a change here must be made there too. The path holds a single backslash, C:\new, as the
        // first row's note does.
        CHostValue value;
        value.SetInt32(2);
        mParameters->Set(u"n", value);
        value.SetInt32(20);
        mParameters->Set(u"d", value);
        value.SetInt32(3);
        mParameters->Set(u"i", value);
        value.SetWideText(u"Bob");
        mParameters->Set(u"who", value);
        value.SetWideText(u"C:\\new");
        mParameters->Set(u"path", value);
    }
    // Null checks cover a SetUp that ended early. The order matters: the tables are dropped while
    // the connection is open, and the context goes after the connection because Close still
    // reports into it.
    void TearDown() override {
        if (mParameters) mParameters->Release();
        if (mConnection) {
            Send("DROP TABLE IF EXISTS qm_emp");
            Send("DROP TABLE IF EXISTS qm_dept");
            mConnection->Close(mContext);
        }
        ReleaseSharedObject(mConnection);
        mConnection = nullptr;
        mDescription.Reset();
        mContext->Release();
        // Checked last, when the helpers have released their statements and the fixture its own
        // objects; an analysis still alive by now was left behind by a missing release.
        EXPECT_EQ(CStatementAnalysis::LiveCount(), 0) << "an analysis reference leaked";
    }

    // The assertion ends only this function at the first statement that fails; the caller goes on,
    // with the test already marked as failed.
    void ResetTables() {
        for (const char* sql : kCreateTables) ASSERT_EQ(Send(sql), "") << sql;
    }

    // Returns an empty string on success and a text starting with "error" otherwise, so callers
    // test for emptiness.
    std::string Send(const std::string& sql) {
        MYSQL* handle = mConnection->GetHandle();
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0)
            return std::string("error ") + gMySqlEntryPoints.mysql_error(handle);
        // A result set must be fetched and freed even if nobody reads it, or the client library
        // refuses the next command on this connection as out of sync. Statements without a result
        // set give null here.
        if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle)) gMySqlEntryPoints.mysql_free_result(result);
        return "";
    }
    // Every row with every column; a failure is one row holding the error.
    tRows Rows(const std::string& sql) {
        // Failures come back as a row instead of ending the test, so they show up in the
        // comparison with the rows expected. The statement's text is part of that row, so two
        // queries that fail with different texts do not compare as equal.
        MYSQL* handle = mConnection->GetHandle();
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0)
            return {{std::string("error ") + gMySqlEntryPoints.mysql_error(handle) + " in " + sql}};
        MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle);
        if (!result) return {{"<no result> for " + sql}};
        tRows rows;
        const unsigned columns = gMySqlEntryPoints.mysql_num_fields(result);
        while (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result)) {
            std::vector<std::string>& cells = rows.emplace_back();
            // Cells are compared as the text the server sends, so a difference in type shows only
            // where it changes that text. NULL gets a marker of its own to keep it apart from an
            // empty string.
            for (unsigned i = 0; i < columns; ++i) cells.emplace_back(row[i] ? row[i] : "<null>");
        }
        gMySqlEntryPoints.mysql_free_result(result);
        return rows;
    }

    // The host text analysed and held; null (the test failed) when the
    // stand-in host refuses it.
    CParsedStatement* Parse(const char16_t* text) {
        // The parameters are given to the analysis as well as to the statement, since the host
        // text may name them, as in LIMIT :n.
        std::u16string error;
        CStatementAnalysis* analysis = AnalyseStatement(mSchema, text, mParameters, &error);
        EXPECT_NE(analysis, nullptr) << Printable(text) << ": " << Printable(error.c_str());
        if (!analysis) return nullptr;
        auto* statement = new CParsedStatement(mContext, analysis, mParameters);
        statement->AddInternalReference();
        // Gives up the reference AnalyseStatement returned. What the caller now holds is the
        // reference on the statement, which it must release, or the count checked in TearDown
        // stays above zero.
        analysis->Release();
        return statement;
    }

    // AsWritten keeps the query's own order and adds no key; the other two write the order for a
    // direction and complete it with the key.
    enum class ERead { AsWritten, Forward, Backward };

    // The statement the cursor sends for the host query: rebuilt with the
    // filter (may be null), its own ORDER BY kept as it stands, or read in a
    // direction with the key completing the order; "" with the failure in
    // `failure` when the rebuild fails.
    std::string Build(CParsedStatement* statement, CSqlRewriter* filter, ERead read, const char16_t* key,
                      int32_t queryFlags, std::string& failure) {
        // The context is shared by the whole test. Clearing it first makes sure that an error
        // found afterwards, here or in ExpectRefused, belongs to this build.
        mContext->Clear();
        auto* r = new CSqlRewriter(mContext, mConnection);
        r->AddInternalReference();
        // Taken from the analysed statement, which lets the same path build SELECT, INSERT, UPDATE
        // and DELETE.
        r->SetStatementKindFromType(statement->GetStatementType());
        const bool own = statement->GetOrderItemCount() > 0;
        // The third argument is 1 only for the read as written. For a direction the rebuild is
        // asked to leave the ORDER BY out, because RewriteOrderByOnly writes it below and a second
        // one would be a syntax error.
        int32_t built = r->RebuildFromParsedStatement(statement, filter, read == ERead::AsWritten ? 1 : 0, queryFlags);
        if (built && read != ERead::AsWritten) {
            if (own) built = r->RewriteOrderByOnly(read == ERead::Forward ? 1 : 0);
            // The key continues the query's own order or starts one. With key `e`.`id` read
            // backwards, a query ordered by e.name gets ",`e`.`id` DESC" behind its reversed
            // items, and a query without an order gets " ORDER BY `e`.`id` DESC". The key has to
            // turn round with the rest, or rows with equal items would not come out as the exact
            // reverse.
            if (built && key && *key) {
                r->AppendText(own ? u"," : u" ORDER BY ");
                r->AppendText(key);
                if (read == ERead::Backward) r->AppendText(u" DESC");
            }
        }
        // The tail comes after the key because MySQL takes a LIMIT only behind the ORDER BY:
        // "WHERE dept = 10 LIMIT :n" is also read forwards, with an order its own text lacks.
        if (built) built = r->AppendTail();
        std::string sql;
        if (!built) {
            failure = "rebuild failed: " + Printable(mContext->GetErrorText());
        } else if (CDualTextBuffer* out = r->GetOutputBuffer()) {
            // Copied by length while the rewriter that owns the buffer is still held; it is
            // released just below.
            sql.assign(out->GetNarrow(), size_t(out->GetNarrowLength()));
        } else {
            // The rebuild can succeed and the final text still be missing, so this failure gets
            // its own message. In both failures the returned string stays empty, which is what
            // callers test.
            failure = "finalisation failed: " + Printable(mContext->GetErrorText());
        }
        ReleaseSharedObject(r);
        return sql;
    }

    // A filter is itself a rewriter whose text is nothing but the condition. The caller owns the
    // reference and must release it after the last build that uses it.
    CSqlRewriter* Filter(const char16_t* text) {
        auto* filter = new CSqlRewriter(mContext, mConnection);
        filter->AddInternalReference();
        filter->AppendText(text);
        return filter;
    }

    // One host query read every way the cursor reads it, against the
    // hand-written query.
    void ExpectSameRows(const stSelectCase& c, int32_t queryFlags = 0) {
        SCOPED_TRACE(Printable(c.host));
        CParsedStatement* statement = Parse(c.host);
        if (!statement) return;
        // With an order of its own or a key, rows are compared in sequence. A kOwnOrder key is
        // empty and does not count here, so such a case relies on the query's ORDER BY.
        const bool ordered = statement->GetOrderItemCount() > 0 || (c.key && *c.key);
        const bool limited = std::string(c.mysql).find(" LIMIT ") != std::string::npos;
        EXPECT_EQ(statement->HasRowLimit(mConnection), limited) << "the host's LIMIT or TOP";
        for (const bool filtered : {false, true}) {
            if (filtered && !c.filter) continue;
            std::string mysql = c.mysql;
            const std::string condition = filtered ? Printable(c.filter) : "";
            // Both marks are replaced in either pass, so none reaches the server. With kPayFilter
            // "{A}" becomes " AND (`e`.`pay` >= 70)"; the cases put their own condition in
            // parentheses before it, or an OR in that condition would let rows slip past the
            // filter.
            mysql = Replace(mysql, "{W}", filtered ? " WHERE " + condition : "");
            mysql = Replace(mysql, "{A}", filtered ? " AND (" + condition + ")" : "");
            // Run once for each pass; the reads below work on copies, since reversing or sorting
            // changes them.
            const tRows expected = Rows(mysql);
            CSqlRewriter* filter = filtered ? Filter(c.filter) : nullptr;
            for (const ERead read : {ERead::AsWritten, ERead::Forward, ERead::Backward}) {
                // Without a key there is no complete order to read in a direction. With query
                // flags set, too, only the read as written is compared.
                if (read != ERead::AsWritten && (!c.key || queryFlags != 0)) continue;
                // The expected rows could not simply be reversed: of the ids 1 to 6, LIMIT 2 gives
                // 1, 2, but read from the end it gives 6, 5 and not 2, 1.
                if (read == ERead::Backward && limited) continue;  // a limited query is never read from its end
                std::string failure;
                const std::string sql = Build(statement, filter, read, c.key, queryFlags, failure);
                if (sql.empty()) {
                    ADD_FAILURE() << failure << (filtered ? " (filtered)" : "");
                    // Goes on with the remaining reads, so one run reports each direction that
                    // fails to build.
                    continue;
                }
                tRows got = Rows(sql);
                tRows want = expected;
                // Reversal is right only if the order has no ties, which is why a case needs a key
                // or a complete order of its own.
                if (read == ERead::Backward) std::reverse(want.begin(), want.end());
                // The server promises no order for a query without ORDER BY, and the read as
                // written adds no key, so both sides are sorted then. A query that does have an
                // ORDER BY is compared in sequence even without the key, so its own items must
                // already tell the rows of the test data apart.
                if (!ordered || (read == ERead::AsWritten && statement->GetOrderItemCount() == 0)) {
                    std::sort(got.begin(), got.end());
                    std::sort(want.begin(), want.end());
                }
                EXPECT_EQ(got, want) << "sent: " << sql << "\nby hand: " << mysql << "\ngot:" << Describe(got)
                                     << "\nwanted:" << Describe(want);
            }
            // Released after the loop because the same filter serves up to three builds.
            ReleaseSharedObject(filter);
        }
        ReleaseSharedObject(statement);
    }

    // A statement run by the driver and by hand on fresh tables: the tables
    // afterwards, and whether the server refused it, must agree.
    void ExpectSameEffect(const stStatementCase& c, int32_t queryFlags = 0) {
        SCOPED_TRACE(Printable(c.host));
        ResetTables();
        const std::string byHand = Send(c.mysql);
        const tRows wanted = Rows("SELECT * FROM qm_emp ORDER BY id");
        ResetTables();
        CParsedStatement* statement = Parse(c.host);
        if (!statement) return;
        std::string failure;
        const std::string sql = Build(statement, nullptr, ERead::AsWritten, nullptr, queryFlags, failure);
        // Released before the assertion, which returns from the function when it fails and would
        // leave the reference behind.
        ReleaseSharedObject(statement);
        ASSERT_FALSE(sql.empty()) << failure;
        // Only success or refusal is compared, not the error's wording, which can quote a
        // statement's text and so differ between the two.
        EXPECT_EQ(Send(sql).empty(), byHand.empty()) << "sent: " << sql << "\nby hand: " << c.mysql << " " << byHand;
        const tRows got = Rows("SELECT * FROM qm_emp ORDER BY id");
        EXPECT_EQ(got, wanted) << "sent: " << sql << "\ngot:" << Describe(got) << "\nwanted:" << Describe(wanted);
    }

    // A host query that must not run: its rebuild fails with an error.
    void ExpectRefused(const char16_t* host, int32_t queryFlags = 0) {
        SCOPED_TRACE(Printable(host));
        CParsedStatement* statement = Parse(host);
        if (!statement) return;
        std::string failure;
        const std::string sql = Build(statement, nullptr, ERead::AsWritten, nullptr, queryFlags, failure);
        ReleaseSharedObject(statement);
        EXPECT_EQ(sql, "") << "sent instead of refused";
        EXPECT_NE(mContext->GetErrorId(), 0u) << "refused without an error";
    }

    std::shared_ptr<CHostSchema> mSchema = MakeSchema();
    // The raw pointers start as null so that TearDown can tell what SetUp got round to making.
    // Each stands for a reference the fixture holds and gives back there.
    CErrorContext* mContext = nullptr;
    tk::test::ServerDescriptionPtr mDescription;
    CMySqlConnection* mConnection = nullptr;
    CHostParameterSet* mParameters = nullptr;
};

// Keeps ids 1 to 4, paid 100, 80, 90 and 70, and drops Eve with 60 and Fay with 50. There are two
// forms because MySQL knows a table only by its alias once it has one: this one is for queries
// that call qm_emp e, the next for those without an alias.
constexpr const char16_t* kPayFilter = u"`e`.`pay` >= 70";
constexpr const char16_t* kEmpPayFilter = u"`qm_emp`.`pay` >= 70";

// In the second case the bare id must become e.id, since qm_emp comes first in FROM; MySQL itself
// would refuse it as ambiguous. e.id > 2 gives Cid, Dee and Eve, whereas d.id > 2 would let all
// five joined rows through. In the fourth, chief is a column alias, which MySQL does not accept in
// WHERE, so the condition has to be written with b.name.
TEST_F(QueryMeaningServerTest, JoinsResolveNamesAsTheHostDoes) {
    const stSelectCase cases[] = {
        {u"SELECT d.name, e.name FROM qm_emp e JOIN qm_dept d ON e.dept = d.id WHERE e.pay > 60 ORDER BY e.id",
         "SELECT d.name, e.name FROM qm_emp e JOIN qm_dept d ON e.dept = d.id WHERE (e.pay > 60){A} ORDER BY e.id",
         kPayFilter, u"`e`.`id`"},
        // An unqualified name is the column of the first table that has it.
        {u"SELECT d.id, e.name FROM qm_emp e JOIN qm_dept d ON e.dept = d.id WHERE id > 2 ORDER BY e.name",
         "SELECT d.id, e.name FROM qm_emp e JOIN qm_dept d ON e.dept = d.id WHERE (e.id > 2){A} ORDER BY e.name",
         kPayFilter, u"`e`.`id`"},
        {u"SELECT b.name, a.id FROM qm_emp a JOIN qm_emp b ON boss = b.id WHERE name = 'Bob'",
         "SELECT b.name, a.id FROM qm_emp a JOIN qm_emp b ON a.boss = b.id WHERE (a.name = 'Bob'){A} ORDER BY a.id",
         u"`a`.`pay` >= 70", u"`a`.`id`"},
        {u"SELECT a.name, b.name AS chief FROM qm_emp a LEFT JOIN qm_emp b ON a.boss = b.id "
         u"WHERE chief IS NULL OR name <> 'Eve' ORDER BY chief DESC, a.id",
         "SELECT a.name, b.name AS chief FROM qm_emp a LEFT JOIN qm_emp b ON a.boss = b.id "
         "WHERE (b.name IS NULL OR a.name <> 'Eve'){A} ORDER BY chief DESC, a.id",
         u"`a`.`pay` >= 70", u"`a`.`id`"},
        {u"SELECT d.*, e.name FROM qm_emp e, qm_dept d WHERE d.id = e.dept AND city = 'Paris' ORDER BY e.id",
         "SELECT d.*, e.name FROM qm_emp e, qm_dept d WHERE (d.id = e.dept AND d.city = 'Paris'){A} ORDER BY e.id",
         kPayFilter, u"`e`.`id`"},
        // A logical table name is the server's table.
        {u"SELECT s.name FROM Staff s WHERE s.id < 4 ORDER BY s.id",
         "SELECT s.name FROM qm_emp s WHERE (s.id < 4){A} ORDER BY s.id", u"`s`.`id` > 1", u"`s`.`id`"},
    };
    for (const stSelectCase& c : cases) ExpectSameRows(c);
}

// Aliases are spelled out where MySQL would not take them: more > 150 becomes pay * 2 + 1 > 150,
// which holds for pay 100, 80 and 90 (201, 181 and 161 by pay 100, 90 and 80) but not for 70
// (141). In the grouped case with MAX(pay) AS id, the hand-written GROUP BY qualifies id to mean
// the column. TOP 2 DISTINCT must limit after removing duplicates: 10 and 20, not the single 10 of
// the first two rows.
TEST_F(QueryMeaningServerTest, GroupsOrdersAndCalculatedColumnsMeanWhatTheHostWrote) {
    const stSelectCase cases[] = {
        {u"SELECT dept, COUNT(*) AS n, SUM(pay) AS total FROM qm_emp GROUP BY dept HAVING n > 1 ORDER BY dept",
         "SELECT dept, COUNT(*) AS n, SUM(pay) AS total FROM qm_emp{W} GROUP BY dept HAVING COUNT(*) > 1 "
         "ORDER BY dept",
         u"`qm_emp`.`pay` > 50", kOwnOrder},
        {u"SELECT MOD(\"id\", 3) AS r, COUNT(*) FROM qm_emp GROUP BY MOD(\"id\", 3) ORDER BY 1",
         "SELECT MOD(id, 3) AS r, COUNT(*) FROM qm_emp{W} GROUP BY MOD(id, 3) ORDER BY 1", kEmpPayFilter, kOwnOrder},
        {u"SELECT MOD(id, 2) AS m, COUNT(*), MAX(pay) AS id FROM qm_emp GROUP BY MOD(id, 2) ORDER BY m",
         "SELECT MOD(id, 2) AS m, COUNT(*), MAX(pay) AS id FROM qm_emp{W} GROUP BY MOD(qm_emp.id, 2) ORDER BY m",
         kEmpPayFilter, kOwnOrder},
        {u"SELECT YEAR(hired) AS y, MIN(name) FROM qm_emp WHERE hired IS NOT NULL GROUP BY y ORDER BY y DESC",
         "SELECT YEAR(hired) AS y, MIN(name) FROM qm_emp WHERE (hired IS NOT NULL){A} GROUP BY y ORDER BY y DESC",
         kEmpPayFilter, kOwnOrder},
        // Items outside the select list, in the host's quotes.
        {u"SELECT name FROM qm_emp ORDER BY \"boss\", [note] DESC, id",
         "SELECT name FROM qm_emp{W} ORDER BY boss, note DESC, id", kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT name, pay * 2 AS twice FROM qm_emp ORDER BY twice DESC",
         "SELECT name, pay * 2 AS twice FROM qm_emp{W} ORDER BY twice DESC, id", kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT name, pay + id FROM qm_emp ORDER BY pay + id, 1",
         "SELECT name, pay + id FROM qm_emp{W} ORDER BY pay + id, 1, id", kEmpPayFilter, u"`qm_emp`.`id`"},
        // The direction of an item however it is separated from the item.
        {u"SELECT id, name FROM qm_emp ORDER BY dept\n\tDESC, name /* z to a */ DESC",
         "SELECT id, name FROM qm_emp{W} ORDER BY dept DESC, name DESC, id", kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT id, name FROM qm_emp ORDER BY dept -- ascending\n ASC, pay",
         "SELECT id, name FROM qm_emp{W} ORDER BY dept, pay, id", kEmpPayFilter, u"`qm_emp`.`id`"},
        // Calculated columns that name each other.
        {u"SELECT id, pay * 2 AS twice, twice + 1 AS more FROM qm_emp WHERE more > 150 ORDER BY more",
         "SELECT id, pay * 2 AS twice, pay * 2 + 1 AS more FROM qm_emp WHERE (pay * 2 + 1 > 150){A} "
         "ORDER BY more, id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT name || '-' || dept AS label, id FROM qm_emp WHERE name || '!' <> 'Ann!' ORDER BY label",
         "SELECT CONCAT(CONCAT(name, '-'), dept) AS label, id FROM qm_emp WHERE (CONCAT(name, '!') <> 'Ann!'){A} "
         "ORDER BY label, id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT id, CASE dept WHEN 10 THEN 'S' ELSE 'x' END AS k, COALESCE(boss, 'none') AS b, "
         u"COALESCE(note, 'none') AS n, UPPER(SUBSTRING(name, 1, 2)) AS u FROM qm_emp "
         u"WHERE CASE dept WHEN 10 THEN 'S' ELSE 'x' END = 'x' ORDER BY id",
         "SELECT id, CASE dept WHEN 10 THEN 'S' ELSE 'x' END AS k, COALESCE(boss, 'none') AS b, "
         "COALESCE(note, 'none') AS n, UPPER(SUBSTRING(name, 1, 2)) AS u FROM qm_emp "
         "WHERE (CASE dept WHEN 10 THEN 'S' ELSE 'x' END = 'x'){A} ORDER BY id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT name, * FROM qm_emp WHERE id < 3", "SELECT name, qm_emp.* FROM qm_emp WHERE (id < 3){A} ORDER BY id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT DISTINCT dept FROM qm_emp WHERE dept IS NOT NULL ORDER BY dept DESC;",
         "SELECT DISTINCT dept FROM qm_emp WHERE (dept IS NOT NULL){A} ORDER BY dept DESC", kEmpPayFilter, kOwnOrder},
        {u"SELECT TOP 2 DISTINCT dept FROM qm_emp WHERE dept IS NOT NULL ORDER BY dept",
         "SELECT DISTINCT dept FROM qm_emp WHERE (dept IS NOT NULL){A} ORDER BY dept LIMIT 2", kEmpPayFilter, kOwnOrder},
    };
    for (const stSelectCase& c : cases) ExpectSameRows(c);
}

// In the host text 'x\' is a complete literal, so its backslash must be doubled for MySQL, where
// it would otherwise escape the closing quote. "LIMIT 1, :n" skips one row and takes two: by name
// descending, Eve and Dee. "WHERE dept = 10 LIMIT :n" is safe to compare as a set when read as
// written, because just two rows, Ann and Bob, have that department and no choice is left to the
// server.
TEST_F(QueryMeaningServerTest, LiteralsCommentsParametersAndLimitsMeanWhatTheHostWrote) {
    const stSelectCase cases[] = {
        // The host's backslash is a character, never an escape.
        {u"SELECT id, 'a\\b' AS s FROM qm_emp WHERE note = 'x\\' OR note = 'it''s' OR note = 'C:\\new'",
         "SELECT id, 'a\\\\b' AS s FROM qm_emp WHERE (note = 'x\\\\' OR note = 'it''s' OR note = 'C:\\\\new'){A} "
         "ORDER BY id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT id FROM qm_emp WHERE dept IN (SELECT d.id FROM qm_dept d WHERE d.city = 'Paris') "
         u"AND note <> 'C:\\new'",
         "SELECT id FROM qm_emp WHERE (dept IN (SELECT d.id FROM qm_dept d WHERE d.city = 'Paris') "
         "AND note <> 'C:\\\\new'){A} ORDER BY id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT id FROM qm_emp WHERE note IN (SELECT x.note FROM qm_emp x WHERE x.note = 'C:\\new' OR x.dept = :d)",
         "SELECT id FROM qm_emp WHERE (note IN (SELECT x.note FROM qm_emp x WHERE x.note = 'C:\\\\new' OR x.dept = "
         "20)){A} ORDER BY id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT id FROM qm_emp WHERE name = _utf8'Bob' OR name = N'Ann' OR note = _utf8'it''s'",
         "SELECT id FROM qm_emp WHERE (name = 'Bob' OR name = 'Ann' OR note = 'it''s'){A} ORDER BY id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT starts, id FROM qm_emp WHERE starts = '0930' OR hired = '20240229'",
         "SELECT starts, id FROM qm_emp WHERE (starts = '09:30:00' OR hired = '2024-02-29'){A} ORDER BY id",
         kEmpPayFilter, u"`qm_emp`.`id`"},
        // Comments and line breaks anywhere.
        {u"SELECT id, name FROM qm_emp -- all of them",
         "SELECT id, name FROM qm_emp{W} ORDER BY id", kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT /* who */ id, -- the id\n name FROM qm_emp /* t */ WHERE /* w */ dept = 10 -- sales\n",
         "SELECT id, name FROM qm_emp WHERE (dept = 10){A} ORDER BY id", kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT id, name FROM qm_emp WHERE name <> '-- no' -- it's a comment\nORDER BY name -- by name",
         "SELECT id, name FROM qm_emp WHERE (name <> '-- no'){A} ORDER BY name, id", kEmpPayFilter,
         u"`qm_emp`.`id`"},
        {u"SELECT id FROM qm_emp WHERE note <> '/* not a comment */' /* limit 1 */",
         "SELECT id FROM qm_emp WHERE (note <> '/* not a comment */'){A} ORDER BY id", kEmpPayFilter,
         u"`qm_emp`.`id`"},
        // Parameters wherever the host takes them, limits and TOP.
        {u"SELECT id, name FROM qm_emp WHERE name = :who OR dept = :d ORDER BY id",
         "SELECT id, name FROM qm_emp WHERE (name = 'Bob' OR dept = 20){A} ORDER BY id", kEmpPayFilter,
         u"`qm_emp`.`id`"},
        {u"SELECT id, name FROM qm_emp ORDER BY id LIMIT :n", "SELECT id, name FROM qm_emp{W} ORDER BY id LIMIT 2",
         kEmpPayFilter, kOwnOrder},
        {u"SELECT id, name FROM qm_emp WHERE dept = 10 LIMIT :n",
         "SELECT id, name FROM qm_emp WHERE (dept = 10){A} ORDER BY id LIMIT 2", kEmpPayFilter, u"`qm_emp`.`id`"},
        {u"SELECT id, name FROM qm_emp ORDER BY name DESC LIMIT 1, :n",
         "SELECT id, name FROM qm_emp{W} ORDER BY name DESC LIMIT 1, 2", kEmpPayFilter, kOwnOrder},
        {u"SELECT TOP 2 id, name FROM qm_emp ORDER BY name",
         "SELECT id, name FROM qm_emp{W} ORDER BY name LIMIT 2", kEmpPayFilter, kOwnOrder},
        {u"SELECT TOP :n id FROM qm_emp WHERE dept IS NOT NULL ORDER BY pay",
         "SELECT id FROM qm_emp WHERE (dept IS NOT NULL){A} ORDER BY pay LIMIT 2", kEmpPayFilter, kOwnOrder},
    };
    for (const stSelectCase& c : cases) ExpectSameRows(c);
}

// Texts the host sends nearly as written: names quoted, parameters and
// literals written as the driver writes them, comments kept out.
TEST_F(QueryMeaningServerTest, TextsSentNearlyAsWrittenMeanWhatTheHostWrote) {
    // With neither filter nor key, each case is built once for each flag value, as written; the
    // two without an ORDER BY are compared as sets. In the LIKE case '!' makes the underscore
    // literal, so a!_% finds Dee's a_b%, and '%''%' finds Bob's it's.
    const stSelectCase cases[] = {
        {u"SELECT id, note FROM qm_emp WHERE note = 'C:\\new' OR id = :i ORDER BY id",
         "SELECT id, note FROM qm_emp WHERE note = 'C:\\\\new' OR id = 3 ORDER BY id", nullptr, nullptr},
        {u"SELECT name FROM qm_emp WHERE note = :path OR name = _utf8'Bob' -- and no more",
         "SELECT name FROM qm_emp WHERE note = 'C:\\\\new' OR name = 'Bob'", nullptr, nullptr},
        {u"SELECT \"name\", [note] FROM qm_emp WHERE note LIKE 'a!_%' ESCAPE '!' OR note LIKE '%''%'",
         "SELECT name, note FROM qm_emp WHERE note LIKE 'a!_%' ESCAPE '!' OR note LIKE '%''%'", nullptr, nullptr},
        {u"SELECT id FROM qm_emp WHERE dept IN (SELECT id FROM qm_dept WHERE city = 'Paris') ORDER BY id LIMIT :n",
         "SELECT id FROM qm_emp WHERE dept IN (SELECT id FROM qm_dept WHERE city = 'Paris') ORDER BY id LIMIT 2",
         nullptr, nullptr},
    };
    // Both flag values must give the same rows as the hand-written query.
    for (const int32_t flags : {1, 0x4})
        for (const stSelectCase& c : cases) ExpectSameRows(c, flags);
}

// The stored values are compared, so a literal must arrive as the host means it: '2024' in a date
// column is 2024-01-01 and '0930' in a time column 09:30:00. New rows use ids 7 and 8, which the
// test data leaves free.
TEST_F(QueryMeaningServerTest, StatementsStoreWhatTheHostWrote) {
    const stStatementCase cases[] = {
        {u"UPDATE qm_emp SET note = name || '!' WHERE dept = 10",
         "UPDATE qm_emp SET note = CONCAT(name, '!') WHERE dept = 10"},
        {u"UPDATE qm_emp SET note = CASE dept WHEN 10 THEN 'S' ELSE 'x' END, boss = COALESCE(boss, 0)",
         "UPDATE qm_emp SET note = CASE dept WHEN 10 THEN 'S' ELSE 'x' END, boss = COALESCE(boss, 0)"},
        // A short date or time is completed as it is where the host compares it.
        {u"UPDATE qm_emp SET hired = '2024', starts = '0930' WHERE id = 6",
         "UPDATE qm_emp SET hired = '2024-01-01', starts = '09:30:00' WHERE id = 6"},
        {u"INSERT INTO qm_emp VALUES (8, N'Hal', 10, NULL, 'x\\', '20240101', 1.5, '0930')",
         "INSERT INTO qm_emp VALUES (8, 'Hal', 10, NULL, 'x\\\\', '2024-01-01', 1.5, '09:30:00')"},
    };
    // Run without flags only. The first of these uses ||, which the next test expects to be
    // refused under flag 1.
    for (const stStatementCase& c : cases) ExpectSameEffect(c);

    // Both rewritten and sent nearly as written.
    const stStatementCase both[] = {
        {u"UPDATE qm_emp SET hired = '20240305', pay = pay + :i WHERE id = :n",
         "UPDATE qm_emp SET hired = '2024-03-05', pay = pay + 3 WHERE id = 2"},
        {u"UPDATE qm_emp e SET note = 'C:\\new' WHERE e.id = :i -- the third",
         "UPDATE qm_emp e SET note = 'C:\\\\new' WHERE e.id = 3"},
        {u"INSERT INTO qm_emp (id, [name], \"note\", pay) VALUES (7, 'Gus', 'C:\\new', :i)",
         "INSERT INTO qm_emp (id, name, note, pay) VALUES (7, 'Gus', 'C:\\\\new', 3)"},
        {u"DELETE FROM qm_emp WHERE note = 'x\\' OR name = :who",
         "DELETE FROM qm_emp WHERE note = 'x\\\\' OR name = 'Bob'"},
        {u"DELETE FROM qm_emp WHERE dept IN (SELECT id FROM qm_dept WHERE city = 'Rome' OR name = 'C:\\new')",
         "DELETE FROM qm_emp WHERE dept IN (SELECT id FROM qm_dept WHERE city = 'Rome' OR name = 'C:\\\\new')"},
    };
    // Tables are made anew for each statement and flag, so the cases do not build on one another:
    // pay + :i turns Bob's 80 into 83 both times.
    for (const int32_t flags : {0, 1})
        for (const stStatementCase& c : both) ExpectSameEffect(c, flags);
}

// Some of these would be accepted by MySQL with another meaning: by default it reads || as OR, so
// the subquery's name || 'x' would run and compare something else. "twice + 1 AS twice" names
// itself, so putting the expression in place of the name would never come to an end.
TEST_F(QueryMeaningServerTest, QueriesThatCannotMeanTheSameInMySqlAreRefused) {
    for (const char16_t* host : {
             u"SELECT a.name FROM qm_emp a, qm_emp b WHERE a.boss = b.id(+)",
             u"SELECT name FROM qm_emp WHERE name MATCHES 'A*'",
             u"SELECT id FROM qm_emp WHERE dept IN (SELECT id FROM qm_dept WHERE name || 'x' = 'Salesx')",
             u"SELECT twice + 1 AS twice FROM qm_emp",
         })
        ExpectRefused(host);
    // Under flag 1 the || is refused even outside a subquery, although without flags the same
    // expression is rewritten to CONCAT, as the statement cases above show.
    for (const char16_t* host : {
             u"SELECT name || '!' FROM qm_emp",
             u"UPDATE qm_emp SET note = name || '!'",
             u"SELECT a.name FROM qm_emp a, qm_emp b WHERE a.boss = b.id(+)",
         })
        ExpectRefused(host, 1);
}

}  // namespace
