// Tests of the parsed statement over the stand-in host's analyses: the
// choice of the positioning column, the key classification, the walks and
// lookups, the host's faults, refilling and the references it holds.
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/mysql/MySqlConnection.h"
#include "sql/ParsedStatement.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/FileItemsFixture.h"
#include "standin/HostParameterSet.h"
#include "standin/StatementParser.h"
#include "tests/support/InProcessHost.h"

using namespace standin;

namespace {

std::shared_ptr<CHostSchema> MakeSchema() {
    auto schema = std::make_shared<CHostSchema>();
    // Columns id, email, code and city carry 0x0800 in their flags. The composite part does not,
    // and the tests expect it to count neither as unique nor as keyed, although it shares 0x8000
    // with id.
    schema->AddTable(u"customers", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 41},
        {.name = u"email", .itemType = 2, .elementSize = 81, .flags = 0x4800},                    // unique, nullable
        {.name = u"code", .itemType = 2, .elementSize = 9, .flags = 0x4800, .nullable = false},  // unique, not null
        {.name = u"city", .itemType = 2, .elementSize = 31, .flags = 0x2800},                    // duplicates
        {.name = u"part", .itemType = 2, .elementSize = 9, .flags = 0x1000 | 0x8000},             // composite
        {.name = u"born", .itemType = 14, .elementSize = 9},
    });
    // No column name here also occurs in customers, so a text over both tables can name total
    // without a table and still mean one column.
    schema->AddTable(u"orders", {
        {.name = u"no", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"customer", .itemType = 5, .elementSize = 4},
        {.name = u"total", .itemType = 7, .elementSize = 8},
    });
    return schema;
}

// Gives each test its own schema and error context. Since googletest builds a new fixture per
// test, faults and evaluations added to the schema do not reach the next one.
class ParsedStatementTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        // The test keeps this one reference for its whole run; statements and runtime files add
        // theirs on top, and TearDown expects to find exactly this one again.
        context = new CErrorContext;
        context->AddRef();
    }
    void TearDown() override {
        // The count is read while the test's own reference still keeps the context alive. A
        // statement that was not released fails here as well as in the analysis count.
        EXPECT_EQ(context->GetRefCount(), 1) << "the error context's reference was not given back";
        context->Release();
        EXPECT_EQ(CStatementAnalysis::LiveCount(), 0) << "an analysis reference leaked";
        EXPECT_EQ(CHostParameterSet::LiveCount(), 0) << "a parameter set reference leaked";
    }

    // An analysis the test holds one reference on.
    CStatementAnalysis* Analyse(const char16_t* text, IHostParameterSet* parameters = nullptr) {
        std::u16string error;
        CStatementAnalysis* analysis = AnalyseStatement(schema, text, parameters, &error);
        // EXPECT does not stop the test, so a text that cannot be analysed is reported with the
        // host's message and nullptr still goes back to the caller.
        EXPECT_NE(analysis, nullptr) << std::string(error.begin(), error.end());
        return analysis;
    }

    // A parsed statement over a new analysis; the test's own analysis
    // reference is given to the statement.
    CParsedStatement* Parse(const char16_t* text, bool withoutLists = false) {
        CStatementAnalysis* analysis = Analyse(text);
        // Analyse has already reported the failure; the nullptr lets the calling test stop at its
        // own ASSERT.
        if (!analysis) return nullptr;
        auto* statement = new CParsedStatement(context, analysis, nullptr, withoutLists);
        // This is the reference the test owns. Its counterpart is ReleaseInternalReference at the
        // end of each test, which destroys the statement and gives back all it holds.
        statement->AddInternalReference();
        // Comes after the constructor has taken the statement's references; released earlier, the
        // analysis could be gone before the statement was built over it.
        analysis->Release();
        return statement;
    }

    static std::u16string NameOf(IHostSelectItem* item) { return item ? item->GetName() : u"<none>"; }

    std::shared_ptr<CHostSchema> schema = MakeSchema();
    CErrorContext* context = nullptr;
};

