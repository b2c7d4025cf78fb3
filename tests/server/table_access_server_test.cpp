// The table cursor's statements run against the server: CREATE TABLE from
// the file's items (identifiers, unique and NOT NULL columns, a table and a
// column whose names need quoting), INSERT with the new identifier read back
// from the client library, INSERT of a record with nothing to write, the
// SELECT along keys in both directions giving one stable order among
// duplicate keys, UPDATE that changes the key and DELETE that find their row
// by the key as read, COUNT under a filter, the DELETE of all rows and DROP
// TABLE. The server's own state is read back with plain statements.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/SqlTableAccess.h"
#include "access/mysql/MySqlTableAccess.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/mysql/MySqlConnection.h"
#include "server/mysql/MySqlResultReader.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "standin/StatementParser.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"
#include "tests/support/TableAccessFixture.h"

namespace {

using standin::CConnectionDescription;
using tk::test::CTestFileItems;
using tk::test::CTestTableContext;

// Null gives an empty string, so an error text or statement text that is missing can still go into
// a failure message. A character above 127 becomes '?', which means comparisons made on the result
// are exact for ASCII data only.
std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 128 ? char(*text) : '?';
    return out;
}

// Int and Text build the host values that the tests assign to items, compare with items and pass
// as filter bounds.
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

// The test's table; its name needs quoting.
constexpr const char16_t* kTable = u"cursor`items";

