// Reads of the table context against the throwaway server, on a connection
// with fetch blocks of 100 rows: first, last, next and previous along keys,
// the end of the file, reads that continue past a full block with a new
// SELECT after the last row, long moves that let the server skip rows, keys
// whose order cannot be cut into blocks, reads of an SQL-text query from its
// shared rows, searches, moves from held records (also among records equal
// in every value), re-reads, the switch of the browse key and the states.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemTypes.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeItem.h"
#include "sql/SqlRewriter.h"
#include "tests/support/TableContextFixture.h"

namespace {

using tk::test::AsciiOf;
using tk::test::HostTable;

class TableContextReadTest : public tk::test::TableContextServerTest {
protected:
    TableContextReadTest()
        : TableContextServerTest(u"reads", {u"tr_rows", u"tr_real", u"tr_dup"}, u";TK Cache Size=100") {}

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
    int32_t Read(CTableContext* table, const char16_t* key, int32_t kind, uint32_t readFlags = 0) {
        int64_t remaining = 0;
        return table->ReadOnKey(key, kind, 1, 0, &remaining, readFlags);
    }
    // The ids of `count` reads of the kind after a first (or last) read.
    std::vector<int32_t> Walk(CTableContext* table, const char16_t* key, int32_t start, int32_t kind, int count,
                              uint32_t readFlags = 0) {
        std::vector<int32_t> ids;
        EXPECT_EQ(Read(table, key, start, readFlags), 1) << Error();
        ids.push_back(Id(table));
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(Read(table, key, kind, readFlags), 1) << Error();
            if (table->GetCurrentCursor()->GetOutOfRange()) break;
            ids.push_back(Id(table));
        }
        return ids;
    }
};

// Automatic fetch blocks: sized from the longest rows a result reported.
class TableContextAutomaticBlockTest : public TableContextReadTest {
protected:
    TableContextAutomaticBlockTest() { mOptions = u";TK Cache Size=-2"; mConnectionName = u"reads_auto"; }
};

TEST_F(TableContextAutomaticBlockTest, BlocksAreTheRootsDefaultUntilARowSizeIsKnown) {
    CTableContext* table = OpenRows(250);
    ASSERT_EQ(Read(table, u"id", READ_FIRST), 1) << Error();
    EXPECT_EQ(table->GetCurrentCursor()->GetStatement()->GetRowLimit(), 100);
    std::vector<int32_t> ids = Walk(table, u"id", READ_FIRST, READ_NEXT, 300);
    EXPECT_EQ(ids.size(), 250u);
    // Past the first block the row size is known: a megabyte of rows.
    const int64_t rowSize = table->GetLargestRowSize();
    ASSERT_GT(rowSize, 0);
    const int64_t rows = std::max<int64_t>(1048576 / rowSize, 20);
    EXPECT_EQ(table->GetCurrentCursor()->GetStatement()->GetRowLimit(), rows);
    ASSERT_EQ(Read(table, u"id", READ_LAST), 1) << Error();
    EXPECT_EQ(table->GetCurrentCursor()->GetStatement()->GetRowLimit(), rows);
}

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
    ASSERT_EQ(table->MoveOnKey(u"id", READ_FIRST, 1000, 1, 0, &remaining, 0), 1) << Error();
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

TEST_F(TableContextReadTest, SearchesReadTheMatchesAndGoOnAfterThem) {
    CTableContext* table = OpenRows(250);
    struct Case {
        const char16_t* item;
        const char16_t* text;  // null: the number
        int32_t number;
        int32_t exact;
        int32_t direction;
        std::vector<int32_t> ids;
    };
    // Along the code, the ids of codes "21.." are 12 ("2100"), 112 ("2110"),
    // 212 ("2120"); the next code is "2200" (22). Along grp, equal groups
    // go by id.
    const std::vector<Case> cases = {
        {u"grp", nullptr, 1, 1, 1, {1, 4, 7}},
        {u"code", u"2110", 0, 1, 1, {112, 212, 22}},
        {u"code", u"21", 0, 0, 1, {12, 112, 212, 22, 122}},
        {u"code", u"2105", 0, 1, 1, {112, 212}},
        {u"code", u"21", 0, 0, 0, {212, 112, 12, 202}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AsciiOf(c.item) + " " + (c.text ? AsciiOf(c.text) : std::to_string(c.number)));
        CHostValue value;
        if (c.text)
            value.SetWideText(c.text);
        else
            value.SetInt32(c.number);
        int64_t remaining = 0;
        ASSERT_EQ(table->Search(c.item, &value, c.exact, 1, 0, &remaining, c.direction, 0), 1) << Error();
        std::vector<int32_t> ids{Id(table)};
        while (ids.size() < c.ids.size()) {
            ASSERT_EQ(Read(table, c.item, c.direction ? READ_NEXT : READ_PREVIOUS), 1) << Error();
            ASSERT_EQ(table->GetCurrentCursor()->GetOutOfRange(), 0);
            ids.push_back(Id(table));
        }
        EXPECT_EQ(ids, c.ids);
    }
    // A search that matches nothing past the end of the key.
    CHostValue value;
    value.SetWideText(u"A");
    int64_t remaining = 0;
    ASSERT_EQ(table->Search(u"code", &value, 1, 1, 0, &remaining, 1, 0), 1) << Error();
    int32_t outOfRange = 0;
    ASSERT_EQ(table->GetOutOfRange(u"code", &outOfRange), 1);
    EXPECT_EQ(outOfRange, 1);
}

