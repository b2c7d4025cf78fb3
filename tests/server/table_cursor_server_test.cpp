// The table cursor reading a real table: first, last, next and previous
// along a simple key, a duplicate key completed by the identifier and a
// composite key, forward and reversed statements, moves by several rows,
// fetch blocks continued with a new SELECT after (and before) the block,
// rows a write notification marked deleted or replaced, the cursor's row
// cache, holds of pooled copies (mode 1 closes the result), the duplicate
// rank over identical rows, an UPDATE that changes no row, single values of
// auxiliary statements, and the new row's identifier read back by the MySQL
// cursor. The test context stands for the table context: its continuation
// positions a new SELECT after the cursor's record copy through the cursor's
// key navigation, as the table context's reads do.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/SqlTableAccess.h"
#include "access/TableCursorOwner.h"
#include "access/mysql/MySqlTableAccess.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "host/interfaces/DriverRoot.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RecordId.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlResultReader.h"
#include "server/mysql/MySqlConnection.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/CursorTestContext.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"
#include "tests/support/TableAccessFixture.h"

namespace {

using standin::CConnectionDescription;
using tk::test::CTestFileDescription;
using tk::test::CTestFileItems;

std::string Ascii(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += *text < 128 ? char(*text) : '?';
    return out;
}

using tk::test::CCursorTestContext;


class TableCursorServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        mRoot = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        tk::test::ServerDescriptionPtr d = tk::test::TestServerDescription();
        mContext = new CErrorContext;
        mContext->AddRef();
        mConnection = new CMySqlConnection(u"table cursor test", d.Get());
        mConnection->AddInternalReference();
        d.Reset();
        ASSERT_EQ(mConnection->Open(mContext), 1) << Error();
        Run(u"DROP TABLE IF EXISTS cursor_items");
        Run(u"CREATE TABLE cursor_items (id INT NOT NULL PRIMARY KEY, grp INT NOT NULL, name VARCHAR(20) NOT NULL, "
            u"notes TEXT, UNIQUE KEY grp_name (grp, name))");
        // Twelve rows; groups 1 to 3 with names that sort apart from the ids.
        Run(u"INSERT INTO cursor_items VALUES (1, 2, 'kilo', 'n1'), (2, 1, 'lima', NULL), (3, 3, 'alpha', 'n3'), "
            u"(4, 1, 'bravo', 'n4'), (5, 2, 'echo', NULL), (6, 3, 'delta', 'n6'), (7, 1, 'zulu', 'n7'), "
            u"(8, 2, 'golf', 'n8'), (9, 3, 'hotel', NULL), (10, 1, 'india', 'n10'), (11, 2, 'juliet', 'n11'), "
            u"(12, 3, 'mike', 'n12')");
    }
    void TearDown() override {
        ReleaseSharedObject(mCursor);
        mCursor = nullptr;
        mTable.reset();
        mItems.reset();
        if (mConnection && mConnection->IsOpen()) {
            Run(u"DROP TABLE IF EXISTS cursor_items");
            Run(u"DROP TABLE IF EXISTS cursor_twins");
            Run(u"DROP TABLE IF EXISTS cursor_auto");
        }
        if (mConnection) mConnection->Close(mContext);
        ReleaseSharedObject(mConnection);
        if (mContext) mContext->Release();
        mRoot.Reset();
    }

    std::string Error() { return Ascii(mContext->GetErrorText()); }
    void Run(const char16_t* sql) { EXPECT_EQ(mConnection->ExecuteSql(mContext, sql), 1) << Error(); }

    // The description of cursor_items and a cursor on the key.
    CSqlTableAccess* Open(const char16_t* key, bool mysql = false) {
        mItems = std::make_unique<CTestFileItems>();
        mItems->Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
        mItems->Add(u"grp", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY, true);
        mItems->Add(u"name", ITEM_TEXT, 21, 0, true);
        mItems->Add(u"notes", ITEM_TEXT_MEMO, 8);
        mItems->AddComposite(u"grp_name", ITEM_FLAG_UNIQUE_KEY, {1, 2}, true);
        return OpenOver(u"cursor_items", key, mysql);
    }
    CSqlTableAccess* OpenOver(const char16_t* table, const char16_t* key, bool mysql) {
        mTable = std::make_unique<CCursorTestContext>(mContext, mConnection, *mItems, table);
        EXPECT_EQ(mTable->Build(), 1) << Error();
        mCursor = mysql ? new CMySqlTableAccess(mTable.get(), mContext) : new CSqlTableAccess(mTable.get(), mContext);
        mCursor->AddInternalReference();
        mCursor->SetKeyName(key);
        mCursor->SetOrderItemName(key);
        return mCursor;
    }
    int32_t Select(int32_t direction, int64_t limit = 0) {
        return mTable->Select(mCursor, mCursor->GetKeyName().GetText(), direction, limit);
    }

    int64_t IntOf(const char16_t* name) {
        CHostValue v;
        EXPECT_EQ(mTable->File()->FindItemByName(name)->GetValue(v, 0), 1);
        if (v.IsNull()) return -1;
        EXPECT_EQ(v.ConvertTo(HOSTTYPE_INT64), 0);
        int64_t n = 0;
        v.GetStorage(&n);
        return n;
    }
    int64_t Id() { return IntOf(u"id"); }
    // Reads and answers the id reached, -1 when out of range.
    int64_t ReadId(int32_t kind, int64_t count = 1) {
        int64_t remaining = 0;
        EXPECT_EQ(mCursor->Read(kind, 1, count, &remaining), 1) << Error();
        return mCursor->GetOutOfRange() ? -1 : Id();
    }
    std::vector<int64_t> ReadAll(int32_t first, int32_t next) {
        std::vector<int64_t> ids;
        for (int64_t id = ReadId(first); id != -1; id = ReadId(next)) {
            ids.push_back(id);
            if (ids.size() > 40) break;
        }
        return ids;
    }

    CHostRef<IDriverModule> mRoot;
    CErrorContext* mContext = nullptr;
    CMySqlConnection* mConnection = nullptr;
    std::unique_ptr<CTestFileItems> mItems;
    std::unique_ptr<CCursorTestContext> mTable;
    CSqlTableAccess* mCursor = nullptr;
};

