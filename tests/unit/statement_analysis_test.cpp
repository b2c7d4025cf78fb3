// Tests of the stand-in host's statement analyser: clause positions, select
// items, expression trees, ORDER BY and GROUP BY places, names and
// parameters, lookups, faults, lifetimes and the slot positions the driver
// calls by.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "host/HostRef.h"
#include "standin/HostParameterSet.h"
#include "standin/StatementParser.h"
#include "tests/support/InProcessHost.h"

using namespace standin;

namespace {

// Builds the two tables the statements below are written against. The type numbers come back in
// the expectations: total's 7 is the type of total * 2 and city's 2 that of UPPER(city). A plain
// id is reported as 33, though, not as its 5, so changing a column here can break tests far below.
std::shared_ptr<CHostSchema> MakeSchema() {
    auto schema = std::make_shared<CHostSchema>();
    schema->AddTable(u"customers", {
                                       {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
                                       {.name = u"name", .itemType = 2, .elementSize = 41},
                                       {.name = u"email", .itemType = 2, .elementSize = 81, .flags = 0x4800},
                                       {.name = u"city", .itemType = 2, .elementSize = 31, .flags = 0x2800},
                                       {.name = u"born", .itemType = 14, .elementSize = 9},
                                   });
    schema->AddTable(u"orders", {
                                    {.name = u"no", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
                                    {.name = u"customer", .itemType = 5, .elementSize = 4},
                                    {.name = u"total", .itemType = 7, .elementSize = 8},
                                });
    return schema;
}

// Cuts a range out of a text. Both ends are inclusive, hence the + 1: {0, 3} over "city = 1" gives
// "city". A negative start means there is no range and gives a marker that matches none of the
// expected texts, while {0, -1} gives an empty text. A start past the end of the text makes substr
// throw.
std::u16string Text(const std::u16string& text, stHostTextRange range) {
    if (range.start < 0) return u"<none>";
    return text.substr(size_t(range.start), size_t(range.end - range.start + 1));
}

// Drops each UTF-16 unit to one char, which keeps only ASCII intact. It serves trace and failure
// messages; no expectation compares its result.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Calls an interface the way a caller without its C++ declaration does, by the place of a method
// in the function table. Fn must name the object as an explicit first parameter, since a plain
// function pointer has no hidden one. This rests on the platform's calling convention for member
// functions, not on the language.
template <class Fn>
Fn Slot(void* object, int slot) {
    // The first word of the object is read as the table's address, so the pointer must address the
    // very interface whose slots are meant; a pointer to another base of the same object would
    // select another table.
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

// Gives each test its own schema and checks afterwards that no analysis is left alive. Tests hold
// an analysis in a CHostRef, or release it by hand, before their body ends.
class StatementAnalysisTest : public tk::test::BoundHostTest {
protected:
    // Runs after the test body, when its local CHostRefs are gone. An ASSERT that leaves a body
    // before its where->Release() therefore reports a leak here as well; look at the first
    // failure, not at this one.
    void TearDown() override { EXPECT_EQ(CStatementAnalysis::LiveCount(), 0) << "an analysis leaked"; }
    // googletest makes a new fixture object per test, so evaluations and faults planted in one
    // test's schema don't reach the next.
    std::shared_ptr<CHostSchema> schema = MakeSchema();
};

// Checks the clause positions by cutting the text at them and comparing the pieces, so a case
// shows the expected clause instead of bare offsets. A null field means that the clause is absent,
// except for selectList, where null skips the check.
TEST_F(StatementAnalysisTest, ClausePositionsOfStatements) {
    struct Case {
        const char16_t* text;
        // 1 is a SELECT, 2 a SELECT DISTINCT, 3 an UPDATE, 4 an INSERT, 5 a DELETE, 6 a CREATE, 7
        // a DROP and 8 a SET.
        int32_t type;
        const char16_t* whereText;    // from WHERE start to WHERE end, or null
        const char16_t* havingText;   // from HAVING start to HAVING end, or null
        const char16_t* orderText;    // from ORDER BY start to the first clause end, or null
        const char16_t* groupEndsAt;  // the text ending at the second clause end, or null
        const char16_t* selectList;   // the text before the select-list end, or null
    };
    // In the DISTINCT case WHERE runs from 36 to 47 and ORDER BY from 49 to 66, the last unit of
    // DESC; LIMIT lies outside both. The select list ends at 20, the blank after city.
    const Case cases[] = {
        {u"SELECT id, name FROM customers", 1, nullptr, nullptr, nullptr, nullptr, u"SELECT id, name"},
        {u"SELECT DISTINCT city FROM customers WHERE id > 3 ORDER BY city DESC LIMIT 5", 2, u"WHERE id > 3",
         nullptr, u"ORDER BY city DESC", nullptr, u"SELECT DISTINCT city"},
        {u"select city, count(*) from customers group by city having count(*) > 1 order by 2", 1, nullptr,
         u"having count(*) > 1", u"order by 2", u"select city, count(*) from customers group by city",
         u"select city, count(*)"},
        {u"SELECT * FROM customers c JOIN orders o ON o.customer = c.id WHERE (c.city = 'Oslo')", 1,
         u"WHERE (c.city = 'Oslo')", nullptr, nullptr, nullptr, u"SELECT *"},
        {u"UPDATE customers SET name = 'x' WHERE id = 1", 3, u"WHERE id = 1", nullptr, nullptr, nullptr, nullptr},
        {u"DELETE FROM customers WHERE city IS NULL", 5, u"WHERE city IS NULL", nullptr, nullptr, nullptr, nullptr},
        {u"INSERT INTO customers (id, name) VALUES (1, 'a')", 4, nullptr, nullptr, nullptr, nullptr, nullptr},
        {u"CREATE TABLE t2 (a INT)", 6, nullptr, nullptr, nullptr, nullptr, nullptr},
        {u"DROP TABLE IF EXISTS t2", 7, nullptr, nullptr, nullptr, nullptr, nullptr},
        {u"SET NAMES utf8", 8, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        std::u16string error;
        // AnalyseStatement hands over one reference, which Adopt takes without adding another. A
        // refused text gives null and fills the error, so the ASSERT below can print the reason.
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, c.text, nullptr, &error));
        ASSERT_TRUE(a) << Narrow(error);
        const std::u16string text = c.text;
        EXPECT_EQ(a->GetStatementType(), c.type);
        EXPECT_EQ(std::u16string(a->GetStatementText()), text);
        if (c.whereText) {
            EXPECT_EQ(Text(text, {a->GetWhereStart(), a->GetWhereEnd()}), c.whereText);
        } else {
            // An absent clause may answer 0 or a negative start, and 0 is also a real start, as in
            // a condition text. The end of -1 is what tells that the clause is missing.
            EXPECT_LE(a->GetWhereStart(), 0);
            EXPECT_EQ(a->GetWhereEnd(), -1);
        }
        if (c.havingText) {
            EXPECT_EQ(Text(text, {a->GetHavingStart(), a->GetHavingEnd()}), c.havingText);
        } else {
            EXPECT_LE(a->GetHavingStart(), 0);
            EXPECT_EQ(a->GetHavingEnd(), -1);
        }
        if (c.orderText) {
            // The first clause end closes ORDER BY and takes in the direction, but not a LIMIT
            // that follows.
            EXPECT_EQ(Text(text, {a->GetOrderByStart(), a->GetFirstClauseEnd()}), c.orderText);
        } else {
            EXPECT_LE(a->GetOrderByStart(), 0);
            EXPECT_EQ(a->GetFirstClauseEnd(), -1);
        }
        if (c.groupEndsAt) {
            // The second clause end is the last unit of GROUP BY, so the length is one more: in
            // the grouped case it is 49 and the text up to it has 50 units.
            EXPECT_EQ(text.substr(0, size_t(a->GetSecondClauseEnd() + 1)), c.groupEndsAt);
        } else {
            EXPECT_EQ(a->GetSecondClauseEnd(), -1);
        }
        if (c.selectList) {
            // This end is exclusive, unlike the clause ends above, so no 1 is added: for "SELECT
            // *" it is 8, the length of that text.
            EXPECT_EQ(text.substr(0, size_t(a->GetSelectListEnd())), c.selectList);
        }
    }
}

// Walks the select list of a two-table query and compares what each item tells of its name, origin
// and text, then does the same for a star, whose items come from the schema instead of the text.
TEST_F(StatementAnalysisTest, SelectItemsOfColumnsExpressionsAndStars) {
    const std::u16string text = u"SELECT c.name AS who, id, total * 2 AS twice, UPPER(city) FROM customers c, orders";
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, text));
    ASSERT_TRUE(a);
    IHostClauseStructure* clauses = a->GetClauseStructure();
    struct Expect {
        const char16_t* name;
        const char16_t* table;
        // The column's own name, whatever alias the item has; a calculated item repeats its item
        // name here.
        const char16_t* sqlName;
        // A column is qualified with the real table name, not the alias: c.name becomes
        // customers.name. An expression stays as written.
        const char16_t* source;
        const char16_t* written;
        // 0 for a plain column, even a renamed one, and 1 for an expression.
        int32_t calculated;
        int32_t columnType;
    };
    // The bare id belongs to c because orders has no such column. An expression has an empty table
    // name, and without an alias it is named by its own text, as UPPER(city) is.
    const Expect expected[] = {
        {u"who", u"c", u"name", u"customers.name", u"c.name", 0, 2},
        {u"id", u"c", u"id", u"customers.id", u"id", 0, 33},
        {u"twice", u"", u"twice", u"total * 2", u"total * 2", 1, 7},
        {u"UPPER(city)", u"", u"UPPER(city)", u"UPPER(city)", u"UPPER(city)", 1, 2},
    };
    int32_t i = 0;
    // The argument 1 sets the cursor back to the first item and 0 moves it on. The cursor belongs
    // to the clause structure, so two walks over the same list would disturb each other.
    for (IHostSelectItem* item = clauses->NextSelectItem(1); item; item = clauses->NextSelectItem(0), ++i) {
        // Stops the test before an extra item could index past the four expectations.
        ASSERT_LT(i, 4);
        const Expect& e = expected[i];
        SCOPED_TRACE(Narrow(e.name));
        EXPECT_EQ(std::u16string(item->GetName()), e.name);
        EXPECT_EQ(std::u16string(item->GetTableName()), e.table);
        EXPECT_EQ(std::u16string(item->GetSqlName()), e.sqlName);
        EXPECT_EQ(std::u16string(item->GetSourceText()), e.source);
        EXPECT_EQ(std::u16string(item->GetExpressionText()), e.written);
        // The range covers the expression without its alias: c.name, not c.name AS who.
        EXPECT_EQ(Text(text, item->GetRange()), e.written);
        EXPECT_EQ(item->GetCalculatedMark(), e.calculated);
        EXPECT_EQ(item->GetColumnType(), e.columnType);
        EXPECT_EQ(item->GetSelectIndex(), i);
        // Two tables: nothing can be written through the query.
        EXPECT_EQ(item->IsUpdatable(), 0);
    }
    // Catches a list that ends early, which the loop alone would let pass.
    EXPECT_EQ(i, 4);
    EXPECT_EQ(clauses->NextSelectItem(0), nullptr);
    // The second call shows that a finished cursor stays at the end and doesn't start over.
    EXPECT_EQ(clauses->NextSelectItem(0), nullptr);

    // A star is expanded into one item per column, in schema order.
    const auto star = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT * FROM orders"));
    ASSERT_TRUE(star);
    std::u16string names;
    for (IHostSelectItem* item = star->GetClauseStructure()->NextSelectItem(1); item;
         item = star->GetClauseStructure()->NextSelectItem(0)) {
        names += std::u16string(item->GetName()) + u";";
        // An item made from a star has no text of its own, so it has neither a range nor an
        // expression. Code that reads items must expect both.
        EXPECT_EQ(item->GetRange().start, -1);
        EXPECT_EQ(item->GetExpression(), nullptr);
        // With a single table and plain columns the items can be written, in contrast to the join
        // above.
        EXPECT_EQ(item->IsUpdatable(), 1);
    }
    EXPECT_EQ(names, u"no;customer;total;");
}

// Follows one large condition down its tree and checks node kinds, the two ranges of a node,
// literal values and negation. It first shows that a qualifier which names no table has the whole
// statement refused.
TEST_F(StatementAnalysisTest, ExpressionTreesCarryKindsRangesAndValues) {
    const std::u16string text =
        u"SELECT id FROM customers WHERE (name LIKE 'a!%%' ESCAPE '!' OR city NOT IN ('Oslo', 'Rome')) "
        u"AND born IS NOT NULL AND id BETWEEN -3 AND 2.50 AND c.id(+) = id";
    // The qualifier c names no table: the analysis refuses the statement.
    std::u16string error;
    // The statement has no alias c, yet its condition uses c.id. The next text differs in
    // declaring that alias.
    EXPECT_FALSE(CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, text, nullptr, &error)));
    EXPECT_NE(error.find(u"unknown table c"), std::u16string::npos);

    const std::u16string good = u"SELECT id FROM customers c WHERE (name LIKE 'a!%%' ESCAPE '!' OR city NOT IN "
                                u"('Oslo', 'Rome')) AND born IS NOT NULL AND id BETWEEN -3 AND 2.50 AND c.id(+) = id";
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, good, nullptr, &error));
    ASSERT_TRUE(a) << Narrow(error);
    // This reference is counted and must be released at the end. The children reached through
    // GetChild are borrowed from the tree and are not released.
    IHostExpressionNode* where = a->GetWhereCondition();
    ASSERT_NE(where, nullptr);
    // ((( (LIKE OR IN) AND IS NULL) AND BETWEEN) AND =)
    EXPECT_EQ(where->GetKind(), HOSTNODE_AND);
    // AND groups to the left, so child 1 of the root is the last condition written and child 0
    // holds those before it. Each further GetChild(0) goes one condition back.
    IHostExpressionNode* outerJoin = where->GetChild(1);
    EXPECT_EQ(outerJoin->GetKind(), HOSTNODE_EQUAL);
    // The (+) is kept as a mark on the name it follows; it makes no node of its own.
    EXPECT_EQ(outerJoin->GetChild(0)->HasOuterJoinMark(), 1);
    // The mark follows the name's range.
    EXPECT_EQ(Text(good, outerJoin->GetChild(0)->GetFirstRange()), u"c.id");
    EXPECT_EQ(std::u16string(outerJoin->GetChild(0)->GetTableQualifier()), u"c");
    EXPECT_EQ(outerJoin->GetChild(1)->HasOuterJoinMark(), 0);

    // One step back along the chain: child 0 of the root is the AND whose right side is the
    // BETWEEN.
    IHostExpressionNode* between = where->GetChild(0)->GetChild(1);
    ASSERT_EQ(between->GetKind(), HOSTNODE_BETWEEN);
    // The children are the tested value, the lower bound and the upper bound, in that order.
    ASSERT_EQ(between->GetChildCount(), 3);
    // The minus is folded into the literal: the node holds an integer value and its range takes in
    // the sign.
    CHostValue* low = between->GetChild(1)->GetValue();
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->GetTypeCode(), HOSTTYPE_INT32);
    EXPECT_EQ(Text(good, between->GetChild(1)->GetFirstRange()), u"-3");
    CHostValue* high = between->GetChild(2)->GetValue();
    ASSERT_NE(high, nullptr);
    // 2.50 must become a number of some kind; which one is left open here.
    EXPECT_NE(high->GetTypeCode(), HOSTTYPE_STRING);

    IHostExpressionNode* isNull = where->GetChild(0)->GetChild(0)->GetChild(1);
    EXPECT_EQ(isNull->GetKind(), HOSTNODE_IS_NULL);
    // IS NOT NULL has the same kind as IS NULL and differs in this flag, so code that looks at the
    // kind alone would turn the test round.
    EXPECT_EQ(isNull->IsNegated(), 1);
    EXPECT_EQ(Text(good, isNull->GetFirstRange()), u"born IS NOT NULL");

    IHostExpressionNode* parentheses = where->GetChild(0)->GetChild(0)->GetChild(0);
    ASSERT_EQ(parentheses->GetKind(), HOSTNODE_PARENTHESES);
    // For parentheses the second range includes the brackets and the first covers the inside,
    // which starts with the n of name.
    EXPECT_EQ(Text(good, parentheses->GetSecondRange()).front(), u'(');
    EXPECT_EQ(Text(good, parentheses->GetFirstRange()).front(), u'n');
    IHostExpressionNode* disjunction = parentheses->GetChild(0);
    EXPECT_EQ(disjunction->GetKind(), HOSTNODE_OR);
    IHostExpressionNode* like = disjunction->GetChild(0);
    EXPECT_EQ(like->GetKind(), HOSTNODE_LIKE);
    // The escape character is a property of the LIKE node, while the node's range takes in the
    // ESCAPE part.
    EXPECT_EQ(like->GetEscapeCharacter(), u'!');
    EXPECT_EQ(Text(good, like->GetFirstRange()), u"name LIKE 'a!%%' ESCAPE '!'");
    const char16_t* pattern = nullptr;
    ASSERT_EQ(like->GetChild(1)->GetValue()->GetWideText(&pattern), 0);
    // The pattern is passed on as written, with its escape character in place; whoever evaluates
    // it has to apply the escape.
    EXPECT_EQ(std::u16string(pattern), u"a!%%");
    IHostExpressionNode* in = disjunction->GetChild(1);
    EXPECT_EQ(in->GetKind(), HOSTNODE_IN);
    // NOT IN is an IN with the negation flag, as IS NOT NULL is above.
    EXPECT_EQ(in->IsNegated(), 1);
    IHostExpressionNode* list = in->GetChild(1);
    EXPECT_EQ(list->GetKind(), HOSTNODE_VALUE_LIST);
    // The value list follows the rule of the parentheses: second range with brackets, first range
    // without.
    EXPECT_EQ(Text(good, list->GetSecondRange()), u"('Oslo', 'Rome')");
    EXPECT_EQ(Text(good, list->GetFirstRange()), u"'Oslo', 'Rome'");
    // The caller holds the position of this walk, unlike the cursors of the clause structure. It
    // starts at 0 and NextChild moves it on.
    int32_t position = 0;
    int32_t count = 0;
    while (list->NextChild(&position)) ++count;
    EXPECT_EQ(count, 2);
    // A further call after the end gives null again.
    EXPECT_EQ(list->NextChild(&position), nullptr);
    where->Release();
}

