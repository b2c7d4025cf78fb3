// The rebuilding of host queries without a server: host query texts are
// analysed by the stand-in host, rebuilt by the rewriter and finalised with
// the generic literals of a MySQL-dialect connection (apostrophes doubled),
// so each case reads as the statement the server would get. Covered: names
// resolved and quoted in every clause, aliases kept, the filter ANDed into
// the WHERE (or a WHERE made before GROUP BY, HAVING, ORDER BY or the tail),
// ORDER BY kept, reversed, cut at a unique item or dropped with its tail
// written back once, calculated columns replaced by their expressions, date
// and time comparisons, the constructs MySQL lacks, deep conditions, and the
// references the rebuild takes and gives back.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "server/SqlConnection.h"
#include "server/SqlParameter.h"
#include "sql/ParsedStatement.h"
#include "sql/RewriteRegion.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostParameterSet.h"
#include "standin/StatementParser.h"
#include "records/ItemTypes.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "sql/ItemFlagList.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"

using namespace standin;

namespace {

// Turns UTF-16 text into bytes that gtest can print and compare. Each code unit gives one byte and
// those from 0x80 up give '?', so offsets in the result match offsets in the source, and two
// different non-ASCII texts may compare equal. A null pointer gives an empty string.
std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}
std::string Ascii(const std::u16string& text) { return Ascii(text.c_str()); }

// A connection with the MySQL dialect and quoting and the generic literals.
class CDialectConnection final : public CSqlConnection {
public:
    // The base class takes the dialect, the quote characters and the code page from these calls.
    // The backquotes around names in the expected texts come from SetQuotes.
    explicit CDialectConnection(IHostConnectionDescription* d) : CSqlConnection(u"rebuild", d) {
        SetDialectKind(SQL_DIALECT_MYSQL);
        SetQuotes(u"`", u"`");
        SetConnectionCodePage(65001);
    }
    // Open, IsOpen and ExecuteSql return 0, so no statement goes anywhere. The tests look only at
    // the text and the markers that a rewriter builds.
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return 0; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
    // Read from a field so that a test can lower the limit on a connection that already exists.
    // With the default, the largest int32_t, no ORDER BY in these tests is cut for its length.
    int32_t MaxOrderByTerms() const override { return termLimit; }
    int32_t termLimit = 2147483647;
};

// The tables the host texts are analysed against. The order of the columns matters: SELECT * is
// expected to expand in it, so `orders` gives no, customer, total. Only the id and no columns are
// declared not nullable, which counts when a unique column is to settle an order.
std::shared_ptr<CHostSchema> MakeSchema() {
    auto schema = std::make_shared<CHostSchema>();
    schema->AddTable(u"customers", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 41},
        {.name = u"email", .itemType = 2, .elementSize = 81, .flags = 0x4800},
        {.name = u"city", .itemType = 2, .elementSize = 31, .flags = 0x2800},
        {.name = u"born", .itemType = 14, .elementSize = 9},
        {.name = u"opens", .itemType = 11, .elementSize = 5},
        {.name = u"seen", .itemType = 24, .elementSize = 17},
        {.name = u"score", .itemType = 7, .elementSize = 8},
    });
    schema->AddTable(u"orders", {
        {.name = u"no", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"customer", .itemType = 5, .elementSize = 4},
        {.name = u"total", .itemType = 7, .elementSize = 8},
    });
    // A table the host knows by a logical name.
    schema->AddTable(u"Clients", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 41},
    });
    // Makes Clients evaluate to customers, which is why a query on Clients is expected to name
    // `customers` in its FROM and in its column prefixes.
    schema->AddEvaluation(u"Clients", u"customers");
    return schema;
}

// A host query and the statement it is rebuilt into.
struct stCase {
    // The query in the host's language, as it is handed to the analysis.
    const char16_t* text;
    // The whole finalised statement, compared character by character, blanks included.
    const char* expected;
};