// Drives one cursor over one connection. A test adds its items, calls Open, adjusts the
// description if needed, then calls Create; after that Set and Insert work on the current record
// of the table's file. The raw pointers stand for references that the fixture takes itself and
// gives back in TearDown.
class TableAccessServerTest : public tk::test::BoundHostTest {
protected:
    // An ASSERT that fails here skips the test body, but TearDown still runs, so the members may
    // be only partly filled by then.
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        tk::test::ServerDescriptionPtr d = tk::test::TestServerDescription();
        mContext = new CErrorContext;
        mContext->AddRef();
        mConnection = new CMySqlConnection(u"table access test", d.Get());
        mConnection->AddInternalReference();
        d.Reset();
        ASSERT_EQ(mConnection->Open(mContext), 1) << Error();
        // Removes a table left by a run that ended early. Inside backticks a backtick is written
        // twice, so this names the same table as kTable, cursor`items.
        Run(u"DROP TABLE IF EXISTS `cursor``items`");
    }
    // Goes from user to used: the cursor was built over the table context, the table context over
    // the items, and the DROP and Close still need the error context, which is therefore released
    // last.
    void TearDown() override {
        ReleaseSharedObject(mCursor);
        mTable.reset();
        // The DROP has to come before Close, and it is skipped when SetUp never got the connection
        // open.
        if (mConnection && mConnection->IsOpen()) Run(u"DROP TABLE IF EXISTS `cursor``items`");
        if (mConnection) mConnection->Close(mContext);
        ReleaseSharedObject(mConnection);
        mItems.reset();
        if (mContext) mContext->Release();
    }

    std::string Error() { return Ascii(mContext->GetErrorText()); }
    // EXPECT records a failure and lets the test go on, so a failed statement here also shows in
    // the checks after it.
    void Run(const char16_t* sql) { EXPECT_EQ(mConnection->ExecuteSql(mContext, sql), 1) << Ascii(sql) << Error(); }
    // The rows of a query, columns joined by "|".
    std::vector<std::string> Rows(const char16_t* sql) {
        std::vector<std::string> rows;
        auto* reader = new CMySqlResultReader(mConnection, mContext);
        reader->AddInternalReference();
        // The text is sent with no parameters, so values must already stand in it as literals.
        EXPECT_EQ(reader->ExecuteWithParameters(sql, nullptr, 0), 1) << Ascii(sql) << Error();
        int32_t columns = 0;
        reader->GetColumnCount(&columns);
        while (reader->FetchNext(0) == 1 && !reader->IsAtEnd()) {
            CTString row;
            // NULL and an empty text both appear as nothing between the separators: the rows
            // "2|Smith|C2|1|" and "4|Adams|C4|4|" end alike although one was given NULL notes and
            // the other an empty text.
            reader->GetRowText(row, u"|", columns, 0);
            rows.push_back(Ascii(row.GetText()));
        }
        ReleaseSharedObject(reader);
        return rows;
    }
    std::vector<std::string> Rows(CSqlRewriter* statement) {
        const char16_t* text = statement->GetSqlText();
        EXPECT_NE(text, nullptr) << Error();
        // A statement without text has already been recorded as a failure; the empty list spares
        // the caller a null pointer.
        return text ? Rows(text) : std::vector<std::string>{};
    }
    // Sends a write statement built by the cursor; 1, or 0 with the error.
    int32_t Send(CSqlRewriter* statement) {
        const char16_t* text = statement->GetSqlText();
        // Returning 0 stops the calling test at its ASSERT before anything reaches the server.
        if (!text) return 0;
        return mConnection->ExecuteSql(mContext, text);
    }

    CTestFileItems& Items() {
        // Made on first use, so a test can add items before Open, which hands this same object to
        // the table context.
        if (!mItems) mItems = std::make_unique<CTestFileItems>();
        return *mItems;
    }
    CSqlTableAccess* Open() {
        mTable = std::make_unique<CTestTableContext>(mContext, mConnection, Items(), kTable);
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns a pointer.
        EXPECT_EQ(mTable->Build(), 1) << Error();
        mCursor = new CMySqlTableAccess(mTable.get(), mContext);
        mCursor->AddInternalReference();
        return mCursor;
    }
    CSqlRewriter* NewStatement() {
        CSqlRewriter* s = mCursor->NewStatement();
        // The list owns the statement and gives it up through ReleaseSharedObject instead of
        // delete. Tests can therefore reuse one raw pointer for several statements; the earlier
        // ones live until the fixture is destroyed.
        mStatements.emplace_back(s, &ReleaseSharedObject);
        return s;
    }
    // Looks in the file of the table context, so Open, or the same steps done by hand, must have
    // come first.
    CRuntimeItem* Item(const char16_t* name) { return mTable->File()->FindItemByName(name); }
    void Set(const char16_t* name, const CHostValue& value) {
        // A failed ASSERT leaves only this helper; the test itself continues with the item not set
        // as intended.
        ASSERT_EQ(Item(name)->AssignValue(value), 1) << Ascii(name);
    }
    void SetNull(const char16_t* name) { ASSERT_EQ(Item(name)->StoreNull(), 1); }
    // Creates the table from the items.
    void Create() {
        CSqlRewriter* s = NewStatement();
        ASSERT_EQ(mCursor->BuildStatement(SQL_STATEMENT_CREATE_TABLE, s, 0), 1) << Error();
        ASSERT_EQ(Send(s), 1) << Ascii(s->GetSqlText()) << Error();
    }
    // Inserts the current record and reads its identifier back.
    void Insert(uint32_t flags = 0) {
        CSqlRewriter* s = NewStatement();
        ASSERT_EQ(mCursor->BuildStatement(SQL_STATEMENT_INSERT, s, flags), 1) << Error();
        ASSERT_EQ(Send(s), 1) << Ascii(s->GetSqlText()) << Error();
        // Must directly follow the INSERT, because the client library reports the identifier of
        // the connection's latest statement. The item then holds the new value.
        ASSERT_EQ(mCursor->ReadBackAutoId(0, flags), 1) << Error();
    }

    CErrorContext* mContext = nullptr;
    CMySqlConnection* mConnection = nullptr;
    std::unique_ptr<CTestFileItems> mItems;
    std::unique_ptr<CTestTableContext> mTable;
    CSqlTableAccess* mCursor = nullptr;
    std::vector<std::unique_ptr<CSqlRewriter, void (*)(CSharedObject*)>> mStatements;
};

