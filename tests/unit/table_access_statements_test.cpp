// The table cursor's statement writers without a server: the SELECT of a
// table along a key with its ORDER BY completed by the identifying items
// (senses, reversal, descending keys, composite keys, completion stops), the
// record-lock text and conditions, DISTINCT, the COUNT, INSERT of the
// writable items with the automatic-identifier rules, UPDATE of the modified
// items with the WHERE on the default key as read, DELETE, the DELETE of all
// rows, CREATE TABLE and DROP TABLE, the query forms and the errors of each.
// Literals are the generic connection's; the statements run against the
// server in tests/server/table_access_server_test.cpp.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/SqlTableAccess.h"
#include "access/mysql/MySqlTableAccess.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "sql/ItemFlagList.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"
#include "sql/ParsedStatement.h"
#include "standin/ConnectionDescription.h"
#include "standin/StatementParser.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/TableAccessFixture.h"

namespace {

using tk::test::CTestFileItems;
using tk::test::CTestTableContext;

// A null text gives an empty string, which lets the cases below trace a null key. Units from 0x80
// up all become '?', so texts that differ only there compare equal.
std::string Ascii(const char16_t* text) {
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

// The MySQL dialect with the generic literals (apostrophes doubled).
class CDialectConnection final : public CSqlConnection {
public:
    // Sets by hand what the statement writers ask of a connection, because this one is never
    // opened: the dialect, the back-quotes around names and the code page.
    explicit CDialectConnection(IHostConnectionDescription* d) : CSqlConnection(u"cursor", d) {
        SetDialectKind(SQL_DIALECT_MYSQL);
        SetQuotes(u"`", u"`");
        SetConnectionCodePage(1252);
    }
    // The text has to be stored first: the parse is given only the context and works from the
    // stored version.
    void SetVersion(const char16_t* version, CErrorContext* context) {
        SetServerVersionText(CTString(version));
        ParseServerVersion(context);
    }
    // Open and ExecuteSql answer 0, so a writer that tried to reach a server would get a failure
    // instead of a result.
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return 0; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ResolvesKeyItems() const override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
};

// Holds the objects a statement writer needs and gives them up in TearDown. A test first adds its
// columns to Items(), then calls Open, which builds the runtime file from them, then sets values
// and builds into statements from NewStatement. Set, Item and TakeAsRead go through mTable, so
// they need Open first.
class TableAccessStatementsTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        // Counted before the fixture makes its own objects, so TearDown can compare it with the
        // count after they are all released.
        mStrings = tk::test::Runtime().liveStrings();
        mContext = new CErrorContext;
        mContext->AddRef();
        mDescription = new standin::CConnectionDescription;
        mConnection = new CDialectConnection(mDescription);
        mConnection->AddInternalReference();
    }
    // Releases users before what they use: statements, the cursor, the table context it points to,
    // the items, then the connection, its description and the context. The string count is
    // compared last, since each of these may still hold strings.
    void TearDown() override {
        for (CSqlRewriter* r : mStatements) r->ReleaseInternalReference();
        mStatements.clear();
        // Also has to accept null, as the query fixture's TearDown has already released and
        // cleared the cursor by the time it gets here.
        ReleaseSharedObject(mCursor);
        mTable.reset();
        mItems.reset();
        ReleaseSharedObject(mConnection);
        mDescription->Release();
        mContext->Release();
        EXPECT_EQ(tk::test::Runtime().liveStrings(), mStrings) << "host strings leaked";
    }

    // Made on first use and kept for the whole test, so several calls of Open can share one set of
    // columns.
    CTestFileItems& Items() {
        if (!mItems) mItems = std::make_unique<CTestFileItems>();
        return *mItems;
    }
    // The table context over the items, its runtime file and a cursor.
    CSqlTableAccess* Open(IFileItems* serverColumns = nullptr) {
        // Replaces the previous table context, and mCursor is overwritten below without a release.
        // A test that opens twice must therefore release its cursor first.
        mTable = std::make_unique<CTestTableContext>(mContext, mConnection, Items());
        // Recorded with EXPECT because ASSERT needs a function that returns void. The cursor is
        // made even after a failed build.
        EXPECT_EQ(mTable->Build(serverColumns), 1) << Ascii(mContext->GetErrorText());
        mCursor = new CSqlTableAccess(mTable.get(), mContext);
        mCursor->AddInternalReference();
        return mCursor;
    }
    // Each statement keeps one reference until TearDown, so a test can go on comparing an earlier
    // statement after the cursor has moved to the next.
    CSqlRewriter* NewStatement() {
        auto* r = new CSqlRewriter(mContext, mConnection);
        r->AddInternalReference();
        mStatements.push_back(r);
        return r;
    }
    // A null text reads as "<null>" to keep it apart from the empty text that refused statement
    // kinds are expected to have.
    std::string Sql(CSqlRewriter* r) {
        const char16_t* text = r->GetSqlText();
        return text ? Ascii(text) : "<null>";
    }
    // The item belongs to the current table context, so it has to be looked up again after another
    // Open.
    CRuntimeItem* Item(const char16_t* name) { return mTable->File()->FindItemByName(name); }
    // The name must be one of the added columns, since the lookup result is used unchecked. A
    // failed assignment ends only this function; the test itself goes on.
    void Set(const char16_t* name, const CHostValue& value) {
        ASSERT_EQ(Item(name)->AssignValue(value), 1) << Ascii(name);
    }
    // The current record becomes the record as read.
    void TakeAsRead() { ASSERT_EQ(mTable->File()->SaveCurrentRecord(), 1); }
    std::string Error() { return Ascii(mContext->GetErrorText()); }

    int64_t mStrings = 0;
    CErrorContext* mContext = nullptr;
    standin::CConnectionDescription* mDescription = nullptr;
    CDialectConnection* mConnection = nullptr;
    std::unique_ptr<CTestFileItems> mItems;
    std::unique_ptr<CTestTableContext> mTable;
    CSqlTableAccess* mCursor = nullptr;
    std::vector<CSqlRewriter*> mStatements;
};

// ---- SELECT of a table.

// id: primary key; name: duplicate key; code: unique key that accepts NULL;
// rank: descending duplicate key; name_rank: composite duplicate key.
void AddOrderedItems(CTestFileItems& items) {
    // The last argument makes the column refuse NULL. Left out, as for code below, a unique key
    // can hold several NULL rows and so doesn't identify one.
    items.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    items.Add(u"name", ITEM_TEXT, 21, ITEM_FLAG_DUPLICATE_KEY);
    items.Add(u"code", ITEM_TEXT, 9, ITEM_FLAG_UNIQUE_KEY);
    items.Add(u"rank", ITEM_INT32, 4, uint16_t(ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_DESCENDING));
    items.Add(u"notes", ITEM_TEXT_MEMO, 8);
    // The numbers are zero-based positions in the order of adding: 1 is name and 3 is rank, whose
    // descending sense carries over into the composite key. The composite is no column itself and
    // never appears in a select list.
    items.AddComposite(u"name_rank", ITEM_FLAG_DUPLICATE_KEY, {1, 3});
}

