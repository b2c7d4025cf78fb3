// The table cursor after writes of its table context, against a real
// table: an UPDATE through the writing cursor of the record another cursor
// stands on (same place in the order: the newer copy is shown; a changed
// key: a pooled copy is held), a DELETE of it (the row is stepped over), an
// INSERT shown by a complete row cache, the return to a row read before,
// counts known without a statement, counted by the server and by reading,
// the filter's key range, the record read again by its key and the search.
// The test context stands for the table context as in
// table_cursor_server_test: its continuation positions a new SELECT after
// the cursor's record copy, and the test calls the cursors' AfterWrite as
// the table context does after each successful write.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/SavedCursorPlace.h"
#include "access/SqlTableAccess.h"
#include "access/TableCursorCounting.h"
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

// The reading cursor's table context, counting by the primary key and moving
// along a key for the cursor as well.
class CCursorTestContext final : public tk::test::CCursorTestContext, public ITableCursorCounting {
public:
    using tk::test::CCursorTestContext::CCursorTestContext;

    // ---- ITableCursorCounting: counts by the primary key (kind 3: the
    // identifiers below the cursor's record copy) through a cursor of its own.
    int32_t CountForCursor(int64_t* count, uint32_t, CSqlTableAccess* cursor, int32_t kind) override {
        std::u16string sql = u"SELECT COUNT(*) FROM rowcache_items";
        if (kind == 3) {
            CRecord* current = mFile->GetCurrentRecord();
            CRecord* kept = current->Clone(RECORD_PART_ALL);
            current->CopyPartsFrom(*cursor->GetRecordCopy(), RECORD_PART_ALL);
            mFile->RefreshItemNullStates();
            CHostValue id;
            mFile->FindItemByName(u"id")->GetValue(id, 0);
            current->CopyPartsFrom(*kept, RECORD_PART_ALL);
            mFile->RefreshItemNullStates();
            ReleaseSharedObject(kept);
            id.ConvertTo(HOSTTYPE_INT64);
            int64_t n = 0;
            id.GetStorage(&n);
            for (char c : " WHERE id < " + std::to_string(n)) sql += char16_t(c);
        }
        ++counts;
        auto* counter = new CSqlTableAccess(this, mContext);
        counter->AddInternalReference();
        CSqlRewriter* statement = counter->NewStatement();
        statement->AppendText(sql.c_str());
        CHostValue value;
        int32_t result = counter->ExecuteStatement(statement, 0, 1) && counter->FetchNextRow(value, 0);
        ReleaseSharedObject(statement);
        ReleaseSharedObject(counter);
        if (result) result = value.ConvertTo(HOSTTYPE_INT64) == 0;
        *count = 0;
        if (result) value.GetStorage(count);
        return result;
    }
    int32_t MoveOnKey(CSqlTableAccess* cursor, const char16_t* item, int32_t kind, int64_t count,
                      uint32_t readFlags) override {
        lastMoveFlags = readFlags;
        if (!Select(cursor, item, kReadForward, 0)) return 0;
        int64_t remaining = 0;
        return cursor->Read(kind, 1, count, &remaining);
    }
    int32_t counts = 0;
    uint32_t lastMoveFlags = 0;
};