// Holds what a rebuild needs: a schema, an error context and a connection. Statements and
// rewriters made through the helpers belong to `held`, so a test uses their pointers without
// releasing them. TearDown releases them first and counts the references that remain, which makes
// every test here a leak test as well.
class QueryRebuildTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        // The fixture keeps one reference of its own. TearDown relies on it: when all other users
        // have let go, the count must be exactly 1.
        context = new CErrorContext;
        context->AddRef();
        description = new CConnectionDescription;
        connection = new CDialectConnection(description);
        // Paired with the ReleaseSharedObject in TearDown. A test that swaps the connection has to
        // keep this pairing for the new one.
        connection->AddInternalReference();
    }
    void TearDown() override {
        // The statements and rewriters go before anything is counted, since they hold references
        // to the context, the analyses and the parameter sets. Counting earlier would report these
        // as leaks.
        for (CSharedObject* object : held) ReleaseSharedObject(object);
        held.clear();
        ReleaseSharedObject(connection);
        description->Release();
        // Looks at each column of the three tables, so a reference that a rebuild took while
        // resolving a name and did not give back shows up here, whichever clause it came from.
        for (const char16_t* name : {u"customers", u"orders", u"Clients"}) {
            CHostSchemaTable* table = schema->FindTable(name);
            for (int32_t i = 0; i < table->ColumnCount(); ++i)
                EXPECT_EQ(table->ColumnAt(i)->References(), 0) << "a reference to a column was not given back";
        }
        // Must stand before the Release below, which gives up the last reference the count is read
        // through.
        EXPECT_EQ(context->GetRefCount(), 1) << "an error context reference was not given back";
        context->Release();
        // These two counts cover live objects of the whole class and not just those of `held`. A
        // test that creates an analysis or a parameter set itself must therefore release it before
        // it ends.
        EXPECT_EQ(CStatementAnalysis::LiveCount(), 0) << "an analysis reference leaked";
        EXPECT_EQ(CHostParameterSet::LiveCount(), 0) << "a parameter set reference leaked";
    }

    // Analyses a text and wraps the result in a statement that `held` owns. When the analysis
    // fails the test is marked as failed but goes on, and null is returned, so callers check the
    // pointer before they use it.
    CParsedStatement* Parse(const char16_t* text, IHostParameterSet* parameters = nullptr) {
        std::u16string error;
        CStatementAnalysis* analysis = AnalyseStatement(schema, text, parameters, &error);
        EXPECT_NE(analysis, nullptr) << Ascii(error);
        if (!analysis) return nullptr;
        auto* statement = new CParsedStatement(context, analysis, parameters);
        statement->AddInternalReference();
        // Gives back the reference that came with AnalyseStatement, now that the statement has
        // been built on the analysis. Without it LiveCount would not be 0 in TearDown.
        analysis->Release();
        held.push_back(statement);
        return statement;
    }
    CSqlRewriter* NewRewriter() {
        // Uses the connection the fixture has at this moment; rewriters made before a test
        // replaces the connection would keep working with the former one.
        auto* r = new CSqlRewriter(context, connection);
        r->AddInternalReference();
        held.push_back(r);
        return r;
    }
    // A filter condition as the filter writers leave it: text and markers.
    CSqlRewriter* Filter(const char16_t* text, const CHostValue* value = nullptr) {
        // The text goes in first and the marker after it, so u"`score` = " with the value 2
        // finalises as "`score` = 2". Without a value the text has to be a complete condition by
        // itself.
        CSqlRewriter* filter = NewRewriter();
        filter->AppendText(text);
        if (value) filter->AddValueMarker(*value, -1, 0, nullptr, 0);
        return filter;
    }
    // The error of the context: its identifier and first message line.
    std::string Error() {
        // The error text begins with a heading line, so the part after the first '\n' is taken, up
        // to the next one. Only '\n' is cut off: "heading\r\nmessage\r\n" gives "message\r", hence
        // the "\r" at the end of the expected errors. With no second '\n' the count passed to
        // substr is huge and substr stops at the end of the text.
        const std::string text = Ascii(context->GetErrorText());
        const size_t start = text.find('\n');
        const std::string first = start == std::string::npos ? text : text.substr(start + 1, text.find('\n', start + 1) - start - 1);
        return "error " + std::to_string(context->GetErrorId()) + ": " + first;
    }
    // The finalised text of a rewriter, or the failure.
    std::string Final(CSqlRewriter* r) {
        // A null text means that finalising failed. The error is put into the result, so a
        // comparison that fails shows the reason and not just an empty string.
        const char16_t* text = r->GetSqlText();
        return text ? Ascii(text) : "<finalisation failed: " + Error() + ">";
    }
    // The statement rebuilt and finalised, or "FAILED: " and the error.
    std::string Rebuild(const char16_t* text, CSqlRewriter* filter = nullptr, int32_t keepOrderBy = 1,
                        int32_t flags = 0, IHostParameterSet* parameters = nullptr) {
        // Several cases share one context. Clearing it first keeps the error of an earlier case
        // from being reported for this one.
        context->Clear();
        CParsedStatement* statement = Parse(text, parameters);
        if (!statement) return "<no analysis>";
        CSqlRewriter* r = NewRewriter();
        // The kind is set from the type found by the analysis before the rebuild starts. Tests
        // that call RebuildFromParsedStatement themselves leave this step out.
        r->SetStatementKindFromType(statement->GetStatementType());
        // The rebuild returns 0 on failure and leaves its reason in the context, which Error()
        // reads. The half-written text is not looked at here.
        if (!r->RebuildFromParsedStatement(statement, filter, keepOrderBy, flags)) return "FAILED: " + Error();
        return Final(r);
    }

    // Uses EXPECT and prints the host text, so one wrong case does not hide the ones after it and
    // each failure names its query.
    void ExpectAll(const stCase* cases, size_t count) {
        for (size_t i = 0; i < count; ++i)
            EXPECT_EQ(Rebuild(cases[i].text), cases[i].expected) << Ascii(cases[i].text);
    }

    // gtest builds a new fixture object for each test, so every test has its own schema and its
    // column reference counts start afresh.
    std::shared_ptr<CHostSchema> schema = MakeSchema();
    CErrorContext* context = nullptr;
    CConnectionDescription* description = nullptr;
    CDialectConnection* connection = nullptr;
    // One internal reference for each object made by Parse or NewRewriter, released in TearDown
    // and not before. In a loop the objects of all passes stay alive until the test ends.
    std::vector<CSharedObject*> held;
};

CHostValue Int(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}