TEST_F(TableAccessStatementsTest, SelectOrdersAlongTheKeyThenTheIdentifyingItems) {
    AddOrderedItems(Items());
    CSqlTableAccess* cursor = Open();
    const std::string head = "SELECT `id`,`name`,`code`,`rank`,`notes` FROM `Customers`";
    struct Case {
        // Looked up without regard to case: NAME finds name, and the SQL gets the column's own
        // spelling. Null and empty both mean that no key was asked for.
        const char16_t* key;
        int32_t direction;
        uint32_t flags;
        // Says for which read directions the identifying items may be added after the key. With 3
        // both directions are completed; with one of the two named values the other direction ends
        // at the key.
        int32_t mask;
        const char* order;
        // True when the rows come in the opposite of the key's own order, which is not the same as
        // having DESC in the text: rank read forward has DESC and is not reversed.
        bool reversed;
    };
    // The sense of the completing id differs between single and composite keys. After the single
    // key rank it takes the key's sense, so a forward read gives `rank` DESC,`id` DESC. After
    // name_rank it follows the read direction, so a forward read gives `rank` DESC,`id` although
    // rank just before it is descending.
    const Case cases[] = {
        {u"name", kReadForward, 0, 3, " ORDER BY `name`,`id`", false},
        {u"name", kReadBackward, 0, 3, " ORDER BY `name` DESC,`id` DESC", true},
        // An identifying key needs no completion.
        {u"id", kReadForward, 0, 3, " ORDER BY `id`", false},
        {u"id", kReadBackward, 0, 3, " ORDER BY `id` DESC", true},
        // A unique key that accepts NULL does not order rows uniquely.
        {u"code", kReadForward, 0, 3, " ORDER BY `code`,`id`", false},
        // A descending key orders the other way; its rows come in the key's
        // own order for a forward read, so only a backward read is reversed.
        {u"rank", kReadForward, 0, 3, " ORDER BY `rank` DESC,`id` DESC", false},
        {u"rank", kReadBackward, 0, 3, " ORDER BY `rank`,`id`", true},
        // A composite key orders by its components, each in its own sense.
        {u"name_rank", kReadForward, 0, 3, " ORDER BY `name`,`rank` DESC,`id`", false},
        {u"name_rank", kReadBackward, 0, 3, " ORDER BY `name` DESC,`rank`,`id` DESC", true},
        {u"NAME", kReadForward, 0, 3, " ORDER BY `name`,`id`", false},
        // No completion asked, or not for this direction.
        {u"name", kReadForward, kReadFlagNoCompletion, 3, " ORDER BY `name`", false},
        {u"name", kReadForward, 0, kCompleteBackward, " ORDER BY `name`", false},
        {u"name", kReadBackward, 0, kCompleteBackward, " ORDER BY `name` DESC,`id` DESC", true},
        {u"name", kReadBackward, 0, kCompleteForward, " ORDER BY `name` DESC", true},
        // Without a key nothing is ordered, whatever the direction.
        {u"", kReadBackward, 0, 3, "", false},
        {nullptr, kReadForward, 0, 3, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.key) + " direction " + std::to_string(c.direction));
        // One cursor serves all the cases, so the mask has to be set each time or the previous
        // case's would stay in force.
        cursor->SetCompletionMask(c.mask);
        CSqlRewriter* s = NewStatement();
        ASSERT_EQ(cursor->BuildSelect(s, c.flags, c.key, c.direction, nullptr), 1) << Error();
        EXPECT_EQ(Sql(s), head + c.order);
        // Each build has to work this out afresh: the backward read along rank sets it, and the
        // forward read along name_rank right after it must clear it.
        EXPECT_EQ(cursor->IsStatementReversed(), c.reversed);
        EXPECT_EQ(cursor->GetStatement(), s);
        EXPECT_EQ(s->GetStatementKind(), SQL_STATEMENT_SELECT);
        // Five and not six, because the composite key adds no column.
        EXPECT_EQ(s->GetSelectColumnCount(), 5) << "memo columns are selected too";
    }
    EXPECT_FALSE(mContext->HasReport()) << Error();
}

TEST_F(TableAccessStatementsTest, SelectCompletionStopsOnceTheOrderIsUnique) {
    // No primary key: the identifying items are the unique not-null code
    // after nothing else, or the keys and other columns.
    Items().Add(u"name", ITEM_TEXT, 21, ITEM_FLAG_DUPLICATE_KEY);
    // Declared without the not-null argument, so NULL can repeat in it and code is passed over as
    // an identifying item.
    Items().Add(u"code", ITEM_TEXT, 9, ITEM_FLAG_UNIQUE_KEY);
    Items().Add(u"city", ITEM_TEXT, 21);
    Items().Add(u"zip", ITEM_INT32, 4);
    // Parts 2 and 3 are city and zip. The final argument declares the composite not null, which is
    // enough to choose it although neither part was declared so on its own.
    Items().AddComposite(u"city_zip", ITEM_FLAG_UNIQUE_KEY, {2, 3}, true);
    CSqlTableAccess* cursor = Open();
    std::string ids;
    for (int32_t i = 0; i < mTable->File()->GetIdentifyingItemCount(); ++i)
        ids += Ascii(mTable->File()->GetIdentifyingItem(i)->GetName()) + " ";
    EXPECT_EQ(ids, "city zip ") << "the not-null composite key identifies the records";

    CSqlRewriter* s = NewStatement();
    // name can repeat, so both identifying items have to follow it; either of them alone would
    // leave ties.
    ASSERT_EQ(cursor->BuildSelect(s, 0, u"name", kReadForward, nullptr), 1) << Error();
    EXPECT_EQ(Sql(s), "SELECT `name`,`code`,`city`,`zip` FROM `Customers` ORDER BY `name`,`city`,`zip`");

    // A condition that lets no NULL code through makes code unique.
    CSqlRewriter* condition = NewStatement();
    // The condition is built from plain text and a marker. The marker ties the value to the item
    // code, and the value is written out as the literal 'A1'.
    condition->AppendText(u"`code`=");
    ASSERT_EQ(condition->AddValueMarker(Text(u"A1"), -1, 0, Item(u"code"), 0), 1);
    // The item set has to be created before an item can be entered in it. It names code as an item
    // the condition restricts, and the ORDER BY then ends at code instead of going on to city and
    // zip.
    ASSERT_EQ(condition->CreateItemSet(), 1);
    condition->GetItemSet()->Set(Item(u"code"), 0);
    s = NewStatement();
    ASSERT_EQ(cursor->BuildSelect(s, 0, u"code", kReadForward, condition), 1) << Error();
    EXPECT_EQ(Sql(s), "SELECT `name`,`code`,`city`,`zip` FROM `Customers` WHERE `code`='A1' ORDER BY `code`");
    EXPECT_EQ(condition->GetMarkerCount(), 1) << "the condition keeps its own marker";
    // The statement gets a marker of its own from the condition, so one condition can be used for
    // further builds.
    EXPECT_EQ(s->GetMarkerCount(), 1);
}