class CursorWriteNotificationTest : public tk::test::BoundHostTest {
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
        Run(u"DROP TABLE IF EXISTS rowcache_items");
        Run(u"CREATE TABLE rowcache_items (id INT NOT NULL PRIMARY KEY, grp INT NOT NULL, name VARCHAR(20) NOT NULL, "
            u"notes TEXT, UNIQUE KEY grp_name (grp, name))");
        // Twelve rows; groups 1 to 3 with names that sort apart from the ids.
        Run(u"INSERT INTO rowcache_items VALUES (1, 2, 'kilo', 'n1'), (2, 1, 'lima', NULL), (3, 3, 'alpha', 'n3'), "
            u"(4, 1, 'bravo', 'n4'), (5, 2, 'echo', NULL), (6, 3, 'delta', 'n6'), (7, 1, 'zulu', 'n7'), "
            u"(8, 2, 'golf', 'n8'), (9, 3, 'hotel', NULL), (10, 1, 'india', 'n10'), (11, 2, 'juliet', 'n11'), "
            u"(12, 3, 'mike', 'n12')");
    }
    void TearDown() override {
        for (CSqlTableAccess* c : mOthers) ReleaseSharedObject(c);
        mOthers.clear();
        ReleaseSharedObject(mCursor);
        mCursor = nullptr;
        mTable.reset();
        mItems.reset();
        if (mConnection && mConnection->IsOpen()) {
            Run(u"DROP TABLE IF EXISTS rowcache_items");
        }
        if (mConnection) mConnection->Close(mContext);
        ReleaseSharedObject(mConnection);
        if (mContext) mContext->Release();
        mRoot.Reset();
    }

    std::string Error() { return Ascii(mContext->GetErrorText()); }
    void Run(const char16_t* sql) { EXPECT_EQ(mConnection->ExecuteSql(mContext, sql), 1) << Error(); }

    // The description of rowcache_items and a cursor on the key.
    CSqlTableAccess* Open(const char16_t* key, bool mysql = false) {
        mItems = std::make_unique<CTestFileItems>();
        mItems->Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY, true);
        mItems->Add(u"grp", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY, true);
        mItems->Add(u"name", ITEM_TEXT, 21, 0, true);
        mItems->Add(u"notes", ITEM_TEXT_MEMO, 8);
        mItems->AddComposite(u"grp_name", ITEM_FLAG_UNIQUE_KEY, {1, 2}, true);
        return OpenOver(u"rowcache_items", key, mysql);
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
    std::vector<CSqlTableAccess*> mOthers;
};

// A view of a complete row cache in the order of its entries.
class CEntryOrderView final : public ICursorMemoryView {
public:
    explicit CEntryOrderView(CRecordCache* cache) : mCache(cache) {}
    int32_t Seek(int32_t direction, int64_t count, int64_t* entry) override {
        const int64_t rows = mCache->GetCount();
        int64_t at = direction == READ_FIRST ? count - 1
                     : direction == READ_LAST ? rows - count
                     : direction == READ_NEXT ? mCurrent + count
                                              : mCurrent - count;
        if (at < 0 || at >= rows) at = -1;
        if (at >= 0) mCurrent = at;
        *entry = at;
        return 1;
    }
    int64_t CurrentRow() override { return mCurrent; }
    int64_t RowCount() override { return mCache->GetCount() - mCache->GetDeletedCount(); }
    int64_t Position() override { return mCurrent; }
    int32_t Find(int64_t, int64_t, int32_t* found) override {
        *found = 0;
        return 0;
    }
    int32_t AfterWrite(int32_t kind, int64_t, uint32_t) override {
        lastWrite = kind;
        return 1;
    }
    void ReleaseView() override { ++releases; }

    int32_t lastWrite = 0;
    int32_t releases = 0;

private:
    CRecordCache* mCache;
    int64_t mCurrent = -1;
};