// Checks the node kind and function number of aggregates, a cast and an unknown function, and that
// a construct the analyser can't express becomes a node of its own instead of an error.
TEST_F(StatementAnalysisTest, FunctionsAggregatesAndTheUnsupportedConstruct) {
    const auto a = CHostRef<CStatementAnalysis>::Adopt(
        AnalyseStatement(schema, u"SELECT COUNT(*), SUM(total), MAX(no), CAST(no AS CHAR), my_func(no, 1), "
                                 u"COALESCE(total, 0) FROM orders WHERE customer MATCHES '^1'"));
    ASSERT_TRUE(a);
    struct Expect {
        int32_t kind;
        int32_t function;
    };
    // The aggregates have their own function numbers. The cast and COALESCE answer 1000 plus their
    // node kind, and my_func, which has no kind of its own, answers 1110.
    const Expect expected[] = {{HOSTNODE_COUNT, HOSTFUNC_COUNT}, {HOSTNODE_SUM, HOSTFUNC_SUM},
                               {HOSTNODE_MAX, HOSTFUNC_MAX},     {HOSTNODE_CAST_TEXT, 1000 + HOSTNODE_CAST_TEXT},
                               {HOSTNODE_FUNCTION, 1110},        {HOSTNODE_COALESCE, 1000 + HOSTNODE_COALESCE}};
    IHostClauseStructure* clauses = a->GetClauseStructure();
    int32_t i = 0;
    for (IHostSelectItem* item = clauses->NextSelectItem(1); item; item = clauses->NextSelectItem(0), ++i) {
        IHostExpressionNode* node = item->GetExpression();
        EXPECT_EQ(node->GetKind(), expected[i].kind) << i;
        EXPECT_EQ(node->GetFunctionNumber(), expected[i].function) << i;
        EXPECT_EQ(item->GetCalculatedMark(), 1);
        // The rule holds for the whole query: the CAST of a plain column is read-only too, though
        // there is just one table.
        EXPECT_EQ(item->IsUpdatable(), 0) << "an aggregate makes the query read-only";
    }
    EXPECT_EQ(i, 6);
    // The star in COUNT(*) is a child node, so the count has an argument to visit like the other
    // functions.
    EXPECT_EQ(clauses->NextSelectItem(1)->GetExpression()->GetChild(0)->GetKind(), HOSTNODE_STAR);
    IHostExpressionNode* where = a->GetWhereCondition();
    // MATCHES doesn't refuse the statement. The condition is there, but its kind tells the caller
    // that it can't be interpreted.
    EXPECT_EQ(where->GetKind(), HOSTNODE_UNSUPPORTED);
    where->Release();
}

