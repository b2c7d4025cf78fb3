// The shared row cache of a table context against the throwaway server: one
// cursor's complete read browsed along other keys through memory views
// without queries (the session's Com_select counter tells), the place of
// the current cursor kept across the takeover, writes of the default
// cursor keeping the views in their keys' order, counts from the shared
// rows, a memo key's sorted index, the lock modes that need the whole
// file, and closing the memory view.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/MemoryViewCursor.h"
#include "access/SharedRowCache.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ColumnIndex.h"
#include "records/ItemTypes.h"
#include "records/RecordCache.h"
#include "records/RuntimeItem.h"
#include "sql/SqlRewriter.h"
#include "tests/support/TableContextFixture.h"

namespace {

using tk::test::AsciiOf;
using tk::test::HostTable;

constexpr uint32_t kCountFlag = 0x10;

class SharedRowCacheTest : public tk::test::TableContextServerTest {
protected:
    SharedRowCacheTest() : TableContextServerTest(u"shared", {u"ts_shop", u"ts_notes"}) {}

    CTableContext* OpenShop() { return TableContextServerTest::OpenShop(u"ts_shop"); }
    // The key's cursor (it becomes the current one) with a SELECT along the
    // key executed on it and its first record read, through its row cache
    // when asked.
    CSqlTableAccess* StartOn(CTableContext* table, const char16_t* key, bool rowCache = false) {
        CSqlTableAccess* cursor = ExecuteAlong(table, key);
        if (!cursor) return nullptr;
        if (rowCache) cursor->EnableRowCache(1);
        Step(cursor, READ_FIRST);
        return cursor;
    }
    // The "id" cursor on its first record, attached to a new shared row
    // cache (in place of any other).
    CSqlTableAccess* ShareById(CTableContext* table) {
        CSqlTableAccess* byId = StartOn(table, u"id", true);
        CSharedRowCache* shared = table->CreateSharedRowCacheFor(byId);
        EXPECT_NE(shared, nullptr);
        if (shared) {
            EXPECT_EQ(shared->Attach(byId), 1);
        }
        return byId;
    }
    // One read; the id of the record reached, -1 out of range.
    int32_t Step(CSqlTableAccess* cursor, int32_t kind, int64_t count = 1) {
        int64_t remaining = 0;
        EXPECT_EQ(cursor->Read(kind, 1, count, &remaining), 1) << Error();
        return cursor->GetOutOfRange() ? -1 : Int(cursor, u"id");
    }
    // The ids along the cursor, first to last.
    std::vector<int32_t> Along(CSqlTableAccess* cursor) {
        std::vector<int32_t> ids;
        for (int32_t id = Step(cursor, READ_FIRST); id >= 0 && ids.size() < 20; id = Step(cursor, READ_NEXT))
            ids.push_back(id);
        return ids;
    }
    int32_t Int(CSqlTableAccess* cursor, const char16_t* item) {
        return IntItem(static_cast<CTableContext*>(cursor->GetTableContext()), item);
    }
    void Set(CTableContext* table, const char16_t* item, const CHostValue& value) {
        ASSERT_EQ(table->GetRuntimeFile()->FindItemByName(item)->SetValue(value, 0), 1) << Error();
    }
    void SetInt(CTableContext* table, const char16_t* item, int32_t n) {
        CHostValue value;
        value.SetInt32(n);
        Set(table, item, value);
    }
    void SetText(CTableContext* table, const char16_t* item, const char16_t* text) {
        CHostValue value;
        value.SetWideText(text);
        Set(table, item, value);
    }
    // The default cursor reads on from the first record to the id (ids in
    // order), which becomes the record as read.
    void ReadDefaultTo(CTableContext* table, int32_t id) {
        CSqlTableAccess* cursor = StartOn(table, u"");
        for (int32_t at = Int(cursor, u"id"); at >= 0 && at != id; at = Step(cursor, READ_NEXT)) {
        }
        ASSERT_EQ(Int(cursor, u"id"), id);
    }
    // SELECT statements the table's session has run so far (the status
    // query itself runs none).
    int64_t Selects() {
        const std::vector<std::string> rows = Rows(u"SHOW SESSION STATUS LIKE 'Com_select'");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? -1 : std::stoll(rows[0].substr(rows[0].find('|') + 1));
    }
    // An SQL-text query over the shop's rows, opened; its cursor is
    // attached to the shared row cache.
    CTableContext* OpenTextQuery() {
        OpenShop();
        CTableContext* query = new CMySqlTableContext(nullptr, mConnection, mContext);
        query->AddInternalReference();
        mTables.push_back(query);
        int32_t found = 0;
        EXPECT_EQ(query->OpenAsQuery(&found, u"q_shop", kQueryFlagSqlText, u"SELECT id, code, qty FROM ts_shop",
                                     nullptr, nullptr),
                  1)
            << Error();
        EXPECT_EQ(found, 1);
        return query;
    }
    // The ids of every record read along the key through the context.
    std::vector<int32_t> ReadAllOnKey(CTableContext* table, const char16_t* key, uint32_t readFlags) {
        std::vector<int32_t> ids;
        int64_t remaining = 0;
        for (int32_t kind = READ_FIRST; ids.size() < 20; kind = READ_NEXT) {
            if (table->ReadOnKey(key, kind, 1, 0, &remaining, readFlags) != 1) {
                ADD_FAILURE() << Error();
                break;
            }
            if (table->GetCurrentCursor()->GetOutOfRange()) break;
            ids.push_back(IntItem(table, u"id"));
        }
        return ids;
    }
    int64_t CountFor(CTableContext* table, CSqlTableAccess* cursor) {
        int64_t count = -1;
        EXPECT_EQ(table->Count(&count, kCountFlag, 0, cursor, -1), 1) << Error();
        return count;
    }
};

TEST_F(SharedRowCacheTest, ASecondKeyBrowsesTheFirstKeysRowsWithoutAQuery) {
    CTableContext* table = OpenShop();
    CSqlTableAccess* byId = ShareById(table);
    CSharedRowCache* shared = table->GetSharedRowCache();
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->IsAttached(byId));
    EXPECT_TRUE(table->IsSharedCacheAttachedTo(byId));
    EXPECT_FALSE(shared->IsComplete());  // one row of five read so far
    EXPECT_TRUE(shared->IsSharedCache(byId->GetRowCache()));