const std::vector<int64_t> kById = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Several cursors on one table context, a default cursor that writes, and
// the notification of every cursor after each write.
class CursorWriteTest : public CursorWriteNotificationTest {
protected:
    CSqlTableAccess* Another(const char16_t* key) {
        auto* cursor = new CSqlTableAccess(mTable.get(), mContext);
        cursor->AddInternalReference();
        cursor->SetKeyName(key);
        cursor->SetOrderItemName(key);
        mOthers.push_back(cursor);
        return cursor;
    }
    int32_t SelectOn(CSqlTableAccess* cursor, int32_t direction = kReadForward) {
        return mTable->Select(cursor, cursor->GetKeyName().GetText(), direction, 0);
    }
    int64_t ReadOn(CSqlTableAccess* cursor, int32_t kind, int64_t count = 1) {
        int64_t remaining = 0;
        EXPECT_EQ(cursor->Read(kind, 1, count, &remaining), 1) << Error();
        return cursor->GetOutOfRange() ? -1 : Id();
    }
    std::string Text(const char16_t* item) {
        CHostValue v;
        EXPECT_EQ(mTable->File()->FindItemByName(item)->GetValue(v, 0), 1);
        const char16_t* text = nullptr;
        EXPECT_EQ(v.ConvertTo(HOSTTYPE_WIDE_CSTRING), 0);
        v.GetDataAddress(reinterpret_cast<const void**>(&text));
        return Ascii(text);
    }
    void SetText(const char16_t* item, const char16_t* text) {
        CHostValue v;
        v.SetWideText(text);
        ASSERT_EQ(mTable->File()->FindItemByName(item)->SetValue(v, 0), 1);
    }
    void SetInt(const char16_t* item, int32_t n) {
        CHostValue v;
        v.SetInt32(n);
        ASSERT_EQ(mTable->File()->FindItemByName(item)->SetValue(v, 0), 1);
    }
    // The record as read is written (its current values for an UPDATE or
    // INSERT) by the default cursor; every cursor is then told, as the
    // table context does after a successful write.
    void Write(int32_t kind, uint32_t writeFlags = 0) {
        if (!mWriter) mWriter = Another(u"");
        CRecord* before = kind == SQL_STATEMENT_INSERT ? nullptr : mTable->File()->GetSavedRecord()->Clone(RECORD_PART_ALL);
        CSqlRewriter* statement = mWriter->NewStatement();
        ASSERT_EQ(mWriter->BuildStatement(kind, statement, writeFlags), 1) << Error();
        ASSERT_EQ(mWriter->Execute(0, 1), 1) << Error();
        ReleaseSharedObject(statement);
        ASSERT_EQ(mTable->File()->SaveCurrentRecord(), 1);
        std::vector<CSqlTableAccess*> all = mOthers;
        if (mCursor) all.push_back(mCursor);
        for (CSqlTableAccess* c : all) EXPECT_EQ(c->AfterWrite(kind, -1, mWriter, writeFlags, before), 1) << Error();
        ReleaseSharedObject(before);
    }
    // Reads the record of the identifier into the current and saved record
    // (a fresh cursor on the primary key).
    void Load(int64_t id) {
        CSqlTableAccess* loader = Another(u"id");
        ASSERT_EQ(SelectOn(loader), 1) << Error();
        ASSERT_EQ(ReadOn(loader, READ_FIRST, id), id);
    }
    int64_t ServerCount(const char16_t* where) {
        std::u16string sql = u"SELECT COUNT(*) FROM rowcache_items WHERE ";
        sql += where;
        CSqlTableAccess* c = Another(u"");
        CSqlRewriter* s = c->NewStatement();
        s->AppendText(sql.c_str());
        CHostValue v;
        EXPECT_EQ(c->ExecuteStatement(s, 0, 1), 1) << Error();
        ReleaseSharedObject(s);
        EXPECT_EQ(c->FetchNextRow(v, 0), 1) << Error();
        EXPECT_EQ(v.ConvertTo(HOSTTYPE_INT64), 0);
        int64_t n = -1;
        v.GetStorage(&n);
        c->CloseStatement();
        return n;
    }

    CSqlTableAccess* mWriter = nullptr;
};

TEST_F(CursorWriteTest, AnUpdateInPlaceShowsTheNewValuesAndAKeyChangeHoldsACopy) {
    Open(u"id");
    CSqlTableAccess* byGroup = Another(u"grp");
    CSqlTableAccess* cached = Another(u"id");
    cached->EnableRowCache(1);
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    ASSERT_EQ(SelectOn(byGroup), 1) << Error();
    ASSERT_EQ(SelectOn(cached), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST, 5), 5);
    EXPECT_EQ(ReadOn(byGroup, READ_FIRST, 6), 5);  // grp 2: 1, 5, ...
    EXPECT_EQ(ReadOn(cached, READ_FIRST, 5), 5);
    EXPECT_EQ(ReadOn(cached, READ_NEXT, 2), 7);
    EXPECT_EQ(ReadOn(cached, READ_PREVIOUS, 2), 5);

    // The name changes: no cursor's order moves.
    Load(5);
    SetText(u"name", u"renamed");
    Write(SQL_STATEMENT_UPDATE);
    for (CSqlTableAccess* c : {mCursor, byGroup, cached}) EXPECT_EQ(c->GetHoldMode(), CURSOR_HOLD_NONE);
    // The result row shows the newer copy, on the same place.
    EXPECT_EQ(ReadId(READ_NEXT), 6);
    EXPECT_EQ(ReadId(READ_PREVIOUS), 5);
    EXPECT_EQ(Text(u"name"), "renamed");
    EXPECT_EQ(ReadOn(byGroup, READ_CURRENT, 0), 5);
    EXPECT_EQ(Text(u"name"), "renamed");
    // The row cache's entry is the new record.
    EXPECT_EQ(ReadOn(cached, READ_NEXT), 6);
    EXPECT_EQ(ReadOn(cached, READ_PREVIOUS), 5);
    EXPECT_TRUE(cached->IsRowFromCache());
    EXPECT_EQ(Text(u"name"), "renamed");
    EXPECT_TRUE(cached->GetRowCache()->CheckInvariants());

    // The group changes: the cursor on the group holds a copy of the record
    // it stood on (its result closed), the others keep their rows.
    Load(5);
    SetInt(u"grp", 3);
    Write(SQL_STATEMENT_UPDATE);
    EXPECT_EQ(byGroup->GetHoldMode(), CURSOR_HOLD_CLOSED);
    ASSERT_GE(byGroup->GetHoldPoolId(), 0);
    EXPECT_GE(mTable->Pool()->GetEntryCount(byGroup->GetHoldPoolId()), 1);
    EXPECT_EQ(mCursor->GetHoldMode(), CURSOR_HOLD_NONE);
    EXPECT_EQ(ServerCount(u"id = 5 AND grp = 3 AND name = 'renamed'"), 1);
}