// ORDER BY and GROUP BY may name a select item by number, alias, column or repeated expression.
// The tables below pair each way of writing with the zero-based index of the item it must find.
TEST_F(StatementAnalysisTest, OrderAndGroupItemsFindTheirSelectItems) {
    const std::u16string text =
        u"SELECT city AS town, name, LENGTH(name) FROM customers GROUP BY town, name, 3, born "
        u"ORDER BY 3 DESC, town, length( name ) ASC, customers.name, email";
    std::u16string error;
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, text, nullptr, &error));
    ASSERT_TRUE(a) << Narrow(error);
    IHostClauseStructure* clauses = a->GetClauseStructure();

    struct Order {
        int32_t index;
        // 1 for DESC, 0 for ASC and for no direction at all.
        int32_t direction;
        const char16_t* text;
        const char16_t* range;  // with the direction
    };
    // The items are town (0), name (1) and LENGTH(name) (2). The written 3 counts from one and
    // gives index 2. length( name ) finds the same item in spite of its case and blanks,
    // customers.name finds the unqualified name, and email, which isn't selected, gives -1.
    const Order orders[] = {{2, 1, u"3", u"3 DESC"},
                            {0, 0, u"town", u"town"},
                            {2, 0, u"length( name )", u"length( name ) ASC"},
                            {1, 0, u"customers.name", u"customers.name"},
                            {-1, 0, u"email", u"email"}};
    int32_t i = 0;
    for (IHostOrderItem* order = clauses->NextOrderItem(1); order; order = clauses->NextOrderItem(0), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(order->GetSelectIndex(), orders[i].index);
        EXPECT_EQ(order->GetDirection(), orders[i].direction);
        EXPECT_EQ(std::u16string(order->GetText()), orders[i].text);
        // The item's range takes in ASC or DESC, while its text and its expression's range leave
        // the direction out.
        EXPECT_EQ(Text(text, order->GetRange()), orders[i].range);
        EXPECT_EQ(Text(text, order->GetExpression()->GetSecondRange()), orders[i].text);
    }
    EXPECT_EQ(i, 5);

    struct Group {
        const char16_t* text;
        int32_t index;
        // Column and table are filled when the entry is written as a column of a table; an alias
        // or a number leaves both empty.
        const char16_t* column;
        const char16_t* table;
        // What an alias or a number stands for: town itself for the alias, LENGTH(name) for the 3.
        // It is empty for a plain column.
        const char16_t* further;
        const char16_t* source;
    };
    // born is a column that isn't selected: its index is -1, yet its column and table are known.
    // Code must not take -1 for an unknown name.
    const Group groups[] = {{u"town", 0, u"", u"", u"town", u"town"},
                            {u"name", 1, u"name", u"customers", u"", u"customers.name"},
                            {u"3", 2, u"", u"", u"LENGTH(name)", u"3"},
                            {u"born", -1, u"born", u"customers", u"", u"customers.born"}};
    EXPECT_EQ(clauses->GetGroupItemCount(), 4);
    i = 0;
    for (IHostGroupItem* group = clauses->NextGroupItem(1); group; group = clauses->NextGroupItem(0), ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::u16string(group->GetText()), groups[i].text);
        EXPECT_EQ(Text(text, group->GetRange()), groups[i].text);
        EXPECT_EQ(group->GetSelectIndex(), groups[i].index);
        EXPECT_EQ(std::u16string(group->GetColumnName()), groups[i].column);
        EXPECT_EQ(std::u16string(group->GetTableName()), groups[i].table);
        EXPECT_EQ(std::u16string(group->GetFurtherText()), groups[i].further);
        EXPECT_EQ(std::u16string(group->GetSourceText()), groups[i].source);
    }
    EXPECT_EQ(i, 4);
}

