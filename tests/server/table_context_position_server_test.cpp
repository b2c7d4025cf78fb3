// Saved positions of the table context against the throwaway server: the
// identifiers a save hands out, restoring (back to the saved record after
// the cursor moved, the identifier freed unless kept), freeing, and the
// comparisons of positions of one cursor, of two cursors and by identifier,
// with the errors of unknown identifiers and keys.
#include <gtest/gtest.h>

#include <string>

#include "access/SavedPosition.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemTypes.h"
#include "records/RecordCache.h"
#include "records/RuntimeItem.h"
#include "sql/SqlRewriter.h"
#include "tests/support/TableContextFixture.h"

namespace {

using tk::test::AsciiOf;
using tk::test::HostTable;

class TableContextPositionTest : public tk::test::TableContextServerTest {
protected:
    TableContextPositionTest() : TableContextServerTest(u"positions", {u"tp_shop"}) {}

    CTableContext* OpenShop() { return TableContextServerTest::OpenShop(u"tp_shop"); }
    int32_t CurrentId(CTableContext* table) { return IntItem(table, u"id"); }
    int64_t Save(CTableContext* table, const char16_t* key) {
        int64_t id = 0;
        EXPECT_EQ(table->SavePosition(&id, key, 0), 1) << Error();
        return id;
    }
};

TEST_F(TableContextPositionTest, SavesTakeConsecutiveIdsAndRestoreReturnsToTheSavedRecord) {
    CTableContext* table = OpenShop();
    CSqlTableAccess* byCode = ReadAlong(table, u"code", 1);
    ASSERT_EQ(CurrentId(table), 4);
    const int64_t first = Save(table, u"code");
    const int64_t second = Save(table, u"code");
    EXPECT_GT(first, 0);
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(table->GetSavedPositionCount(), 2);

    // The cursor moves on and another key becomes current.
    int64_t remaining = 0;
    ASSERT_EQ(byCode->Read(READ_NEXT, 1, 2, &remaining), 1) << Error();
    ASSERT_EQ(CurrentId(table), 2);
    ReadAlong(table, u"", 4);
    ASSERT_EQ(CurrentId(table), 5);

    char16_t keyName[256] = u"junk";
    ASSERT_EQ(table->RestorePosition(keyName, first, 0, 0), 1) << Error();
    EXPECT_EQ(std::u16string(keyName), u"code");
    EXPECT_EQ(table->GetCurrentCursor(), byCode);
    EXPECT_EQ(CurrentId(table), 4);
    // The restored cursor reads on from the saved record.
    ASSERT_EQ(byCode->Read(READ_NEXT, 1, 1, &remaining), 1) << Error();
    EXPECT_EQ(CurrentId(table), 3);

    // Without the keep flag the identifier is gone: a second restore fails.
    EXPECT_EQ(table->FindSavedPosition(first), nullptr);
    mContext->Clear();
    EXPECT_EQ(table->RestorePosition(keyName, first, 0, 0), 0);
    EXPECT_EQ(mContext->GetErrorId(), 11u);
    EXPECT_EQ(Location(), "3.2");

    // Kept, a position can be restored again.
    mContext->Clear();
    ASSERT_EQ(table->RestorePosition(keyName, second, 1, 0), 1) << Error();
    ASSERT_EQ(table->RestorePosition(keyName, second, 1, 0), 1) << Error();
    EXPECT_EQ(CurrentId(table), 4);
    ASSERT_NE(table->FindSavedPosition(second), nullptr);
    // Once the cursor's result is replaced the row number no longer holds:
    // the position comes back through its pooled copy of the record.
    ReadAlong(table, u"code", 3);
    ASSERT_EQ(table->FindSavedPosition(second)->GetRow(), -1);
    ASSERT_EQ(table->RestorePosition(keyName, second, 1, 0), 1) << Error();
    EXPECT_EQ(CurrentId(table), 4);
    EXPECT_EQ(byCode->GetHoldMode(), CURSOR_HOLD_MOVING);
    EXPECT_EQ(table->FreePosition(second), 1);
    EXPECT_EQ(table->FreePosition(second), 1);  // an unknown identifier is ignored
    EXPECT_EQ(table->GetSavedPositionCount(), 0);
    EXPECT_EQ(byCode->GetSavedPositions().GetCount(), 0);

    // A freed identifier is never handed out again.
    EXPECT_EQ(Save(table, u"code"), second + 1);
}

TEST_F(TableContextPositionTest, PositionsHoldPoolEntriesUntilTheyAreFreedOrTheTableCloses) {
    CTableContext* table = OpenShop();
    ReadAlong(table, u"code", 2);
    const int64_t id = Save(table, u"code");
    CSavedPosition* position = table->FindSavedPosition(id);
    ASSERT_NE(position, nullptr);
    const int32_t entry = position->GetRecordEntry();
    ASSERT_GE(entry, 0);
    CRecordPool* pool = table->GetRecordPool();
    EXPECT_EQ(pool->GetEntryCount(entry), 1);
    table->FreePosition(id);
    EXPECT_EQ(pool->GetEntryCount(entry), 0);

    // Closing the table frees every position (they hold their cursors).
    CSqlTableAccess* cursor = ReadAlong(table, u"code", 1);
    Save(table, u"code");
    Save(table, u"");
    EXPECT_EQ(cursor->GetSavedPositions().GetCount(), 1);
    EXPECT_EQ(table->Close(), 1);
    EXPECT_EQ(table->GetSavedPositionCount(), 0);
    EXPECT_EQ(table->GetCursorCount(), 0);
}

TEST_F(TableContextPositionTest, ComparesPositionsOfOneCursorAndAcrossCursorsByTheirRecords) {
    CTableContext* table = OpenShop();
    CSqlTableAccess* byCode = ReadAlong(table, u"code", 1);  // id 4
    const int64_t onFour = Save(table, u"code");
    const int64_t onFourAgain = Save(table, u"code");
    int64_t remaining = 0;
    ASSERT_EQ(byCode->Read(READ_NEXT, 1, 1, &remaining), 1) << Error();  // id 3
    const int64_t onThree = Save(table, u"code");
    ReadAlong(table, u"", 3);  // the default cursor on id 4
    const int64_t otherOnFour = Save(table, u"");

    struct Case {
        int64_t a, b;
        int32_t equal;
    } const cases[] = {
        {onFour, onFour, 1},           // the same identifier
        {onFour, onFourAgain, 1},      // one cursor, one row
        {onFour, onThree, 0},         // one cursor, other rows
        {onFour, otherOnFour, 1},      // two cursors on one record: by the primary key
        {onThree, otherOnFour, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
        int32_t equal = -1;
        ASSERT_EQ(table->CompareSavedPositions(c.a, c.b, &equal), 1) << Error();
        EXPECT_EQ(equal, c.equal);
    }

    // The cursor's result goes: its positions lose their rows and are
    // compared by their pooled records.
    ReadAlong(table, u"code", 0);
    int32_t equal = -1;
    ASSERT_EQ(table->CompareSavedPositions(onFour, onFourAgain, &equal), 1) << Error();
    EXPECT_EQ(equal, 1);
    ASSERT_EQ(table->CompareSavedPositions(onFour, onThree, &equal), 1) << Error();
    EXPECT_EQ(equal, 0);

    // An identifier with itself is equal without being looked up; unknown
    // identifiers are errors naming which side was unknown.
    ASSERT_EQ(table->CompareSavedPositions(9999, 9999, &equal), 1);
    EXPECT_EQ(equal, 1);
    mContext->Clear();
    EXPECT_EQ(table->CompareSavedPositions(9999, onFour, &equal), 0);
    EXPECT_EQ(mContext->GetErrorId(), 11u);
    EXPECT_EQ(Location(), "3.19");
    mContext->Clear();
    EXPECT_EQ(table->CompareSavedPositions(onFour, 9999, &equal), 0);
    EXPECT_EQ(mContext->GetErrorId(), 11u);
    EXPECT_EQ(Location(), "3.20");
}

TEST_F(TableContextPositionTest, TheRecordAccessCallsReachTheSavedPositions) {
    CTableContext* table = OpenShop();
    ReadAlong(table, u"code", 3);  // id 2
    int64_t id = 0;
    ASSERT_EQ(table->SavePosition(&id, u"code", 0), 1) << Error();
    ReadAlong(table, u"code", 0);
    int32_t equal = 0;
    ASSERT_EQ(table->CompareSavedPositions(id, id, &equal), 1);
    EXPECT_EQ(equal, 1);
    char16_t keyName[256] = {};
    ASSERT_EQ(table->RestorePosition(keyName, id, 1, 0), 1) << Error();
    EXPECT_EQ(CurrentId(table), 2);
    EXPECT_EQ(table->FreePosition(id), 1);
    EXPECT_EQ(table->GetSavedPositionCount(), 0);
}

}  // namespace
