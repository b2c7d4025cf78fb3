// Reads of the table context against the throwaway server, on a connection
// with fetch blocks of 100 rows: first, last, next and previous along keys,
// the end of the file, reads that continue past a full block with a new
// SELECT after the last row, long moves that let the server skip rows, and
// keys whose order cannot be cut into blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access/TableContext.h"
#include "access/TableContextCalls.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemTypes.h"
#include "records/RuntimeItem.h"
#include "sql/SqlRewriter.h"
#include "tests/support/TableContextFixture.h"

namespace {

using tk::test::AsciiOf;
using tk::test::HostTable;

class TableContextReadTest : public tk::test::TableContextServerTest {
protected:
    TableContextReadTest()
        : TableContextServerTest(u"reads", {u"tr_rows", u"tr_real"}, u";TK Cache Size=100") {}

    // `rows` rows: id 1 to rows, code the id written backwards in four
    // digits (so that along the code the ids are not in order), grp id % 3.
    CTableContext* OpenRows(int rows) {
        EXPECT_TRUE(Run(u"CREATE TABLE tr_rows (id INT PRIMARY KEY, code VARCHAR(10), grp INT, KEY (grp))"));
        EXPECT_TRUE(Run(u"INSERT INTO tr_rows SELECT seq, REVERSE(LPAD(seq, 4, '0')), seq % 3 FROM seq_1_to_" +
                        tk::test::Utf16Of(std::to_string(rows))));
        HostTable& host = NewHost(u"tr_rows");
        host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        host.Add(u"code", ITEM_TEXT, 11, ITEM_FLAG_DUPLICATE_KEY);
        host.Add(u"grp", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY);
        CTableContext* table = NewTable(host);
        EXPECT_EQ(table->Open(), 1) << Error();
        return table;
    }
    int32_t Int(CTableContext* table, const char16_t* item) {
        CHostValue value;
        EXPECT_EQ(table->GetRuntimeFile()->FindItemByName(item)->GetValue(value, 0), 1);
        int32_t number = -1;
        value.GetStorage(&number);
        return number;
    }
    int32_t Id(CTableContext* table) { return Int(table, u"id"); }
    // Reads through the record-access table, as the host does.
    int32_t Read(CTableContext* table, const char16_t* key, int32_t kind) {
        int64_t remaining = 0;
        return gTableContextCalls.ReadOnKey(table, key, kind, 1, 0, &remaining, 0);
    }
    // The ids of `count` reads of the kind after a first (or last) read.
    std::vector<int32_t> Walk(CTableContext* table, const char16_t* key, int32_t start, int32_t kind, int count) {
        std::vector<int32_t> ids;
        EXPECT_EQ(Read(table, key, start), 1) << Error();
        ids.push_back(Id(table));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(Read(table, key, kind), 1) << Error();
            if (table->GetCurrentCursor()->GetOutOfRange()) break;
            ids.push_back(Id(table));
        }
        return ids;
    }
};