TEST_F(CursorWriteTest, ADeletedRecordIsSteppedOverByTheCursorsThatShowIt) {
    Open(u"id");
    CSqlTableAccess* cached = Another(u"id");
    cached->EnableRowCache(1);
    CSqlTableAccess* elsewhere = Another(u"id");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    ASSERT_EQ(SelectOn(cached), 1) << Error();
    ASSERT_EQ(SelectOn(elsewhere), 1) << Error();
    EXPECT_EQ(ReadOn(cached, READ_FIRST, 8), 8);
    EXPECT_EQ(ReadOn(elsewhere, READ_FIRST, 9), 9);
    EXPECT_EQ(ReadId(READ_FIRST, 5), 5);

    Write(SQL_STATEMENT_DELETE);  // id 5, the record as read
    EXPECT_EQ(ServerCount(u"id = 5"), 0);
    // The cursor on it: its result row is marked deleted and stepped over.
    EXPECT_EQ(mCursor->IsCurrentRowDeleted(), 1);
    EXPECT_EQ(mCursor->GetDeletedRows(), 1);
    EXPECT_EQ(mCursor->GetHoldMode(), CURSOR_HOLD_NONE);
    EXPECT_EQ(ReadId(READ_NEXT), 6);
    EXPECT_EQ(ReadId(READ_PREVIOUS), 4);
    EXPECT_EQ(ReadAll(READ_FIRST, READ_NEXT), (std::vector<int64_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12}));
    // The row cache marks its entry deleted: moves back skip it.
    EXPECT_EQ(cached->GetRowCache()->GetDeletedCount(), 1);
    EXPECT_EQ(ReadOn(cached, READ_PREVIOUS, 3), 4);
    EXPECT_TRUE(cached->IsRowFromCache());
    // A cursor on another record holds a copy of its own.
    EXPECT_EQ(elsewhere->GetHoldMode(), CURSOR_HOLD_CLOSED);
    EXPECT_EQ(elsewhere->IsCurrentRowDeleted(), 0);
}

TEST_F(CursorWriteTest, AnInsertJoinsACompleteRowCacheThatShowsNewRows) {
    Open(u"id");
    mCursor->EnableRowCache(1);
    mCursor->SetReadFlags(0x4000);
    CSqlTableAccess* plain = Another(u"id");
    plain->EnableRowCache(1);
    for (CSqlTableAccess* c : {mCursor, plain}) {
        ASSERT_EQ(SelectOn(c), 1) << Error();
        ASSERT_EQ(ReadOn(c, READ_FIRST, 3), 3);
        ASSERT_EQ(c->ReadAllIntoCache(), 1) << Error();
        EXPECT_TRUE(c->GetRowCache()->IsComplete());
    }
    int64_t count = -1;
    ASSERT_EQ(mCursor->KnownRecordCount(&count, 0x4000, 0), 1);
    EXPECT_EQ(count, 12);

    SetInt(u"id", 13);
    SetInt(u"grp", 1);
    SetText(u"name", u"new");
    Write(SQL_STATEMENT_INSERT);
    EXPECT_EQ(mCursor->GetRowCache()->GetCount(), 13);
    EXPECT_EQ(mCursor->GetCurrentRow(), 12);
    ASSERT_EQ(mCursor->KnownRecordCount(&count, 0x4000, 0), 1);
    EXPECT_EQ(count, 13);
    // A cursor that does not ask for new rows keeps its cache as read.
    EXPECT_EQ(plain->GetRowCache()->GetCount(), 12);
    EXPECT_TRUE(mCursor->GetRowCache()->CheckInvariants());
}