const std::vector<int64_t> kById = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
// grp, then the identifier completing the order.
const std::vector<int64_t> kByGroup = {2, 4, 7, 10, 1, 5, 8, 11, 3, 6, 9, 12};
// grp, then name.
const std::vector<int64_t> kByGroupName = {4, 10, 2, 7, 5, 8, 11, 1, 3, 6, 9, 12};

std::vector<int64_t> Reversed(std::vector<int64_t> ids) { return {ids.rbegin(), ids.rend()}; }

TEST_F(TableCursorServerTest, ReadsEveryKeyBothWaysOnForwardAndReversedStatements) {
    struct Case {
        const char16_t* key;
        const std::vector<int64_t>* order;
    };
    for (const Case& c : {Case{u"id", &kById}, Case{u"grp", &kByGroup}, Case{u"grp_name", &kByGroupName}}) {
        for (int32_t direction : {kReadForward, kReadBackward}) {
            SCOPED_TRACE(Ascii(c.key) + (direction == kReadForward ? " forward" : " backward"));
            Open(c.key);
            ASSERT_EQ(Select(direction), 1) << Error();
            EXPECT_EQ(mCursor->IsStatementReversed(), direction == kReadBackward);
            // The reads follow the key whatever order the statement has.
            EXPECT_EQ(ReadAll(READ_FIRST, READ_NEXT), *c.order);
            EXPECT_EQ(ReadAll(READ_LAST, READ_PREVIOUS), Reversed(*c.order));
            EXPECT_EQ(mTable->continuations, 0);
            ReleaseSharedObject(mCursor);
            mCursor = nullptr;
        }
    }
}