TEST_F(QueryRebuildTest, NamesAreResolvedAndQuotedInEveryClause) {
    // Blanks are part of what is compared. A literal is written as a marker, and a comma or
    // closing bracket right after it is set off by a blank: `(1, 2, 3)` becomes `(1 , 2 , 3 )`.
    // Between a literal and a keyword the one blank of the source remains.
    const stCase cases[] = {
        {u"SELECT name FROM customers WHERE name = 'abc'",
         "SELECT `customers`.`name` FROM `customers` WHERE `customers`.`name` = 'abc'"},
        // Aliases of tables stay the names the statement knows its tables by.
        {u"SELECT c.name, o.total FROM customers c JOIN orders o ON c.id = o.customer WHERE o.total > 5 "
         u"ORDER BY o.total DESC",
         "SELECT `c`.`name`, `o`.`total` FROM `customers` `c` JOIN `orders` `o` ON `c`.`id` = `o`.`customer` "
         "WHERE `o`.`total` > 5 ORDER BY `o`.`total` DESC"},
        {u"SELECT * FROM orders", "SELECT `orders`.`no`,`orders`.`customer`,`orders`.`total` FROM `orders`"},
        // Column aliases, with AS, without, in double quotes or brackets.
        {u"SELECT id, name AS n, city [Town] FROM customers ORDER BY n",
         "SELECT `customers`.`id`, `customers`.`name` AS `n`, `customers`.`city` `Town` FROM `customers` "
         "ORDER BY `customers`.`name`"},
        {u"SELECT id AS \"My Id\", name AS [The Name] FROM customers",
         "SELECT `customers`.`id` AS `My Id`, `customers`.`name` AS `The Name` FROM `customers`"},
        // A logical table name becomes the server's.
        {u"SELECT id FROM Clients WHERE Clients.name = 'x'",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`name` = 'x'"},
        {u"SELECT city, COUNT(*) AS n FROM customers GROUP BY city HAVING COUNT(*) > 1",
         "SELECT `customers`.`city`, COUNT(*) AS `n` FROM `customers` GROUP BY `customers`.`city` "
         "HAVING COUNT(*) > 1"},
        {u"SELECT id FROM customers WHERE id IN (1, 2, 3) AND NOT (name = 'a' OR city <> 'b')",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`id` IN (1 , 2 , 3 ) AND "
         "NOT (`customers`.`name` = 'a' OR `customers`.`city` <> 'b' )"},
        // A literal of the host's language means what it says, whatever
        // MySQL would make of a backslash.
        {u"SELECT id FROM customers WHERE name = 'O''Brien' OR name = 'x\\'",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`name` = 'O''Brien' OR `customers`.`name` = 'x\\'"},
        // A column of the tables wins over an alias where aliases are no
        // names; HAVING and ORDER BY name the select list's items.
        {u"SELECT UPPER(name) AS name FROM customers WHERE name = 'x'",
         "SELECT UPPER(`customers`.`name`) AS `name` FROM `customers` WHERE `customers`.`name` = 'x'"},
        {u"SELECT id AS name, name AS id FROM customers WHERE name = 'x' GROUP BY name ORDER BY id",
         "SELECT `customers`.`id` AS `name`, `customers`.`name` AS `id` FROM `customers` WHERE `customers`.`name` = 'x' "
         "GROUP BY `customers`.`name` ORDER BY `customers`.`name`"},
        {u"SELECT UPPER(name) AS name, COUNT(*) FROM customers GROUP BY name HAVING name <> 'X'",
         "SELECT UPPER(`customers`.`name`) AS `name`, COUNT(*) FROM `customers` GROUP BY `customers`.`name` "
         "HAVING (UPPER(`customers`.`name`)) <> 'X'"},
        {u"SELECT name FROM customers WHERE id = 1 LIMIT 5 FOR UPDATE",
         "SELECT `customers`.`name` FROM `customers` WHERE `customers`.`id` = 1 LIMIT 5 FOR UPDATE"},
    };
    ExpectAll(cases, std::size(cases));
}

TEST_F(QueryRebuildTest, LiteralsBecomeMarkersTypedByTheirColumn) {
    CParsedStatement* statement =
        Parse(u"SELECT id FROM customers WHERE score > 3 AND name LIKE 'a!_%' ESCAPE '!'");
    ASSERT_NE(statement, nullptr);
    CSqlRewriter* r = NewRewriter();
    // Rebuilt without the Rebuild helper, because the markers themselves are to be examined before
    // they are turned into text.
    ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 1, 0), 1) << Error();
    // The escape character is a text of the statement too.
    ASSERT_EQ(r->GetMarkerCount(), 3);
    CSqlParameter* number = r->GetMarker(0);
    EXPECT_EQ(number->GetFlags(), kMarkerFromLiteral);
    EXPECT_EQ(number->GetInteger(kMarkerValueTypeSlot), 13) << "the parent's kind (>)";
    // The literal carries the description of the column it is compared with. This is what lets the
    // same text be written differently for a date, a time or a number column.
    ASSERT_NE(number->GetItemDescription(), nullptr);
    EXPECT_EQ(Ascii(number->GetItemDescription()->GetName()), "score");
    CSqlParameter* pattern = r->GetMarker(1);
    EXPECT_EQ(pattern->GetFlags(), kMarkerFromLiteral | kMarkerLikePattern);
    EXPECT_EQ(pattern->GetInteger(kMarkerValueTypeSlot), 32);
    // The character of the ESCAPE clause is also kept on the pattern's own marker, although the
    // clause has a marker of its own.
    EXPECT_EQ(pattern->GetValue16(), u'!');
    // The statement's own ESCAPE clause is not written twice.
    EXPECT_EQ(Final(r), "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`score` > 3 AND `customers`.`name` LIKE "
                        "'a!_%' ESCAPE '!'");
}