TEST_F(TableContextReadTest, ReadsAlongKeysInBothDirectionsAndStopAtTheEnds) {
    CTableContext* table = OpenRows(6);
    struct Case {
        const char16_t* key;
        int32_t start;
        int32_t kind;
        std::vector<int32_t> ids;
    };
    const std::vector<Case> cases = {
        {u"id", READ_FIRST, READ_NEXT, {1, 2, 3, 4, 5, 6}},
        {u"id", READ_LAST, READ_PREVIOUS, {6, 5, 4, 3, 2, 1}},
        // Codes are "1000", "2000", ... "6000".
        {u"code", READ_FIRST, READ_NEXT, {1, 2, 3, 4, 5, 6}},
        // Equal groups keep the order of the primary key.
        {u"grp", READ_FIRST, READ_NEXT, {3, 6, 1, 4, 2, 5}},
        {u"grp", READ_LAST, READ_PREVIOUS, {5, 2, 4, 1, 6, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AsciiOf(c.key));
        EXPECT_EQ(Walk(table, c.key, c.start, c.kind, 10), c.ids);
        // Past the end: success, out of range, the last record stays.
        CSqlTableAccess* cursor = table->GetCurrentCursor();
        EXPECT_EQ(cursor->GetOutOfRange(), 1);
        EXPECT_EQ(Id(table), c.ids.back());
        // And back again from there.
        const int32_t back = c.kind == READ_NEXT ? READ_PREVIOUS : READ_NEXT;
        EXPECT_EQ(Read(table, c.key, back), 1) << Error();
        EXPECT_EQ(cursor->GetOutOfRange(), 0);
        EXPECT_EQ(Id(table), c.ids[c.ids.size() - 2]);
    }
    // The record read is the record as read.
    EXPECT_EQ(table->GetRuntimeFile()->IsSaved(), true);
}

TEST_F(TableContextReadTest, ReadsContinuePastAFullBlockWithANewSelectAfterItsLastRow) {
    CTableContext* table = OpenRows(250);
    for (const char16_t* key : {u"id", u"code"}) {
        SCOPED_TRACE(AsciiOf(key));
        std::vector<int32_t> forward = Walk(table, key, READ_FIRST, READ_NEXT, 300);
        ASSERT_EQ(forward.size(), 250u);
        CSqlTableAccess* cursor = table->GetCurrentCursor();
        EXPECT_EQ(cursor->GetStatement()->GetRowLimit(), 100);
        // Every row once, in the key's order.
        std::vector<int32_t> expected;
        for (int32_t i = 1; i <= 250; ++i) expected.push_back(i);
        if (std::u16string(key) == u"code") {
            std::sort(forward.begin(), forward.end());
        }
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(cursor->GetOutOfRange(), 1);

        std::vector<int32_t> backward = Walk(table, key, READ_LAST, READ_PREVIOUS, 300);
        ASSERT_EQ(backward.size(), 250u);
        if (std::u16string(key) == u"id") {
            EXPECT_EQ(backward.front(), 250);
            EXPECT_EQ(backward[100], 150);
            EXPECT_EQ(backward.back(), 1);
        }
    }
    // A block boundary crossed one way, then the other.
    ASSERT_EQ(Read(table, u"id", READ_FIRST), 1);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(Read(table, u"id", READ_NEXT), 1);
    EXPECT_EQ(Id(table), 101);
    ASSERT_EQ(Read(table, u"id", READ_PREVIOUS), 1) << Error();
    EXPECT_EQ(Id(table), 100);
    ASSERT_EQ(Read(table, u"id", READ_NEXT), 1) << Error();
    EXPECT_EQ(Id(table), 101);
}

TEST_F(TableContextReadTest, LongMovesLetTheServerSkipRows) {
    CTableContext* table = OpenRows(1200);
    int64_t remaining = 0;
    ASSERT_EQ(gTableContextCalls.MoveOnKey(table, u"id", READ_FIRST, 1000, 1, 0, &remaining, 0), 1) << Error();
    EXPECT_EQ(Id(table), 1000);
    CSqlRewriter* select = table->GetCurrentCursor()->GetStatement();
    EXPECT_EQ(select->GetRowLimit(), 100);
    EXPECT_EQ(select->GetRowOffset(), 990);
    // On from there, across the block's end.
    ASSERT_EQ(table->MoveOnKey(u"id", READ_NEXT, 95, 1, 0, &remaining, 0), 1) << Error();
    EXPECT_EQ(Id(table), 1095);
    // A move past the end stays on the last record read.
    ASSERT_EQ(table->MoveOnKey(u"id", READ_NEXT, 500, 1, 0, &remaining, 0), 1) << Error();
    EXPECT_EQ(table->GetCurrentCursor()->GetOutOfRange(), 1);
    // Short moves are read from the first block.
    ASSERT_EQ(table->MoveOnKey(u"id", READ_LAST, 5, 1, 0, &remaining, 0), 1) << Error();
    EXPECT_EQ(Id(table), 1196);
    EXPECT_LE(table->GetCurrentCursor()->GetStatement()->GetRowOffset(), 0);
}

TEST_F(TableContextReadTest, KeysThatCannotFindARecordAgainAreNeverCut) {
    ASSERT_TRUE(Run(u"CREATE TABLE tr_real (id INT PRIMARY KEY, weight DOUBLE, KEY (weight))"));
    ASSERT_TRUE(Run(u"INSERT INTO tr_real SELECT seq, seq / 4 FROM seq_1_to_150"));
    HostTable& host = NewHost(u"tr_real");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    host.Add(u"weight", ITEM_REAL64, 8, ITEM_FLAG_DUPLICATE_KEY);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    struct Case {
        const char16_t* key;
        int64_t limit;
    };
    for (const Case& c : {Case{u"weight", 0}, Case{u"", 0}, Case{u"id", 100}}) {
        SCOPED_TRACE(AsciiOf(c.key));
        EXPECT_EQ(table->ShouldLimitRows(c.key), c.limit != 0);
        std::vector<int32_t> ids = Walk(table, c.key, READ_FIRST, READ_NEXT, 200);
        EXPECT_EQ(ids.size(), 150u);
        EXPECT_EQ(table->GetCurrentCursor()->GetStatement()->GetRowLimit() > 0, c.limit != 0);
    }
}

}  // namespace