TEST_F(TableCursorServerTest, MovesByCountsAndStaysOnTheLastRecordOutOfRange) {
    Open(u"id");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST, 3), 3);
    EXPECT_EQ(ReadId(READ_NEXT, 4), 7);
    EXPECT_EQ(ReadId(READ_PREVIOUS, 2), 5);
    EXPECT_EQ(ReadId(READ_LAST, 2), 11);
    int32_t inRange = -1;
    EXPECT_EQ(mCursor->GetFoundState(&inRange), 1);
    EXPECT_EQ(inRange, 1);
    // Past the end: out of range, nothing found, the record read stays.
    int64_t remaining = -1;
    ASSERT_EQ(mCursor->Read(READ_NEXT, 1, 5, &remaining), 1);
    EXPECT_EQ(mCursor->GetOutOfRange(), 1);
    EXPECT_EQ(remaining, 1);
    EXPECT_EQ(mCursor->GetFoundState(&inRange), 0);
    EXPECT_EQ(inRange, 0);
    EXPECT_EQ(Id(), 11);
    EXPECT_EQ(ReadId(READ_NEXT), 12);
    EXPECT_EQ(ReadId(READ_NEXT), -1);
    EXPECT_EQ(ReadId(READ_PREVIOUS), 11);
    // A count of 0 reads the current row again.
    EXPECT_EQ(ReadId(READ_NEXT, 0), 11);
    // The take flag made the record the record as read.
    EXPECT_GT(mTable->clears, 0);
    EXPECT_EQ(mCursor->GetCurrentRow(), 10);
}

TEST_F(TableCursorServerTest, FetchBlocksContinueAfterAndBeforeTheBlock) {
    struct Case {
        const char16_t* key;
        int64_t block;
        const std::vector<int64_t>* order;
    };
    for (const Case& c : {Case{u"id", 5, &kById}, Case{u"id", 4, &kById}, Case{u"grp", 5, &kByGroup},
                          Case{u"grp_name", 3, &kByGroupName}}) {
        SCOPED_TRACE(Ascii(c.key) + " block " + std::to_string(c.block));
        Open(c.key);
        mTable->blockSize = c.block;
        ASSERT_EQ(Select(kReadForward, c.block), 1) << Error();
        EXPECT_EQ(mCursor->GetFullBlock(), c.block);
        EXPECT_EQ(ReadAll(READ_FIRST, READ_NEXT), *c.order);
        // Every block after the first was a new SELECT after the last row
        // read; a block that ends exactly at the end needs one more to tell.
        const int64_t blocks = (12 + c.block - 1) / c.block + (12 % c.block == 0 ? 1 : 0);
        EXPECT_EQ(mTable->continuations, blocks - 1);
        EXPECT_EQ(mCursor->IsFirstBlockWhole(), 0);
        // Back from the end: rows before the current block are read with
        // SELECTs before its first row.
        std::vector<int64_t> back;
        for (int64_t id = ReadId(READ_PREVIOUS); id != -1 && back.size() < 20; id = ReadId(READ_PREVIOUS))
            back.push_back(id);
        std::vector<int64_t> expected = Reversed(*c.order);
        expected.erase(expected.begin());  // the last row is where the cursor stands
        EXPECT_EQ(back, expected);
        ReleaseSharedObject(mCursor);
        mCursor = nullptr;
    }
}

TEST_F(TableCursorServerTest, AFirstBlockKeepsItsRowsAtBothEnds) {
    Open(u"id");
    mTable->blockSize = 5;
    ASSERT_EQ(Select(kReadForward, 5), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST), 1);
    // Nothing lies before a first block: no statement, and the block stays.
    EXPECT_EQ(ReadId(READ_PREVIOUS), -1);
    EXPECT_EQ(mTable->continuations, 0);
    EXPECT_EQ(ReadId(READ_NEXT), 2);
    // The row after the block comes from a new SELECT; distinct rows keep a
    // duplicate rank of 0 across it.
    EXPECT_EQ(ReadId(READ_NEXT, 4), 6);
    EXPECT_EQ(mTable->continuations, 1);
    EXPECT_EQ(mCursor->GetDuplicateRank(), 0);
    EXPECT_EQ(ReadId(READ_NEXT), 7);
    EXPECT_EQ(mCursor->GetDuplicateRank(), 0);
}