TEST_F(QueryRebuildTest, DatesAndTimesAreComparedAsTheHostMeansThem) {
    // The form of a literal follows the column. '20240301' against `seen` gains a time part, while
    // '20240101' against `born` becomes '2024-01-01'. The number 1200 against `opens` turns into
    // the text '1200', as the other side is then the text of TIME_FORMAT. With NULL as the lowest
    // value nothing can be less than it, so `born < ''` is 0=1, and everything is at least equal
    // to it, so `born >= ''` is 1=1.
    const stCase cases[] = {
        // A four-digit year is that year's first day.
        {u"SELECT id FROM customers WHERE born = '2024'",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`born` = '2024-01-01'"},
        {u"SELECT id FROM customers WHERE seen <> '20240301'",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`seen` <> '2024-03-01 00:00:00.000'"},
        {u"SELECT id FROM customers WHERE born BETWEEN '20240101' AND '20241231'",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`born` BETWEEN '2024-01-01' AND '2024-12-31'"},
        // A time column is compared through its compact text.
        {u"SELECT id FROM customers WHERE opens = '0930'",
         "SELECT `customers`.`id` FROM `customers` WHERE TIME_FORMAT(`customers`.`opens`,'%H%i') = '0930'"},
        {u"SELECT id FROM customers WHERE opens > 1200",
         "SELECT `customers`.`id` FROM `customers` WHERE TIME_FORMAT(`customers`.`opens`,'%H%i') > '1200'"},
        // NULL sorts lowest: a date compared with NULL or '' is a NULL test.
        {u"SELECT id FROM customers WHERE born = ''",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`born` IS NULL "},
        {u"SELECT id FROM customers WHERE born <> NULL",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`born` IS NOT NULL "},
        {u"SELECT id FROM customers WHERE id > 2 AND born < ''",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`id` > 2 AND  0=1 "},
        {u"SELECT id FROM customers WHERE (born >= '') OR id = 1",
         "SELECT `customers`.`id` FROM `customers` WHERE ( 1=1 ) OR `customers`.`id` = 1"},
        {u"SELECT id FROM customers WHERE born LIKE '2024%'",
         "SELECT `customers`.`id` FROM `customers` WHERE DATE_FORMAT(`customers`.`born`,'%Y%m%d') LIKE '2024%'"},
        {u"SELECT id FROM customers WHERE born IS NULL",
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`born` IS NULL"},
    };
    ExpectAll(cases, std::size(cases));
}

// The filter's condition as the filter writers leave it, with a marker.
TEST_F(QueryRebuildTest, FilterIsAndedIntoTheWhereOrGivenOneBeforeTheNextClause) {
    const CHostValue two = Int(2);
    // A condition already in the query is put in brackets before the filter is added. AND binds
    // tighter than OR, so without them `id = 1 OR id = 3 AND score = 2` would let every row with
    // id 1 past the filter. Where there is no WHERE, the new one has to come before GROUP BY, as
    // SQL allows it nowhere later.
    const struct {
        const char16_t* text;
        const char* expected;
    } cases[] = {
        {u"SELECT id FROM customers WHERE id = 1 ORDER BY id",
         "SELECT `customers`.`id` FROM `customers` WHERE ( `customers`.`id` = 1 ) AND (`score` = 2 ) "
         "ORDER BY `customers`.`id`"},
        {u"SELECT city FROM customers GROUP BY city",
         "SELECT `customers`.`city` FROM `customers` WHERE  `score` = 2 GROUP BY `customers`.`city`"},
        {u"SELECT city FROM customers GROUP BY city HAVING COUNT(*) > 1",
         "SELECT `customers`.`city` FROM `customers` WHERE  `score` = 2 GROUP BY `customers`.`city` "
         "HAVING COUNT(*) > 1"},
        {u"SELECT city FROM customers ORDER BY city",
         "SELECT `customers`.`city` FROM `customers` WHERE  `score` = 2 ORDER BY `customers`.`city`"},
        {u"SELECT city FROM customers", "SELECT `customers`.`city` FROM `customers` WHERE `score` = 2 "},
        // Never after the tail of the statement.
        {u"SELECT city FROM customers LIMIT 3",
         "SELECT `customers`.`city` FROM `customers` WHERE  `score` = 2 LIMIT 3"},
        {u"SELECT c.city FROM customers c JOIN orders o ON o.customer = c.id;",
         "SELECT `c`.`city` FROM `customers` `c` JOIN `orders` `o` ON `o`.`customer` = `c`.`id` WHERE "
         "`score` = 2 ;"},
        {u"SELECT id FROM customers WHERE id = 1 OR id = 3 LIMIT 3",
         "SELECT `customers`.`id` FROM `customers` WHERE ( `customers`.`id` = 1 OR `customers`.`id` = 3 ) AND "
         "(`score` = 2 ) LIMIT 3"},
    };
    for (const auto& c : cases) {
        // A fresh filter for each case, so that a change made by one rebuild could not carry over
        // into the next.
        CSqlRewriter* filter = Filter(u"`score` = ", &two);
        EXPECT_EQ(Rebuild(c.text, filter), c.expected) << Ascii(c.text);
        // The filter keeps its condition for its next use.
        EXPECT_EQ(Final(filter), "`score` = 2");
    }
}

TEST_F(QueryRebuildTest, OrderByIsKeptReversedCutOrDropped) {
    // (text, keep direction, expected ORDER BY clause and what follows it).
    const struct {
        const char16_t* text;
        // Passed to RewriteOrderByOnly: 1 writes the directions as they were, 0 turns each one
        // round. An item without a direction counts as ascending, so `name, city DESC, email ASC`
        // becomes DESC, ASC, DESC.
        int32_t keepDirection;
        const char* expected;
    } cases[] = {
        {u"SELECT name, city, email FROM customers ORDER BY name, city DESC, email ASC", 0,
         "ORDER BY `customers`.`name` DESC, `customers`.`city` ASC, `customers`.`email` DESC"},
        {u"SELECT name, city, email FROM customers ORDER BY name, city DESC, email ASC", 1,
         "ORDER BY `customers`.`name`, `customers`.`city` DESC, `customers`.`email` ASC"},
        {u"SELECT name, city FROM customers ORDER BY name  asc ,city   desc", 0,
         "ORDER BY `customers`.`name` DESC ,`customers`.`city` ASC"},
        // The primary key orders uniquely: what follows cannot change the
        // order and is left out.
        {u"SELECT id, name FROM customers ORDER BY id, name", 0, "ORDER BY `customers`.`id` DESC"},
        // An expression item is named by its position.
        {u"SELECT id, name, score*2 AS d FROM customers ORDER BY d DESC", 0, "ORDER BY 3 ASC"},
        // An item that is not selected is its own expression.
        {u"SELECT name FROM customers ORDER BY city", 0, "ORDER BY `customers`.`city` DESC"},
    };
    for (const auto& c : cases) {
        CParsedStatement* statement = Parse(c.text);
        ASSERT_NE(statement, nullptr);
        CSqlRewriter* r = NewRewriter();
        // The third argument, 0, leaves the statement's ORDER BY out. RewriteOrderByOnly can then
        // write the clause once, in the direction the case asks for.
        ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 0, 0), 1) << Error();
        // The length before the clause is added marks where it begins, so that only what
        // RewriteOrderByOnly appended is compared.
        const size_t before = Ascii(r->GetTemplateText()).size();
        ASSERT_EQ(r->RewriteOrderByOnly(c.keepDirection), 1) << Error();
        EXPECT_EQ(Ascii(r->GetTemplateText()).substr(before), c.expected) << Ascii(c.text);
    }

    // Beyond the connection's term limit items are left out.
    connection->termLimit = 2;
    CParsedStatement* statement = Parse(u"SELECT name, city, email FROM customers ORDER BY name, city, email DESC");
    ASSERT_NE(statement, nullptr);
    CSqlRewriter* r = NewRewriter();
    ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 1, 0), 1) << Error();
    EXPECT_EQ(Final(r), "SELECT `customers`.`name`, `customers`.`city`, `customers`.`email` FROM `customers` "
                        "ORDER BY `customers`.`name`, `customers`.`city`");
}

// The cursor's two ways of ordering a query: its own ORDER BY kept, or
// dropped for one of the cursor's; the tail is written once either way.
TEST_F(QueryRebuildTest, TheTailIsWrittenOnceAfterWhateverOrderTheStatementGets) {
    const struct {
        const char16_t* text;
        // With 0 the rebuild stops short of the ORDER BY, and the loop appends an order of its own
        // before it asks for the tail.
        int32_t keepOrderBy;
        const char* expected;
    } cases[] = {
        {u"SELECT id FROM customers WHERE id > 1 LIMIT 5", 1,
         "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`id` > 1 LIMIT 5"},
        {u"SELECT id FROM customers ORDER BY id LIMIT 5", 1,
         "SELECT `customers`.`id` FROM `customers` ORDER BY `customers`.`id` LIMIT 5"},
        {u"SELECT id FROM customers ORDER BY id LIMIT 5", 0,
         "SELECT `customers`.`id` FROM `customers`  ORDER BY `id` DESC LIMIT 5"},
        {u"SELECT city, COUNT(*) FROM customers GROUP BY city HAVING COUNT(*) > 1 ORDER BY city LIMIT 2, 5", 0,
         "SELECT `customers`.`city`, COUNT(*) FROM `customers` GROUP BY `customers`.`city` HAVING COUNT(*) > 1  "
         "ORDER BY `id` DESC LIMIT 2, 5"},
    };
    for (const auto& c : cases) {
        CParsedStatement* statement = Parse(c.text);
        ASSERT_NE(statement, nullptr);
        CSqlRewriter* r = NewRewriter();
        ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, c.keepOrderBy, 0), 1) << Error();
        // Has to come between the rebuild and AppendTail, as LIMIT must follow ORDER BY. The two
        // blanks in the expected text are the one left in front of the dropped clause and the one
        // that starts this text.
        if (!c.keepOrderBy) r->AppendText(u" ORDER BY `id` DESC");
        // Called for both kinds of case. A rebuild that keeps its order has the tail in its final
        // text without this call, as the LIMIT 5 FOR UPDATE case of the first test shows, so here
        // the call must succeed and add no second LIMIT.
        ASSERT_EQ(r->AppendTail(), 1);
        EXPECT_EQ(Final(r), c.expected) << Ascii(c.text);
    }

    // Reading a query backwards along its own ORDER BY.
    CParsedStatement* statement = Parse(u"SELECT name FROM customers WHERE id > 1 ORDER BY name LIMIT 5");
    ASSERT_NE(statement, nullptr);
    CSqlRewriter* r = NewRewriter();
    // The order of the next steps matters: the statement without its order, the reversed order,
    // one more term, and the tail last.
    ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 0, 0), 1) << Error();
    ASSERT_EQ(r->RewriteOrderByOnly(0), 1);
    // Begins with a comma because it continues the clause that RewriteOrderByOnly has just
    // written. Rows with equal names are then ordered by their id, also descending.
    r->AppendText(u",`customers`.`id` DESC");
    ASSERT_EQ(r->AppendTail(), 1);
    EXPECT_EQ(Final(r), "SELECT `customers`.`name` FROM `customers` WHERE `customers`.`id` > 1 ORDER BY "
                        "`customers`.`name` DESC,`customers`.`id` DESC LIMIT 5");
}