// Covers what a join offers: the table items with their aliases and ranges, the ON condition, the
// counted table objects, and the lookups by alias, by column and by evaluated text.
TEST_F(StatementAnalysisTest, TablesJoinsAndTheirObjects) {
    schema->AddEvaluation(u"customers", u"crm.customers");
    const std::u16string text =
        u"SELECT c.name FROM customers AS c LEFT OUTER JOIN orders ON orders.customer = c.id AND total > 5";
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, text));
    ASSERT_TRUE(a);
    IHostClauseStructure* clauses = a->GetClauseStructure();
    // The order of these two calls matters: the first restarts the cursor and the second moves it
    // on to orders.
    IHostTableItem* first = clauses->NextTable(1);
    IHostTableItem* second = clauses->NextTable(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(clauses->NextTable(0), nullptr);
    EXPECT_EQ(clauses->NextTable(0), nullptr);
    // A restart gives the same object, not a new one of equal content, so item pointers can be
    // compared.
    EXPECT_EQ(clauses->NextTable(1), first);

    EXPECT_EQ(std::u16string(first->GetName()), u"customers");
    EXPECT_EQ(std::u16string(first->GetAlias()), u"c");
    EXPECT_EQ(first->HasAlias(), 1);
    // Three ranges for one table: the whole entry, the name and the alias. The word AS falls into
    // the first alone.
    EXPECT_EQ(Text(text, first->GetRange()), u"customers AS c");
    EXPECT_EQ(Text(text, first->GetNameRange()), u"customers");
    EXPECT_EQ(Text(text, first->GetAliasRange()), u"c");
    // A table without an alias answers its name as the alias. HasAlias and the range of -1 are
    // what tell the two cases apart.
    EXPECT_EQ(std::u16string(second->GetAlias()), u"orders");
    EXPECT_EQ(second->HasAlias(), 0);
    EXPECT_EQ(second->GetAliasRange().start, -1);

    IHostConditionItem* on = clauses->NextConditionItem(1);
    ASSERT_NE(on, nullptr);
    // The range holds the condition itself, without the word ON.
    EXPECT_EQ(Text(text, on->GetRange()), u"orders.customer = c.id AND total > 5");
    EXPECT_EQ(on->GetCondition()->GetKind(), HOSTNODE_AND);
    EXPECT_EQ(clauses->NextConditionItem(0), nullptr);

    // Unlike the items, a table object comes with a counted reference, which is given back below.
    IHostTableObject* object = a->GetTableObject(first);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(std::u16string(object->GetName()), u"customers");
    // Column lookup ignores case, and MapColumnName returns the spelling of the schema for
    // whatever case it is asked in.
    IItemDescription* column = object->FindColumn(u"EMAIL");
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->IsUniqueKey(), 1);
    EXPECT_EQ(std::u16string(object->MapColumnName(u"Email")), u"email");
    EXPECT_EQ(object->FindColumn(u"nothing"), nullptr);
    // The object counts on the analysis, so the 1 that remains is the reference held by a.
    EXPECT_EQ(object->Release(), 1);

    // Finds the real table name for an alias, again ignoring case; an unknown one gives null.
    EXPECT_EQ(std::u16string(a->GetTableNameFor(u"C")), u"customers");
    EXPECT_EQ(a->GetTableNameFor(u"x"), nullptr);
    // An empty qualifier searches the tables of the statement. Two nulls would be equal as well,
    // so the next line makes sure that a column was found.
    EXPECT_EQ(a->FindColumn(u"", u"total"), a->FindColumn(u"orders", u"total"));
    EXPECT_NE(a->FindColumn(u"", u"total"), nullptr);
    // The qualifier is binding: c is customers, and total of orders isn't found through it.
    EXPECT_EQ(a->FindColumn(u"c", u"total"), nullptr);

    char16_t buffer[32];
    // The result counts the 13 units of crm.customers without the terminator.
    EXPECT_EQ(a->EvaluateText(u"CUSTOMERS", buffer, 32), 13);
    EXPECT_EQ(std::u16string(buffer), u"crm.customers");
    // 13 units of text need a buffer of 14, so a caller must take a result that isn't below the
    // buffer size as a failure to write.
    EXPECT_EQ(a->EvaluateText(u"CUSTOMERS", buffer, 13), 13) << "too small: the length, nothing written";
    // 0 means that there is no evaluation for this text; the caller keeps the text it has.
    EXPECT_EQ(a->EvaluateText(u"orders", buffer, 32), 0);
}