TEST_F(TableCursorServerTest, ABlockAfterSkippedRowsReadsTheRowsBeforeIt) {
    Open(u"id");
    mTable->blockSize = 5;
    CSqlRewriter* condition = mCursor->NewStatement();
    CSqlRewriter* select = mCursor->NewStatement();
    ASSERT_EQ(mCursor->BuildSelect(select, 0, u"id", kReadForward, condition), 1) << Error();
    select->SetRowLimit(5);
    select->SetRowOffset(3);
    ASSERT_EQ(mCursor->Execute(0, 1), 1) << Error();
    ReleaseSharedObject(condition);
    ReleaseSharedObject(select);
    EXPECT_EQ(mCursor->IsFirstBlockWhole(), 0);
    EXPECT_EQ(ReadId(READ_FIRST), 4);
    EXPECT_EQ(ReadId(READ_PREVIOUS), 3);
    EXPECT_EQ(mTable->continuations, 1);
    EXPECT_EQ(ReadId(READ_PREVIOUS, 2), 1);
    EXPECT_EQ(ReadId(READ_PREVIOUS), -1);
}

TEST_F(TableCursorServerTest, ReRunsTheStatementAndRefusesARunWithoutOne) {
    Open(u"id");
    mContext->Clear();
    EXPECT_EQ(mCursor->ReExecuteBound(0, 0), 0);
    EXPECT_EQ(mContext->GetErrorId(), 2u);
    EXPECT_EQ(Ascii(mContext->GetItemName()), "id");
    mContext->Clear();
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST, 5), 5);
    Run(u"DELETE FROM cursor_items WHERE id = 1");
    ASSERT_EQ(mCursor->ReExecuteBound(0, 0), 1) << Error();
    EXPECT_EQ(mCursor->IsPositioned(), 0);
    EXPECT_EQ(ReadId(READ_FIRST), 2);
}

TEST_F(TableCursorServerTest, AHeldRecordThatIsGoneIsReportedAndTheCursorLost) {
    Open(u"id");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST), 1);
    mContext->Clear();
    mCursor->RaiseReadError(u"id", 4, 8);
    EXPECT_EQ(mCursor->IsLost(), 1);
    EXPECT_EQ(mCursor->GetOutOfRange(), 1);
    EXPECT_EQ(mCursor->GetFoundState(nullptr), 0);
    EXPECT_EQ(mContext->GetErrorId(), 13u);
    EXPECT_EQ(mContext->GetReportLevel(), kReportNoRowUpdated);
    EXPECT_EQ(Ascii(mContext->GetItemName()), "id");
    EXPECT_NE(Ascii(mContext->GetHeldError().GetDebugInfo()).find("kilo"), std::string::npos);
}

TEST_F(TableCursorServerTest, AResultWithFewerRowsThanTheLimitIsWhole) {
    Open(u"id");
    mTable->blockSize = 20;
    ASSERT_EQ(Select(kReadForward, 20), 1) << Error();
    EXPECT_EQ(mCursor->GetFullBlock(), -1);
    EXPECT_EQ(ReadAll(READ_FIRST, READ_NEXT), kById);
    EXPECT_EQ(mTable->continuations, 0);
}