TEST_F(CursorWriteTest, GoesBackToRowsOfTheResultAndOfTheCache) {
    Open(u"id");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST, 7), 7);
    ASSERT_EQ(mCursor->GoToRow(2, 0, -1), 1) << Error();
    EXPECT_EQ(Id(), 3);
    EXPECT_EQ(ReadId(READ_NEXT), 4);
    ASSERT_EQ(mCursor->GoToRow(mCursor->GetCurrentRow(), 0, -1), 1) << Error();
    EXPECT_EQ(Id(), 4);
    EXPECT_EQ(mCursor->GoToRow(40, 0, -1), 0);

    CSqlTableAccess* cached = Another(u"id");
    cached->EnableRowCache(1);
    ASSERT_EQ(SelectOn(cached), 1) << Error();
    EXPECT_EQ(ReadOn(cached, READ_FIRST, 10), 10);
    ASSERT_EQ(cached->GoToRow(3, 2, -1), 1) << Error();
    EXPECT_EQ(Id(), 4);
    EXPECT_EQ(cached->GetDuplicateRank(), 2);
    EXPECT_EQ(cached->GetCurrentRow(), 3);
    EXPECT_EQ(ReadOn(cached, READ_NEXT), 5);
    // A row the cache does not hold: error 13.
    mContext->Clear();
    EXPECT_EQ(cached->GoToRow(30, 0, -1), 0);
    EXPECT_EQ(mContext->GetLastError().GetId(), 13u);
}

TEST_F(CursorWriteTest, CountsKnownByServerAndByReadingUnderTheFilter) {
    Open(u"id");
    int64_t count = -1;
    ASSERT_EQ(mCursor->CountRecords(&count, 0, 0), 1) << Error();
    EXPECT_EQ(count, 12);
    ASSERT_EQ(mCursor->CountByReading(&count), 1) << Error();
    EXPECT_EQ(count, 12);

    // Groups 2 to 3, and then the group 1 alone.
    CHostValue low, high;
    low.SetInt32(2);
    high.SetInt32(3);
    ASSERT_EQ(mCursor->SetFilterRange(u"grp", &low, 1, &high, 1, nullptr), 1) << Error();
    EXPECT_TRUE(mCursor->HasActiveFilter());
    ASSERT_EQ(mCursor->CountRecords(&count, 0, 0), 1) << Error();
    EXPECT_EQ(count, 8);
    ASSERT_EQ(mCursor->CountRecords(&count, 0, 1), 1) << Error();
    EXPECT_EQ(count, 12);
    ASSERT_EQ(mCursor->CountByReading(&count), 1) << Error();
    EXPECT_EQ(count, 8);
    ASSERT_EQ(mCursor->SetFilterRange(u"grp", nullptr, 1, &low, 0, nullptr), 1) << Error();
    ASSERT_EQ(mCursor->CountRecords(&count, 0, 0), 1) << Error();
    EXPECT_EQ(count, 4);
    EXPECT_EQ(mCursor->SetFilterRange(u"nothing", &low, 1, nullptr, 0, nullptr), 0);

    // Known without a statement: a whole result read under the same filter,
    // less the rows marked deleted; not once the filter changes.
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST), 2);
    ASSERT_EQ(mCursor->KnownRecordCount(&count, 0, 0), 1);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(mCursor->SetRowStatus(3, kRowDeleted), 1);
    ASSERT_EQ(mCursor->KnownRecordCount(&count, 0, 0), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(mCursor->KnownRecordCount(&count, 0, 1), 0);  // an active filter refused
    CSqlFilter* before = mCursor->GetFilter();
    ASSERT_EQ(mCursor->SetFilterRange(u"grp", &low, 1, &high, 1, nullptr), 1) << Error();
    EXPECT_NE(mCursor->GetFilter(), before);
    EXPECT_EQ(mCursor->GetFilterReference().filter.Get(), before);
    // Without a filter the rows were read under is not the same count.
    mCursor->SetFilter(nullptr);
    EXPECT_EQ(mCursor->KnownRecordCount(&count, 0, 0), 0);
    ASSERT_EQ(mCursor->SetFilterRange(u"grp", &low, 1, &high, 1, nullptr), 1) << Error();

    // The filter as the table context takes it, deactivated and restored.
    CSqlFilter* saved = mCursor->GetFilterForContext();
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved, mCursor->GetFilter());
    mCursor->DeactivateCursorFilter();
    EXPECT_FALSE(mCursor->HasActiveFilter());
    ReleaseSharedObject(saved);
}