TEST_F(TableAccessStatementsTest, SelectWritesTheRecordLockTextBeforeTheWhereAndDistinctOnlyWhenRowsCanRepeat) {
    // The extended information belongs to the description, so the connection is made again after
    // it is set. This has to come before Open, which hands the current mConnection to the table
    // context.
    ReleaseSharedObject(mConnection);
    mDescription->SetExtendedInformation(u"TK RECORD LOCK=FORCE INDEX (PRIMARY)");
    mConnection = new CDialectConnection(mDescription);
    mConnection->AddInternalReference();
    AddOrderedItems(Items());
    CSqlTableAccess* cursor = Open();
    CSqlRewriter* condition = NewStatement();
    condition->AppendText(u"`rank`>");
    ASSERT_EQ(condition->AddValueMarker(Int(3), -1, 0, Item(u"rank"), 0), 1);

    struct Case {
        // A position among the items: 0 is id, 1 is name, 2 is code. It alone decides whether a
        // requested DISTINCT is written, because every case here reads along id, which is unique.
        // With 1 the keyword appears, with 0 it is dropped.
        int32_t defaultKey;
        uint32_t flags;
        const char* select;
    };
    const Case cases[] = {
        {1, kReadFlagDistinct, "SELECT DISTINCT "},  // a duplicate key
        {2, kReadFlagDistinct, "SELECT DISTINCT "},  // a unique key that accepts NULL
        {0, kReadFlagDistinct, "SELECT "},           // the primary key
        {1, 0, "SELECT "},
    };
    for (const Case& c : cases) {
        mTable->Description().defaultKey = c.defaultKey;
        CSqlRewriter* s = NewStatement();
        // The same condition goes into all four builds, so a build may not use it up or change it.
        ASSERT_EQ(cursor->BuildSelect(s, c.flags, u"id", kReadForward, condition), 1) << Error();
        EXPECT_EQ(Sql(s), std::string(c.select) +
                              "`id`,`name`,`code`,`rank`,`notes` FROM `Customers` FORCE INDEX (PRIMARY) "
                              "WHERE `rank`>3 ORDER BY `id`");
    }
}

TEST_F(TableAccessStatementsTest, SelectOnAKeyTheDescriptionDoesNotKnowFails) {
    AddOrderedItems(Items());
    CSqlTableAccess* cursor = Open();
    CSqlRewriter* s = NewStatement();
    // An unknown name is an error and not a read without order; only a null or empty key gives a
    // SELECT without ORDER BY. The report carries the table and the item as separate fields
    // besides its text.
    EXPECT_EQ(cursor->BuildSelect(s, 0, u"nokey", kReadForward, nullptr), 0);
    EXPECT_EQ(mContext->GetErrorId(), 6u);
    EXPECT_EQ(mContext->GetReportLevel(), kReportError);
    EXPECT_EQ(Ascii(mContext->GetTableName()), "Customers");
    EXPECT_EQ(Ascii(mContext->GetItemName()), "nokey");
    EXPECT_NE(Error().find("nokey"), std::string::npos) << Error();
}

// ---- Conditions and COUNT.

TEST_F(TableAccessStatementsTest, CountAndSelectTakeTheKeyNavigationAndTheFilter) {
    AddOrderedItems(Items());
    CSqlTableAccess* cursor = Open();
    CSqlRewriter* s = NewStatement();
    // The last argument leaves the conditions out when it is 1. With 0 the count takes the filter
    // and the key navigation, and since neither exists yet there is no WHERE.
    ASSERT_EQ(cursor->BuildCount(s, 0, 0), 1) << Error();
    EXPECT_EQ(Sql(s), "SELECT COUNT(*) AS ZOZODOVOZUDE_DEDIV FROM `Customers`");
    EXPECT_EQ(s->GetSelectColumnCount(), 1);
    EXPECT_EQ(cursor->GetKeyNavigation(), nullptr) << "nothing to apply, nothing made";

    // A filter of names between two bounds.
    CSqlFilter* filter = new CSqlFilter(mContext, mConnection);
    filter->AddInternalReference();
    IItemDescription* name = Items().Item(1);
    const CHostValue low = Text(u"B"), high = Text(u"M");
    ASSERT_EQ(filter->BuildRange(mTable->File(), name, &low, true, &high, false, nullptr, 0), 1) << Error();
    cursor->SetFilter(filter);
    // Gives up the test's own reference. The cursor must hold one of its own, because the filter
    // is still applied in the builds that follow.
    ReleaseSharedObject(filter);
    s = NewStatement();
    ASSERT_EQ(cursor->BuildCount(s, 0, 0), 1) << Error();
    const std::string filtered = Sql(s);
    // rfind with position 0 can match only at the start, so this is a starts-with test. Just the
    // opening and the two bounds are compared, which leaves the spelling of the range open.
    EXPECT_EQ(filtered.rfind("SELECT COUNT(*) AS ZOZODOVOZUDE_DEDIV FROM `Customers` WHERE ", 0), 0u) << filtered;
    EXPECT_NE(filtered.find("'B'"), std::string::npos) << filtered;
    EXPECT_NE(filtered.find("'M'"), std::string::npos) << filtered;
    ASSERT_NE(cursor->GetKeyNavigation(), nullptr) << "made on first use";

    // No-condition counts everything.
    s = NewStatement();
    ASSERT_EQ(cursor->BuildCount(s, 0, 1), 1) << Error();
    EXPECT_EQ(Sql(s), "SELECT COUNT(*) AS ZOZODOVOZUDE_DEDIV FROM `Customers`");

    // A started navigation on id = 5 combined with the filter.
    const CHostValue five = Int(5);
    // The navigation exists only because the filtered count above made it; before that count
    // GetKeyNavigation answered null and this call would have had nothing to work on.
    ASSERT_EQ(cursor->GetKeyNavigation()->PrepareWithValue(mTable->File(), Items().Item(0), &five, 0, true), 1);
    CSqlRewriter* condition = NewStatement();
    // The navigation and the filter are first written into a statement of their own, which
    // BuildSelect then takes as its condition.
    ASSERT_EQ(cursor->ApplyConditions(condition), 1) << Error();
    s = NewStatement();
    ASSERT_EQ(cursor->BuildSelect(s, 0, u"id", kReadForward, condition), 1) << Error();
    const std::string select = Sql(s);
    EXPECT_NE(select.find(" WHERE "), std::string::npos) << select;
    EXPECT_NE(select.find("`id`=5"), std::string::npos) << select;
    EXPECT_NE(select.find("'B'"), std::string::npos) << select;
    // " ORDER BY `id`" is 14 characters long, so this checks that the order comes last, after all
    // the conditions.
    EXPECT_EQ(select.substr(select.size() - 14), " ORDER BY `id`") << select;
}

// ---- INSERT.