// id: automatic identifier; name: duplicate key; code: unique not null;
// select: a column named by a keyword; notes: a text memo.
void AddItems(CTestFileItems& items) {
    // The order matters, since tests also address these by position counted from 0: 1 is name in
    // the range filter and 2 is code as the default key.
    items.Add(u"id", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    items.Add(u"name", ITEM_TEXT, 21, ITEM_FLAG_DUPLICATE_KEY);
    items.Add(u"code", ITEM_TEXT, 9, ITEM_FLAG_UNIQUE_KEY, true);
    items.Add(u"select", ITEM_INT32, 4);
    items.Add(u"notes", ITEM_TEXT_MEMO, 8);
}

TEST_F(TableAccessServerTest, RecordsWrittenAndReadBackAlongTheirKeys) {
    AddItems(Items());
    Open();
    // A host description that asks for NOT NULL columns.
    mTable->Description().position2 = 6;
    // The CREATE TABLE is built inside this call, so changes to the description belong between
    // Open, which makes the context, and here.
    Create();
    ASSERT_FALSE(Rows(u"SHOW CREATE TABLE `cursor``items`").empty());

    struct Row {
        const char16_t* name;
        const char16_t* code;
        int32_t select;
        const char16_t* notes;
    };
    // The quotes and the backslash try the writing of literals, the repeated O'Brien gives a
    // duplicate key, and the names are not in identifier order, so a read along the wrong key is
    // noticed.
    const Row rows[] = {
        {u"O'Brien", u"C1", 3, u"a \\ backslash and a 'quote'"},
        {u"Smith", u"C2", 1, nullptr},
        {u"O'Brien", u"C3", 2, u"second"},
        {u"Adams", u"C4", 4, u""},
    };
    // The table is new, so its identifiers count from 1.
    int32_t expectedId = 1;
    for (const Row& r : rows) {
        // Every item except id is set on each turn, NULL notes included, so nothing of the
        // previous row can slip into the next.
        Set(u"name", Text(r.name));
        Set(u"code", Text(r.code));
        Set(u"select", Int(r.select));
        if (r.notes)
            Set(u"notes", Text(r.notes));
        else
            SetNull(u"notes");
        Insert();
        EXPECT_TRUE(Item(u"id")->EqualsValue(Int(expectedId), 0)) << "the identifier the server gave the row";
        ++expectedId;
    }
    EXPECT_EQ(Rows(u"SELECT id, name, code, `select`, notes FROM `cursor``items` ORDER BY id"),
              (std::vector<std::string>{"1|O'Brien|C1|3|a \\ backslash and a 'quote'", "2|Smith|C2|1|",
                                        "3|O'Brien|C3|2|second", "4|Adams|C4|4|"}));

    // Along the duplicate key, equal names come in identifier order, and the
    // backward read is that order reversed.
    CSqlRewriter* s = NewStatement();
    ASSERT_EQ(mCursor->BuildSelect(s, 0, u"name", kReadForward, nullptr), 1) << Error();
    std::vector<std::string> forward;
    // The identifier is the first column, so the text before the first separator is enough to tell
    // the rows apart.
    for (const std::string& row : Rows(s)) forward.push_back(row.substr(0, row.find('|')));
    EXPECT_EQ(forward, (std::vector<std::string>{"4", "1", "3", "2"}));
    s = NewStatement();
    // The identifier has to run backward together with the name. Were only the name reversed, the
    // two O'Brien rows would stay 1, 3 and the result would be 2, 1, 3, 4.
    ASSERT_EQ(mCursor->BuildSelect(s, 0, u"name", kReadBackward, nullptr), 1) << Error();
    std::vector<std::string> backward;
    for (const std::string& row : Rows(s)) backward.push_back(row.substr(0, row.find('|')));
    EXPECT_EQ(backward, (std::vector<std::string>{"2", "3", "1", "4"}));

    // COUNT under a filter on the names from B up to (not including) P.
    CSqlFilter* filter = new CSqlFilter(mContext, mConnection);
    filter->AddInternalReference();
    const CHostValue low = Text(u"B"), high = Text(u"P");
    // The flag after each bound tells whether the bound itself belongs to the range. Adams lies
    // below B and Smith above P, which leaves the two O'Brien rows.
    ASSERT_EQ(filter->BuildRange(mTable->File(), Items().Item(1), &low, true, &high, false, nullptr, 0), 1) << Error();
    mCursor->SetFilter(filter);
    // The test gives up its own reference here, and the filter lives on through the cursor until
    // SetFilter(nullptr) below.
    ReleaseSharedObject(filter);
    s = NewStatement();
    ASSERT_EQ(mCursor->BuildCount(s, 0, 0), 1) << Error();
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"2"}));
    mCursor->SetFilter(nullptr);
    s = NewStatement();
    ASSERT_EQ(mCursor->BuildCount(s, 0, 0), 1) << Error();
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"4"}));
}