TEST_F(CursorWriteTest, ReloadsTheRecordByItsKeyAndReadsTheFirstValue) {
    Open(u"grp");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST, 6), 5);
    Run(u"UPDATE rowcache_items SET name = 'changed' WHERE id = 5");
    EXPECT_EQ(Text(u"name"), "echo");
    ASSERT_EQ(mCursor->ReloadCurrentByKey(0, 1), 1) << Error();
    EXPECT_EQ(mCursor->GetOutOfRange(), 0);
    EXPECT_EQ(Id(), 5);
    EXPECT_EQ(Text(u"name"), "changed");
    EXPECT_EQ(ReadId(READ_NEXT), -1);  // only that record

    ASSERT_EQ(Select(kReadForward), 1) << Error();
    CHostValue first;
    int32_t outOfRange = -1;
    ASSERT_EQ(mCursor->ReadFirstValues(0, &outOfRange, &first), 1) << Error();
    EXPECT_EQ(outOfRange, 0);
    EXPECT_EQ(first.ConvertTo(HOSTTYPE_INT64), 0);
    int64_t n = 0;
    first.GetStorage(&n);
    EXPECT_EQ(n, 2);
    // Nothing to read: out of range.
    Run(u"DELETE FROM rowcache_items");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    ASSERT_EQ(mCursor->ReadFirstValues(0, &outOfRange, &first), 1) << Error();
    EXPECT_EQ(outOfRange, 1);
}

TEST_F(CursorWriteTest, ASearchPositionsTheNextSelectAndIsKeptAsTheLastSearch) {
    Open(u"id");
    CHostValue value;
    value.SetInt32(9);
    ASSERT_EQ(mCursor->SetSearch(u"id", value, kReadForward, 1), 1) << Error();
    EXPECT_EQ(mCursor->GetSearchReplay(), 0);
    ASSERT_NE(mCursor->GetBoundKeyValue(), nullptr);
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST), 9);
    EXPECT_EQ(mCursor->GetFoundState(nullptr), 1);
    // An exact search reads the equal records only.
    EXPECT_EQ(ReadAll(READ_FIRST, READ_NEXT), (std::vector<int64_t>{9}));
    EXPECT_EQ(mCursor->SetSearch(u"nothing", value, kReadForward, 1), 0);

    // A replay of a saved search reports whether the record still matches.
    CLastSearch saved;
    saved.CopyFrom(mCursor->GetLastSearch());
    mCursor->ClearSearch();
    EXPECT_EQ(mCursor->GetBoundKeyValue(), nullptr);
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadAll(READ_FIRST, READ_NEXT), kById);
    EXPECT_EQ(ReadId(READ_FIRST, 9), 9);
    mCursor->ReplaySavedSearch(saved);
    EXPECT_EQ(mCursor->GetSearchReplay(), 1);
    EXPECT_EQ(mCursor->GetFoundAsReported(), 1);
    EXPECT_EQ(ReadId(READ_NEXT), 10);
    EXPECT_EQ(mCursor->GetFoundAsReported(), 0);  // 10 is not the value searched
    mCursor->EndSearch();
    EXPECT_EQ(mCursor->GetBoundKeyValue(), nullptr);
}