TEST_F(TableAccessStatementsTest, InsertWritesTheIdentifierOnlyWhenTheServerDoesNotMakeIt) {
    Items().Add(u"id", ITEM_AUTO_ID64, 8, ITEM_FLAG_PRIMARY_KEY, true);
    Items().Add(u"name", ITEM_TEXT, 21);
    // The server's columns: id either an automatic identifier or a plain
    // integer column.
    CTestFileItems plainServer;
    // Handed to Open as the server's columns. With null instead, the items stand for the server's
    // columns too, and id is then automatic on both sides.
    plainServer.Add(u"id", ITEM_INT64, 8, ITEM_FLAG_PRIMARY_KEY, true);
    plainServer.Add(u"name", ITEM_TEXT, 21);
    struct Case {
        bool serverAuto;
        // Decides where the identifier comes from when id has been set to 7. Without a flag an
        // automatic server column is left out of the INSERT, while a plain one gets the computed
        // 100. The own-identifier flags write the 7 as set, even for a plain column. The client
        // flag computes 100 although the server could make the value.
        uint32_t flags;
        const char* sql;
        int32_t autoIdCalls;
    };
    const Case cases[] = {
        {true, 0, "INSERT INTO `Customers` (`name`) VALUES ( 'Ann' )", 0},
        {true, kWriteFlagOwnAutoIdAlt, "INSERT INTO `Customers` (`id`,`name`) VALUES ( 7 , 'Ann' )", 0},
        {true, kWriteFlagOwnAutoId, "INSERT INTO `Customers` (`id`,`name`) VALUES ( 7 , 'Ann' )", 0},
        {true, kWriteFlagClientAutoId, "INSERT INTO `Customers` (`id`,`name`) VALUES ( 100 , 'Ann' )", 1},
        {false, 0, "INSERT INTO `Customers` (`id`,`name`) VALUES ( 100 , 'Ann' )", 1},
        {false, kWriteFlagOwnAutoId, "INSERT INTO `Customers` (`id`,`name`) VALUES ( 7 , 'Ann' )", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sql) + " flags " + std::to_string(c.flags));
        // Open overwrites mCursor and destroys the table context it points to, so the previous
        // pass's cursor goes first. On the first pass there is none yet.
        ReleaseSharedObject(mCursor);
        CSqlTableAccess* cursor = Open(c.serverAuto ? nullptr : &plainServer);
        CHostValue seven;
        seven.SetInt64(7);
        // Set after Open, because each pass builds a new runtime file and values from the pass
        // before are gone.
        Set(u"id", seven);
        Set(u"name", Text(u"Ann"));
        CSqlRewriter* s = NewStatement();
        ASSERT_EQ(cursor->BuildStatement(SQL_STATEMENT_INSERT, s, c.flags), 1) << Error();
        EXPECT_EQ(Sql(s), c.sql);
        EXPECT_EQ(s->GetStatementKind(), SQL_STATEMENT_INSERT);
        // The table context is new in each pass, so the count covers this build alone and never
        // adds up over the cases.
        EXPECT_EQ(mTable->autoIdCalls, c.autoIdCalls);
    }
}

TEST_F(TableAccessStatementsTest, InsertFailsWhenTheClientIdentifierCannotBeComputed) {
    Items().Add(u"id", ITEM_AUTO_ID64, 8, ITEM_FLAG_PRIMARY_KEY, true);
    Items().Add(u"name", ITEM_TEXT, 21);
    CSqlTableAccess* cursor = Open();
    // Makes the table context refuse to compute an identifier. The server could make one here, but
    // the client flag asks for a computed value, so the refusal must fail the whole INSERT and not
    // fall back to leaving id out.
    mTable->failAutoId = true;
    Set(u"name", Text(u"Ann"));
    CSqlRewriter* s = NewStatement();
    EXPECT_EQ(cursor->BuildInsert(s, kWriteFlagClientAutoId), 0);
    EXPECT_TRUE(s->IsTemplateEmpty()) << "nothing is left to send";
    EXPECT_TRUE(mContext->HasReport());
}

TEST_F(TableAccessStatementsTest, InsertOfARecordWithNothingToWriteStillAddsARow) {
    // Only a server-made identifier and a read-only column.
    Items().Add(u"id", ITEM_AUTO_ID64, 8, ITEM_FLAG_PRIMARY_KEY, true);
    // The attribute is put on the description before Open builds the runtime file from it. With
    // stamp read-only and id made by the server, no column is left to write.
    Items().Add(u"stamp", ITEM_DATETIME, 8)->SetColumnAttributes(ITEM_ATTRIBUTE_READ_ONLY);
    CSqlTableAccess* cursor = Open();
    CSqlRewriter* s = NewStatement();
    ASSERT_EQ(cursor->BuildInsert(s, 0), 1) << Error();
    // MySQL accepts the two empty lists and fills the row from the columns' defaults.
    EXPECT_EQ(Sql(s), "INSERT INTO `Customers` () VALUES ()");
}

TEST_F(TableAccessStatementsTest, InsertStoresEmptyValuesAsNullAndWritesMemos) {
    Items().Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    Items().Add(u"born", ITEM_DATE, 4);
    Items().Add(u"notes", ITEM_TEXT_MEMO, 8);
    Items().Add(u"name", ITEM_TEXT, 21);
    CSqlTableAccess* cursor = Open();
    Set(u"id", Int(1));
    Set(u"notes", Text(u"a 'quoted' note"));
    // Set to an empty text on purpose, while born is never set at all, so the two kinds of
    // emptiness can be told apart in the result.
    Set(u"name", Text(u""));
    CSqlRewriter* s = NewStatement();
    ASSERT_EQ(cursor->BuildInsert(s, 0), 1) << Error();
    EXPECT_EQ(Sql(s),
              "INSERT INTO `Customers` (`id`,`born`,`notes`,`name`) VALUES ( 1 , NULL , 'a ''quoted'' note' , '' )");
    // The items agree with the SQL afterwards: born is absent and was written as NULL, name is
    // present and was written as ''.
    EXPECT_FALSE(Item(u"born")->IsPresent(0));
    EXPECT_TRUE(Item(u"name")->IsPresent(0)) << "an empty text is a value";
}

// ---- UPDATE and DELETE.

TEST_F(TableAccessStatementsTest, UpdateWritesTheModifiedItemsAndFindsTheRowByTheKeyAsRead) {
    AddOrderedItems(Items());
    CSqlTableAccess* cursor = Open();
    Set(u"id", Int(5));
    Set(u"name", Text(u"O'Brien"));
    Set(u"rank", Int(2));
    TakeAsRead();

    // Nothing changed: nothing to send, and the write succeeds.
    CSqlRewriter* s = NewStatement();
    // A success can leave an empty statement, so a caller has to look at IsTemplateEmpty before
    // sending and not only at the answer.
    ASSERT_EQ(cursor->BuildUpdate(s, 0), 1) << Error();
    EXPECT_TRUE(s->IsTemplateEmpty());

    // The key changes: the new value in SET, the old one in WHERE.
    Set(u"id", Int(6));
    Set(u"name", Text(u"Smith"));
    s = NewStatement();
    ASSERT_EQ(cursor->BuildStatement(SQL_STATEMENT_UPDATE, s, 0), 1) << Error();
    // rank is still 2 as read and stays out of SET. id stands twice, as 6 to be stored and as 5 to
    // find the row: with 6 in the WHERE, the row on the server would not match.
    EXPECT_EQ(Sql(s), "UPDATE `Customers` SET `id` = 6 , `name` = 'Smith' WHERE `id`=5");
    EXPECT_EQ(s->GetStatementKind(), SQL_STATEMENT_UPDATE);
    EXPECT_TRUE(Item(u"id")->IsModified()) << "the current values come back after the WHERE";
    EXPECT_TRUE(Item(u"id")->EqualsValue(Int(6), 0));

    // DELETE compares the key as read too.
    s = NewStatement();
    // Building the UPDATE did not turn the new values into the record as read. Only saving the
    // current record does that, so the DELETE still looks for 5.
    ASSERT_EQ(cursor->BuildStatement(SQL_STATEMENT_DELETE, s, 0), 1) << Error();
    EXPECT_EQ(Sql(s), "DELETE FROM `Customers` WHERE `id`=5");
    EXPECT_FALSE(mContext->HasReport()) << Error();
}

