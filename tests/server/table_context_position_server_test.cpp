// Saved positions of the table context against the throwaway server: the
// identifiers a save hands out, restoring (back to the saved record after
// the cursor moved, the identifier freed unless kept), freeing, and the
// comparisons of positions of one cursor, of two cursors and by identifier,
// with the errors of unknown identifiers and keys.
#include <gtest/gtest.h>

#include <string>

#include "access/SavedPosition.h"
#include "access/TableContext.h"
#include "access/TableContextCalls.h"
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

    // Five rows: ids 1 to 5, codes in the reverse order of the ids (along
    // the code the ids run 5, 4, 3, 2, 1).
    CTableContext* OpenShop() {
        EXPECT_TRUE(Run(u"CREATE TABLE tp_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
        EXPECT_TRUE(Run(u"INSERT INTO tp_shop VALUES (1, 'e', 10), (2, 'd', 20), (3, 'c', 30), (4, 'b', 40), "
                        u"(5, 'a', 50)"));
        HostTable& host = NewHost(u"tp_shop");
        host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        host.Add(u"code", ITEM_TEXT, 11, ITEM_FLAG_DUPLICATE_KEY);
        host.Add(u"qty", ITEM_INT32, 4);
        CTableContext* table = NewTable(host);
        EXPECT_EQ(table->Open(), 1) << Error();
        return table;
    }
    // A SELECT along the key on its cursor, read first and then on by
    // `moves` records; the cursor becomes the current one.
    CSqlTableAccess* ReadAlong(CTableContext* table, const char16_t* key, int32_t moves) {
        CSqlTableAccess* cursor = table->SelectCursor(key, 0, 0);
        EXPECT_NE(cursor, nullptr);
        if (!cursor) return nullptr;
        CSqlRewriter* condition = cursor->NewStatement();
        CSqlRewriter* select = cursor->NewStatement();
        EXPECT_EQ(cursor->ApplyConditions(condition), 1) << Error();
        select->SetStatementKind(SQL_STATEMENT_SELECT);
        EXPECT_EQ(cursor->BuildSelect(select, 0, key, kReadForward, condition), 1) << Error();
        ReleaseSharedObject(condition);
        ReleaseSharedObject(select);
        EXPECT_EQ(cursor->Execute(0, 0), 1) << Error();
        int64_t remaining = 0;
        EXPECT_EQ(cursor->Read(READ_FIRST, 1, 1, &remaining), 1) << Error();
        if (moves > 0) {
            EXPECT_EQ(cursor->Read(READ_NEXT, 1, moves, &remaining), 1) << Error();
        }
        EXPECT_EQ(cursor->GetOutOfRange(), 0);
        return cursor;
    }
    int32_t CurrentId(CTableContext* table) {
        CHostValue value;
        EXPECT_EQ(table->GetRuntimeFile()->FindItemByName(u"id")->GetValue(value, 0), 1);
        int32_t id = -1;
        value.GetStorage(&id);
        return id;
    }
    int64_t Save(CTableContext* table, const char16_t* key) {
        int64_t id = 0;
        EXPECT_EQ(table->SavePosition(&id, key, 0), 1) << Error();
        return id;
    }
    // The location of the held error, as "file.site".
    std::string Site() {
        const std::string text = Error();
        const size_t at = text.find("=3.");
        if (at == std::string::npos) return "";
        size_t end = at + 3;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        return text.substr(at + 1, end - at - 1);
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
    EXPECT_EQ(Site(), "3.2");

    // Kept, a position can be restored again.
    mContext->Clear();
    ASSERT_EQ(table->RestorePosition(keyName, second, 1, 0), 1) << Error();
    ASSERT_EQ(table->RestorePosition(keyName, second, 1, 0), 1) << Error();
    EXPECT_EQ(CurrentId(table), 4);
    ASSERT_NE(table->FindSavedPosition(second), nullptr);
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
    EXPECT_EQ(Site(), "3.19");
    mContext->Clear();
    EXPECT_EQ(table->CompareSavedPositions(onFour, 9999, &equal), 0);
    EXPECT_EQ(mContext->GetErrorId(), 11u);
    EXPECT_EQ(Site(), "3.20");
}

TEST_F(TableContextPositionTest, TheRecordAccessCallsReachTheSavedPositions) {
    CTableContext* table = OpenShop();
    ReadAlong(table, u"code", 3);  // id 2
    int64_t id = 0;
    ASSERT_EQ(gTableContextCalls.SavePosition(table, &id, u"code", 0), 1) << Error();
    ReadAlong(table, u"code", 0);
    int32_t equal = 0;
    ASSERT_EQ(gTableContextCalls.CompareSavedPositions(table, id, id, &equal), 1);
    EXPECT_EQ(equal, 1);
    char16_t keyName[256] = {};
    ASSERT_EQ(gTableContextCalls.RestorePosition(table, keyName, id, 1, 0), 1) << Error();
    EXPECT_EQ(CurrentId(table), 2);
    EXPECT_EQ(gTableContextCalls.FreePosition(table, id), 1);
    EXPECT_EQ(table->GetSavedPositionCount(), 0);
}

}  // namespace