TEST_F(CursorWriteTest, PerMillePositionsAreRoundedUpAndMoveAlongTheKey) {
    Open(u"id");
    Run(u"DELETE FROM rowcache_items WHERE id > 3");
    int32_t perMille = 0;
    for (int32_t direction : {kReadForward, kReadBackward}) {
        SCOPED_TRACE(direction);
        ASSERT_EQ(Select(direction), 1) << Error();
        for (auto [at, expected] : {std::pair{1, 334}, {2, 667}, {3, 1000}}) {
            EXPECT_EQ(ReadId(READ_FIRST, at), at);
            ASSERT_EQ(mCursor->GetPositionPerMille(&perMille, 0), 1) << Error();
            EXPECT_EQ(perMille, expected) << at;
        }
    }
    // A held record is placed by the records before it.
    EXPECT_EQ(ReadId(READ_FIRST, 2), 2);
    ASSERT_EQ(mCursor->HoldCurrentRecord(CURSOR_HOLD_CLOSED), 1);
    const int32_t countsBefore = mTable->counts;
    ASSERT_EQ(mCursor->GetPositionPerMille(&perMille, 0), 1) << Error();
    EXPECT_EQ(perMille, 667);
    EXPECT_EQ(mTable->counts, countsBefore + 2);

    Run(u"DELETE FROM rowcache_items");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST), -1);
    ASSERT_EQ(mCursor->GetPositionPerMille(&perMille, 0), 1) << Error();
    EXPECT_EQ(perMille, 1);
}

TEST_F(CursorWriteTest, SettingAPerMilleMovesToThatShareOfTheRecords) {
    Open(u"id");
    Run(u"DELETE FROM rowcache_items WHERE id > 10");
    for (auto [perMille, id] : {std::pair{500, 5}, {0, 1}, {1000, 10}, {1, 1}, {999, 9}}) {
        SCOPED_TRACE(perMille);
        ASSERT_EQ(mCursor->SetPositionPerMille(perMille, 0, 0), 1) << Error();
        EXPECT_EQ(mCursor->GetOutOfRange(), 0);
        EXPECT_EQ(Id(), id);
        EXPECT_EQ(mTable->lastMoveFlags, 0x2000u);
    }
}

TEST_F(CursorWriteTest, SavedPositionsGoBackToTheRowOrToThePooledCopy) {
    Open(u"id");
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST, 5), 5);
    stSavedCursorPlace onRow;
    ASSERT_EQ(mCursor->SavePosition(onRow), 1);
    EXPECT_EQ(onRow.row, 4);
    EXPECT_EQ(onRow.valid, 1);
    ASSERT_GE(onRow.poolId, 0);
    EXPECT_EQ(mTable->Pool()->GetEntryCount(onRow.poolId), 1);
    EXPECT_EQ(ReadId(READ_NEXT, 4), 9);
    ASSERT_EQ(mCursor->RestorePosition(onRow, 0), 1) << Error();
    EXPECT_EQ(Id(), 5);
    EXPECT_EQ(mCursor->GetHoldMode(), CURSOR_HOLD_NONE);
    EXPECT_EQ(ReadId(READ_NEXT), 6);

    // A held record saves no row: it comes back from the pool, held.
    EXPECT_EQ(ReadId(READ_FIRST, 7), 7);
    ASSERT_EQ(mCursor->HoldCurrentRecord(CURSOR_HOLD_CLOSED), 1);
    stSavedCursorPlace held;
    ASSERT_EQ(mCursor->SavePosition(held), 1);
    EXPECT_EQ(held.row, -1);
    EXPECT_EQ(held.poolId, mCursor->GetHoldPoolId());
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_FIRST, 2), 2);
    // On another result the held record comes back by its copy.
    ASSERT_EQ(Select(kReadForward), 1) << Error();
    EXPECT_EQ(ReadId(READ_LAST), 12);
    ASSERT_EQ(mCursor->RestorePosition(held, 0), 1) << Error();
    EXPECT_EQ(Id(), 7);
    EXPECT_EQ(mCursor->GetHoldMode(), CURSOR_HOLD_MOVING);
    EXPECT_EQ(mCursor->IsRowFromCache(), 1);

    // In a row cache the pooled copy finds its entry again.
    CSqlTableAccess* cached = Another(u"id");
    cached->EnableRowCache(1);
    ASSERT_EQ(SelectOn(cached), 1) << Error();
    EXPECT_EQ(ReadOn(cached, READ_FIRST, 8), 8);
    stSavedCursorPlace inCache;
    ASSERT_EQ(cached->SavePosition(inCache), 1);
    EXPECT_EQ(ReadOn(cached, READ_PREVIOUS, 6), 2);
    ASSERT_EQ(cached->RestorePosition(inCache, 0), 1) << Error();
    EXPECT_EQ(Id(), 8);
    EXPECT_EQ(cached->GetCurrentRow(), 7);
    EXPECT_EQ(ReadOn(cached, READ_NEXT), 9);

    // Releasing the places frees their pool entries.
    for (stSavedCursorPlace* place : {&onRow, &held, &inCache}) {
        const int32_t poolId = place->poolId;
        const int32_t count = mTable->Pool()->GetEntryCount(poolId);
        place->Release(mTable->Pool());
        EXPECT_EQ(mTable->Pool()->GetEntryCount(poolId), count - 1);
    }
}