TEST_F(TableCursorServerTest, RowsMarkedDeletedAreStepOverAndNewerCopiesReplaceRows) {
    Open(u"id");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST), 1);
    // The second row after the current one is gone: next by 3 lands on the
    // fourth row after it.
    ASSERT_EQ(mCursor->SetRowStatus(2, kRowDeleted), 1);
    EXPECT_EQ(mCursor->GetDeletedRows(), 1);
    EXPECT_EQ(ReadId(READ_NEXT, 3), 5);
    EXPECT_EQ(ReadId(READ_PREVIOUS, 2), 2);
    EXPECT_EQ(ReadAll(READ_FIRST, READ_NEXT), (std::vector<int64_t>{1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(ReadAll(READ_LAST, READ_PREVIOUS), (std::vector<int64_t>{12, 11, 10, 9, 8, 7, 6, 5, 4, 2, 1}));

    // A newer copy of row 4 (written by this driver) is read instead of the
    // row the server sent.
    EXPECT_EQ(ReadId(READ_FIRST, 4), 5);
    CHostValue name;
    name.SetWideText(u"renamed");
    ASSERT_EQ(mTable->File()->FindItemByName(u"name")->SetValue(name, 0), 1);
    const int32_t poolId = mTable->Pool()->Add(mTable->File()->GetCurrentRecord());
    ASSERT_GE(poolId, 0);
    ASSERT_EQ(mCursor->SetRowStatus(4, poolId), 1);
    EXPECT_EQ(mTable->Pool()->GetEntryCount(poolId), 1);
    EXPECT_EQ(ReadId(READ_PREVIOUS), 4);
    EXPECT_EQ(ReadId(READ_NEXT), 5);
    CHostValue read;
    ASSERT_EQ(mTable->File()->FindItemByName(u"name")->GetValue(read, 0), 1);
    const char16_t* text = nullptr;
    ASSERT_EQ(read.ConvertTo(HOSTTYPE_WIDE_CSTRING), 0);
    read.GetDataAddress(reinterpret_cast<const void**>(&text));
    EXPECT_EQ(Ascii(text), "renamed");
    // A reset lets the pooled copy go.
    mCursor->Reset();
    EXPECT_EQ(mTable->Pool()->GetEntryCount(poolId), 0);
    EXPECT_EQ(mCursor->GetDeletedRows(), 0);
}

TEST_F(TableCursorServerTest, HoldsKeepPooledCopiesAndModeOneClosesTheResult) {
    Open(u"grp");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST, 3), 7);
    ASSERT_EQ(mCursor->HoldCurrentRecord(CURSOR_HOLD_CLOSED), 1);
    const int32_t held = mCursor->GetHoldPoolId();
    ASSERT_GE(held, 0);
    EXPECT_EQ(mTable->Pool()->GetEntryCount(held), 1);
    EXPECT_FALSE(mCursor->GetResultReader()->IsResultOpen());
    // A moving hold does not replace a closing one.
    mCursor->SetHold(CURSOR_HOLD_MOVING, held);
    EXPECT_EQ(mCursor->GetHoldMode(), CURSOR_HOLD_CLOSED);
    // The held copy is the record read: its key values place the next read.
    EXPECT_EQ(mTable->ReadFromRecord(mCursor, 1, READ_NEXT, 1), 1) << Error();
    EXPECT_EQ(Id(), 10);
    EXPECT_EQ(ReadId(READ_NEXT), 1);
    ASSERT_EQ(mCursor->HoldCurrentRecord(CURSOR_HOLD_NONE), 1);
    EXPECT_EQ(mTable->Pool()->GetEntryCount(held), 0);

    // A moving hold goes with the next row read.
    ASSERT_EQ(mCursor->HoldCurrentRecord(CURSOR_HOLD_MOVING), 1);
    const int32_t moving = mCursor->GetHoldPoolId();
    EXPECT_EQ(mTable->Pool()->GetEntryCount(moving), 1);
    EXPECT_TRUE(mCursor->GetResultReader()->IsResultOpen());
    EXPECT_EQ(ReadId(READ_NEXT), 5);
    EXPECT_EQ(mCursor->GetHoldPoolId(), -1);
    EXPECT_EQ(mTable->Pool()->GetEntryCount(moving), 0);
}

