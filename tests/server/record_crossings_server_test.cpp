// Record functions where their roads cross, each case the shortest
// sequence that once went wrong: a held record resumed after a read ran out
// of range and then written, the found state of searches and of the reads
// that go on from them, moves by a count that continue past a write, a
// deleted record modified without a change, reads and prefix searches along
// a descending composite key, range filters whose bounds end in an empty
// text or whose inner components hold NULLs, a saved position on a record
// deleted and written again, and a DELETE whose row another session moved.
// Fetch blocks of 3 rows make the continuations happen on a few rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemTypes.h"
#include "records/Record.h"
#include "tests/support/TableContextFixture.h"

namespace {

using standin::CHostItem;
using tk::test::AsciiOf;
using tk::test::HostTable;
using tk::test::Utf16Of;

class RecordCrossingTest : public tk::test::TableContextServerTest {
protected:
    RecordCrossingTest() : TableContextServerTest(u"crossings", {u"rc_rows"}, u";TK Cache Size=3") {}

    // rc_rows (id primary key, code text key with duplicates, qty), the
    // rows given as SQL values; `codeFlags` adds to the code key's flags.
    CTableContext* OpenRows(const std::u16string& values, uint16_t codeFlags = 0) {
        EXPECT_TRUE(Run(u"CREATE TABLE rc_rows (id INT PRIMARY KEY, code VARCHAR(10), qty INT, KEY (code))"));
        if (!values.empty()) {
            EXPECT_TRUE(Run(u"INSERT INTO rc_rows VALUES " + values));
        }
        HostTable& host = NewHost(u"rc_rows");
        host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        host.Add(u"code", ITEM_TEXT, 11, uint16_t(ITEM_FLAG_DUPLICATE_KEY | codeFlags));
        host.Add(u"qty", ITEM_INT32, 4);
        CTableContext* table = NewTable(host);
        EXPECT_EQ(table->Open(), 1) << Error();
        return table;
    }
    // rc_rows with a composite key of its code and qty (or qty and code).
    CTableContext* OpenComposite(const std::u16string& values, bool codeFirst, uint16_t keyFlags) {
        EXPECT_TRUE(Run(u"CREATE TABLE rc_rows (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
        if (!values.empty()) {
            EXPECT_TRUE(Run(u"INSERT INTO rc_rows VALUES " + values));
        }
        HostTable& host = NewHost(u"rc_rows");
        host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        CHostItem* code = host.Add(u"code", ITEM_TEXT, 11);
        CHostItem* qty = host.Add(u"qty", ITEM_INT32, 4);
        host.AddComposite(u"pair", uint16_t(ITEM_FLAG_DUPLICATE_KEY | keyFlags),
                          codeFirst ? std::vector<CHostItem*>{code, qty} : std::vector<CHostItem*>{qty, code});
        CTableContext* table = NewTable(host);
        EXPECT_EQ(table->Open(), 1) << Error();
        return table;
    }
    int32_t Read(CTableContext* table, const char16_t* key, int32_t kind) {
        int64_t remaining = 0;
        mContext->Clear();
        return table->ReadOnKey(key, kind, 1, 0, &remaining, 0);
    }
    int32_t Move(CTableContext* table, const char16_t* key, int32_t kind, int64_t count) {
        int64_t remaining = 0;
        mContext->Clear();
        return table->MoveOnKey(key, kind, count, 1, 0, &remaining, 0);
    }
    int32_t Search(CTableContext* table, const char16_t* key, CHostValue value, bool exact, bool forward = true) {
        int64_t remaining = 0;
        mContext->Clear();
        return table->Search(key, &value, exact ? 1 : 0, 1, 0, &remaining, forward ? 1 : 0, 0);
    }
    int32_t OutOfRange(CTableContext* table, const char16_t* key) {
        int32_t out = -1;
        table->GetOutOfRange(key, &out);
        return out;
    }
    int32_t Found(CTableContext* table, const char16_t* key) {
        int32_t found = -1, inRange = -1;
        table->GetFoundState(key, &found, &inRange);
        return found;
    }
    int32_t Id(CTableContext* table) { return IntItem(table, u"id"); }
    std::string Code(CTableContext* table) {
        CHostValue value;
        table->GetRuntimeFile()->FindItemByName(u"code")->GetValue(value, 0);
        return tk::test::ValueTextOf(value);
    }
    // The ids read from the current place on, until out of range.
    std::vector<int32_t> On(CTableContext* table, const char16_t* key, int32_t kind) {
        std::vector<int32_t> ids;
        for (int i = 0; i < 100; ++i) {
            if (Read(table, key, kind) != 1) {
                ADD_FAILURE() << Error();
                break;
            }
            if (OutOfRange(table, key)) break;
            ids.push_back(Id(table));
        }
        return ids;
    }
    std::vector<int32_t> Ids(const std::u16string& sql) {
        std::vector<int32_t> ids;
        for (const std::string& row : Rows(sql)) ids.push_back(std::stoi(row));
        return ids;
    }
    static CHostValue TextValue(const char16_t* text) {
        CHostValue v;
        v.SetWideText(text);
        return v;
    }
    // A composite key's value that gives only its leading text, as far as
    // it goes.
    static CHostValue TextBytes(const std::string& text) {
        CHostValue v;
        v.SetType(HOSTTYPE_BINARY);
        v.SetData(text.data(), int64_t(text.size()));
        return v;
    }
    // A composite key's value: the number, then the text in the 10 bytes of
    // its characters (or, as a prefix that ends the value, as far as it
    // goes).
    static CHostValue NumberThenText(int32_t n, const std::string& text, bool prefix = false) {
        std::vector<uint8_t> bytes(reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
        bytes.insert(bytes.end(), text.begin(), text.end());
        if (!prefix) bytes.resize(4 + 10, 0);
        CHostValue v;
        v.SetType(HOSTTYPE_BINARY);
        v.SetData(bytes.data(), int64_t(bytes.size()));
        return v;
    }
};

TEST_F(RecordCrossingTest, AWriteAfterAReadPastTheEndOfAHeldRecordWritesTheRecordAsRead) {
    CTableContext* table = OpenRows(u"(1, 'A', 1), (2, 'B', 2), (3, 'C', 3), (4, 'D', 4)");
    ASSERT_EQ(Read(table, u"code", READ_LAST), 1) << Error();
    ASSERT_EQ(Id(table), 4);
    ASSERT_EQ(Read(table, u"id", READ_FIRST), 1) << Error();
    ASSERT_EQ(Id(table), 1);
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    // The code cursor holds its record (4) since the delete; past it there
    // is nothing, and the file stays on the deleted record 1.
    ASSERT_EQ(Read(table, u"code", READ_NEXT), 1) << Error();
    EXPECT_EQ(OutOfRange(table, u"code"), 1);
    EXPECT_EQ(Id(table), 1);
    SetInt(table, u"qty", 11);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    // Record 1 is written again; record 4 keeps its values.
    EXPECT_EQ(Rows(u"SELECT id, code, qty FROM rc_rows ORDER BY id"),
              (std::vector<std::string>{"1|A|11", "2|B|2", "3|C|3", "4|D|4"}));
}

TEST_F(RecordCrossingTest, FoundSaysWhetherTheRecordReachedMatchesTheSearch) {
    CTableContext* table = OpenRows(u"(1, 'A', 0), (2, 'AB', 0), (3, 'B', 0)");
    // A miss lands on the next record along the key, which is not found.
    ASSERT_EQ(Search(table, u"code", TextValue(u"AA"), true), 1) << Error();
    EXPECT_EQ(Id(table), 2);
    EXPECT_EQ(OutOfRange(table, u"code"), 0);
    EXPECT_EQ(Found(table, u"code"), 0);
    ASSERT_EQ(Search(table, u"code", TextValue(u"A"), false), 1) << Error();
    EXPECT_EQ(Found(table, u"code"), 1);

    // The host's loop: search, then read next while found.
    ASSERT_TRUE(Run(u"DELETE FROM rc_rows"));
    ASSERT_TRUE(Run(u"INSERT INTO rc_rows VALUES (1, 'A', 0), (2, 'B', 0), (3, 'B', 0), (4, 'BA', 0), (5, 'C', 0)"));
    struct Case {
        bool exact;
        std::vector<int32_t> visited;
    };
    for (const Case& c : {Case{true, {2, 3}}, Case{false, {2, 3, 4}}}) {
        SCOPED_TRACE(c.exact ? "exact" : "generic");
        std::vector<int32_t> visited;
        ASSERT_EQ(Search(table, u"code", TextValue(u"B"), c.exact), 1) << Error();
        while (Found(table, u"code") == 1 && visited.size() < 10) {
            visited.push_back(Id(table));
            ASSERT_EQ(Read(table, u"code", READ_NEXT), 1) << Error();
        }
        EXPECT_EQ(visited, c.visited);
        // The record after the matches is read, but not found.
        EXPECT_EQ(Id(table), c.exact ? 4 : 5);
    }
}

TEST_F(RecordCrossingTest, AMoveByACountAfterAWriteCountsOnlyTheRowsItPasses) {
    CTableContext* table = OpenRows(u"(1, 'K', 0), (2, 'J', 0), (4, 'I', 0), (5, 'H', 0), (12, 'G', 0), (15, 'F', 0),"
                                    u" (20, 'E', 0), (29, 'D', 0), (31, 'C', 0), (32, 'B', 0), (33, 'A', 0)");
    ASSERT_EQ(Move(table, u"id", READ_FIRST, 3), 1) << Error();
    ASSERT_EQ(Id(table), 4);
    ASSERT_EQ(Move(table, u"code", READ_FIRST, 2), 1) << Error();
    ASSERT_EQ(Id(table), 32);
    SetInt(table, u"qty", 7);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    ASSERT_EQ(Read(table, u"id", READ_PREVIOUS), 1) << Error();
    ASSERT_EQ(Id(table), 2);
    ASSERT_EQ(Move(table, u"id", READ_NEXT, 5), 1) << Error();
    EXPECT_EQ(OutOfRange(table, u"id"), 0);
    EXPECT_EQ(Id(table), 20);
    // A move past the end reaches no record: the file stays where it was.
    ASSERT_EQ(Move(table, u"id", READ_NEXT, 5), 1) << Error();
    EXPECT_EQ(OutOfRange(table, u"id"), 1);
    EXPECT_EQ(Id(table), 20);
    EXPECT_EQ(Read(table, u"id", READ_NEXT), 1) << Error();
    EXPECT_EQ(Id(table), 29);
}

TEST_F(RecordCrossingTest, ADeletedRecordModifiedWithoutAChangeIsWrittenAgain) {
    CTableContext* table = OpenRows(u"(1, 'A', 1), (2, 'B', 2), (3, 'C', 3)");
    ASSERT_EQ(Move(table, u"id", READ_FIRST, 2), 1) << Error();
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    int32_t state = 0;
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state & uint32_t(RECORD_STATE_DELETED), uint32_t(RECORD_STATE_DELETED));
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(Rows(u"SELECT id, code, qty FROM rc_rows ORDER BY id"),
              (std::vector<std::string>{"1|A|1", "2|B|2", "3|C|3"}));
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state & uint32_t(RECORD_STATE_DELETED), 0u);
}

// Rows for the composite key: codes of four letters and NULL, numbers 0 to
// 4 and NULL, so that equal codes and equal numbers come in runs.
std::u16string PairRows() {
    std::u16string values;
    for (int id = 1; id <= 31; ++id) {
        const std::string code = id % 7 == 0 ? "NULL" : "'" + std::string(1, char('A' + id % 4)) + (id % 3 ? "" : "A") + "'";
        const std::string qty = id % 6 == 0 ? "NULL" : std::to_string(id % 5);
        values += Utf16Of((id > 1 ? "," : "") + std::string("(") + std::to_string(id) + "," + code + "," + qty + ")");
    }
    return values;
}

TEST_F(RecordCrossingTest, ReadsAlongADescendingCompositeKeyGoOnInItsOrder) {
    for (const bool codeFirst : {true, false}) {
        SCOPED_TRACE(codeFirst ? "code, qty" : "qty, code");
        DropAll();
        CTableContext* table = OpenComposite(PairRows(), codeFirst, ITEM_FLAG_DESCENDING);
        const std::u16string order = codeFirst ? u"code DESC, qty DESC, id DESC" : u"qty DESC, code DESC, id DESC";
        const std::vector<int32_t> expected = Ids(u"SELECT id FROM rc_rows ORDER BY " + order);
        ASSERT_EQ(Read(table, u"pair", READ_FIRST), 1) << Error();
        std::vector<int32_t> read{Id(table)};
        for (int32_t id : On(table, u"pair", READ_NEXT)) read.push_back(id);
        EXPECT_EQ(read, expected);
        ASSERT_EQ(Read(table, u"pair", READ_LAST), 1) << Error();
        std::vector<int32_t> back{Id(table)};
        for (int32_t id : On(table, u"pair", READ_PREVIOUS)) back.push_back(id);
        EXPECT_EQ(back, std::vector<int32_t>(expected.rbegin(), expected.rend()));
    }
}

TEST_F(RecordCrossingTest, APrefixSearchAlongADescendingCompositeKeyReadsOnInItsOrder) {
    CTableContext* table = OpenComposite(PairRows(), true, ITEM_FLAG_DESCENDING);
    const std::vector<int32_t> order = Ids(u"SELECT id FROM rc_rows ORDER BY code DESC, qty DESC, id DESC");
    struct Case {
        std::string prefix;
        bool forward;
        std::u16string first;  // the first record reached
    };
    for (const Case& c : {Case{"B", true, u"code LIKE 'B%' ORDER BY code DESC, qty DESC, id DESC"},
                          Case{"B", false, u"code LIKE 'B%' ORDER BY code, qty, id"},
                          Case{"CA", true, u"code LIKE 'CA%' ORDER BY code DESC, qty DESC, id DESC"}}) {
        SCOPED_TRACE(c.prefix + (c.forward ? " forward" : " backward"));
        const int32_t first = Ids(u"SELECT id FROM rc_rows WHERE " + c.first + u" LIMIT 1").at(0);
        const auto at = std::find(order.begin(), order.end(), first);
        ASSERT_EQ(Search(table, u"pair", TextBytes(c.prefix), false, c.forward), 1) << Error();
        EXPECT_EQ(Id(table), first);
        // Every record after it, or before it, once, NULL codes included.
        if (c.forward) {
            EXPECT_EQ(On(table, u"pair", READ_NEXT), std::vector<int32_t>(at + 1, order.end()));
        } else {
            EXPECT_EQ(On(table, u"pair", READ_PREVIOUS),
                      std::vector<int32_t>(std::make_reverse_iterator(at), order.rend()));
        }
    }
}

TEST_F(RecordCrossingTest, RangeFiltersOnACompositeKeyHoldTheRowsBetweenTheirBounds) {
    CTableContext* table = OpenComposite(u"(1, 'B', 0), (2, 'A', 1), (3, NULL, 1), (4, 'AB', 1), (5, 'AC', 1),"
                                         u" (6, NULL, 2), (7, 'A', 3), (8, NULL, NULL), (9, 'C', 0), (10, '', 1)",
                                         false, 0);
    struct Case {
        CHostValue low;
        CHostValue high;
        std::vector<int32_t> ids;  // along (qty, code, id)
    };
    const Case cases[] = {
        // A low bound that ends in an empty text: every code of its number.
        {NumberThenText(1, ""), NumberThenText(2, "Z"), {3, 10, 2, 4, 5, 6}},
        // Inner NULLs lie inside the range in the server's order.
        {NumberThenText(0, "B"), NumberThenText(1, "AB"), {1, 9, 3, 10, 2, 4}},
    };
    for (const Case& c : cases) {
        CHostValue low = c.low, high = c.high;
        mContext->Clear();
        ASSERT_EQ(table->SetFilter(u"pair", &low, 1, &high, 1, nullptr), 1) << Error();
        ASSERT_EQ(Read(table, u"pair", READ_FIRST), 1) << Error();
        std::vector<int32_t> read;
        if (!OutOfRange(table, u"pair")) read.push_back(Id(table));
        for (int32_t id : On(table, u"pair", READ_NEXT)) read.push_back(id);
        EXPECT_EQ(read, c.ids);
    }
}

TEST_F(RecordCrossingTest, APositionOnARecordDeletedAndWrittenAgainShowsItsNewValues) {
    CTableContext* table = OpenRows(u"(1, 'A', 1), (2, 'B', 2), (3, 'C', 3), (4, 'D', 4)");
    ASSERT_EQ(Move(table, u"id", READ_FIRST, 3), 1) << Error();
    int64_t position = 0;
    ASSERT_EQ(table->SavePosition(&position, u"id", 0), 1) << Error();
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    SetText(table, u"code", u"Z");
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    ASSERT_EQ(Rows(u"SELECT code FROM rc_rows WHERE id = 3"), std::vector<std::string>{"Z"});
    ASSERT_EQ(Read(table, u"id", READ_FIRST), 1) << Error();
    char16_t key[256] = {};
    ASSERT_EQ(table->RestorePosition(key, position, 0, 0), 1) << Error();
    EXPECT_EQ(Id(table), 3);
    EXPECT_EQ(Code(table), "Z");
    EXPECT_EQ(Read(table, u"id", READ_NEXT), 1) << Error();
    EXPECT_EQ(Id(table), 4);
}

TEST_F(RecordCrossingTest, ADeleteOfARowAnotherSessionMovedReportsThatNoRowWasDeleted) {
    CTableContext* table = OpenRows(u"(1, 'A', 1), (2, 'B', 2), (3, 'C', 3)");
    ASSERT_EQ(Move(table, u"id", READ_FIRST, 2), 1) << Error();
    ASSERT_TRUE(Run(u"UPDATE rc_rows SET id = 20 WHERE id = 2"));
    mContext->Clear();
    EXPECT_EQ(table->DeleteRecord(0, 0, nullptr), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportNoRowUpdated);
    int32_t state = 0;
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state & uint32_t(RECORD_STATE_DELETED), 0u);
    EXPECT_EQ(Rows(u"SELECT id FROM rc_rows ORDER BY id"), (std::vector<std::string>{"1", "3", "20"}));
}

}  // namespace