// Checks key information for a column and a calculated item, and the faults a schema can be told
// to raise, which reach the caller as C++ exceptions.
TEST_F(StatementAnalysisTest, KeyInformationAndPlantedFaults) {
    schema->AddKeyInfoFault(u"customers", u"city");
    schema->AddEvaluationFault(u"boom");
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT id, city, id + 1 FROM customers"));
    ASSERT_TRUE(a);
    IHostClauseStructure* clauses = a->GetClauseStructure();
    // The three items are fetched in select order from one cursor, so these lines can't be
    // reordered.
    IHostSelectItem* id = clauses->NextSelectItem(1);
    IHostSelectItem* city = clauses->NextSelectItem(0);
    IHostSelectItem* computed = clauses->NextSelectItem(0);
    IItemDescription* key = a->GetItemKeyInfo(id);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->IsPrimaryKey(), 1);
    // The fault is tied to city, which is why id answered normally just before from the same
    // analysis.
    EXPECT_THROW(a->GetItemKeyInfo(city), CHostAnalysisFault);
    // A calculated item belongs to no column. Null is the normal answer here, not a fault.
    EXPECT_EQ(a->GetItemKeyInfo(computed), nullptr);
    char16_t buffer[8];
    EXPECT_THROW(a->EvaluateText(u"BOOM", buffer, 8), CHostAnalysisFault);
    // Items are found by name without regard to case. A calculated item without an alias is found
    // by its text, id + 1.
    EXPECT_EQ(a->FindItemByName(u"CITY"), city);
    EXPECT_EQ(a->FindItemByName(u"id + 1"), computed);
    EXPECT_EQ(a->FindItemByName(u"none"), nullptr);
}

// Compares an analysis with a parameter set to one without. With a set, a parameter becomes a
// literal, or a null literal when the set lacks it; without one it stays a parameter node.
TEST_F(StatementAnalysisTest, ParametersBecomeLiteralsOrStayParameters) {
    CHostParameterSet* set = CHostParameterSet::Create();
    CHostValue seven;
    seven.SetInt32(7);
    set->Set(u"low", seven);
    {
        // The set holds low but not high. The list of names and parameters has five entries: the
        // selected id, then id, low, id and high of the condition.
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT id FROM customers WHERE id > :low AND id < :high", set));
        ASSERT_TRUE(a);
        IHostExpressionNode* where = a->GetWhereCondition();
        IHostExpressionNode* low = where->GetChild(0)->GetChild(1);
        IHostExpressionNode* high = where->GetChild(1)->GetChild(1);
        EXPECT_EQ(low->GetKind(), HOSTNODE_LITERAL);
        // The literal keeps the name of the parameter it came from, so it can still be told from a
        // constant in the text.
        EXPECT_EQ(std::u16string(low->GetParameterName()), u"low");
        EXPECT_EQ(low->GetValue()->GetTypeCode(), HOSTTYPE_INT32);
        EXPECT_EQ(high->GetKind(), HOSTNODE_LITERAL);
        // A name the set doesn't have is no error: it becomes a literal whose value is null.
        EXPECT_TRUE(high->GetValue()->IsNull());
        // Its names and parameters are listed too.
        EXPECT_EQ(a->GetNamesAndParameters()->GetCount(), 5);
        where->Release();
    }
    {
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT id FROM customers WHERE id = ?"));
        ASSERT_TRUE(a);
        IHostExpressionNode* where = a->GetWhereCondition();
        EXPECT_EQ(where->GetChild(1)->GetKind(), HOSTNODE_PARAMETER);
        // A question mark has no name, so its number, counted from one, serves as the name.
        EXPECT_EQ(std::u16string(where->GetChild(1)->GetParameterName()), u"1");
        EXPECT_TRUE(where->GetChild(1)->GetValue()->IsNull());
        where->Release();
    }
    // The blocks above have ended both analyses, so this must be the last reference; one kept by
    // an analysis would show as a result above 0.
    EXPECT_EQ(set->Release(), 0);
    EXPECT_EQ(CHostParameterSet::LiveCount(), 0);
}