// The choice falls through these steps: the first ORDER BY column if it is selected, then a unique
// key that is not null, then a nullable unique key, then a key with duplicates, then the first
// select item. A select over two tables skips the key steps, because a key of one table does not
// identify a joined row.
TEST_F(ParsedStatementTest, PositioningColumnFollowsKeysThenOrder) {
    struct Case {
        const char16_t* text;
        const char16_t* positioning;
        // Needs a unique key on a column that cannot be null, in a select over a single table.
        const char16_t* uniqueKey;
        // Also accepts a nullable unique column, but not simply the first in the list: for city,
        // email, id the answer is id, because the not-null key goes before email.
        const char16_t* firstUnique;
        // Adds keys with duplicates as the last resort. For city, email, id it is still id
        // although city is keyed and stands first; for city, name it is city.
        const char16_t* firstKeyed;
    };
    const Case cases[] = {
        {u"SELECT city, email, id FROM customers", u"id", u"id", u"id", u"id"},
        {u"SELECT city, email, id FROM customers ORDER BY city", u"city", u"id", u"id", u"id"},
        {u"SELECT city, email FROM customers", u"email", u"<none>", u"email", u"email"},
        {u"SELECT email, code FROM customers", u"code", u"code", u"code", u"code"},
        {u"SELECT city, name FROM customers", u"city", u"<none>", u"<none>", u"city"},
        {u"SELECT name, born FROM customers", u"name", u"<none>", u"<none>", u"<none>"},
        {u"SELECT part, name FROM customers", u"part", u"<none>", u"<none>", u"<none>"},
        {u"SELECT id + 1 AS k, email FROM customers", u"email", u"<none>", u"email", u"email"},
        {u"SELECT o.total, c.id FROM orders o, customers c", u"total", u"<none>", u"<none>", u"<none>"},
        {u"SELECT o.total, c.id FROM orders o JOIN customers c ON c.id = o.customer ORDER BY 2", u"id", u"<none>",
         u"<none>", u"<none>"},
        {u"SELECT email, id FROM customers ORDER BY name", u"id", u"id", u"id", u"id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        CParsedStatement* statement = Parse(c.text);
        ASSERT_NE(statement, nullptr);
        EXPECT_EQ(NameOf(statement->GetPositioningColumn()), c.positioning);
        EXPECT_EQ(NameOf(statement->GetUniqueKeyItem()), c.uniqueKey);
        EXPECT_EQ(NameOf(statement->GetFirstUniqueItem()), c.firstUnique);
        EXPECT_EQ(NameOf(statement->GetFirstKeyedItem()), c.firstKeyed);
        // Released in every round, since each statement holds references on its analysis and on
        // the shared error context.
        statement->ReleaseInternalReference();
    }
    // An ORDER BY on a column outside the select list names no column.
    CParsedStatement* statement = Parse(u"SELECT email, id FROM customers ORDER BY name");
    EXPECT_EQ(statement->GetFirstOrderColumn(), nullptr);
    EXPECT_EQ(statement->FirstOrderColumnName(), nullptr);
    statement->ReleaseInternalReference();
    // city is second in the select list and sorted downwards, so the name can only come from the
    // ORDER BY, and the direction plays no part in it.
    statement = Parse(u"SELECT name, city FROM customers ORDER BY city DESC");
    EXPECT_EQ(std::u16string(statement->FirstOrderColumnName()), u"city");
    statement->ReleaseInternalReference();
}

// Separates two questions about an item: whether its key is unique, and whether it also identifies
// every row. More than one item can pass the second, as id and code do here.
TEST_F(ParsedStatementTest, UniqueAndIdentifyingItems) {
    CParsedStatement* statement = Parse(u"SELECT id, email, code, city, id * 2 FROM customers");
    ASSERT_NE(statement, nullptr);
    IHostSelectItem* id = statement->SelectItemAt(0);
    IHostSelectItem* email = statement->SelectItemAt(1);
    IHostSelectItem* code = statement->SelectItemAt(2);
    IHostSelectItem* city = statement->SelectItemAt(3);
    // An expression, even one over the primary key, is not a column: it has no key information and
    // counts as neither unique nor identifying.
    IHostSelectItem* twice = statement->SelectItemAt(4);
    // An index outside the list, on either side, answers nullptr instead of reading past the
    // items.
    EXPECT_EQ(statement->SelectItemAt(5), nullptr);
    EXPECT_EQ(statement->SelectItemAt(-1), nullptr);
    struct Expect {
        IHostSelectItem* item;
        bool uniqueKey;
        bool unique;
    };
    // email and code have the same key flags and differ in being nullable. A unique key may hold
    // many nulls, so email is unique but does not identify a row.
    for (const Expect& e : {Expect{id, true, true}, Expect{email, false, true}, Expect{code, true, true},
                            Expect{city, false, false}, Expect{twice, false, false}}) {
        const std::u16string name = NameOf(e.item);
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(statement->IsUniqueKeyItem(e.item), e.uniqueKey);
        EXPECT_EQ(statement->IsUniqueItem(e.item), e.unique);
    }
    EXPECT_EQ(statement->ItemKeyInfo(twice), nullptr);
    ASSERT_NE(statement->ItemKeyInfo(email), nullptr);
    // The host's key information calls the nullable email unique too, so what IsUniqueKeyItem
    // refuses above comes from the null check, not from the key.
    EXPECT_EQ(statement->ItemKeyInfo(email)->IsUniqueKey(), 1);
    statement->ReleaseInternalReference();

    // Without an identifying item at all, nothing counts as one.
    statement = Parse(u"SELECT city, email FROM customers");
    EXPECT_FALSE(statement->IsUniqueKeyItem(statement->SelectItemAt(1)));
    EXPECT_TRUE(statement->IsUniqueItem(statement->SelectItemAt(1)));
    // city does have a key, but one that allows duplicates, which is not enough to be unique.
    EXPECT_FALSE(statement->IsUniqueItem(statement->SelectItemAt(0)));
    statement->ReleaseInternalReference();
}

// A host call that fails must end as a plain missing answer, and the statement must stay usable
// for the calls after it.
TEST_F(ParsedStatementTest, TheHostsFaultsAreCaught) {
    // Registered before Parse, so the fault is already in place whenever the statement first asks
    // for the key of id.
    schema->AddKeyInfoFault(u"customers", u"id");
    schema->AddEvaluationFault(u"boom");
    schema->AddEvaluation(u"logical", u"physical_table");
    // The text alone has kEvaluationBufferSize characters, so there is no room left for its
    // terminator. The expected answer is nullptr and not a shortened name, which could be taken
    // for another table.
    schema->AddEvaluation(u"huge", std::u16string(kEvaluationBufferSize, u'x'));
    CParsedStatement* statement = Parse(u"SELECT id, city FROM customers");
    ASSERT_NE(statement, nullptr);
    // The primary key cannot be asked: the duplicate key is the best known.
    EXPECT_EQ(NameOf(statement->GetPositioningColumn()), u"city");
    // A fault while asking for the key reads the same as a column without key information.
    EXPECT_EQ(statement->ItemKeyInfo(statement->SelectItemAt(0)), nullptr);
    EXPECT_EQ(statement->EvaluateText(u"boom"), nullptr);
    EXPECT_EQ(statement->EvaluateText(u""), nullptr);
    EXPECT_EQ(statement->EvaluateText(nullptr), nullptr);
    EXPECT_EQ(statement->EvaluateText(u"unknown"), nullptr);
    EXPECT_EQ(statement->EvaluateText(u"huge"), nullptr) << "a text that does not fit is no answer";
    // Registered in lower case and asked for in upper case: the lookup ignores case. It also shows
    // that the faults and refusals before it did not spoil later evaluations.
    const char16_t* evaluated = statement->EvaluateText(u"LOGICAL");
    ASSERT_NE(evaluated, nullptr);
    EXPECT_EQ(std::u16string(evaluated), u"physical_table");
    EXPECT_EQ(EvaluateExpressionText(nullptr, u"logical"), nullptr);
    statement->ReleaseInternalReference();
}

// Each walk keeps its own position in the statement: the argument 1 starts again and returns the
// first element, 0 returns the next one.
TEST_F(ParsedStatementTest, IteratorsRestartAndStayAtTheEnd) {
    CParsedStatement* statement = Parse(
        u"SELECT c.city, COUNT(*) FROM customers c JOIN orders o ON o.customer = c.id "
        u"GROUP BY c.city, 2 HAVING COUNT(*) > 1 ORDER BY 2 DESC, c.city");
    ASSERT_NE(statement, nullptr);
    IHostTableItem* first = statement->NextTable(1);
    IHostTableItem* second = statement->NextTable(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::u16string(first->GetAlias()), u"c");
    // Asked repeatedly, because a walk that wrapped around or moved past its end would give an
    // element, or worse, on a later call. Only the argument 1 leaves the end.
    EXPECT_EQ(statement->NextTable(0), nullptr);
    EXPECT_EQ(statement->NextTable(0), nullptr);
    EXPECT_EQ(statement->NextTable(0), nullptr);
    EXPECT_EQ(statement->NextTable(1), first);
    EXPECT_EQ(statement->GetTableCount(), 2);

    // The table walk has just been restarted and stands on its first element; the select items are
    // walked from their own beginning regardless.
    EXPECT_EQ(NameOf(statement->NextSelectItem(1)), u"city");
    EXPECT_EQ(NameOf(statement->NextSelectItem(0)), u"COUNT(*)");
    EXPECT_EQ(statement->NextSelectItem(0), nullptr);

    ASSERT_EQ(statement->GetGroupItemCount(), 2);
    CGroupItemSnapshot* group = statement->NextGroupItem(1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(std::u16string(group->GetText()), u"c.city");
    EXPECT_EQ(std::u16string(group->GetColumnName()), u"city");
    EXPECT_EQ(std::u16string(group->GetTableName()), u"c");
    // Select indexes count from 0: c.city is the first item selected.
    EXPECT_EQ(group->GetSelectIndex(), 0);
    group = statement->NextGroupItem(0);
    ASSERT_NE(group, nullptr);
    // This is the 2 of the GROUP BY. A position has no column name of its own, so only the
    // effective name, taken from the second select item, says what is grouped.
    EXPECT_EQ(std::u16string(group->GetColumnName()), u"");
    EXPECT_EQ(std::u16string(group->GetEffectiveColumnName()), u"COUNT(*)");
    EXPECT_EQ(statement->NextGroupItem(0), nullptr);

    IHostOrderItem* order = statement->NextOrderItem(1);
    ASSERT_NE(order, nullptr);
    // Direction 1 is DESC. The position written as 2 becomes select index 1, since SQL counts from
    // 1 and the index from 0.
    EXPECT_EQ(order->GetDirection(), 1);
    EXPECT_EQ(order->GetSelectIndex(), 1);
    EXPECT_NE(statement->NextOrderItem(0), nullptr);
    EXPECT_EQ(statement->NextOrderItem(0), nullptr);

    EXPECT_EQ(statement->GetWhereCondition(), nullptr);
    EXPECT_NE(statement->GetHavingCondition(), nullptr);
    EXPECT_TRUE(statement->HasAggregate());
    EXPECT_TRUE(statement->IsNotUpdatable());
    // A SELECT has neither SET assignments nor insert pairs, and both walks are at their end from
    // the first call.
    EXPECT_EQ(statement->NextAssignment(1), nullptr);
    EXPECT_EQ(statement->NextInsertPair(1), nullptr);
    statement->ReleaseInternalReference();

    // Without lists: no GROUP BY, ORDER BY or HAVING.
    statement = Parse(u"SELECT city FROM customers GROUP BY city HAVING COUNT(*) > 1 ORDER BY city", true);
    EXPECT_EQ(statement->NextGroupItem(1), nullptr);
    EXPECT_EQ(statement->NextOrderItem(1), nullptr);
    EXPECT_EQ(statement->GetHavingCondition(), nullptr);
    // With the ORDER BY left out, the positioning column comes from the select list alone, which
    // holds just city.
    EXPECT_EQ(NameOf(statement->GetPositioningColumn()), u"city");
    // The COUNT(*) stands only in the HAVING that was left out, and the select list has no
    // aggregate.
    EXPECT_FALSE(statement->HasAggregate());
    statement->ReleaseInternalReference();
}

// Assignments of an UPDATE and column-value pairs of an INSERT share one interface but have
// separate walks, and each walk is empty for the other kind of statement.
TEST_F(ParsedStatementTest, AssignmentsAndInsertPairs) {
    CParsedStatement* update = Parse(u"UPDATE customers SET name = 'x', city = NULL WHERE id = 4");
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->GetStatementType(), 3);
    IHostAssignment* set = update->NextAssignment(1);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(std::u16string(set->GetColumn()->GetColumnName()), u"name");
    ASSERT_NE(update->NextAssignment(0), nullptr);
    EXPECT_EQ(update->NextAssignment(0), nullptr);
    EXPECT_EQ(update->NextInsertPair(1), nullptr);
    EXPECT_NE(update->GetWhereCondition(), nullptr);
    update->ReleaseInternalReference();

    CParsedStatement* insert = Parse(u"INSERT INTO orders (no, total) VALUES (1, 2.5)");
    ASSERT_NE(insert, nullptr);
    EXPECT_EQ(insert->GetStatementType(), 4);
    EXPECT_EQ(insert->NextAssignment(1), nullptr);
    int32_t pairs = 0;
    // Only the first call passes 1; passing it in the loop's step too would return the first pair
    // forever.
    for (IHostAssignment* pair = insert->NextInsertPair(1); pair; pair = insert->NextInsertPair(0)) ++pairs;
    EXPECT_EQ(pairs, 2);
    insert->ReleaseInternalReference();
}

// Names are compared without regard to case, and an alias replaces the column name: c.name AS who
// is found as WHO and no longer as name.
TEST_F(ParsedStatementTest, LookupsByName) {
    CParsedStatement* statement = Parse(u"SELECT c.name AS who, total FROM customers c, orders");
    ASSERT_NE(statement, nullptr);
    EXPECT_EQ(statement->FindSelectItem(u"WHO"), statement->SelectItemAt(0));
    EXPECT_EQ(statement->FindSelectItem(u"name"), nullptr);
    EXPECT_EQ(statement->FindSelectItem(nullptr), nullptr);

    // Both pointers start as a non-null value that is never dereferenced, so the checks for
    // nullptr prove that FindItem clears its outputs itself.
    IHostTableObject* table = reinterpret_cast<IHostTableObject*>(1);
    IHostSelectItem* item = reinterpret_cast<IHostSelectItem*>(1);
    // An alias of a table.
    EXPECT_EQ(statement->FindItem(u"C", &table, &item), 1);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(item, nullptr);
    // A table known by its own name: its table object, with a reference.
    EXPECT_EQ(statement->FindItem(u"orders", &table, &item), 0);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(std::u16string(table->GetName()), u"orders");
    EXPECT_NE(table->FindColumn(u"total"), nullptr);
    // Gives back the reference FindItem handed out. The variable keeps its old address, so the
    // next call has to write nullptr over it for the check below to hold.
    table->Release();
    EXPECT_EQ(item, nullptr);
    // No table: the analysis's item of that name.
    EXPECT_EQ(statement->FindItem(u"total", &table, &item), 0);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(item, statement->SelectItemAt(1));
    // A name that matches nothing also answers 0, just as a found table or item does; only the
    // pointers tell these cases apart.
    EXPECT_EQ(statement->FindItem(u"nothing", &table, &item), 0);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(statement->HostItemByName(u"who"), statement->SelectItemAt(0));
    statement->ReleaseInternalReference();
}

// Follows the counts of one analysis and one parameter set through construction, two kinds of
// refill and destruction, so that a reference taken twice or given back twice shows at the step
// where it happens.
TEST_F(ParsedStatementTest, ReferencesAreHeldAndGivenBack) {
    CHostParameterSet* set = CHostParameterSet::Create();
    CStatementAnalysis* analysis =
        Analyse(u"SELECT id, name FROM customers WHERE id > 1 GROUP BY id, name HAVING id < 9 ORDER BY name");
    ASSERT_NE(analysis, nullptr);
    {
        auto* statement = new CParsedStatement(context, analysis, set);
        statement->AddInternalReference();
        // The analysis itself, one table, two select items, one ORDER BY item
        // and both conditions.
        EXPECT_EQ(analysis->references, 1 + 1 + 1 + 2 + 1 + 2);
        EXPECT_EQ(set->References(), 2);
        EXPECT_EQ(context->GetRefCount(), 2);

        // GetParameterSet hands out a counted reference that the caller must release, whereas
        // PeekParameterSet, used below, returns the pointer without counting.
        IHostParameterSet* given = statement->GetParameterSet();
        EXPECT_EQ(given, set);
        EXPECT_EQ(set->References(), 3);
        given->Release();
        EXPECT_EQ(statement->ParameterSetState(), 0);
        // The mark is set on the set after the statement was built, so the state has to be read
        // from the set at each call and cannot be a copy.
        set->MarkReset();
        EXPECT_EQ(statement->ParameterSetState(), 1);
        EXPECT_EQ(statement->PeekParameterSet(), set);

        // A snapshot someone keeps outlives the refill.
        CGroupItemSnapshot* kept = statement->NextGroupItem(1);
        // NextGroupItem only lends the snapshot. Without this reference the refill below would
        // drop the last one and leave kept pointing at freed memory.
        kept->AddReference();

        CStatementAnalysis* other = Analyse(u"DELETE FROM orders WHERE no = 2");
        // Replaces everything taken from the old analysis, so its count falls from 8 to the test's
        // single reference. The parameter set given as nullptr releases the old set too.
        statement->Refill(other, nullptr, false);
        other->Release();
        EXPECT_EQ(analysis->references, 1);
        EXPECT_EQ(set->References(), 1);
        EXPECT_EQ(statement->GetStatementType(), 5);
        EXPECT_EQ(statement->GetGroupItemCount(), 0);
        EXPECT_EQ(statement->ParameterSetState(), 0);
        EXPECT_EQ(std::u16string(statement->GetText()), u"DELETE FROM orders WHERE no = 2");
        EXPECT_EQ(std::u16string(kept->GetText()), u"id");
        DropSnapshotReference(kept);

        // An empty statement stays usable: the text is an empty string, not nullptr, counts are 0,
        // and items, conditions and walks answer nullptr.
        statement->Refill(nullptr, nullptr, false);
        EXPECT_EQ(std::u16string(statement->GetText()), u"");
        EXPECT_EQ(statement->GetSelectItemCount(), 0);
        EXPECT_EQ(statement->GetPositioningColumn(), nullptr);
        EXPECT_EQ(statement->GetWhereCondition(), nullptr);
        EXPECT_EQ(statement->NextTable(1), nullptr);

        // Refilling with the analysis already held keeps it alive throughout.
        statement->Refill(analysis, set, false);
        // The arguments are the statement's own pointers, so the new references must be taken
        // before the old ones are given back. A count of 8 again shows the balance: old references
        // left behind would make it 15.
        statement->Refill(statement->GetAnalysis(), statement->PeekParameterSet(), false);
        EXPECT_EQ(analysis->references, 1 + 1 + 1 + 2 + 1 + 2);
        EXPECT_EQ(set->References(), 2);
        statement->ReleaseInternalReference();
    }
    // Checked after the statement is gone and before the test's own release, the last point at
    // which both objects are certain to exist.
    EXPECT_EQ(analysis->references, 1);
    EXPECT_EQ(set->References(), 1);
    analysis->Release();
    set->Release();
}

// Kinds and function numbers are probed at both ends of their ranges and just outside them, so a
// bound moved by one fails.
TEST_F(ParsedStatementTest, NodeKindClassesAndAggregates) {
    struct Case {
        int32_t kind;
        bool value;
        bool aggregate;
    };
    // The aggregate kinds lie inside a value range: 27 and 31 are both, while the neighbours 26
    // and 32 are neither.
    const Case cases[] = {{5, false, false},  {6, true, false},  {8, true, false},  {9, false, false},
                          {26, false, false}, {27, true, true},  {31, true, true},  {32, false, false},
                          {33, false, false}, {34, true, false}, {46, true, false}, {47, false, false},
                          {49, false, false}, {50, true, false}, {57, true, false}, {58, false, false},
                          {59, true, false},  {66, true, false}, {67, false, false}, {68, true, false},
                          {72, true, false},  {73, false, false}, {74, true, false}, {95, true, false},
                          {96, false, false}, {97, true, false}, {103, true, false}, {104, false, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsValueNodeKind(c.kind), c.value) << c.kind;
        EXPECT_EQ(IsAggregateKind(c.kind), c.aggregate) << c.kind;
    }
    // 29, 30 and 40 are aggregates while 31 and 41 are not, so these numbers form separate groups
    // and cannot be tested as one span.
    for (int32_t function : {15, 16, 29, 30, 40}) EXPECT_TRUE(IsAggregateFunction(function)) << function;
    for (int32_t function : {0, 14, 17, 31, 41, 1027}) EXPECT_FALSE(IsAggregateFunction(function)) << function;

    struct Expression {
        const char16_t* text;
        bool aggregate;
    };
    // An aggregate counts at any depth: as an operand, as a function's argument or in a CASE
    // branch. A function call such as ABS(total) is not one by itself.
    const Expression expressions[] = {
        {u"SUM(total)", true},          {u"1 + MAX(total)", true},  {u"COALESCE(MIN(total), 0)", true},
        {u"total * 2", false},          {u"ABS(total)", false},     {u"CASE WHEN total > 1 THEN COUNT(*) END", true},
        {u"total", false},
    };
    for (const Expression& e : expressions) {
        std::u16string text = u"SELECT " + std::u16string(e.text) + u" FROM orders";
        CStatementAnalysis* analysis = Analyse(text.c_str());
        ASSERT_NE(analysis, nullptr);
        // The item belongs to the analysis and is not released here, so its expression has to be
        // examined before the analysis is released.
        IHostSelectItem* item = analysis->GetClauseStructure()->NextSelectItem(1);
        EXPECT_EQ(ExpressionHasAggregate(item->GetExpression()), e.aggregate) << std::string(text.begin(), text.end());
        analysis->Release();
    }
    EXPECT_FALSE(ExpressionHasAggregate(nullptr));
}

// A query's table context as far as the runtime file asks it: it answers
// the query's parsed statement.
class CQueryOwner final : public IRuntimeFileOwner {
public:
    // Borrowed, not counted: a test sets it before building the runtime file and keeps the
    // statement alive for as long as the file may ask for it.
    CParsedStatement* statement = nullptr;
    bool IsQueryFile() override { return true; }
    CParsedStatement* GetQueryStatement() override { return statement; }
    void CollectOrderByItems(CRuntimeFile&, CPtrArray&) override {}
    CRecordId* NewRecordId(CRecord* record) override {
        CRecordId* id = new CRecordValuesId(record);
        // The caller receives the new id with this one reference and has to release it.
        id->AddRef();
        return id;
    }
};

// The parsed statement with the runtime model and the connection: its
// linked runtime file, ORDER BY items and aggregates of runtime items, and
// the row-limit test.
class ParsedStatementLinksTest : public ParsedStatementTest {
protected:
    void SetUp() override {
        ParsedStatementTest::SetUp();
        auto* description = new standin::CConnectionDescription;
        connection = new CMySqlConnection(u"parsed-key", description);
        connection->AddInternalReference();
        // The test's reference on the description goes once the connection has been built over it.
        description->Release();
    }
    void TearDown() override {
        // The runtime file was built with the connection and the error context, so it goes first,
        // and all of it before the base class checks that only the test's reference on the context
        // is left. A test that calls no Build leaves runtime null, which the release has to
        // accept.
        ReleaseSharedObject(runtime);
        ReleaseSharedObject(connection);
        ParsedStatementTest::TearDown();
    }

    // A runtime file of query items: (name, SQL table, SQL column).
    CRuntimeFile* Build(std::initializer_list<std::array<const char16_t*, 3>> items) {
        // Empty table and column names make an item without an SQL source, which can then be
        // matched to the statement only by its own name.
        for (const auto& [name, table, column] : items) {
            CItemDescription* d = file.Add(name, ITEM_TEXT, 21);
            d->SetSqlNames(table, column);
        }
        // Overwrites the fixture's single pointer, so a test calls Build once; TearDown would
        // release only the last file.
        runtime = new CRuntimeFile(context, &owner);
        runtime->AddInternalReference();
        const char16_t* reason = u"";
        const bool built = runtime->BuildFromDefinition(&file, nullptr, connection) == 1;
        // The context's text is read only after a failure, since on success it need not say
        // anything about this call.
        if (!built) reason = context->GetErrorText();
        EXPECT_TRUE(built) << std::string(reason, reason + std::char_traits<char16_t>::length(reason));
        return runtime;
    }

    CMySqlConnection* connection = nullptr;
    // Items a test adds before Build stay in the definition ahead of those passed to it; the
    // aggregate test adds email that way.
    tk::test::CTestFileItems file;
    // The runtime file keeps this address. As a member of the fixture, the owner is still there
    // when TearDown releases the file.
    CQueryOwner owner;
    CRuntimeFile* runtime = nullptr;
};

TEST_F(ParsedStatementLinksTest, RowLimitOfTheTextIsKeptUntilTheTextChanges) {
    // The word LIMIT inside a quoted string is no row limit, so searching the plain text for it
    // would give the wrong answer here.
    CParsedStatement* statement = Parse(u"SELECT id FROM customers WHERE name = 'LIMIT 3'");
    ASSERT_NE(statement, nullptr);
    // Without a connection the answer is false. The next two calls use one, and the second of them
    // asks again for a text already examined.
    EXPECT_FALSE(statement->HasRowLimit(nullptr));
    EXPECT_FALSE(statement->HasRowLimit(connection));
    EXPECT_FALSE(statement->HasRowLimit(connection));
    CStatementAnalysis* limited = Analyse(u"SELECT id FROM customers ORDER BY id LIMIT 10");
    // The statement object stays the same and only its text changes, so an answer kept from the
    // old text would still be false here.
    statement->Refill(limited, nullptr, false);
    limited->Release();
    EXPECT_TRUE(statement->HasRowLimit(connection)) << "the answer belongs to the text it was computed for";
    EXPECT_TRUE(statement->HasRowLimit(connection));
    statement->ReleaseInternalReference();
}

TEST_F(ParsedStatementLinksTest, LinkedRuntimeFileIsCountedAndGivesItsStatement) {
    CParsedStatement* query = Parse(u"SELECT name FROM customers");
    CParsedStatement* condition = nullptr;
    {
        std::u16string error;
        // Analyses a bare condition against a list of tables instead of a whole statement. The
        // result is wrapped without lists, as a condition has none.
        CStatementAnalysis* analysis = AnalyseCondition(schema, {u"customers"}, u"name = 'x'", nullptr, &error);
        ASSERT_NE(analysis, nullptr);
        condition = new CParsedStatement(context, analysis, nullptr, true);
        condition->AddInternalReference();
        analysis->Release();
    }
    // Set before Build, so the file's owner can answer with the query's statement from the start.
    owner.statement = query;
    Build({{{u"name", u"customers", u"name"}}});
    // Taken after Build as a base, because the file may already hold further references; the test
    // looks only at what linking changes.
    const int32_t before = runtime->GetInternalCount();
    EXPECT_EQ(condition->GetLinkedStatement(), nullptr);
    condition->SetLinkedObject(runtime);
    EXPECT_EQ(runtime->GetInternalCount(), before + 1);
    EXPECT_EQ(condition->GetLinkedObject(), runtime);
    // The condition reaches the query by way of the file: the linked runtime file asks its owner,
    // which answers the statement set above.
    EXPECT_EQ(condition->GetLinkedStatement(), query);
    condition->SetLinkedObject(runtime);
    EXPECT_EQ(runtime->GetInternalCount(), before + 1) << "linking the same file again holds one reference";
    condition->SetLinkedObject(nullptr);
    EXPECT_EQ(runtime->GetInternalCount(), before);
    // Linked once more so that the statement is destroyed while it still holds the link.
    condition->SetLinkedObject(runtime);
    condition->ReleaseInternalReference();
    EXPECT_EQ(runtime->GetInternalCount(), before) << "the destructor gives the link back";
    query->ReleaseInternalReference();
}

// An item is matched to the ORDER BY by its name when it has no SQL source, otherwise by its
// column together with the table name it is read from.
TEST_F(ParsedStatementLinksTest, OrderItemsOfRuntimeItems) {
    schema->AddEvaluation(u"customers", u"crm_customers");
    CParsedStatement* statement =
        Parse(u"SELECT c.name AS who, city, id, email FROM customers c ORDER BY who DESC, city, c.id");
    ASSERT_NE(statement, nullptr);
    owner.statement = statement;
    Build({{{u"who", u"", u""}},
           {{u"Town", u"customers", u"city"}},
           {{u"ident", u"orders", u"id"}},
           {{u"ident2", u"customers", u"id"}},
           {{u"email", u"customers", u"email"}}});
    // The item who has no table or column, so its name alone leads to the alias in ORDER BY who
    // DESC, whatever its case.
    IHostOrderItem* byName = statement->FindOrderItemFor(runtime->FindItemByName(u"WHO"));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->GetDirection(), 1);
    // The same column of a table under another name: read from the alias
    // the statement knows the table by.
    EXPECT_EQ(statement->FindOrderItemFor(runtime->FindItemByName(u"Town")), nullptr);
    // Now the item is read from c, the alias used in the statement, and the same lookup that just
    // failed finds its ORDER BY item.
    runtime->FindItemByName(u"Town")->SetSourceTable(u"c", u"`c`");
    IHostOrderItem* byColumn = statement->FindOrderItemFor(runtime->FindItemByName(u"Town"));
    ASSERT_NE(byColumn, nullptr);
    EXPECT_EQ(std::u16string(byColumn->GetText()), u"city");
    // The column id does occur in the ORDER BY, but under customers; a column name without the
    // right table is not enough.
    EXPECT_EQ(statement->FindOrderItemFor(runtime->FindItemByName(u"ident")), nullptr) << "another table";
    // Given in upper case while the statement says c, so the alias comparison has to ignore case.
    runtime->FindItemByName(u"ident2")->SetSourceTable(u"C", u"`C`");
    IHostOrderItem* byKey = statement->FindOrderItemFor(runtime->FindItemByName(u"ident2"));
    ASSERT_NE(byKey, nullptr);
    EXPECT_EQ(std::u16string(byKey->GetText()), u"c.id");
    EXPECT_EQ(statement->FindOrderItemFor(runtime->FindItemByName(u"email")), nullptr) << "not in the ORDER BY";
    EXPECT_EQ(statement->FindOrderItemFor(nullptr), nullptr);
    statement->ReleaseInternalReference();
    // The runtime file lives on until TearDown, so the owner must not keep pointing at the
    // released statement.
    owner.statement = nullptr;
}