TEST_F(TableAccessServerTest, UpdateAndDeleteFindTheirRowByTheKeyAsRead) {
    // The default key is the unique code, not the identifier.
    AddItems(Items());
    Open();
    mTable->Description().defaultKey = 2;
    Create();
    for (const char16_t* code : {u"K1", u"K2"}) {
        Set(u"name", Text(u"n"));
        Set(u"code", Text(code));
        Set(u"select", Int(0));
        SetNull(u"notes");
        Insert();
    }
    // The record as read is the second row; its key changes.
    ASSERT_EQ(mTable->File()->SaveCurrentRecord(), 1);
    // The saved record still says K2 while the item now says K9. The UPDATE has to search for K2
    // and write K9.
    Set(u"code", Text(u"K9"));
    Set(u"notes", Text(u"changed"));
    CSqlRewriter* s = NewStatement();
    ASSERT_EQ(mCursor->BuildStatement(SQL_STATEMENT_UPDATE, s, 0), 1) << Error();
    ASSERT_EQ(Send(s), 1) << Ascii(s->GetSqlText()) << Error();
    // An UPDATE that matches no row is no error for the server, so only reading the rows back
    // proves that the right one changed.
    EXPECT_EQ(Rows(u"SELECT id, code, notes FROM `cursor``items` ORDER BY id"),
              (std::vector<std::string>{"1|K1|", "2|K9|changed"}));

    // The changed record becomes the record as read; DELETE removes it only.
    ASSERT_EQ(mTable->File()->SaveCurrentRecord(), 1);
    s = NewStatement();
    // Without the second save the statement would look for K2, which no longer exists, and delete
    // nothing.
    ASSERT_EQ(mCursor->BuildStatement(SQL_STATEMENT_DELETE, s, 0), 1) << Error();
    ASSERT_EQ(Send(s), 1) << Ascii(s->GetSqlText()) << Error();
    EXPECT_EQ(Rows(u"SELECT id, code FROM `cursor``items`"), (std::vector<std::string>{"1|K1"}));

    s = NewStatement();
    ASSERT_EQ(mCursor->BuildStatement(SQL_STATEMENT_DELETE_ALL, s, 0), 1) << Error();
    ASSERT_EQ(Send(s), 1) << Error();
    EXPECT_TRUE(Rows(u"SELECT id FROM `cursor``items`").empty());
    s = NewStatement();
    ASSERT_EQ(mCursor->BuildStatement(SQL_STATEMENT_DROP_TABLE, s, 0), 1) << Error();
    ASSERT_EQ(Send(s), 1) << Error();
    // The name is a string literal here, not a quoted identifier, so its backtick stands single.
    EXPECT_TRUE(Rows(u"SHOW TABLES LIKE 'cursor`items'").empty());
}

TEST_F(TableAccessServerTest, ColumnsTheHostDeclaresNotNullRefuseNull) {
    AddItems(Items());
    Open();
    mTable->Description().position2 = 6;
    Create();
    EXPECT_EQ(mConnection->ExecuteSql(mContext, u"INSERT INTO `cursor``items` (name, code) VALUES ('x', NULL)"), 0)
        << "code is NOT NULL";
    // Drops the expected error so that it cannot show up in later messages.
    mContext->Clear();
    // Unlike code, name was added without the not-null mark and takes NULL. This row also supplies
    // the 'a' that the next INSERT collides with.
    Run(u"INSERT INTO `cursor``items` (name, code) VALUES (NULL, 'a')");
    EXPECT_EQ(mConnection->ExecuteSql(mContext, u"INSERT INTO `cursor``items` (name, code) VALUES ('y', 'a')"), 0)
        << "code is UNIQUE";
    mContext->Clear();
    const std::vector<std::string> create = Rows(u"SHOW CREATE TABLE `cursor``items`");
    ASSERT_EQ(create.size(), 1u);
    EXPECT_NE(create[0].find("AUTO_INCREMENT"), std::string::npos) << create[0];
    EXPECT_NE(create[0].find("PRIMARY KEY (`id`)"), std::string::npos) << create[0];
    EXPECT_NE(create[0].find("InnoDB"), std::string::npos) << create[0];
}