// Checks the list of names and parameters that lets a caller replace pieces of a statement in
// place. Each entry is compared with the text at its own position and length; then assignments and
// insert pairs are read from the same kinds of statement.
TEST_F(StatementAnalysisTest, NamesAndParametersOfStatementsSentAsWritten) {
    CHostParameterSet* set = CHostParameterSet::Create();
    CHostValue value;
    value.SetWideText(u"Oslo");
    set->Set(u"town", value);
    struct Case {
        const char16_t* text;
        const char16_t* entries;  // kind:text; ...
    };
    // In the last case the sub-query adds its parameter limit but not its names customer and
    // total, and n is listed twice because it is written twice. In the CALL, the colon inside
    // 'x:y' starts no parameter.
    const Case cases[] = {
        {u"UPDATE customers SET city = :town, name = c2.name WHERE customers.id = 3",
         u"N:city;P:town;N:name;N:c2.name;N:customers.id;"},
        {u"INSERT INTO orders (no, customer) VALUES (:n, 4)", u"N:no;N:customer;P:n;"},
        {u"INSERT INTO orders VALUES (1, 2, 3)", u""},
        {u"DELETE FROM orders WHERE total > :limit", u"N:total;P:limit;"},
        {u"CALL refresh(:town, 'x:y')", u"P:town;"},
        // A SELECT's, those of its sub-queries, its TOP and its tail too.
        {u"SELECT TOP :n c.name FROM customers c WHERE city = :town AND id IN (SELECT customer FROM orders "
         u"WHERE total > :limit) ORDER BY name LIMIT :n",
         u"P:n;N:c.name;N:city;P:town;N:id;P:limit;N:name;P:n;"},
    };
    // c2 names no table of the UPDATE.
    std::u16string error;
    EXPECT_FALSE(CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, cases[0].text, set, &error)));
    // Starts at 1 because case 0 is the one just shown to be refused.
    for (size_t k = 1; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(Narrow(c.text));
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, c.text, set, &error));
        ASSERT_TRUE(a) << Narrow(error);
        IHostNameList* names = a->GetNamesAndParameters();
        std::u16string listed;
        const std::u16string text = c.text;
        // Starts below 0 so that an entry at position 0 would pass. Positions must rise strictly,
        // which lets a caller rewrite the text in a single pass.
        int64_t previous = -1;
        for (int32_t i = 0; i < names->GetCount(); ++i) {
            EXPECT_GT(names->GetPosition(i), previous);
            previous = names->GetPosition(i);
            const std::u16string written = text.substr(size_t(names->GetPosition(i)), size_t(names->GetLength(i)));
            if (names->GetKind(i) == HOSTNAME_ENTRY_PARAMETER) {
                listed += u"P:" + std::u16string(names->GetParameterName(i)) + u";";
                // The entry's length takes in the colon, though the name doesn't.
                EXPECT_EQ(written, u":" + std::u16string(names->GetParameterName(i)));
                EXPECT_EQ(names->GetFlags(i), HOSTPARAMETER_BIND_BY_NAME);
                // There is a value even for n and limit, which the set doesn't hold.
                ASSERT_NE(names->GetValue(i), nullptr);
            } else {
                std::u16string table = names->GetTableName(i);
                listed += u"N:" + (table.empty() ? u"" : table + u".") + names->GetColumnName(i) + u";";
                EXPECT_EQ(written, (table.empty() ? u"" : table + u".") + names->GetColumnName(i));
            }
        }
        EXPECT_EQ(listed, c.entries);
    }
    {
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"CALL refresh(:town)", set));
        const char16_t* town = nullptr;
        // Shows that the entry carries the value bound in the set, not just its name.
        ASSERT_EQ(a->GetNamesAndParameters()->GetValue(0)->GetWideText(&town), 0);
        EXPECT_EQ(std::u16string(town), u"Oslo");
    }
    {
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"UPDATE customers SET city = 'x', name = NULL WHERE id = 1"));
        ASSERT_TRUE(a);
        IHostClauseStructure* clauses = a->GetClauseStructure();
        IHostAssignment* set1 = clauses->NextAssignment(1);
        ASSERT_NE(set1, nullptr);
        EXPECT_EQ(std::u16string(set1->GetColumn()->GetColumnName()), u"city");
        EXPECT_EQ(set1->GetValue()->GetKind(), HOSTNODE_LITERAL);
        IHostAssignment* set2 = clauses->NextAssignment(0);
        ASSERT_NE(set2, nullptr);
        // The outer GetValue gives the expression node, the inner one its value. NULL is a literal
        // node with a null value, not a missing node.
        EXPECT_TRUE(set2->GetValue()->GetValue()->IsNull());
        EXPECT_EQ(clauses->NextAssignment(0), nullptr);
        // Assignments and insert pairs are separate lists; an UPDATE fills the first alone.
        EXPECT_EQ(clauses->NextInsertPair(1), nullptr);
    }
    {
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"INSERT INTO orders VALUES (1, 2, 3)"));
        IHostAssignment* pair = a->GetClauseStructure()->NextInsertPair(1);
        ASSERT_NE(pair, nullptr);
        // Without a column list the pairs take their columns from the schema in order, so the
        // first value belongs to no. That name isn't in the text, hence the start of -1 below.
        EXPECT_EQ(std::u16string(pair->GetColumn()->GetColumnName()), u"no");
        EXPECT_EQ(pair->GetColumn()->GetFirstRange().start, -1);
    }
    set->Release();
}