TEST_F(QueryRebuildTest, DirectModeSendsTheTextNearlyAsWritten) {
    // The test has its own reference to the set and gives it back below. Statements made with the
    // set are released later by TearDown, before the live sets are counted.
    CHostParameterSet* parameters = CHostParameterSet::Create();
    CHostValue name;
    name.SetWideText(u"it's");
    parameters->Set(u"n", name);
    parameters->Set(u"i", Int(5));
    // The fourth argument, 1, asks for the direct mode: column names are quoted but not prefixed
    // with their table, and the table name stays bare. The parameters are still replaced by their
    // values, with the apostrophe in it's doubled.
    EXPECT_EQ(Rebuild(u"UPDATE customers SET name = :n WHERE id = :i", nullptr, 1, 1, parameters),
              "UPDATE customers SET `name` = 'it''s' WHERE `id` = 5");
    parameters->Release();

    // Without ORDER BY the order goes, but not the LIMIT after it.
    EXPECT_EQ(Rebuild(u"SELECT id FROM customers ORDER BY name LIMIT 5", nullptr, 0, 1),
              "SELECT `id` FROM customers  LIMIT 5");
    // With 0x4 the text before the order is left nearly as written, but the ORDER BY that is kept
    // is resolved in full, with the table in front of the column.
    EXPECT_EQ(Rebuild(u"SELECT name FROM customers WHERE id > 1 ORDER BY name DESC", nullptr, 1, 0x4),
              "SELECT `name` FROM customers WHERE `id` > 1 ORDER BY `customers`.`name` DESC");
    // Statements with no columns to resolve come back unchanged, even though keepOrderBy is 0.
    EXPECT_EQ(Rebuild(u"SHOW TABLES", nullptr, 0, 1), "SHOW TABLES");
    EXPECT_EQ(Rebuild(u"DROP TABLE IF EXISTS orders", nullptr, 0, 1), "DROP TABLE IF EXISTS orders");
}