TEST_F(TableContextReadTest, ACursorFindsItsPlaceAgainAfterItsRecordWentOrItsKeyChanged) {
    CTableContext* table = OpenRows(6);
    // Along grp the ids run 3, 6, 1, 4, 2, 5.
    ASSERT_EQ(table->MoveOnKey(u"grp", READ_FIRST, 4, 1, 0, nullptr, 0), 1) << Error();
    ASSERT_EQ(Id(table), 4);
    // The record goes through the default cursor; the grp cursor reads on.
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    int32_t state = 0;
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state, RECORD_STATE_DELETED);
    ASSERT_EQ(Read(table, u"grp", READ_NEXT), 1) << Error();
    EXPECT_EQ(Id(table), 2);
    // The record read is not the deleted one.
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state, 0);
    // Its server result let go, the cursor holds a copy of its record; the
    // record is deleted by another session meanwhile.
    table->DetachAllCursors();
    ASSERT_GE(table->GetCurrentCursor()->GetHoldPoolId(), 0);
    ASSERT_TRUE(Run(u"DELETE FROM tr_rows WHERE id = 2"));
    ASSERT_EQ(Read(table, u"grp", READ_PREVIOUS), 1) << Error();
    EXPECT_EQ(Id(table), 1);
    table->DetachAllCursors();
    ASSERT_EQ(Read(table, u"grp", READ_NEXT), 1) << Error();
    EXPECT_EQ(Id(table), 5);

    // Another key takes the place over: along the id, after 5 comes 6.
    ASSERT_EQ(table->SwitchKey(u"id", 0), 1) << Error();
    EXPECT_EQ(std::u16string(table->GetCurrentCursor()->GetKeyName().GetText()), u"id");
    ASSERT_EQ(Read(table, u"id", READ_NEXT), 1) << Error();
    EXPECT_EQ(Id(table), 6);
    ASSERT_EQ(table->SwitchKey(u"grp", 0), 1) << Error();
    ASSERT_EQ(Read(table, u"grp", READ_PREVIOUS), 1) << Error();
    EXPECT_EQ(Id(table), 3);
}

TEST_F(TableContextReadTest, MovesFromAHeldRecordPassOverRecordsEqualInEveryValue) {
    // No unique key: three rows cannot be told apart at all.
    ASSERT_TRUE(Run(u"CREATE TABLE tr_dup (grp INT, name VARCHAR(5), KEY (grp))"));
    ASSERT_TRUE(Run(u"INSERT INTO tr_dup VALUES (1, 'a'), (2, 'c'), (1, 'a'), (1, 'b'), (1, 'a')"));
    HostTable& host = NewHost(u"tr_dup");
    host.Add(u"grp", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY);
    host.Add(u"name", ITEM_TEXT, 6);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    auto name = [&]() {
        CHostValue value;
        EXPECT_EQ(table->GetRuntimeFile()->FindItemByName(u"name")->GetValue(value, 0), 1);
        const char16_t* text = nullptr;
        EXPECT_EQ(value.ConvertTo(HOSTTYPE_WIDE_CSTRING), 0);
        value.GetDataAddress(reinterpret_cast<const void**>(&text));
        return text ? AsciiOf(text) : std::string();
    };
    // Every read starts from a held copy of the record, with a new SELECT.
    std::string names;
    ASSERT_EQ(Read(table, u"grp", READ_FIRST), 1) << Error();
    names += name();
    for (int i = 0; i < 6; ++i) {
        table->DetachAllCursors();
        ASSERT_EQ(Read(table, u"grp", READ_NEXT), 1) << Error();
        if (table->GetCurrentCursor()->GetOutOfRange()) break;
        names += name();
    }
    EXPECT_EQ(names, "aaabc");
    names.clear();
    ASSERT_EQ(Read(table, u"grp", READ_LAST), 1) << Error();
    names += name();
    for (int i = 0; i < 6; ++i) {
        table->DetachAllCursors();
        ASSERT_EQ(Read(table, u"grp", READ_PREVIOUS), 1) << Error();
        if (table->GetCurrentCursor()->GetOutOfRange()) break;
        names += name();
    }
    EXPECT_EQ(names, "cbaaa");
    // Back from the second of the equal records to the first.
    ASSERT_EQ(Read(table, u"grp", READ_FIRST), 1) << Error();
    ASSERT_EQ(Read(table, u"grp", READ_NEXT), 1) << Error();
    EXPECT_EQ(table->GetCurrentCursor()->GetDuplicateRank(), 1);
    table->DetachAllCursors();
    ASSERT_EQ(Read(table, u"grp", READ_PREVIOUS), 1) << Error();
    EXPECT_EQ(table->GetCurrentCursor()->GetOutOfRange(), 0);
    EXPECT_EQ(table->GetCurrentCursor()->GetDuplicateRank(), 0);
    table->DetachAllCursors();
    ASSERT_EQ(Read(table, u"grp", READ_PREVIOUS), 1) << Error();
    EXPECT_EQ(table->GetCurrentCursor()->GetOutOfRange(), 1);
    EXPECT_EQ(name(), "a");
}