TEST_F(TableCursorServerTest, TheRowCacheServesMovesBackWithoutTheServer) {
    Open(u"id");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    ASSERT_EQ(mCursor->EnableRowCache(1), 1);
    for (int i = 0; i < 10; ++i) ReadId(i == 0 ? READ_FIRST : READ_NEXT);
    EXPECT_EQ(Id(), 10);
    EXPECT_EQ(mCursor->GetRowCache()->GetCount(), 10);
    EXPECT_EQ(mCursor->IsRowFromResult(), 1);
    // The server's result can go: earlier rows come from the cache.
    mCursor->GetResultReader()->ResetResult();
    EXPECT_EQ(ReadId(READ_PREVIOUS, 3), 7);
    EXPECT_EQ(mCursor->IsRowFromCache(), 1);
    EXPECT_EQ(ReadId(READ_FIRST), 1);
    EXPECT_EQ(ReadId(READ_NEXT, 9), 10);
    EXPECT_EQ(mCursor->GetRowCache()->GetCount(), 10);
}

TEST_F(TableCursorServerTest, TheRowCacheFillsAcrossBlocksAndIsCompleteAtTheEnd) {
    Open(u"id");
    mTable->blockSize = 5;
    ASSERT_EQ(Select(kReadForward, 5), 1) << Error();
    ASSERT_EQ(mCursor->EnableRowCache(1), 1);
    EXPECT_EQ(ReadAll(READ_FIRST, READ_NEXT), kById);
    EXPECT_EQ(mCursor->GetRowCache()->GetCount(), 12);
    EXPECT_TRUE(mCursor->GetRowCache()->IsComplete());
    EXPECT_EQ(mTable->continuations, 2);
    // Complete: the whole key reads back from memory.
    EXPECT_EQ(ReadAll(READ_LAST, READ_PREVIOUS), Reversed(kById));
    EXPECT_EQ(mTable->continuations, 2);
}

TEST_F(TableCursorServerTest, IdenticalRowsCountTheirDuplicateRank) {
    Run(u"DROP TABLE IF EXISTS cursor_twins");
    Run(u"CREATE TABLE cursor_twins (k INT, v VARCHAR(5))");
    Run(u"INSERT INTO cursor_twins VALUES (1, 'a'), (2, 'b'), (2, 'b'), (2, 'b'), (3, 'c')");
    mItems = std::make_unique<CTestFileItems>();
    mItems->Add(u"k", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY);
    mItems->Add(u"v", ITEM_TEXT, 6);
    OpenOver(u"cursor_twins", u"k", false);
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    std::vector<int32_t> ranks;
    int64_t remaining = 0;
    for (mCursor->Read(READ_FIRST, 1, 1, &remaining); !mCursor->GetOutOfRange(); mCursor->Read(READ_NEXT, 1, 1, &remaining))
        ranks.push_back(mCursor->GetDuplicateRank());
    EXPECT_EQ(ranks, (std::vector<int32_t>{0, 0, 1, 2, 0}));
    mCursor->Read(READ_PREVIOUS, 1, 1, &remaining);
    mCursor->Read(READ_PREVIOUS, 1, 1, &remaining);
    EXPECT_EQ(IntOf(u"k"), 2);
    EXPECT_EQ(mCursor->GetDuplicateRank(), 1);
    mCursor->Read(READ_LAST, 1, 1, &remaining);
    EXPECT_EQ(mCursor->GetDuplicateRank(), 0);
}