TEST_F(QueryRebuildTest, AssignmentsTakeTheTypesOfTheirColumns) {
    // The column assigned to gives the literal its type, just as a compared column does:
    // '20240305' for `born` becomes '2024-03-05'. Such a target gets a prefix only if the host
    // text has one, so `born` stands alone and c.name stays `c`.`name`, while the columns of the
    // WHERE are always prefixed in these cases.
    const stCase cases[] = {
        {u"UPDATE customers SET born = '20240305', score = 5 WHERE id = 3",
         "UPDATE `customers` SET `born` = '2024-03-05' , `score` = 5 WHERE `customers`.`id` = 3"},
        {u"UPDATE customers c SET c.name = 'x' WHERE c.id = 3",
         "UPDATE `customers` `c` SET `c`.`name` = 'x' WHERE `c`.`id` = 3"},
        {u"INSERT INTO orders (no, customer, total) VALUES (1, 2, 3.5)",
         "INSERT INTO `orders` (`no`, `customer`, `total`) VALUES (1 , 2 , 3.5 )"},
        {u"DELETE FROM customers WHERE born = '2024'", "DELETE FROM `customers` WHERE `customers`.`born` = '2024-01-01'"},
    };
    ExpectAll(cases, std::size(cases));
}

TEST_F(QueryRebuildTest, CalculatedColumnsAreReplacedByTheirExpressions) {
    // GROUP BY 1 is covered too: the position is replaced by the expression of the first selected
    // item. An alias of a plain column becomes the column in GROUP BY, but stays an alias in
    // HAVING.
    const stCase cases[] = {
        {u"SELECT id, score+1 AS s FROM customers WHERE s > 3",
         "SELECT `customers`.`id`, `customers`.`score`+1 AS `s` FROM `customers` WHERE (`customers`.`score`+1 ) > 3"},
        // In parentheses: the expression keeps its meaning inside another.
        {u"SELECT id, score+1 AS s FROM customers WHERE s * 2 > 3",
         "SELECT `customers`.`id`, `customers`.`score`+1 AS `s` FROM `customers` WHERE (`customers`.`score`+1 ) * 2 > 3"},
        {u"SELECT score*2 AS d, COUNT(*) FROM customers GROUP BY 1",
         "SELECT `customers`.`score`*2 AS `d`, COUNT(*) FROM `customers` GROUP BY (`customers`.`score`*2 )"},
        {u"SELECT city, COUNT(*) AS n FROM customers GROUP BY city HAVING n > 1",
         "SELECT `customers`.`city`, COUNT(*) AS `n` FROM `customers` GROUP BY `customers`.`city` "
         "HAVING (COUNT(*)) > 1"},
        // MySQL's HAVING may name a column's alias.
        {u"SELECT city AS town FROM customers GROUP BY town HAVING town <> 'x'",
         "SELECT `customers`.`city` AS `town` FROM `customers` GROUP BY `customers`.`city` HAVING `town` <> 'x'"},
    };
    ExpectAll(cases, std::size(cases));

    // A column that names itself, directly or through another, is refused.
    EXPECT_EQ(Rebuild(u"SELECT c+1 AS c FROM things WHERE c > 1"),
              "FAILED: error 32: The calculated column 'c' refers to itself.\r");
    // Here a leads to b and b back to a. Only the 17 characters of "FAILED: error 32:" are
    // compared, which leaves open which of the two columns the message names.
    EXPECT_EQ(Rebuild(u"SELECT b+1 AS a, a+1 AS b FROM things WHERE a > 0").substr(0, 17), "FAILED: error 32:");

    // As text for a filter: the literals are written out in MySQL's syntax.
    CParsedStatement* statement = Parse(u"SELECT id, CONCAT(name, 'x\\') AS label FROM customers");
    ASSERT_NE(statement, nullptr);
    CTString text;
    // Works without a rewriter of the caller's: the result goes into `text`, and 1 says that the
    // name stood for an expression.
    ASSERT_EQ(CSqlRewriter::RewriteNamedExpression(text, statement, u"label", REWRITE_REGION_WHERE, context,
                                                   connection),
              1);
    EXPECT_EQ(Ascii(text.GetText()), "(CONCAT(`customers`.`name`, 'x\\' ))");
    // id is a plain column and not a calculated one, so there is nothing to replace and the result
    // is 0. This is an answer and not an error.
    EXPECT_EQ(CSqlRewriter::RewriteNamedExpression(text, statement, u"id", REWRITE_REGION_WHERE, context, connection),
              0);
}