TEST_F(TableAccessStatementsTest, UpdateAndDeleteOnACompositeDefaultKey) {
    Items().Add(u"city", ITEM_TEXT, 21);
    Items().Add(u"zip", ITEM_INT32, 4);
    Items().Add(u"name", ITEM_TEXT, 21);
    Items().AddComposite(u"city_zip", ITEM_FLAG_PRIMARY_KEY, {0, 1}, true);
    CSqlTableAccess* cursor = Open();
    // The composite key is the fourth item added, after the columns 0 to 2, so its position is 3.
    mTable->Description().defaultKey = 3;
    Set(u"city", Text(u"Oslo"));
    Set(u"zip", Int(150));
    Set(u"name", Text(u"a"));
    TakeAsRead();
    Set(u"zip", Int(151));
    CSqlRewriter* s = NewStatement();
    ASSERT_EQ(cursor->BuildUpdate(s, 0), 1) << Error();
    // SET holds only the changed zip, but the WHERE needs both parts of the key: city unchanged
    // and zip with its old value 150.
    EXPECT_EQ(Sql(s), "UPDATE `Customers` SET `zip` = 151 WHERE `city`='Oslo' AND `zip`=150");
    s = NewStatement();
    ASSERT_EQ(cursor->BuildDelete(s), 1) << Error();
    EXPECT_EQ(Sql(s), "DELETE FROM `Customers` WHERE `city`='Oslo' AND `zip`=150");
}

TEST_F(TableAccessStatementsTest, UpdateAndDeleteWithoutTheRecordAsReadOrAKeyAreRefusedAndLeaveNothingToSend) {
    AddOrderedItems(Items());
    CSqlTableAccess* cursor = Open();
    Set(u"id", Int(5));
    Set(u"name", Text(u"x"));
    for (int32_t kind : {SQL_STATEMENT_UPDATE, SQL_STATEMENT_DELETE}) {
        // Cleared in each pass so that the error id checked below can only come from this build.
        mContext->Clear();
        CSqlRewriter* s = NewStatement();
        // The values were set but never saved as read, so there is no old key to compare with.
        // Sent without a WHERE, either statement would apply to all rows of the table.
        EXPECT_EQ(cursor->BuildStatement(kind, s, 0), 0);
        EXPECT_TRUE(s->IsTemplateEmpty()) << "a statement without its WHERE is never left behind";
        EXPECT_EQ(mContext->GetErrorId(), 7u);
        EXPECT_NE(Error().find("Customers"), std::string::npos) << Error();
    }
    // Taken as read, but the description has no default key.
    TakeAsRead();
    // The change matters: with nothing modified, the UPDATE would succeed with an empty statement
    // and never come to the missing key.
    Set(u"name", Text(u"y"));
    mTable->Description().defaultKey = -1;
    for (int32_t kind : {SQL_STATEMENT_UPDATE, SQL_STATEMENT_DELETE}) {
        mContext->Clear();
        CSqlRewriter* s = NewStatement();
        EXPECT_EQ(cursor->BuildStatement(kind, s, 0), 0);
        EXPECT_TRUE(s->IsTemplateEmpty());
        EXPECT_EQ(mContext->GetErrorId(), 7u);
    }
}

TEST_F(TableAccessStatementsTest, UpdateOfAnIdentifierFollowsTheWriteFlags) {
    Items().Add(u"id", ITEM_AUTO_ID64, 8, ITEM_FLAG_PRIMARY_KEY, true);
    Items().Add(u"name", ITEM_TEXT, 21);
    CSqlTableAccess* cursor = Open();
    CHostValue v;
    v.SetInt64(3);
    Set(u"id", v);
    Set(u"name", Text(u"a"));
    TakeAsRead();
    v.SetInt64(4);
    Set(u"id", v);
    Set(u"name", Text(u"b"));
    CSqlRewriter* s = NewStatement();
    // id is modified from 3 to 4, yet without a flag an automatic identifier stays out of SET.
    // With the own-identifier flag below it is written as 4. Both statements find the row by the 3
    // that was read.
    ASSERT_EQ(cursor->BuildUpdate(s, 0), 1) << Error();
    EXPECT_EQ(Sql(s), "UPDATE `Customers` SET `name` = 'b' WHERE `id`=3");
    s = NewStatement();
    ASSERT_EQ(cursor->BuildUpdate(s, kWriteFlagOwnAutoIdAlt), 1) << Error();
    EXPECT_EQ(Sql(s), "UPDATE `Customers` SET `id` = 4 , `name` = 'b' WHERE `id`=3");
    // An INSERT may ask the table context to compute an identifier; neither of these updates does.
    EXPECT_EQ(mTable->autoIdCalls, 0);
}

// ---- Statements of the whole table.

TEST_F(TableAccessStatementsTest, StatementKindsDispatchToTheirBuilders) {
    AddOrderedItems(Items());
    CSqlTableAccess* cursor = Open();
    struct Case {
        int32_t kind;
        int32_t answer;
        // The kind the statement keeps, which can differ from the one asked for: deleting all rows
        // is kept as an ordinary DELETE. A refused kind such as 7 is stored as well, so the stored
        // kind doesn't show that a build succeeded.
        int32_t stored;
        const char* sql;
    };
    // The general entry has no parameter for a key, so its SELECT carries no ORDER BY. The two
    // refused kinds leave an empty text and not a null one.
    const Case cases[] = {
        {SQL_STATEMENT_SELECT, 1, SQL_STATEMENT_SELECT, "SELECT `id`,`name`,`code`,`rank`,`notes` FROM `Customers`"},
        {SQL_STATEMENT_DELETE_ALL, 1, SQL_STATEMENT_DELETE, "DELETE FROM `Customers`"},
        {SQL_STATEMENT_DROP_TABLE, 1, SQL_STATEMENT_DROP_TABLE, "DROP TABLE `Customers`"},
        {SQL_STATEMENT_OTHER, 0, SQL_STATEMENT_OTHER, ""},
        {7, 0, 7, ""},
    };
    for (const Case& c : cases) {
        CSqlRewriter* s = NewStatement();
        EXPECT_EQ(cursor->BuildStatement(c.kind, s, 0), c.answer) << c.kind;
        EXPECT_EQ(s->GetStatementKind(), c.stored) << c.kind;
        EXPECT_EQ(Sql(s), c.sql) << c.kind;
        EXPECT_EQ(cursor->GetStatement(), s) << "the statement is attached";
    }
}