TEST_F(TableCursorServerTest, AnUpdateThatChangesNoRowIsReportedWithTheRecord) {
    Open(u"id");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    ASSERT_EQ(ReadId(READ_FIRST), 1);
    CSqlRewriter* update = mCursor->NewStatement();
    update->AppendText(u"UPDATE cursor_items SET name = 'x' WHERE id = 999");
    update->SetStatementKind(SQL_STATEMENT_UPDATE);
    mCursor->AttachStatement(update);
    ReleaseSharedObject(update);
    mContext->Clear();
    EXPECT_EQ(mCursor->Execute(0, 1), 0);
    EXPECT_EQ(mContext->GetErrorId(), 13u);
    EXPECT_EQ(mContext->GetReportLevel(), kReportNoRowUpdated);
    EXPECT_EQ(Ascii(mContext->GetTableName()), "cursor_items");
    EXPECT_NE(Ascii(mContext->GetErrorText()).find("modified or deleted by another user"), std::string::npos)
        << Error();
    const std::string debug = Ascii(mContext->GetHeldError().GetDebugInfo());
    EXPECT_NE(debug.find("kilo"), std::string::npos) << debug;

    // An UPDATE that matches a row succeeds; an empty statement is not sent.
    update = mCursor->NewStatement();
    update->AppendText(u"UPDATE cursor_items SET notes = 'changed' WHERE id = 1");
    update->SetStatementKind(SQL_STATEMENT_UPDATE);
    mContext->Clear();
    EXPECT_EQ(mCursor->ExecuteStatement(update, 0, 1), 1) << Error();
    ReleaseSharedObject(update);
    CSqlRewriter* empty = mCursor->NewStatement();
    empty->SetStatementKind(SQL_STATEMENT_UPDATE);
    mCursor->AttachStatement(empty);
    ReleaseSharedObject(empty);
    EXPECT_EQ(mCursor->Execute(0, 1), 1);
    EXPECT_FALSE(mContext->HasReport());
}

TEST_F(TableCursorServerTest, SingleValuesOfAuxiliaryStatements) {
    Open(u"id");
    CSqlRewriter* count = mCursor->NewStatement();
    count->AppendText(u"SELECT COUNT(*), MAX(name) FROM cursor_items");
    count->SetStatementKind(SQL_STATEMENT_SELECT);
    mCursor->AttachStatement(count);
    CHostValue value;
    ASSERT_EQ(mCursor->ExecuteAndFetch(value, 0, 1), 1) << Error();
    ASSERT_EQ(value.ConvertTo(HOSTTYPE_INT64), 0);
    int64_t n = 0;
    value.GetStorage(&n);
    EXPECT_EQ(n, 12);
    CHostValue both[2];
    ASSERT_EQ(mCursor->ReadOne(both, 2, 0), 1) << Error();
    ASSERT_EQ(both[1].ConvertTo(HOSTTYPE_WIDE_CSTRING), 0);
    const char16_t* text = nullptr;
    both[1].GetDataAddress(reinterpret_cast<const void**>(&text));
    EXPECT_EQ(Ascii(text), "zulu");
    ReleaseSharedObject(count);
}

TEST_F(TableCursorServerTest, TheMySqlCursorReadsBackTheNewIdentifier) {
    Run(u"DROP TABLE IF EXISTS cursor_auto");
    Run(u"CREATE TABLE cursor_auto (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, v VARCHAR(5)) AUTO_INCREMENT=41");
    mItems = std::make_unique<CTestFileItems>();
    mItems->Add(u"id", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY, true);
    mItems->Add(u"v", ITEM_TEXT, 6);
    OpenOver(u"cursor_auto", u"id", true);
    CSqlRewriter* insert = mCursor->NewStatement();
    insert->AppendText(u"INSERT INTO cursor_auto (v) VALUES ('a')");
    insert->SetStatementKind(SQL_STATEMENT_INSERT);
    ASSERT_EQ(mCursor->ExecuteStatement(insert, 0, 1), 1) << Error();
    ReleaseSharedObject(insert);
    ASSERT_EQ(mCursor->ReadBackAutoId(0, 0), 1) << Error();
    EXPECT_EQ(Id(), 41);

    // After an UPDATE the identifier keeps the value it was read with,
    // unless the record carries its own.
    ASSERT_EQ(mTable->File()->SaveCurrentRecord(), 1);
    CHostValue other;
    other.SetInt32(7);
    for (uint32_t flags : {0u, 0x100u, 0x400u}) {
        SCOPED_TRACE(flags);
        ASSERT_EQ(mTable->File()->FindItemByName(u"id")->SetValue(other, 0), 1);
        ASSERT_EQ(mCursor->PrepareAutoId(0, flags), 1);
        EXPECT_EQ(Id(), flags ? 7 : 41);
    }
}

}  // namespace