TEST_F(QueryRebuildTest, ConstructsMySqlLacksFailTheRebuild) {
    CParsedStatement* statement = Parse(u"SELECT id FROM customers WHERE id = 1 AND name MATCHES 'a*'");
    ASSERT_NE(statement, nullptr);
    CSqlRewriter* r = NewRewriter();
    // MATCHES is the second condition, so the failure comes after part of the WHERE has been
    // written. This is what the checks on the template and the markers below depend on.
    EXPECT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 1, 0), 0);
    EXPECT_EQ(Error(), "error 48: The query uses a construct that MySQL does not support.\r");
    // What was written before the construct stays, for the caller to drop.
    EXPECT_EQ(Ascii(r->GetTemplateText()), "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`id` = ");
    EXPECT_EQ(r->GetMarkerCount(), 1);
}

TEST_F(QueryRebuildTest, DeepConditionsAreWalkedWithoutExhaustingTheStack) {
    std::u16string text = u"SELECT id FROM customers WHERE id = 0";
    // The conditions run from id = 0 to id = 2999. A walk that called itself for each OR could go
    // some 3000 calls deep; the rebuild has to manage them all in one statement.
    const int terms = 3000;
    for (int i = 1; i < terms; ++i) {
        const std::string number = std::to_string(i);
        // Copies the digits one by one into char16_t, which is correct because digits are ASCII.
        text += u" OR id = " + std::u16string(number.begin(), number.end());
    }
    CParsedStatement* statement = Parse(text.c_str());
    ASSERT_NE(statement, nullptr);
    CSqlRewriter* r = NewRewriter();
    ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 1, 0), 1) << Error();
    // One marker for each number, so a term that was skipped or visited twice changes the count
    // even if the end of the text looks right.
    EXPECT_EQ(r->GetMarkerCount(), terms);
    const std::string sql = Final(r);
    // The expected ending has 26 characters, so it must be measured again if the number of terms
    // or a name changes.
    EXPECT_EQ(sql.substr(sql.size() - 26), "OR `customers`.`id` = 2999");
}

TEST_F(QueryRebuildTest, ParametersLeftUnboundTakeTheirValuesByName) {
    // No parameter set is passed, so :who has no value when the statement is rebuilt. The rebuild
    // must still succeed and leave a marker that remembers the name.
    CParsedStatement* statement = Parse(u"SELECT id FROM customers WHERE name = :who");
    ASSERT_NE(statement, nullptr);
    CSqlRewriter* r = NewRewriter();
    ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 1, 0), 1) << Error();
    ASSERT_EQ(r->GetMarkerCount(), 1);
    // Masked, because only this flag matters here and others may be set along with it.
    EXPECT_EQ(r->GetMarker(0)->GetFlags() & kMarkerBindByName, kMarkerBindByName);
    EXPECT_EQ(Ascii(r->GetMarker(0)->GetName().GetText()), "who");
    // Without a value the marker is written as NULL. The comparison keeps its = sign, unlike that
    // of a date column with a literal NULL, which becomes IS NULL.
    EXPECT_EQ(Final(r), "SELECT `customers`.`id` FROM `customers` WHERE `customers`.`name` = NULL");
}

TEST_F(QueryRebuildTest, HostConditionsOfFiltersAreWrittenAsWhereConditions) {
    std::u16string error;
    // Built by hand because Parse takes whole statements only. A condition names no tables, so the
    // ones its columns belong to are given as a list.
    CStatementAnalysis* analysis =
        AnalyseCondition(schema, {u"customers"}, u"name LIKE 'a%' AND (born = '2024' OR opens < 1200)", nullptr, &error);
    ASSERT_NE(analysis, nullptr) << Ascii(error);
    // The last argument marks the statement as a bare condition. From here on it is treated like
    // one made by Parse, with `held` as its owner.
    auto* statement = new CParsedStatement(context, analysis, nullptr, true);
    statement->AddInternalReference();
    analysis->Release();
    held.push_back(statement);
    CSqlRewriter* r = NewRewriter();
    // Writes the condition without the word WHERE, so that it can be joined to others. Dates and
    // times are converted as in a full statement: '2024' becomes '2024-01-01' and 1200 becomes
    // '1200'.
    ASSERT_EQ(r->RewriteWhereOfStatement(statement), 1) << Error();
    EXPECT_EQ(Final(r), "`customers`.`name` LIKE 'a%' AND (`customers`.`born` = '2024-01-01' OR TIME_FORMAT(`customers`.`opens`,'%H%i') < '1200' )");
}

TEST_F(QueryRebuildTest, ExtraColumnsFollowTheSelectList) {
    // One query with a written select list and one with *, where the extra column has to follow
    // the last of the columns that * expands to.
    for (const char16_t* text : {u"SELECT id, name AS n FROM customers", u"SELECT * FROM orders"}) {
        CParsedStatement* statement = Parse(text);
        ASSERT_NE(statement, nullptr);
        CSqlRewriter* r = NewRewriter();
        // Filled before the rebuild, which writes it between the select list and FROM. The text
        // has no comma at its start; the rebuild puts one there.
        r->GetExtraColumnText().AppendWide(u"COUNT(*)");
        ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 1, 0), 1) << Error();
        const std::string sql = Final(r);
        EXPECT_NE(sql.find(",COUNT(*) FROM "), std::string::npos) << sql;
    }
}