TEST_F(TableContextReadTest, AnSqlTextQueryIsReadFromItsSharedRowsAlongItsKey) {
    OpenRows(150);
    CTableContext* query = gDriverModule->NewTableContext(nullptr, mConnection, mContext);
    ASSERT_NE(query, nullptr);
    query->AddInternalReference();
    mTables.push_back(query);
    CSqlTableAccess* opened = query->OpenInternalQuery(0, u"SELECT id, grp FROM tr_rows WHERE id > 20 ORDER BY id");
    ASSERT_NE(opened, nullptr) << Error();
    const std::u16string key = opened->GetKeyName().GetText();
    opened->ReleaseInternalReference();
    ASSERT_TRUE(query->HasSharedRowCache());

    // Read whole: no fetch block, every row once, in both directions, the
    // reads that may use the rows in memory (0x2000) served from them.
    constexpr uint32_t kFromMemory = 0x2000;
    std::vector<int32_t> ids = Walk(query, key.c_str(), READ_FIRST, READ_NEXT, 200);
    ASSERT_EQ(ids.size(), 130u);
    EXPECT_EQ(ids.front(), 21);
    EXPECT_EQ(ids.back(), 150);
    EXPECT_LE(query->GetCurrentCursor()->GetStatement()->GetRowLimit(), 0);
    ids = Walk(query, key.c_str(), READ_LAST, READ_PREVIOUS, 200, kFromMemory);
    ASSERT_EQ(ids.size(), 130u);
    EXPECT_EQ(ids.front(), 150);
    EXPECT_EQ(ids.back(), 21);
    // A long move stays in memory as well.
    int64_t remaining = 0;
    ASSERT_EQ(query->MoveOnKey(key.c_str(), READ_FIRST, 100, 1, 0, &remaining, kFromMemory), 1) << Error();
    EXPECT_EQ(Id(query), 120);
}

TEST_F(TableContextReadTest, RereadsTakeTheServersValuesAndMarkAVanishedRecordDeleted) {
    CTableContext* table = OpenRows(6);
    ASSERT_EQ(table->MoveOnKey(u"id", READ_FIRST, 2, 1, 0, nullptr, 0), 1) << Error();
    ASSERT_EQ(Id(table), 2);
    ASSERT_TRUE(Run(u"UPDATE tr_rows SET grp = 40 WHERE id = 2"));
    ASSERT_EQ(table->RereadRecord(0, 1, nullptr), 1) << Error();
    EXPECT_EQ(Int(table, u"grp"), 40);
    int32_t state = 99;
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state, 0);

    ASSERT_TRUE(Run(u"DELETE FROM tr_rows WHERE id = 2"));
    ASSERT_EQ(table->RereadRecord(0, 1, nullptr), 1) << Error();
    EXPECT_EQ(Id(table), 2);
    EXPECT_EQ(Int(table, u"grp"), 40);
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state & RECORD_STATE_DELETED, RECORD_STATE_DELETED);
    // A record just added is pooled as the current record; re-read, it
    // keeps that entry, counted as before.
    ASSERT_EQ(table->MoveOnKey(u"id", READ_FIRST, 4, 1, 0, nullptr, 0), 1) << Error();
    CHostValue newId;
    newId.SetInt32(100);
    ASSERT_EQ(table->GetRuntimeFile()->FindItemByName(u"id")->SetValue(newId, 0), 1);
    ASSERT_EQ(table->AddRecord(0, 0), 1) << Error();
    const int32_t poolId = table->GetCurrentPoolId();
    ASSERT_GE(poolId, 0);
    const int32_t references = table->GetRecordPool()->GetEntryCount(poolId);
    ASSERT_TRUE(Run(u"UPDATE tr_rows SET grp = 41 WHERE id = 100"));
    ASSERT_EQ(table->RereadRecord(0, 1, nullptr), 1) << Error();
    EXPECT_EQ(Id(table), 100);
    EXPECT_EQ(Int(table, u"grp"), 41);
    EXPECT_EQ(table->GetCurrentPoolId(), poolId);
    EXPECT_EQ(table->GetRecordPool()->GetEntryCount(poolId), references);
    // Only record 0 exists.
    mContext->Clear();
    EXPECT_EQ(table->RereadRecord(3, 1, nullptr), 0);
    EXPECT_EQ(mContext->GetErrorId(), 18u);
}