    CSqlTableAccess* byCode = table->SelectCursor(u"code", 0, 0);
    // Another cursor is current and stands on id 3 when the rows are taken
    // over: reading the attached cursor to its end must not move it.
    ReadDefaultTo(table, 3);
    CSqlTableAccess* byDefault = table->GetCurrentCursor();

    const int64_t before = Selects();
    const int64_t baseline = Selects() - before;  // what asking costs
    ASSERT_EQ(byCode->OpenMemoryViewIfNeeded(), 1) << Error();
    EXPECT_EQ(table->GetCurrentCursor(), byDefault);
    EXPECT_EQ(Int(byDefault, u"id"), 3);
    EXPECT_EQ(Step(byDefault, READ_NEXT), 4);
    EXPECT_EQ(table->GetSavedPositionCount(), 0);

    // The rows now belong to the shared cache, complete.
    EXPECT_EQ(shared->GetAttachedCursor(), nullptr);
    EXPECT_EQ(shared->GetCache(), byId->GetRowCache());
    EXPECT_TRUE(shared->IsComplete());
    EXPECT_EQ(shared->RowCount(), 5);
    ASSERT_NE(byCode->GetMemoryView(), nullptr);
    EXPECT_EQ(byCode->GetResultReader(), nullptr);

    // Along the code the ids run backwards; both directions and counts.
    EXPECT_EQ(Along(byCode), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(Step(byCode, READ_LAST), 1);
    EXPECT_EQ(Step(byCode, READ_PREVIOUS, 2), 3);
    EXPECT_EQ(Step(byCode, READ_FIRST, 2), 4);
    EXPECT_EQ(Step(byCode, READ_PREVIOUS, 2), -1);
    // The attached cursor still reads its own (now shared) rows by id.
    EXPECT_EQ(Along(byId), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    EXPECT_EQ(Selects() - before - 2 * baseline, 0);
    // The counter does see a cursor's own query.
    StartOn(table, u"qty");
    EXPECT_GT(Selects() - before - 3 * baseline, 0);
}

TEST_F(SharedRowCacheTest, WritesKeepTheViewInItsKeysOrderAndCountsSkipDeletedRows) {
    CTableContext* table = OpenShop();
    CSqlTableAccess* byId = ShareById(table);
    CSqlTableAccess* byCode = table->SelectCursor(u"code", 0, 0);
    ASSERT_EQ(byCode->OpenMemoryViewIfNeeded(), 1) << Error();
    auto* view = static_cast<CMemoryViewCursor*>(byCode->GetMemoryView());
    ASSERT_NE(dynamic_cast<CBTreeColumnIndex*>(view->GetIndex()), nullptr);
    CSharedRowCache* shared = table->GetSharedRowCache();

    // A write that leaves the code alone leaves the order alone; the shared
    // rows show the new value.
    ReadDefaultTo(table, 3);
    SetInt(table, u"qty", 33);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(Along(byCode), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(Step(byCode, READ_FIRST, 3), 3);
    EXPECT_EQ(Int(byCode, u"qty"), 33);

    // A new code moves the row to its new place.
    ReadDefaultTo(table, 5);
    SetText(table, u"code", u"z");
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(Along(byCode), (std::vector<int32_t>{4, 3, 2, 1, 5}));

    // A deleted row leaves the view and the counts; an added one joins
    // both at its place.
    ReadDefaultTo(table, 2);
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    EXPECT_EQ(Along(byCode), (std::vector<int32_t>{4, 3, 1, 5}));
    EXPECT_EQ(shared->GetCache()->GetDeletedCount(), 1);
    const int64_t before = Selects();
    const int64_t baseline = Selects() - before;
    EXPECT_EQ(CountFor(table, byCode), 4);
    EXPECT_EQ(Selects() - before - 2 * baseline, 0);
    EXPECT_EQ(byCode->GetMemoryView()->RowCount(), 4);
    // Places in per mille count the rows left: the last of four is at 1000.
    int32_t perMille = 0;
    ASSERT_EQ(Step(byCode, READ_LAST), 5);
    ASSERT_EQ(table->GetPositionPerMille(&perMille, u"code", 0), 1) << Error();
    EXPECT_EQ(perMille, 1000);
    ASSERT_EQ(Step(byCode, READ_FIRST), 4);
    ASSERT_EQ(table->GetPositionPerMille(&perMille, u"code", 0), 1) << Error();
    EXPECT_EQ(perMille, 250);

    // The cursor whose rows were taken over reads them on as its own: an
    // added row shows there once, even when it asks to see new rows.
    byId->SetReadFlags(0x4000);
    SetInt(table, u"id", 6);
    SetText(table, u"code", u"d");
    SetInt(table, u"qty", 60);
    ASSERT_EQ(table->AddRecord(0x40, 0), 1) << Error();
    EXPECT_EQ(Along(byCode), (std::vector<int32_t>{4, 3, 6, 1, 5}));
    EXPECT_EQ(Along(byId), (std::vector<int32_t>{1, 3, 4, 5, 6}));
    EXPECT_EQ(CountFor(table, byCode), 5);
    EXPECT_EQ(Rows(u"SELECT COUNT(*) FROM ts_shop"), (std::vector<std::string>{"5"}));
}

TEST_F(SharedRowCacheTest, ACursorHoldingItsRecordReadsOnFromItThroughANewView) {
    CTableContext* table = OpenShop();
    // The code cursor reads from the server to id 3 before the rows are
    // shared; a write elsewhere makes it hold a copy of its record.
    CSqlTableAccess* byCode = StartOn(table, u"code");
    ASSERT_EQ(Step(byCode, READ_NEXT, 2), 3);
    ShareById(table);
    ReadDefaultTo(table, 1);
    SetInt(table, u"qty", 11);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    ASSERT_GE(byCode->GetHoldPoolId(), 0);
    ASSERT_EQ(byCode->GetMemoryView(), nullptr);

    // Reading on opens its view over the shared rows and goes on from the
    // held record.
    EXPECT_EQ(Step(byCode, READ_NEXT), 2);
    EXPECT_NE(byCode->GetMemoryView(), nullptr);
    EXPECT_EQ(Step(byCode, READ_NEXT), 1);
    EXPECT_EQ(Int(byCode, u"qty"), 11);
}

TEST_F(SharedRowCacheTest, CountsUnderAnotherFilterAreNotTakenFromTheSharedRows) {
    CTableContext* table = OpenShop();
    ShareById(table);
    CSqlTableAccess* byCode = table->SelectCursor(u"code", 0, 0);
    ASSERT_EQ(byCode->OpenMemoryViewIfNeeded(), 1) << Error();
    EXPECT_EQ(CountFor(table, byCode), 5);

    // The shared rows were read without a filter: a count under the code
    // cursor's range goes to the server.
    CHostValue low;
    CHostValue high;
    low.SetWideText(u"b");
    high.SetWideText(u"d");
    ASSERT_EQ(table->SetFilter(u"code", &low, 1, &high, 1, nullptr), 1) << Error();
    int64_t count = -1;
    ASSERT_EQ(table->Count(&count, kCountFlag, 0x4000, byCode, -1), 1) << Error();
    EXPECT_EQ(count, 3);
}

TEST_F(SharedRowCacheTest, ATakeoverThatCannotReadTheRowsFailsAndLeavesTheCurrentCursorInPlace) {
    CTableContext* table = OpenShop();
    // The attached cursor has no statement: its rows cannot be read.
    CSqlTableAccess* byQty = table->SelectCursor(u"qty", 0, 0);
    ASSERT_EQ(table->CreateSharedRowCacheFor(byQty)->Attach(byQty), 1);
    CSqlTableAccess* byCode = table->SelectCursor(u"code", 0, 0);
    ReadDefaultTo(table, 2);
    CSqlTableAccess* byDefault = table->GetCurrentCursor();

    mContext->Clear();
    EXPECT_EQ(byCode->OpenMemoryViewIfNeeded(), 0);
    EXPECT_NE(mContext->GetErrorId(), 0u);
    EXPECT_EQ(byCode->GetMemoryView(), nullptr);
    // The current cursor is back where it stood and keeps no position.
    EXPECT_EQ(table->GetCurrentCursor(), byDefault);
    EXPECT_EQ(Int(byDefault, u"id"), 2);
    EXPECT_EQ(table->GetSavedPositionCount(), 0);

    // The lock mode that needs whole rows names the failure before a
    // pending error.
    ASSERT_NE(table->CreateSharedRowCache(), nullptr);
    const uint32_t pending = mContext->GetErrorId();
    const std::string pendingText = Error();
    EXPECT_EQ(table->SetLockMode(1), 0);
    EXPECT_EQ(mContext->GetErrorId(), pending);
    EXPECT_NE(Error(), pendingText);
}

TEST_F(SharedRowCacheTest, AnSqlTextQueryIsCountedFromItsRowsInMemory) {
    CTableContext* query = OpenTextQuery();
    CSqlTableAccess* cursor = query->GetCurrentCursor();
    ASSERT_TRUE(query->IsSharedCacheAttachedTo(cursor));
    // The rows are read whole into the shared cache to be counted.
    EXPECT_EQ(CountFor(query, cursor), 5);
    EXPECT_TRUE(query->GetSharedRowCache()->IsComplete());
    // Without the shared rows the cursor still knows its rows.
    EXPECT_EQ(query->CloseMemoryView(), 1);
    EXPECT_EQ(CountFor(query, cursor), 5);
    EXPECT_EQ(query->Close(), 1);
}

TEST_F(SharedRowCacheTest, AnSqlTextQueryIsReadOnceAndItsOtherKeysBrowseItInMemory) {
    CTableContext* query = OpenTextQuery();
    const CTString key = query->GetCurrentCursor()->GetKeyName();
    // The query's own key reads its result; another key reads the same rows
    // in its own order without a statement of its own.
    EXPECT_EQ(ReadAllOnKey(query, key.GetText(), 0x2000), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    const int64_t before = Selects();
    const int64_t baseline = Selects() - before;
    EXPECT_EQ(ReadAllOnKey(query, u"code", 0x2000), (std::vector<int32_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(Selects() - before - 2 * baseline, 0);
    EXPECT_NE(query->GetCurrentCursor()->GetMemoryView(), nullptr);
    EXPECT_EQ(query->Close(), 1);
}

TEST_F(SharedRowCacheTest, AMemoKeyIsOrderedBySortedMemoValues) {
    ASSERT_TRUE(Run(u"CREATE TABLE ts_notes (id INT PRIMARY KEY, note TEXT)"));
    ASSERT_TRUE(Run(u"INSERT INTO ts_notes VALUES (1, 'pear'), (2, NULL), (3, 'apple'), (4, 'fig'), (5, '')"));
    HostTable& host = NewHost(u"ts_notes");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    host.Add(u"note", ITEM_TEXT_MEMO, 8, ITEM_FLAG_DUPLICATE_KEY);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    ShareById(table);
    CSqlTableAccess* byNote = table->SelectCursor(u"note", 0, 0);
    ASSERT_EQ(byNote->OpenMemoryViewIfNeeded(), 1) << Error();
    auto* view = static_cast<CMemoryViewCursor*>(byNote->GetMemoryView());
    auto* sorted = dynamic_cast<CSortedColumnIndex*>(view->GetIndex());
    ASSERT_NE(sorted, nullptr);
    // Empty values first in the order of the rows, then by the bytes.
    EXPECT_EQ(sorted->GetEntries(), (std::vector<int32_t>{1, 4, 2, 3, 0}));
    EXPECT_EQ(Along(byNote), (std::vector<int32_t>{2, 5, 3, 4, 1}));
}

TEST_F(SharedRowCacheTest, LockModesOneAndThreeNeedRowsThatCanBeTakenOver) {
    CTableContext* table = OpenShop();
    // Without a shared row cache every mode is accepted.
    for (int32_t mode : {0, 1, 2, 3, 4}) EXPECT_EQ(table->SetLockMode(mode), 1) << mode;

    // Rows that can be read to the end are taken over.
    ShareById(table);
    ASSERT_EQ(table->SetLockMode(1), 1) << Error();
    EXPECT_NE(table->GetSharedRowCache()->GetCache(), nullptr);
    EXPECT_EQ(table->SetLockMode(3), 1);

    // A shared cache with nothing to take over: modes 1 and 3 are refused
    // with error 55 naming the file, mode 2 fails without an error of its
    // own, any other mode passes.
    struct Case {
        int32_t mode;
        int32_t answer;
        uint32_t error;
    } const cases[] = {{1, 0, 55}, {3, 0, 55}, {2, 0, 0}, {0, 1, 0}, {5, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_NE(table->CreateSharedRowCache(), nullptr);
        mContext->Clear();
        EXPECT_EQ(table->SetLockMode(c.mode), c.answer);
        EXPECT_EQ(mContext->GetErrorId(), c.error);
        if (c.error) {
            EXPECT_NE(Error().find("ts_shop"), std::string::npos) << Error();
            EXPECT_EQ(Location(), "3.21");
        }
    }

}

TEST_F(SharedRowCacheTest, ClosingTheMemoryViewDetachesEveryCursor) {
    CTableContext* table = OpenShop();
    // Without a shared cache the call still succeeds.
    EXPECT_EQ(table->CloseMemoryView(), 1);

    ShareById(table);
    CSqlTableAccess* byCode = table->SelectCursor(u"code", 0, 0);
    ASSERT_EQ(byCode->OpenMemoryViewIfNeeded(), 1) << Error();
    ASSERT_EQ(Step(byCode, READ_FIRST, 2), 4);
    CSqlTableAccess* past = table->SelectCursor(u"qty", 0, 0);
    ASSERT_EQ(past->OpenMemoryViewIfNeeded(), 1) << Error();
    ASSERT_EQ(Step(past, READ_LAST, 9), -1);

    EXPECT_EQ(table->CloseMemoryView(), 1);
    EXPECT_FALSE(table->HasSharedRowCache());
    EXPECT_EQ(byCode->GetMemoryView(), nullptr);
    EXPECT_EQ(byCode->GetRowCache(), nullptr);
    // A cursor on a record keeps a copy of it; one out of range is lost.
    EXPECT_EQ(byCode->GetHoldMode(), CURSOR_HOLD_MOVING);
    EXPECT_EQ(past->IsLost(), 1);

    // The table closes with views and an attached cursor in place.
    ShareById(table);
    ASSERT_EQ(table->SelectCursor(u"code", 0, 0)->OpenMemoryViewIfNeeded(), 1) << Error();
    ShareById(table);  // a new shared cache replaces the one in use
    EXPECT_EQ(table->SelectCursor(u"code", 0, 0)->GetMemoryView(), nullptr);
    EXPECT_EQ(table->Close(), 1);
    EXPECT_FALSE(table->HasSharedRowCache());
    EXPECT_EQ(table->GetCursorCount(), 0);
}

}  // namespace