TEST_F(CursorWriteTest, AMemoryViewServesReadsUntilTheSharedCacheCloses) {
    Open(u"id");
    CSqlTableAccess* source = Another(u"id");
    source->EnableRowCache(1);
    ASSERT_EQ(SelectOn(source), 1) << Error();
    EXPECT_EQ(ReadOn(source, READ_FIRST), 1);
    ASSERT_EQ(source->ReadAllIntoCache(), 1) << Error();
    CRecordCache* shared = source->GetRowCache();

    CEntryOrderView view(shared), lostView(shared), writtenView(shared);
    CSqlTableAccess* viewer = Another(u"id");
    viewer->AttachMemoryView(&view, shared);
    EXPECT_EQ(viewer->GetResultReader(), nullptr);
    EXPECT_EQ(ReadOn(viewer, READ_FIRST, 3), 3);
    EXPECT_EQ(ReadOn(viewer, READ_NEXT), 4);
    EXPECT_EQ(viewer->OpenMemoryViewIfNeeded(), 1);
    int64_t count = -1;
    ASSERT_EQ(viewer->KnownRecordCount(&count, 0, 0), 1);
    EXPECT_EQ(count, 12);

    // A write is told to the view.
    CSqlTableAccess* written = Another(u"id");
    written->AttachMemoryView(&writtenView, shared);
    EXPECT_EQ(ReadOn(written, READ_FIRST, 2), 2);
    Load(5);
    SetText(u"name", u"seen");
    Write(SQL_STATEMENT_UPDATE);
    EXPECT_EQ(writtenView.lastWrite, SQL_STATEMENT_UPDATE);
    EXPECT_EQ(written->GetHoldMode(), CURSOR_HOLD_MOVING);  // another record changed

    // The shared cache closes: the viewer keeps a pooled copy of its record.
    viewer->DetachFromSharedCache();
    EXPECT_EQ(view.releases, 1);
    EXPECT_EQ(viewer->GetMemoryView(), nullptr);
    EXPECT_EQ(viewer->GetRowCache(), nullptr);
    EXPECT_EQ(viewer->GetHoldMode(), CURSOR_HOLD_MOVING);
    ASSERT_GE(viewer->GetHoldPoolId(), 0);
    CRecord* held = mTable->File()->GetCurrentRecord()->Clone(RECORD_PART_ALL);
    ASSERT_EQ(mTable->Pool()->LoadEntry(held, viewer->GetHoldPoolId()), 1);
    EXPECT_TRUE(held->Equals(viewer->GetRecordCopy(), true));
    ReleaseSharedObject(held);
    EXPECT_EQ(viewer->IsLost(), 0);
    viewer->DetachFromSharedCache();  // nothing more to do
    EXPECT_EQ(view.releases, 1);

    // A viewer past the end is lost.
    CSqlTableAccess* past = Another(u"id");
    past->AttachMemoryView(&lostView, shared);
    EXPECT_EQ(ReadOn(past, READ_LAST, 13), -1);
    past->DetachFromSharedCache();
    EXPECT_EQ(past->IsLost(), 1);
    EXPECT_EQ(past->GetFoundState(nullptr), 0);
    written->DetachFromSharedCache();
}

}  // namespace