// Introducers, TOP, comments anywhere, the tables names resolve to, the
// type of a CASE and calculated columns that name each other.
TEST_F(StatementAnalysisTest, WhatTheHostsAnalyserGivesBesideTheClauses) {
    // The comments stand where they could upset the ranges: after TOP, inside FROM, and between an
    // ORDER BY name and its direction.
    const std::u16string text =
        u"SELECT TOP 3 /* a */ c.name, o.total * 2 AS twice, twice + 1 AS more, CASE customer WHEN 1 THEN 'one' "
        u"ELSE 'other' END AS k FROM customers c -- the buyers\n JOIN orders o ON customer = id "
        u"WHERE name = N'Ann' OR name = _utf8'Bob' ORDER BY more -- most\n DESC, id";
    std::u16string error;
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, text, nullptr, &error));
    ASSERT_TRUE(a) << Narrow(error);
    IHostClauseStructure* clauses = a->GetClauseStructure();
    // Neither the row count of TOP nor the comment after it belongs to the first item.
    EXPECT_EQ(Text(text, clauses->NextSelectItem(1)->GetRange()), u"c.name");

    // A text's range takes in its introducer; its value is the text alone.
    IHostExpressionNode* where = a->GetWhereCondition();
    // The value picks the expected text: Ann was written with N in front, Bob with _utf8. Both
    // values come without the introducer and the quotes.
    for (IHostExpressionNode* comparison : {where->GetChild(0), where->GetChild(1)}) {
        IHostExpressionNode* literal = comparison->GetChild(1);
        const char16_t* value = nullptr;
        ASSERT_EQ(literal->GetValue()->GetWideText(&value), 0);
        EXPECT_EQ(Text(text, literal->GetFirstRange()), std::u16string(value == std::u16string(u"Ann") ? u"N'Ann'" : u"_utf8'Bob'"));
    }
    // Unqualified names are the columns of the first table that has them.
    EXPECT_EQ(std::u16string(where->GetChild(0)->GetChild(0)->GetResolvedTable()), u"c");
    // customers has no column customer, so that name goes to o, while id goes to c.
    IHostExpressionNode* on = clauses->NextConditionItem(1)->GetCondition();
    EXPECT_EQ(std::u16string(on->GetChild(0)->GetResolvedTable()), u"o");
    EXPECT_EQ(std::u16string(on->GetChild(1)->GetResolvedTable()), u"c");
    where->Release();

    // A name of another select item stands for it: it resolves to no table.
    IHostSelectItem* more = clauses->NextSelectItem(0);
    // The cursor stood on the first item, so the first of the two calls gives twice and this one
    // gives more.
    more = clauses->NextSelectItem(0);
    ASSERT_EQ(std::u16string(more->GetName()), u"more");
    EXPECT_EQ(std::u16string(more->GetExpression()->GetChild(0)->GetResolvedTable()), u"");
    // The type passes through the chain: total is 7, so twice is 7, and so is twice + 1.
    EXPECT_EQ(more->GetColumnType(), 7);
    IHostSelectItem* k = clauses->NextSelectItem(0);
    EXPECT_EQ(k->GetColumnType(), 2) << "a CASE has the type of its results";

    // An item's range runs to its direction, whatever stands between.
    IHostOrderItem* first = clauses->NextOrderItem(1);
    EXPECT_EQ(first->GetDirection(), 1);
    EXPECT_EQ(Text(text, first->GetRange()), u"more -- most\n DESC");
    // more is the third select item, found by its alias although a comment follows it in the ORDER
    // BY.
    EXPECT_EQ(first->GetSelectIndex(), 2);
    // The clause end is inclusive, and the id of the ORDER BY closes the text, so it is the last
    // index and not the length.
    EXPECT_EQ(a->GetFirstClauseEnd(), int64_t(text.size()) - 1);

    // A TOP needs its row count: otherwise TOP is a name.
    EXPECT_FALSE(CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT TOP name FROM customers", nullptr, &error)));
    // A parameter will do as the row count, even when no parameter set is given.
    EXPECT_TRUE(CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT TOP :n name FROM customers", nullptr, &error)));
}

// Analyses a bare condition against tables given by name. It is treated as a WHERE clause without
// its keyword, with tables but no select items.
TEST_F(StatementAnalysisTest, ConditionTexts) {
    std::u16string error;
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseCondition(schema, {u"customers"}, u"city = 'Oslo' AND id >= 10", nullptr, &error));
    ASSERT_TRUE(a) << Narrow(error);
    EXPECT_EQ(a->GetStatementType(), HOSTSTATEMENT_CONDITION);
    EXPECT_EQ(a->GetWhereStart(), 0);
    // The condition has 26 units, from the c at 0 to the last digit at 25. The start of 0 is a
    // real position here, so the end has to be looked at to know that there is a condition.
    EXPECT_EQ(a->GetWhereEnd(), 25);
    IHostExpressionNode* where = a->GetWhereCondition();
    EXPECT_EQ(where->GetKind(), HOSTNODE_AND);
    // The name at position 0 answers its range in both slots.
    EXPECT_EQ(where->GetChild(0)->GetChild(0)->GetFirstRange().start, 0);
    EXPECT_EQ(where->GetChild(0)->GetChild(0)->GetSecondRange().end, 3);
    EXPECT_EQ(where->GetChild(0)->GetChild(0)->GetColumnType(), 2);
    where->Release();
    EXPECT_EQ(a->GetClauseStructure()->NextSelectItem(1), nullptr);
    EXPECT_NE(a->GetClauseStructure()->NextTable(1), nullptr);

    // The names are checked against the given tables, just as in a full statement.
    EXPECT_FALSE(CHostRef<CStatementAnalysis>::Adopt(AnalyseCondition(schema, {u"customers"}, u"town = 1", nullptr, &error)));
    EXPECT_NE(error.find(u"unknown column town"), std::u16string::npos);
}

// Lists texts that must be refused, each with a part of the message it must give. Positions count
// from 0 and point at the offending token, or just past the text when something is missing.
TEST_F(StatementAnalysisTest, RefusedTextsSayWhereAndWhy) {
    struct Case {
        const char16_t* text;
        const char16_t* reason;
    };
    // "SELECT name FROM" has 16 units, so the missing table is reported at 16. In "ORDER BY 9" the
    // 9 of the message is the number written, not an offset. GARBAGE is taken as an alias, so the
    // complaint falls on the word after it.
    const Case cases[] = {
        {u"", u"an empty statement"},
        {u"SELECT name FROM", u"a table name expected at position 16"},
        {u"SELECT name FROM customers WHERE", u"an expression expected at position 32"},
        {u"SELECT 'open FROM customers", u"text left open at position 7"},
        {u"SELECT nothing FROM customers", u"unknown column nothing at position 7"},
        {u"SELECT name FROM customers ORDER BY 9", u"no select item at position 9"},
        {u"SELECT name FROM (SELECT 1) x", u"derived tables are not supported"},
        {u"SELECT name FROM customers c, orders c", u"is used twice"},
        {u"SELECT name FROM customers GARBAGE here", u"unexpected \"here\""},
        {u"SELECT LEFT(name) FROM customers", u"wrong number of arguments to LEFT"},
        {u"INSERT INTO orders (no) VALUES (1, 2)", u"1 columns but 2 values"},
        {u"INSERT INTO unknown_table VALUES (1)", u"the columns of unknown_table are unknown"},
        {u"SELECT * FROM unknown_table", u"the columns of unknown_table are unknown"},
        {u"SELECT name FROM customers WHERE name IS 3", u"NULL expected at position 41"},
        {u"SELECT name FROM customers WHERE name NOT 3", u"unexpected \"NOT\" at position 38"},
        {u"SELECT name FROM customers WHERE a ~ b", u"unexpected character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        std::u16string error;
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, c.text, nullptr, &error));
        EXPECT_FALSE(a);
        // A search, not a comparison: the message may say more than the part given in the case.
        EXPECT_NE(error.find(c.reason), std::u16string::npos) << Narrow(error);
    }
    // An unknown table is accepted for what the schema cannot tell.
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT anything FROM unknown_table WHERE other = 1 LIMIT 3"));
    ASSERT_TRUE(a);
    // The columns of the table are unknown, so there is no key information, and the answer is null
    // without a fault.
    EXPECT_EQ(a->GetItemKeyInfo(a->GetClauseStructure()->NextSelectItem(1)), nullptr);
}