// Two names of one table: the same column of each is another item; a table
// without alias is read from its evaluated name.
TEST_F(ParsedStatementLinksTest, OrderItemsOfASelfJoinAreToldApartByTheirTablesNames) {
    schema->AddEvaluation(u"customers", u"crm_customers");
    // Both sides have a column called name, but only b's is sorted, as chief. The first table has
    // no alias and is known by the evaluated name crm_customers.
    CParsedStatement* statement = Parse(u"SELECT customers.name, b.name AS chief, customers.city AS town FROM customers "
                                        u"JOIN customers b ON customers.id = b.id ORDER BY chief, town");
    ASSERT_NE(statement, nullptr);
    owner.statement = statement;
    Build({{{u"worker", u"customers", u"name"}}, {{u"head", u"customers", u"name"}}, {{u"place", u"customers", u"city"}}});
    runtime->FindItemByName(u"worker")->SetSourceTable(u"crm_customers", u"`crm_customers`");
    runtime->FindItemByName(u"head")->SetSourceTable(u"b", u"`b`");
    runtime->FindItemByName(u"place")->SetSourceTable(u"crm_customers", u"`crm_customers`");
    // worker and head have the same definition, table customers and column name; only their source
    // table separates them, and that of worker is not in the ORDER BY.
    EXPECT_EQ(statement->FindOrderItemFor(runtime->FindItemByName(u"worker")), nullptr);
    IHostOrderItem* head = statement->FindOrderItemFor(runtime->FindItemByName(u"head"));
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(std::u16string(head->GetText()), u"chief");
    // crm_customers is what the evaluation makes of the unaliased customers, so city is found
    // there and leads to its alias town.
    IHostOrderItem* place = statement->FindOrderItemFor(runtime->FindItemByName(u"place"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(std::u16string(place->GetText()), u"town");
    statement->ReleaseInternalReference();
    owner.statement = nullptr;
}

// A computed item is judged by the statement's expression for it, while a plain column is judged
// by the mark on its runtime item.
TEST_F(ParsedStatementLinksTest, AggregatesOfRuntimeItems) {
    CParsedStatement* statement =
        Parse(u"SELECT city, COUNT(*) AS n, MAX(id) + 1 AS m, LENGTH(city) AS k, email FROM customers GROUP BY city, email");
    ASSERT_NE(statement, nullptr);
    owner.statement = statement;
    // The mark is set on the definition before Build, which carries it into the runtime item. In
    // the statement email is a bare column, so only this mark can make the answer true.
    file.Add(u"email", ITEM_TEXT, 21)->SetCalculatedMark(1);
    Build({{{u"city", u"customers", u"city"}},
           {{u"n", u"", u""}},
           {{u"m", u"", u""}},
           {{u"k", u"", u""}},
           {{u"other", u"", u""}}});
    EXPECT_FALSE(statement->ItemIsAggregate(runtime->FindItemByName(u"city")));
    // A plain column of the statement answers as its runtime item does.
    EXPECT_TRUE(statement->ItemIsAggregate(runtime->FindItemByName(u"email")));
    EXPECT_TRUE(statement->ItemIsAggregate(runtime->FindItemByName(u"n")));
    // MAX(id) + 1 is an addition at its top, so the aggregate is found only by looking into its
    // operands.
    EXPECT_TRUE(statement->ItemIsAggregate(runtime->FindItemByName(u"m")));
    EXPECT_FALSE(statement->ItemIsAggregate(runtime->FindItemByName(u"k")));
    // The statement has no item of this name, which answers false just as a null item does.
    EXPECT_FALSE(statement->ItemIsAggregate(runtime->FindItemByName(u"other")));
    EXPECT_FALSE(statement->ItemIsAggregate(nullptr));
    statement->ReleaseInternalReference();
    owner.statement = nullptr;
}

}  // namespace