TEST_F(TableAccessServerTest, ARecordWithNothingToWriteIsStillAdded) {
    Items().Add(u"id", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    // The identifier comes from the server and the other column is read-only, so the INSERT has no
    // column to fill.
    Items().Add(u"stamp", ITEM_DATETIME, 8)->SetColumnAttributes(ITEM_ATTRIBUTE_READ_ONLY);
    Open();
    Create();
    Insert();
    Insert();
    // A 2 shows that the identifier was read back after the second INSERT as well.
    EXPECT_TRUE(Item(u"id")->EqualsValue(Int(2), 0));
    EXPECT_EQ(Rows(u"SELECT COUNT(*) FROM `cursor``items`"), (std::vector<std::string>{"2"}));
}

TEST_F(TableAccessServerTest, AQueryReadAlongAKeyUnderAConditionKeepsItsLimit) {
    Run(u"DROP TABLE IF EXISTS cursor_query");
    Run(u"CREATE TABLE cursor_query (id INT NOT NULL PRIMARY KEY, name VARCHAR(20), city VARCHAR(20))");
    // City order and name order differ, and both have ties, so each expected list below fits one
    // ordering only.
    Run(u"INSERT INTO cursor_query VALUES (1,'d','Oslo'),(2,'c','Rome'),(3,'b','Rome'),(4,'a','Lima'),"
        u"(5,'b','Lima'),(6,'e','Rome')");
    auto schema = std::make_shared<standin::CHostSchema>();
    schema->AddTable(u"cursor_query", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = 2, .elementSize = 21},
        {.name = u"city", .itemType = 2, .elementSize = 21},
    });
    std::u16string error;
    standin::CStatementAnalysis* analysis = standin::AnalyseStatement(
        schema, u"SELECT id, name, city FROM cursor_query WHERE city <> 'Oslo' ORDER BY city LIMIT 4", nullptr,
        &error);
    ASSERT_NE(analysis, nullptr) << Ascii(error.c_str());
    auto* parsed = new CParsedStatement(mContext, analysis);
    parsed->AddInternalReference();
    analysis->Release();

    // The context is named "Query", so each item is told which table and column of the server it
    // stands for.
    Items().Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true)->SetSqlNames(u"cursor_query", u"id");
    Items().Add(u"name", ITEM_TEXT, 21, ITEM_FLAG_DUPLICATE_KEY)->SetSqlNames(u"cursor_query", u"name");
    Items().Add(u"city", ITEM_TEXT, 21, ITEM_FLAG_DUPLICATE_KEY)->SetSqlNames(u"cursor_query", u"city");
    mTable = std::make_unique<CTestTableContext>(mContext, mConnection, Items(), u"Query");
    // Open is not used because the query mark and the parsed statement must be in place before
    // Build.
    mTable->query = true;
    mTable->statement = parsed;
    ASSERT_EQ(mTable->Build(), 1) << Error();
    mCursor = new CMySqlTableAccess(mTable.get(), mContext);
    mCursor->AddInternalReference();

    // Names other than 'e', along the names: the first four of the query's
    // rows in the cursor's order.
    CSqlRewriter* condition = NewStatement();
    condition->AppendText(u"`name`<>");
    ASSERT_EQ(condition->AddValueMarker(Text(u"e"), -1, 0, Item(u"name"), 0), 1);
    CSqlRewriter* s = NewStatement();
    // Leaving out Oslo and 'e' keeps rows 2 to 5. By name that is 4 (a), 3 and 5 (both b, by
    // identifier), 2 (c). The limit has to count after the condition, or row 6 could take one of
    // the four places.
    ASSERT_EQ(mCursor->BuildSelect(s, 0, u"name", kReadForward, condition), 1) << Error();
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"4|a|Lima", "3|b|Rome", "5|b|Lima", "2|c|Rome"}))
        << Ascii(s->GetSqlText());
    // Along its own order, completed by the identifier.
    s = NewStatement();
    // With no key given, the query's ORDER BY leads: Lima 4, 5, then Rome 2, 3, 6. The limit of 4
    // cuts off row 6.
    ASSERT_EQ(mCursor->BuildSelect(s, kReadFlagQueryOrder, nullptr, kReadForward, nullptr), 1) << Error();
    EXPECT_EQ(Rows(s), (std::vector<std::string>{"4|a|Lima", "5|b|Lima", "2|c|Rome", "3|b|Rome"}))
        << Ascii(s->GetSqlText());
    ReleaseSharedObject(mCursor);
    // Keeps TearDown from releasing the cursor a second time. The table context goes before the
    // parsed statement it points to.
    mCursor = nullptr;
    mTable.reset();
    ReleaseSharedObject(parsed);
    // TearDown drops only the fixture's own table, so this one is removed here.
    Run(u"DROP TABLE cursor_query");
}

}  // namespace