TEST_F(QueryRebuildTest, SplicedExpressionsResolveTheirNames) {
    std::u16string error;
    CHostParameterSet* parameters = CHostParameterSet::Create();
    parameters->Set(u"d", Int(3));
    // Goes to the rewriter directly and not through a CParsedStatement, so nothing in `held` gives
    // back this reference. The test does so itself at the end, as it does for the parameter set.
    CStatementAnalysis* analysis =
        AnalyseStatement(schema, u"DELETE FROM customers c WHERE c.id = :d OR opens > 1200", parameters, &error);
    ASSERT_NE(analysis, nullptr) << Ascii(error);
    CSqlRewriter* r = NewRewriter();
    // Changes the column names and parameters inside the text and leaves the rest as it was.
    // `customers c` stays unquoted, opens gets no table in front of it, and 1200 stays a number,
    // where a rebuild would have written '1200'.
    ASSERT_EQ(r->SpliceExpression(analysis), 1) << Error();
    EXPECT_EQ(Final(r), "DELETE FROM customers c WHERE `c`.`id` = 3 OR TIME_FORMAT(`opens`,'%H%i') > 1200");
    analysis->Release();
    parameters->Release();
}

// A unique column that may be NULL orders uniquely once the condition
// written into the statement (here the filter's) excludes its NULLs.
TEST_F(QueryRebuildTest, AUniqueColumnOrdersUniquelyWhenTheConditionExcludesItsNulls) {
    tk::test::CTestFileItems items;
    // email may be NULL here, and MySQL lets a unique key hold any number of NULLs. Rows without
    // an email would therefore tie, and the columns after it still decide their order.
    items.Add(u"email", ITEM_TEXT, 81, ITEM_FLAG_UNIQUE_KEY);
    tk::test::CTestRuntimeFileOwner owner;
    auto* file = new CRuntimeFile(context, &owner);
    file->AddInternalReference();
    held.push_back(file);
    ASSERT_EQ(file->BuildFromDefinition(&items, nullptr, connection), 1) << Error();
    CItemFlagList excluded;
    // The set of items whose NULLs the filter's condition rules out. It is merged into the filter
    // in the second pass only.
    excluded.Set(file->FindItemByName(u"email"), 0);

    for (const bool filterExcludesNull : {false, true}) {
        CParsedStatement* statement = Parse(u"SELECT email, name FROM customers ORDER BY email, name");
        ASSERT_NE(statement, nullptr);
        // The text is the same in both passes. Although `email` > 'a' can match no NULL, the
        // rewriter does not work this out from the text; it goes by the merged item set alone.
        CSqlRewriter* filter = Filter(u"`email` > 'a'");
        if (filterExcludesNull) {
            ASSERT_EQ(filter->MergeItemSet(&excluded), 1);
        }
        CSqlRewriter* r = NewRewriter();
        ASSERT_EQ(r->RebuildFromParsedStatement(statement, filter, 0, 0), 1) << Error();
        bool unique = false;
        // The second argument reports whether the written order is unique. A caller can tell from
        // it whether a further term is needed to settle the order of equal rows.
        ASSERT_EQ(r->RewriteOrderByOnly(0, &unique), 1);
        EXPECT_EQ(unique, filterExcludesNull);
        const std::string sql = Final(r);
        // Once email orders uniquely, name cannot change anything and is cut. In the first pass
        // both remain, and both are reversed.
        EXPECT_EQ(sql.substr(sql.find("ORDER BY")),
                  filterExcludesNull ? "ORDER BY `customers`.`email` DESC"
                                     : "ORDER BY `customers`.`email` DESC, `customers`.`name` DESC");
    }
}

TEST_F(QueryRebuildTest, TablesOfASelectTakeTheRecordLockText) {
    auto* locking = new CConnectionDescription;
    locking->SetExtendedInformation(u"TK RECORD LOCK=FORCE INDEX (PRIMARY)");
    // Drops the connection made by SetUp. Nothing in `held` uses it yet, and the field is set
    // again at once, so TearDown releases the new connection in its place.
    ReleaseSharedObject(connection);
    connection = new CDialectConnection(locking);
    connection->AddInternalReference();
    // Gives back only the reference from creating it. The fixture's `description` is still the one
    // from SetUp and is released by TearDown as usual.
    locking->Release();
    // What follows the = sign in the extended information is placed after each table and its
    // alias, before the ON of a join.
    EXPECT_EQ(Rebuild(u"SELECT c.name FROM customers c JOIN orders o ON o.customer = c.id"),
              "SELECT `c`.`name` FROM `customers` `c` FORCE INDEX (PRIMARY) JOIN `orders` `o` FORCE INDEX (PRIMARY) "
              "ON `o`.`customer` = `c`.`id`");
    // Only a SELECT takes the lock text; a DELETE on the same connection is written without it.
    EXPECT_EQ(Rebuild(u"DELETE FROM orders WHERE no = 1"), "DELETE FROM `orders` WHERE `orders`.`no` = 1");

    // Sent nearly as written, a SET statement is known as one.
    CParsedStatement* statement = Parse(u"SET NAMES utf8");
    ASSERT_NE(statement, nullptr);
    CSqlRewriter* r = NewRewriter();
    // SetStatementKindFromType is not called here, so the kind checked on the next line is one
    // that the direct rebuild has set itself.
    ASSERT_EQ(r->RebuildFromParsedStatement(statement, nullptr, 1, 1), 1);
    EXPECT_EQ(r->GetStatementKind(), SQL_STATEMENT_SET);
    EXPECT_EQ(Final(r), "SET NAMES utf8");
}

}  // namespace