TEST_F(TableContextReadTest, CountingAlongAKeyLeavesTheCurrentCursorAlone) {
    CTableContext* table = OpenRows(10);
    ASSERT_EQ(Read(table, u"grp", READ_FIRST), 1) << Error();
    ASSERT_EQ(Read(table, u"grp", READ_NEXT), 1) << Error();
    CSqlTableAccess* byGroup = table->GetCurrentCursor();
    ASSERT_NE(byGroup, nullptr);
    // The default cursor counts the records before this one along the key.
    int64_t before = -1;
    ASSERT_EQ(table->Count(&before, 0x10, 0, byGroup, 3), 1) << Error();
    EXPECT_EQ(before, 1);
    EXPECT_EQ(table->GetCurrentCursor(), byGroup);
    // The current cursor reads on where it stood.
    ASSERT_EQ(Read(table, u"grp", READ_NEXT), 1) << Error();
    EXPECT_EQ(table->GetCurrentCursor(), byGroup);
}

TEST_F(TableContextReadTest, StatesOfKeysWithoutACursorAreErrors) {
    CTableContext* table = OpenRows(3);
    int32_t outOfRange = 0;
    int32_t found = 0;
    int32_t inRange = 0;
    EXPECT_EQ(table->GetOutOfRange(u"code", &outOfRange), 0);
    EXPECT_EQ(mContext->GetErrorId(), 5u);
    EXPECT_NE(Error().find("=3.17"), std::string::npos) << Error();
    mContext->Clear();
    EXPECT_EQ(table->GetFoundState(u"code", &found, &inRange), 0);
    EXPECT_EQ(mContext->GetErrorId(), 5u);
    EXPECT_NE(Error().find("=3.18"), std::string::npos) << Error();
    mContext->Clear();

    ASSERT_EQ(Read(table, u"code", READ_LAST), 1) << Error();
    ASSERT_EQ(table->GetFoundState(u"code", &found, &inRange), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(inRange, 1);
    ASSERT_EQ(Read(table, u"code", READ_NEXT), 1) << Error();
    ASSERT_EQ(table->GetFoundState(u"code", &found, &inRange), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(inRange, 0);
    ASSERT_EQ(table->GetOutOfRange(u"CODE", &outOfRange), 1);
    EXPECT_EQ(outOfRange, 1);
    EXPECT_EQ(table->MarkSearchStarted(u"nokey"), 1);
    // A key the file does not have cannot be read along.
    mContext->Clear();
    EXPECT_EQ(Read(table, u"nokey", READ_FIRST), 0);
    EXPECT_EQ(mContext->GetErrorId(), 6u) << Error();
    // Nor searched or filtered on: the host is told which name is unknown.
    CHostValue value;
    value.SetInt32(1);
    int64_t remaining = 0;
    mContext->Clear();
    EXPECT_EQ(table->Search(u"nokey", &value, 1, 1, 1, &remaining, 1, 0), 0);
    EXPECT_EQ(mContext->GetErrorId(), 6u) << Error();
    EXPECT_NE(Error().find("nokey"), std::string::npos) << Error();
    mContext->Clear();
    EXPECT_EQ(table->SetFilter(u"nokey", &value, 1, &value, 1, nullptr), 0);
    EXPECT_EQ(mContext->GetErrorId(), 6u) << Error();
    EXPECT_NE(Error().find("nokey"), std::string::npos) << Error();
}

}  // namespace