TEST_F(TableAccessStatementsTest, CreateTableDefinesEveryColumnWithItsConstraint) {
    Items().Add(u"id", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    // A text size includes the terminator: 9 becomes VARCHAR(8), and 21 for name becomes
    // VARCHAR(20).
    Items().Add(u"code", ITEM_TEXT, 9, ITEM_FLAG_UNIQUE_KEY, true);
    Items().Add(u"name", ITEM_TEXT, 21, ITEM_FLAG_DUPLICATE_KEY, true);
    Items().Add(u"price", ITEM_NUMERIC, 8);
    // The expected texts don't mention this key, nor the duplicate key on name: only the primary
    // key and the unique key of a single column become constraints here.
    Items().AddComposite(u"code_name", ITEM_FLAG_UNIQUE_KEY, {1, 2});
    CSqlTableAccess* cursor = Open();
    struct Case {
        // NOT NULL depends on both fields: -1 with 1 and 6 with 0 leave it out, 6 with 1 writes
        // it. Even then it goes only to code and name, as price accepts NULL and id already has
        // PRIMARY KEY.
        int64_t position2;
        int32_t position29;
        const char* sql;
    };
    const Case cases[] = {
        // The driver's own descriptions never ask for NOT NULL.
        {-1, 1,
         "CREATE TABLE `Customers`( `id` INTEGER  PRIMARY KEY , `code` VARCHAR(8)  UNIQUE , `name` VARCHAR(20), "
         "`price` NUMERIC(10,2) )"},
        {6, 0,
         "CREATE TABLE `Customers`( `id` INTEGER  PRIMARY KEY , `code` VARCHAR(8)  UNIQUE , `name` VARCHAR(20), "
         "`price` NUMERIC(10,2) )"},
        {6, 1,
         "CREATE TABLE `Customers`( `id` INTEGER  PRIMARY KEY , `code` VARCHAR(8)  UNIQUE  NOT NULL , "
         "`name` VARCHAR(20)  NOT NULL , `price` NUMERIC(10,2) )"},
    };
    for (const Case& c : cases) {
        // Changed between builds on one cursor, so the builder has to read the description each
        // time and may not keep what it found at Open.
        mTable->Description().position2 = c.position2;
        mTable->Description().position29 = c.position29;
        CSqlRewriter* s = NewStatement();
        ASSERT_EQ(cursor->BuildStatement(SQL_STATEMENT_CREATE_TABLE, s, 0), 1) << Error();
        EXPECT_EQ(Sql(s), c.sql);
        EXPECT_EQ(s->GetStatementKind(), SQL_STATEMENT_CREATE_TABLE);
    }
}

TEST_F(TableAccessStatementsTest, CreateTableOfAnItemWithoutAColumnTypeFailsNamingIt) {
    Items().Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    Items().Add(u"picture", ITEM_BINARY_MEMO, 8);
    CSqlTableAccess* cursor = Open();
    CSqlRewriter* s = NewStatement();
    // id has a column type and picture, a binary memo, has none, so the build fails at the second
    // column. The report has the not-supported level, unlike an unknown key, and names the item
    // that stopped it.
    EXPECT_EQ(cursor->BuildCreateTable(s), 0);
    EXPECT_EQ(mContext->GetErrorId(), 8u);
    EXPECT_EQ(mContext->GetReportLevel(), kReportNotSupported);
    EXPECT_EQ(Ascii(mContext->GetItemName()), "picture");
}
TEST_F(TableAccessStatementsTest, MySqlCreateTableDeclaresTheIdentifierAndTheEngineOfTheServer) {
    Items().Add(u"id", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    Items().Add(u"code", ITEM_TEXT, 9, ITEM_FLAG_UNIQUE_KEY, true);
    Items().Add(u"name", ITEM_TEXT, 21);
    Open();
    // A second cursor over the table context that Open built. TearDown knows only mCursor, so the
    // test releases this one itself.
    auto* cursor = new CMySqlTableAccess(mTable.get(), mContext);
    cursor->AddInternalReference();
    struct Case {
        // Decides the word before InnoDB: 4.1.22 gets Type, 5.0.96 and later get ENGINE. The
        // version has to be compared as numbers, since as text "10.11.6-MariaDB" would sort before
        // "4.1.22", and the suffix must not disturb the parse.
        const char16_t* version;
        const char* engine;
    };
    const Case cases[] = {{u"10.11.6-MariaDB", " ENGINE=InnoDB"}, {u"5.0.96", " ENGINE=InnoDB"}, {u"4.1.22", " Type=InnoDB"}};
    for (const Case& c : cases) {
        mConnection->SetVersion(c.version, mContext);
        CSqlRewriter* s = NewStatement();
        ASSERT_EQ(cursor->BuildStatement(SQL_STATEMENT_CREATE_TABLE, s, 0), 1) << Error();
        const std::string sql = Sql(s);
        EXPECT_EQ(sql.rfind("CREATE TABLE `Customers`( `id` ", 0), 0u) << sql;
        // The key clause follows the identifier's own definition directly and the other columns
        // come after it. The search starts behind the column type, whose spelling is left open.
        EXPECT_NE(sql.find("  NOT NULL AUTO_INCREMENT, PRIMARY KEY (`id`), `code` "), std::string::npos) << sql;
        EXPECT_NE(sql.find("  UNIQUE , `name` "), std::string::npos) << sql;
        // The extra 2 covers the " )" that closes the column list, so the engine clause must stand
        // right after it and end the statement.
        EXPECT_EQ(sql.substr(sql.size() - std::strlen(c.engine) - 2), std::string(" )") + c.engine) << sql;
    }
    // A primary key that is not an identifier gets the table's clause alone.
    CTString constraint;
    // The text brings a space at each end because it goes between the type and the comma. With the
    // space already written before it, this gives the double space in "VARCHAR(8)  UNIQUE ,".
    ASSERT_EQ(cursor->ColumnConstraintText(Item(u"code"), constraint), 1);
    EXPECT_EQ(Ascii(constraint.GetText()), " UNIQUE ");
    ReleaseSharedObject(cursor);
}

TEST_F(TableAccessStatementsTest, MySqlPrimaryKeyColumnEndsWithTheTablesPrimaryKeyClause) {
    Items().Add(u"code", ITEM_TEXT, 9, ITEM_FLAG_PRIMARY_KEY, true);
    Items().Add(u"name", ITEM_TEXT, 21, ITEM_FLAG_UNIQUE_KEY);
    Open();
    auto* cursor = new CMySqlTableAccess(mTable.get(), mContext);
    cursor->AddInternalReference();
    mConnection->SetVersion(u"8.0.36", mContext);
    CSqlRewriter* s = NewStatement();
    ASSERT_EQ(cursor->BuildCreateTable(s), 1) << Error();
    const std::string sql = Sql(s);
    // The key clause stands in the middle of the column list, which MySQL allows. name is unique
    // but accepts NULL, so it gets UNIQUE and nothing more.
    EXPECT_NE(sql.find("`code` VARCHAR(8) , PRIMARY KEY (`code`), `name` VARCHAR(20)  UNIQUE  )"), std::string::npos)
        << sql;
    ReleaseSharedObject(cursor);
}

// ---- Queries.

// A query file over customers (id, name, city, and a calculated twice_id),
// with the host's analysis of its text.
class TableAccessQueryTest : public TableAccessStatementsTest {
protected:
    // The cursor and the table context go before the parsed statement they refer to, and mCursor
    // is cleared because the base class releases it again. Analyses are counted only after the
    // base has released the statements, which can hold the parsed statement too.
    void TearDown() override {
        ReleaseSharedObject(mCursor);
        mCursor = nullptr;
        mTable.reset();
        ReleaseSharedObject(mParsed);
        TableAccessStatementsTest::TearDown();
        EXPECT_EQ(standin::CStatementAnalysis::LiveCount(), 0) << "an analysis reference leaked";
    }
    CSqlTableAccess* OpenQuery(const char16_t* text, uint32_t queryFlags = 0) {
        // The analysis resolves names against this schema, so a query text in these tests can use
        // only customers and orders with the columns given here.
        auto schema = std::make_shared<standin::CHostSchema>();
        schema->AddTable(u"customers", {
            {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
            {.name = u"name", .itemType = 2, .elementSize = 41},
            {.name = u"city", .itemType = 2, .elementSize = 31, .flags = 0x2800},
        });
        schema->AddTable(u"orders", {
            {.name = u"no", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
            {.name = u"customer", .itemType = 5, .elementSize = 4},
        });
        std::u16string error;
        standin::CStatementAnalysis* analysis = standin::AnalyseStatement(schema, text, nullptr, &error);
        EXPECT_NE(analysis, nullptr) << Ascii(error.c_str());
        mParsed = new CParsedStatement(mContext, analysis);
        mParsed->AddInternalReference();
        // The parsed statement keeps the analysis alive by itself, so the reference from
        // AnalyseStatement is given back at once. The null check is needed because the EXPECT
        // above doesn't stop a failed analysis.
        if (analysis) analysis->Release();

        // The SQL names tie each item to a table and column, from which `customers`.`id` in an
        // ORDER BY and the table of a write are taken. twice_id gets none and is marked calculated
        // instead, as it has no column behind it.
        Items().Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true)->SetSqlNames(u"customers", u"id");
        Items().Add(u"name", ITEM_TEXT, 41)->SetSqlNames(u"customers", u"name");
        Items().Add(u"city", ITEM_TEXT, 31, ITEM_FLAG_DUPLICATE_KEY)->SetSqlNames(u"customers", u"city");
        Items().Add(u"twice_id", ITEM_INT32, 4)->SetCalculatedMark(1);
        mTable = std::make_unique<CTestTableContext>(mContext, mConnection, Items(), u"Customer query");
        // The query marks and the parsed statement go onto the context before Build, and the
        // cursor is made only after it.
        mTable->query = true;
        mTable->queryFlags = queryFlags;
        mTable->statement = mParsed;
        EXPECT_EQ(mTable->Build(), 1) << Error();
        mCursor = new CSqlTableAccess(mTable.get(), mContext);
        mCursor->AddInternalReference();
        return mCursor;
    }
    // The statement holding the query's text, as the rebuilding writes it.
    CSqlRewriter* Rebuilt(const char16_t* text) {
        // The text is appended as it stands and not produced from the analysis, so its table t
        // need not match the query. These tests look only at where the ORDER BY is put in.
        CSqlRewriter* s = NewStatement();
        s->SetParsedStatement(mParsed);
        s->AppendText(text);
        return s;
    }

    CParsedStatement* mParsed = nullptr;
};

TEST_F(TableAccessQueryTest, AKeyOrderOfAQueryGoesBeforeALimitAlreadyWritten) {
    CSqlTableAccess* cursor = OpenQuery(u"SELECT id, name, city FROM customers ORDER BY city DESC LIMIT 10");
    struct Case {
        const char16_t* key;
        int32_t direction;
        const char* sql;
    };
    // The completing id stays ascending after `city` DESC. That differs from the table's
    // descending key rank, whose completion was written DESC as well.
    const Case cases[] = {
        // The key's sense follows the query's own direction for it.
        {u"city", kReadForward, "SELECT id, name, city FROM t ORDER BY `customers`.`city` DESC,`customers`.`id` LIMIT 10"},
        // A limited result is never read from its end.
        {u"city", kReadBackward, "SELECT id, name, city FROM t ORDER BY `customers`.`city` DESC,`customers`.`id` LIMIT 10"},
        {u"name", kReadForward, "SELECT id, name, city FROM t ORDER BY `customers`.`name`,`customers`.`id` LIMIT 10"},
        // A calculated column is ordered by its position.
        {u"twice_id", kReadForward, "SELECT id, name, city FROM t ORDER BY 4,`customers`.`id` LIMIT 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.key));
        // The blank, tab, CR and LF before LIMIT have to go when the clause is inserted: the
        // expected texts have a single space on each side of it.
        CSqlRewriter* s = Rebuilt(u"SELECT id, name, city FROM t \t\r\n LIMIT 10");
        ASSERT_EQ(cursor->AppendOrderByKey(s, mParsed, 0, c.key, c.direction), 1) << Error();
        EXPECT_EQ(Ascii(s->GetTemplateText()), c.sql);
        // Holds for the backward case too. It was written as a forward read, so a caller that took
        // the rows as reversed would hand them out in the wrong order.
        EXPECT_FALSE(cursor->IsStatementReversed());
    }
    // Without a key, a query reads along its order item.
    cursor->SetOrderItemName(u"name");
    CSqlRewriter* s = Rebuilt(u"SELECT id, name, city FROM t");
    // For a plain table a null key gives no ORDER BY, but here the order item takes its place.
    // This text has no LIMIT, so the clause simply goes at the end.
    ASSERT_EQ(cursor->AppendOrderByKey(s, mParsed, 0, nullptr, kReadForward), 1) << Error();
    EXPECT_EQ(Ascii(s->GetTemplateText()), "SELECT id, name, city FROM t ORDER BY `customers`.`name`,`customers`.`id`");
    EXPECT_FALSE(mContext->HasReport()) << Error();
}

TEST_F(TableAccessQueryTest, AnSqlTextQueryIsSentAsWrittenAndRefusesAFilter) {
    const char16_t* text = u"SELECT id, name FROM customers WHERE city = 'Oslo'";
    CSqlTableAccess* cursor = OpenQuery(text, kQueryFlagSqlText);
    CSqlRewriter* s = NewStatement();
    // The key name is passed over without an error. The names in the text still get their quotes,
    // so "as written" means the clauses and not each character.
    ASSERT_EQ(cursor->BuildSelect(s, 0, u"name", kReadForward, nullptr), 1) << Error();
    EXPECT_EQ(Sql(s), "SELECT `id`, `name` FROM customers WHERE `city` = 'Oslo'") << "no ORDER BY of the cursor's";
    // The text selects two columns, but the count is taken from the four runtime items.
    EXPECT_EQ(s->GetSelectColumnCount(), 4) << "every runtime item is a select column";
    EXPECT_EQ(s->GetStatementKind(), SQL_STATEMENT_SELECT);

    CSqlRewriter* condition = NewStatement();
    condition->AppendText(u"`name`='x'");
    s = NewStatement();
    // The condition alone causes the refusal, as no key is asked for: there is no analysed WHERE
    // it could be joined to.
    EXPECT_EQ(cursor->BuildSelect(s, 0, nullptr, kReadForward, condition), 0);
    EXPECT_EQ(mContext->GetErrorId(), 41u);
    EXPECT_NE(Error().find("Customer query"), std::string::npos) << Error();

    mContext->Clear();
    s = NewStatement();
    // Refused even though the last argument asks for no conditions, so the reason is the kind of
    // query and not a filter.
    EXPECT_EQ(cursor->BuildCount(s, 0, 1), 0) << "a query is counted by reading it";
    EXPECT_EQ(mContext->GetErrorId(), 41u);
}

TEST_F(TableAccessQueryTest, AnAnalysedQueryIsRebuiltWithTheConditionAndTheCursorsOrder) {
    CSqlTableAccess* cursor =
        OpenQuery(u"SELECT id, name, city FROM customers WHERE city <> 'Oslo' ORDER BY city DESC LIMIT 10");
    CSqlRewriter* condition = NewStatement();
    condition->AppendText(u"`name`=");
    ASSERT_EQ(condition->AddValueMarker(Text(u"x"), -1, 0, Item(u"name"), 0), 1);
    const std::string head = "SELECT `customers`.`id`, `customers`.`name`, `customers`.`city` FROM `customers` WHERE ";
    struct Case {
        const char16_t* key;
        // The query-order flag is what gets the query's own ORDER BY completed with the
        // identifying id. Without the flag and without a key, that ORDER BY is kept and nothing is
        // added to it.
        uint32_t flags;
        int32_t direction;
        CSqlRewriter* condition;
        const char* rest;
    };
    // Both sides of the joined WHERE are put in brackets, so that an OR inside the query's
    // condition or the added one can't reach across the AND.
    const Case cases[] = {
        // Along a key: the query's own ORDER BY gives way to the cursor's,
        // the condition joins the WHERE, the LIMIT stays last.
        {u"name", 0, kReadForward, condition,
         "( `customers`.`city` <> 'Oslo' ) AND (`name`='x' )  ORDER BY `customers`.`name`,`customers`.`id` LIMIT 10"},
        // Along its own order: rewritten, then completed; never backward
        // with a LIMIT.
        {nullptr, kReadFlagQueryOrder, kReadForward, nullptr,
         "`customers`.`city` <> 'Oslo' ORDER BY `customers`.`city` DESC,`customers`.`id` LIMIT 10"},
        {nullptr, kReadFlagQueryOrder, kReadBackward, nullptr,
         "`customers`.`city` <> 'Oslo' ORDER BY `customers`.`city` DESC,`customers`.`id` LIMIT 10"},
        // Read neither along a key nor along its order: its own order.
        {nullptr, 0, kReadForward, nullptr, "`customers`.`city` <> 'Oslo' ORDER BY `customers`.`city` DESC LIMIT 10"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Ascii(c.key));
        CSqlRewriter* s = NewStatement();
        ASSERT_EQ(cursor->BuildSelect(s, c.flags, c.key, c.direction, c.condition), 1) << Error();
        EXPECT_EQ(Sql(s), head + c.rest);
        EXPECT_EQ(s->GetStatementKind(), SQL_STATEMENT_SELECT);
        EXPECT_FALSE(cursor->IsStatementReversed());
    }
    EXPECT_EQ(condition->GetMarkerCount(), 1) << "the condition keeps its marker";
    EXPECT_FALSE(mContext->HasReport()) << Error();
}

// The cursor's ORDER BY goes before the query's own LIMIT, never before a
// sub-query's.
TEST_F(TableAccessQueryTest, AKeyOrderOfAQueryGoesBeforeItsOwnLimit) {
    CSqlTableAccess* cursor =
        OpenQuery(u"SELECT id, name, city FROM customers WHERE id < (SELECT MAX(id) FROM customers LIMIT 1) LIMIT 3");
    CSqlRewriter* s = NewStatement();
    // The text has two LIMITs, and the clause has to pass over the one in brackets. The sub-query
    // also keeps its names as written, while the outer names are quoted and qualified.
    ASSERT_EQ(cursor->BuildSelect(s, 0, u"name", kReadForward, nullptr), 1) << Error();
    EXPECT_EQ(Sql(s), "SELECT `customers`.`id`, `customers`.`name`, `customers`.`city` FROM `customers` WHERE "
                      "`customers`.`id` < (SELECT MAX(id) FROM customers LIMIT 1) ORDER BY `customers`.`name`,"
                      "`customers`.`id` LIMIT 3");
}

TEST_F(TableAccessQueryTest, WritesGoToTheQuerysOneTable) {
    CSqlTableAccess* cursor = OpenQuery(u"SELECT id, name, city FROM customers");
    Set(u"id", Int(5));
    Set(u"name", Text(u"a"));
    TakeAsRead();
    Set(u"name", Text(u"b"));
    CSqlRewriter* s = NewStatement();
    ASSERT_EQ(cursor->BuildUpdate(s, 0), 1) << Error();
    // A write uses the table's SQL name and plain column names. The title "Customer query" appears
    // only in error reports, and `customers`.`id` only when reading.
    EXPECT_EQ(Sql(s), "UPDATE `customers` SET `name` = 'b' WHERE `id`=5");
    s = NewStatement();
    ASSERT_EQ(cursor->BuildInsert(s, 0), 1) << Error();
    EXPECT_EQ(Sql(s), "INSERT INTO `customers` (`id`,`name`,`city`) VALUES ( 5 , 'b' , NULL )")
        << "a calculated column is never written";
    s = NewStatement();
    // Single rows can be written through the query, but emptying its table through it is refused,
    // with the same error id as a query over two tables.
    EXPECT_EQ(cursor->BuildStatement(SQL_STATEMENT_DELETE_ALL, s, 0), 0);
    EXPECT_EQ(mContext->GetErrorId(), 8u);
    EXPECT_EQ(mContext->GetReportLevel(), kReportNotSupported);
}

TEST_F(TableAccessQueryTest, AQueryOverTwoTablesCannotBeWritten) {
    // All the selected columns come from customers; orders stands only in FROM and WHERE. That is
    // enough to refuse a write, so the tables of the query count and not the origin of its
    // columns.
    CSqlTableAccess* cursor = OpenQuery(u"SELECT c.id, c.name, c.city FROM customers c, orders o WHERE o.customer = c.id");
    Set(u"id", Int(5));
    // Gives the UPDATE and the DELETE a record as read. Without one they would fail with id 7 for
    // that reason, and the id 8 expected here would not be tested.
    TakeAsRead();
    for (int32_t kind : {SQL_STATEMENT_INSERT, SQL_STATEMENT_UPDATE, SQL_STATEMENT_DELETE}) {
        mContext->Clear();
        CSqlRewriter* s = NewStatement();
        EXPECT_EQ(cursor->BuildStatement(kind, s, 0), 0) << kind;
        EXPECT_EQ(mContext->GetErrorId(), 8u) << kind;
        EXPECT_EQ(mContext->GetReportLevel(), kReportNotSupported) << kind;
    }
}

}  // namespace