// Expressions nested past a fixed depth are refused with an error instead of
// running the parser's recursion off the stack; a text a little less deep is
// analysed, and so is a long chain of operators, whose tree is as deep as
// the chain is long.
TEST_F(StatementAnalysisTest, DeeplyNestedExpressionsAreRefusedLongChainsAnalysed) {
    auto repeat = [](const char16_t* piece, size_t n) {
        std::u16string out;
        for (size_t i = 0; i < n; ++i) out += piece;
        return out;
    };
    // The minus signs are set apart by blanks, since two in a row would start a comment. The texts
    // with unclosed brackets must fail on their depth before the missing end is noticed. The two
    // chains of 200000 operators must pass, so code that visits or frees a tree can't recurse once
    // per level.
    const struct {
        std::u16string condition;
        bool accepted;
    } cases[] = {
        {repeat(u"(", 200) + u"id = 1" + repeat(u")", 200), true},
        {repeat(u"(", 10000) + u"id = 1" + repeat(u")", 10000), false},
        {repeat(u"(", 10000), false},
        {repeat(u"NOT ", 200) + u"id = 1", true},
        {repeat(u"NOT ", 10000) + u"id = 1", false},
        {u"id = " + repeat(u"- ", 10000) + u"id", false},
        {u"id = " + repeat(u"+", 10000) + u"1", false},
        {u"id = " + repeat(u"ABS(", 10000) + u"1" + repeat(u")", 10000), false},
        {u"id = " + repeat(u"CASE WHEN ", 10000) + u"1", false},
        {u"id IN " + repeat(u"(1, ", 10000) + u"1" + repeat(u")", 10000), false},
        {repeat(u"id = 1 OR ", 200000) + u"id = 2", true},
        {u"id = " + repeat(u"1 + ", 200000) + u"1", true},
    };
    for (const auto& c : cases) {
        // Only the first 40 units go into the trace; the conditions run to millions of units.
        SCOPED_TRACE(Narrow(c.condition.substr(0, 40)));
        std::u16string error;
        const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT id FROM customers WHERE " + c.condition, nullptr, &error));
        EXPECT_EQ(bool(a), c.accepted) << Narrow(error);
        if (!c.accepted) {
            // The reason matters too: a refusal for a syntax error would not show that the limit
            // works.
            EXPECT_NE(error.find(u"nested too deeply at position"), std::u16string::npos) << Narrow(error);
        }
        std::u16string conditionError;
        const auto condition = CHostRef<CStatementAnalysis>::Adopt(AnalyseCondition(schema, {u"customers"}, c.condition, nullptr, &conditionError));
        EXPECT_EQ(bool(condition), c.accepted) << Narrow(conditionError);
    }
    // A long chain as a select item: its type and whether it aggregates.
    std::u16string error;
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT " + repeat(u"id + ", 200000) + u"1 FROM customers", nullptr, &error));
    ASSERT_TRUE(a) << Narrow(error);
    // id + 1 has type 25, and the type must hold through the whole chain of 200000 additions.
    EXPECT_EQ(a->clauses.selectItems.at(0)->columnType, 25);
    // A name that stands for a later select item takes the type of that
    // item's whole expression.
    const auto later = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT x * 2 AS y, id + 1 AS x FROM customers", nullptr, &error));
    ASSERT_TRUE(later) << Narrow(error);
    // y is worked out from x, which is written after it. x stands for id + 1 of type 25, so the
    // types can't be settled in one pass from left to right.
    EXPECT_EQ(later->clauses.selectItems.at(0)->columnType, 25);
}

// Counts references by hand, without a CHostRef. Nodes, items and table objects share the count of
// their analysis, so each of them keeps the whole of it alive.
TEST_F(StatementAnalysisTest, EveryReferenceCountsOnTheAnalysis) {
    CStatementAnalysis* a = AnalyseStatement(schema, u"SELECT id FROM customers WHERE id = 1 HAVING id > 0");
    ASSERT_NE(a, nullptr);
    IHostExpressionNode* where = a->GetWhereCondition();
    IHostExpressionNode* having = a->GetHavingCondition();
    IHostSelectItem* item = a->GetClauseStructure()->NextSelectItem(1);
    IHostTableObject* object = a->GetTableObject(a->GetClauseStructure()->NextTable(1));
    // NextSelectItem gives a borrowed pointer. Without this AddRef the Release at the end would be
    // one too many.
    item->AddRef();
    // Five references exist: the analysis, where, having, the table object and the added one on
    // item. Giving back the first leaves 4.
    EXPECT_EQ(a->Release(), 4);
    EXPECT_EQ(CStatementAnalysis::LiveCount(), 1);
    EXPECT_EQ(where->GetKind(), HOSTNODE_EQUAL) << "the node outlives the analysis's own reference";
    where->Release();
    having->Release();
    object->Release();
    // The last reference goes through an item, and that frees the analysis.
    EXPECT_EQ(item->Release(), 0);
    EXPECT_EQ(CStatementAnalysis::LiveCount(), 0);
    // The one owner left is the fixture, so the analysis gave up its share when it was freed.
    EXPECT_EQ(schema.use_count(), 1) << "the last reference let the schema go";
}

// Calls methods by slot number and compares them with the ordinary calls or with known results.
// Inserting or moving a virtual method in these interfaces shifts the slots and fails here.
TEST_F(StatementAnalysisTest, SlotsTheDriverCallsByPosition) {
    const auto a = CHostRef<CStatementAnalysis>::Adopt(AnalyseStatement(schema, u"SELECT c.id AS k FROM customers c WHERE c.id(+) = 1"));
    ASSERT_TRUE(a);
    // The cast to the interface comes before the one to void*, because the address of the whole
    // object need not be that of this interface, and Slot reads the table at exactly the address
    // it gets.
    void* analysis = static_cast<IHostStatementAnalysis*>(a.Get());
    auto clauses = Slot<IHostClauseStructure* (*)(void*)>(analysis, kAnalysisSlotClauseStructure)(analysis);
    EXPECT_EQ(clauses, a->GetClauseStructure());
    // The argument that restarts the cursor follows the object, as in the ordinary call.
    auto item = Slot<IHostSelectItem* (*)(void*, int32_t)>(clauses, kClauseSlotNextSelectItem)(clauses, 1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::u16string(Slot<const char16_t* (*)(void*)>(item, kSelectItemSlotName)(item)), u"k");
    EXPECT_EQ(Slot<int32_t (*)(void*)>(item, kSelectItemSlotCalculatedMark)(item), 0);
    EXPECT_EQ(std::u16string(Slot<const char16_t* (*)(void*)>(item, kSelectItemSlotExpressionText)(item)), u"c.id");
    EXPECT_NE(Slot<IHostTableItem* (*)(void*, int32_t)>(clauses, kClauseSlotNextTable)(clauses, 1), nullptr);
    // There is one table, so moving on gives null; this shows that the argument arrives through
    // the slot.
    EXPECT_EQ(Slot<IHostTableItem* (*)(void*, int32_t)>(clauses, kClauseSlotNextTable)(clauses, 0), nullptr);
    char16_t buffer[4];
    // No evaluation is known for x, so the slot answers 0, as the ordinary call does for such a
    // text.
    EXPECT_EQ(Slot<int32_t (*)(void*, const char16_t*, char16_t*, int32_t)>(analysis, kAnalysisSlotEvaluateText)(
                  analysis, u"x", buffer, 4),
              0);
    IHostExpressionNode* where = a->GetWhereCondition();
    IHostExpressionNode* name = where->GetChild(0);
    // The mark belongs to the name on the left of the comparison, so the slot is tried on that
    // child and not on the root.
    EXPECT_EQ(Slot<int32_t (*)(void*)>(name, kNodeSlotOuterJoinMark)(name), 1);
    where->Release();
}

}  // namespace
