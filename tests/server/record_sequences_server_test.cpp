// Sequences of record operations as a host program drives them, on a
// connection with fetch blocks of 5 rows over a few dozen rows with
// duplicate keys: reads along two or three keys in turn, forward and
// backward across block boundaries; writes between reads on another key's
// cursor; searches, filters and counts; saved positions around writes;
// positions in per mille; memo values read and written along the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemTypes.h"
#include "records/RuntimeItem.h"
#include "tests/support/TableContextFixture.h"

namespace {

using standin::CHostItem;
using tk::test::AsciiOf;
using tk::test::HostTable;
using tk::test::Utf16Of;

constexpr int kRows = 31;

class RecordSequenceTest : public tk::test::TableContextServerTest {
protected:
    RecordSequenceTest() : TableContextServerTest(u"sequences", {u"rs_rows"}, u";TK Cache Size=5") {}

    // id 1 to 31; code one of four letters (ids of equal codes in the
    // primary key's order); qty unique and running against the id; a memo.
    CTableContext* OpenRows(uint16_t codeFlags = 0, uint16_t qtyFlags = 0) {
        EXPECT_TRUE(Run(u"CREATE TABLE rs_rows (id INT PRIMARY KEY, code VARCHAR(10), qty INT, note TEXT,"
                        u" KEY (code), UNIQUE KEY (qty))"));
        EXPECT_TRUE(Run(u"INSERT INTO rs_rows SELECT seq, CHAR(65 + seq % 4), 1000 - seq * 10,"
                        u" CONCAT('note ', seq) FROM seq_1_to_" + Utf16Of(std::to_string(kRows))));
        HostTable& host = NewHost(u"rs_rows");
        host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        host.Add(u"code", ITEM_TEXT, 11, uint16_t(ITEM_FLAG_DUPLICATE_KEY | codeFlags));
        host.Add(u"qty", ITEM_INT32, 4, uint16_t(ITEM_FLAG_UNIQUE_KEY | qtyFlags));
        host.Add(u"note", ITEM_TEXT_MEMO, 8);
        CTableContext* table = NewTable(host);
        EXPECT_EQ(table->Open(), 1) << Error();
        return table;
    }
    // The ids along an order, as the server sorts them.
    std::vector<int32_t> Expected(const std::u16string& order, const std::u16string& where = u"") {
        std::vector<int32_t> ids;
        for (const std::string& row : Rows(u"SELECT id FROM rs_rows " + where + u" ORDER BY " + order))
            ids.push_back(std::stoi(row));
        return ids;
    }
    int32_t Id(CTableContext* table) { return IntItem(table, u"id"); }
    int32_t Read(CTableContext* table, const char16_t* key, int32_t kind) {
        int64_t remaining = 0;
        return table->ReadOnKey(key, kind, 1, 0, &remaining, 0);
    }
    // The id after a read that must reach a record.
    int32_t ReadId(CTableContext* table, const char16_t* key, int32_t kind) {
        EXPECT_EQ(Read(table, key, kind), 1) << Error();
        int32_t out = 1;
        EXPECT_EQ(table->GetOutOfRange(key, &out), 1) << Error();
        EXPECT_EQ(out, 0) << "out of range along " << AsciiOf(key);
        return Id(table);
    }
    // Every id from a first (or last) read on until out of range.
    std::vector<int32_t> Walk(CTableContext* table, const char16_t* key, int32_t start, int32_t kind) {
        std::vector<int32_t> ids;
        if (Read(table, key, start) != 1) {
            ADD_FAILURE() << Error();
            return ids;
        }
        for (int i = 0; i < 3 * kRows; ++i) {
            int32_t out = 0;
            table->GetOutOfRange(key, &out);
            if (out) break;
            ids.push_back(Id(table));
            if (Read(table, key, kind) != 1) {
                ADD_FAILURE() << Error();
                break;
            }
        }
        return ids;
    }
    static std::string TextOf(CHostValue& v) {
        if (v.IsNull()) return "<null>";
        const char16_t* text = nullptr;
        if (v.ConvertTo(HOSTTYPE_WIDE_CSTRING) != 0) return "<unconvertible>";
        v.GetDataAddress(reinterpret_cast<const void**>(&text));
        return text ? AsciiOf(text) : "<none>";
    }
    std::string Text(CTableContext* table, const char16_t* item) {
        CHostValue v;
        if (table->GetRuntimeFile()->FindItemByName(item)->GetValue(v, 0) != 1) return "<none>";
        return TextOf(v);
    }
    std::string Memo(CTableContext* table) {
        CHostValue v;
        if (table->GetMemoValue(0, &v, 0) != 1) return "<failed> " + Error();
        return TextOf(v);
    }
    // The id after or before (code, id) along the code key, or -1.
    int32_t Neighbour(const std::string& code, int32_t id, bool after) {
        const std::u16string where = after ? u"WHERE (code, id) > ('" : u"WHERE (code, id) < ('";
        const std::vector<int32_t> ids =
            Expected(after ? u"code, id LIMIT 1" : u"code DESC, id DESC LIMIT 1",
                     where + Utf16Of(code) + u"', " + Utf16Of(std::to_string(id)) + u")");
        return ids.empty() ? -1 : ids[0];
    }
    // From the first record along the key: for each step, that many reads
    // on (or back, when negative), each reaching the expected record.
    void Steps(CTableContext* table, const char16_t* key, const std::vector<int32_t>& expected,
               const std::vector<int>& steps) {
        ASSERT_EQ(Read(table, key, READ_FIRST), 1) << Error();
        size_t at = 0;
        for (int step : steps) {
            for (int i = 0; i < std::abs(step); ++i) {
                at += step > 0 ? 1 : -1;
                ASSERT_EQ(ReadId(table, key, step > 0 ? READ_NEXT : READ_PREVIOUS), expected[at])
                    << "step " << step << " at " << at;
            }
        }
    }
    // Every record along the key forward and backward, then the steps.
    void AlongBothWays(CTableContext* table, const char16_t* key, const std::vector<int32_t>& expected,
                       const std::vector<int>& steps) {
        EXPECT_EQ(Walk(table, key, READ_FIRST, READ_NEXT), expected);
        EXPECT_EQ(Walk(table, key, READ_LAST, READ_PREVIOUS), Reversed(expected));
        Steps(table, key, expected, steps);
    }
    static std::vector<int32_t> Reversed(std::vector<int32_t> ids) {
        std::reverse(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(RecordSequenceTest, SmallBlocksReadEveryRowOnceAlongEachKeyBothWays) {
    CTableContext* table = OpenRows();
    struct Case {
        const char16_t* key;
        std::u16string order;
    };
    for (const Case& c : {Case{u"id", u"id"}, Case{u"code", u"code, id"}, Case{u"qty", u"qty"}}) {
        SCOPED_TRACE(AsciiOf(c.key));
        const std::vector<int32_t> expected = Expected(c.order);
        ASSERT_EQ(expected.size(), static_cast<size_t>(kRows));
        // Then back and forth across block boundaries: 7 on, 3 back, 7 on...
        AlongBothWays(table, c.key, expected, {7, -3, 7, -6, 12});
        // Moves from either end after those reads start at that end.
        int64_t remaining = 0;
        ASSERT_EQ(table->MoveOnKey(c.key, READ_FIRST, 12, 1, 0, &remaining, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected[11]);
        ASSERT_EQ(table->MoveOnKey(c.key, READ_LAST, 7, 1, 0, &remaining, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected[kRows - 7]);
        ASSERT_EQ(table->MoveOnKey(c.key, READ_FIRST, 3, 1, 0, &remaining, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected[2]);
    }
}

TEST_F(RecordSequenceTest, KeysReadInTurnKeepTheirOwnPlaces) {
    CTableContext* table = OpenRows();
    const std::vector<int32_t> byId = Expected(u"id");
    const std::vector<int32_t> byCode = Expected(u"code, id");
    const std::vector<int32_t> byQty = Expected(u"qty");
    ASSERT_EQ(ReadId(table, u"id", READ_FIRST), byId[0]);
    ASSERT_EQ(ReadId(table, u"code", READ_FIRST), byCode[0]);
    ASSERT_EQ(ReadId(table, u"qty", READ_LAST), byQty[kRows - 1]);
    // Each key's cursor goes on from where it stood, across its blocks.
    size_t id = 0, code = 0, qty = kRows - 1;
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        ++id;
        ASSERT_EQ(ReadId(table, u"id", READ_NEXT), byId[id]);
        code += 1;
        ASSERT_EQ(ReadId(table, u"code", READ_NEXT), byCode[code]);
        code += 1;
        ASSERT_EQ(ReadId(table, u"code", READ_NEXT), byCode[code]);
        --qty;
        ASSERT_EQ(ReadId(table, u"qty", READ_PREVIOUS), byQty[qty]);
    }
}

TEST_F(RecordSequenceTest, WritesOnOneKeyLeaveTheOtherKeysCursorsInPlace) {
    CTableContext* table = OpenRows();
    // The code cursor stands on the 8th record along the code.
    ASSERT_EQ(Read(table, u"code", READ_FIRST), 1) << Error();
    for (int i = 0; i < 7; ++i) ASSERT_EQ(Read(table, u"code", READ_NEXT), 1) << Error();
    const int32_t codeId = Id(table);
    const std::string code = Text(table, u"code");
    // The id cursor moves to id 10 and changes its code (a key of the other
    // cursor) and its memo.
    ASSERT_EQ(ReadId(table, u"id", READ_FIRST), 1);
    for (int32_t i = 2; i <= 10; ++i) ASSERT_EQ(ReadId(table, u"id", READ_NEXT), i);
    EXPECT_EQ(Memo(table), "note 10");
    SetText(table, u"code", u"A");
    CHostValue note;
    note.SetWideText(u"changed 10");
    ASSERT_EQ(table->SetMemoValue(0, &note, 0), 1) << Error();
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(Rows(u"SELECT code, note FROM rs_rows WHERE id = 10"), (std::vector<std::string>{"A|changed 10"}));
    // The code cursor goes on from its record in the new order.
    const int32_t after = Neighbour(code, codeId, true);
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), after);
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), codeId);
    EXPECT_EQ(Text(table, u"code"), code);
    // The id cursor goes on from id 10, which it shows as written.
    EXPECT_EQ(ReadId(table, u"id", READ_NEXT), 11);
    EXPECT_EQ(ReadId(table, u"id", READ_PREVIOUS), 10);
    EXPECT_EQ(Text(table, u"code"), "A");
    EXPECT_EQ(Memo(table), "changed 10");

    // A delete on the id cursor: neighbours on both keys skip the record.
    ASSERT_EQ(ReadId(table, u"id", READ_NEXT), 11);
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    EXPECT_EQ(ReadId(table, u"id", READ_NEXT), 12);
    EXPECT_EQ(ReadId(table, u"id", READ_PREVIOUS), 10);
    // Along the code from the code cursor's record, in the server's order.
    std::vector<int32_t> expectedCode = Expected(u"code, id");
    auto at = std::find(expectedCode.begin(), expectedCode.end(), codeId);
    ASSERT_NE(at, expectedCode.end());
    ASSERT_EQ(ReadId(table, u"code", READ_NEXT), *(at + 1)) << "after " << codeId;
    for (auto it = at + 2; it != expectedCode.end() && it != at + 12; ++it)
        ASSERT_EQ(ReadId(table, u"code", READ_NEXT), *it);

    // An added record is found along every key.
    SetInt(table, u"id", 100);
    SetText(table, u"code", u"B");
    SetInt(table, u"qty", 5);
    note.SetWideText(u"added");
    ASSERT_EQ(table->SetMemoValue(0, &note, 0), 1) << Error();
    ASSERT_EQ(table->AddRecord(0, 0), 1) << Error();
    EXPECT_EQ(Walk(table, u"code", READ_FIRST, READ_NEXT), Expected(u"code, id"));
    EXPECT_EQ(Walk(table, u"qty", READ_LAST, READ_PREVIOUS), Reversed(Expected(u"qty")));
    EXPECT_EQ(ReadId(table, u"qty", READ_FIRST), 100);
    EXPECT_EQ(Memo(table), "added");
    EXPECT_EQ(Walk(table, u"id", READ_LAST, READ_PREVIOUS), Reversed(Expected(u"id")));
}

TEST_F(RecordSequenceTest, SearchesThenReadOnAlongTheKeyBothWays) {
    CTableContext* table = OpenRows();
    const std::vector<int32_t> byCode = Expected(u"code, id");
    const std::vector<int32_t> matches = Expected(u"code, id", u"WHERE code = 'C'");
    auto first = std::find(byCode.begin(), byCode.end(), matches.front());
    ASSERT_NE(first, byCode.end());
    int64_t remaining = 0;
    struct Case {
        int32_t direction;
        int32_t kind;
    };
    for (const Case& c : {Case{1, READ_NEXT}, Case{1, READ_PREVIOUS}, Case{0, READ_PREVIOUS}, Case{0, READ_NEXT}}) {
        SCOPED_TRACE(c.direction * 10 + c.kind);
        CHostValue value;
        value.SetWideText(u"C");
        ASSERT_EQ(table->Search(u"code", &value, 1, 1, 0, &remaining, c.direction, 0), 1) << Error();
        int32_t found = 0, inRange = 0;
        ASSERT_EQ(table->GetFoundState(u"code", &found, &inRange), 1) << Error();
        EXPECT_EQ(inRange, 1);
        // Forward from the first match, backward from the last.
        size_t at = (first - byCode.begin()) + (c.direction ? 0 : matches.size() - 1);
        ASSERT_EQ(Id(table), byCode[at]);
        for (int i = 0; i < 12; ++i) {
            if (c.kind == READ_NEXT && at + 1 >= byCode.size()) break;
            if (c.kind == READ_PREVIOUS && at == 0) break;
            at += c.kind == READ_NEXT ? 1 : -1;
            ASSERT_EQ(ReadId(table, u"code", c.kind), byCode[at]) << "read " << i;
        }
    }
    // A search that finds nothing.
    CHostValue none;
    none.SetWideText(u"Q");
    ASSERT_EQ(table->Search(u"code", &none, 1, 1, 0, &remaining, 1, 0), 1) << Error();
    int32_t found = 1, inRange = 1;
    ASSERT_EQ(table->GetFoundState(u"code", &found, &inRange), 1) << Error();
    EXPECT_EQ(found, 0);
}

TEST_F(RecordSequenceTest, FiltersBoundReadsAndCounts) {
    CTableContext* table = OpenRows();
    CHostValue low, high;
    low.SetWideText(u"B");
    high.SetWideText(u"C");
    ASSERT_EQ(table->SetFilter(u"code", &low, 1, &high, 1, nullptr), 1) << Error();
    const std::vector<int32_t> expected = Expected(u"code, id", u"WHERE code BETWEEN 'B' AND 'C'");
    EXPECT_EQ(Walk(table, u"code", READ_FIRST, READ_NEXT), expected);
    EXPECT_EQ(Walk(table, u"code", READ_LAST, READ_PREVIOUS), Reversed(expected));
    int64_t count = 0;
    ASSERT_EQ(table->CountOnCurrentCursor(&count, 0x10, 0x4000), 1) << Error();
    EXPECT_EQ(count, static_cast<int64_t>(expected.size()));
    // The count leaves the cursor where it stood.
    ASSERT_EQ(ReadId(table, u"code", READ_FIRST), expected[0]);
    ASSERT_EQ(ReadId(table, u"code", READ_NEXT), expected[1]);
    ASSERT_EQ(table->CountOnCurrentCursor(&count, 0x10, 0x4000), 1) << Error();
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), expected[2]);
    // Switched off: the whole file again.
    ASSERT_EQ(table->DeactivateFilter(u"code"), 1) << Error();
    EXPECT_EQ(Walk(table, u"code", READ_FIRST, READ_NEXT), Expected(u"code, id"));
    ASSERT_EQ(table->CountOnCurrentCursor(&count, 0x10, 0x4000), 1) << Error();
    EXPECT_EQ(count, kRows);
}

TEST_F(RecordSequenceTest, SavedPositionsComeBackAfterMovesAndWrites) {
    CTableContext* table = OpenRows();
    const std::vector<int32_t> byCode = Expected(u"code, id");
    ASSERT_EQ(Read(table, u"code", READ_FIRST), 1) << Error();
    for (int i = 0; i < 12; ++i) ASSERT_EQ(Read(table, u"code", READ_NEXT), 1) << Error();
    ASSERT_EQ(Id(table), byCode[12]);
    int64_t position = 0;
    ASSERT_EQ(table->SavePosition(&position, u"code", 0), 1) << Error();
    // Elsewhere, along another key, with a write of another record.
    ASSERT_EQ(ReadId(table, u"qty", READ_FIRST), Expected(u"qty")[0]);
    SetInt(table, u"qty", 1);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    for (int i = 0; i < 9; ++i) ASSERT_EQ(Read(table, u"code", READ_NEXT), 1) << Error();
    char16_t key[256] = {};
    ASSERT_EQ(table->RestorePosition(key, position, 1, 0), 1) << Error();
    EXPECT_EQ(AsciiOf(key), "code");
    EXPECT_EQ(Id(table), byCode[12]);
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), byCode[13]);
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), byCode[12]);
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), byCode[11]);
    // Kept: once more, now after the saved record itself was changed.
    ASSERT_EQ(ReadId(table, u"code", READ_NEXT), byCode[12]);
    CHostValue note;
    note.SetWideText(u"saved and changed");
    ASSERT_EQ(table->SetMemoValue(0, &note, 0), 1) << Error();
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    ASSERT_EQ(ReadId(table, u"code", READ_FIRST), byCode[0]);
    ASSERT_EQ(table->RestorePosition(key, position, 0, 0), 1) << Error();
    EXPECT_EQ(Id(table), byCode[12]);
    EXPECT_EQ(Memo(table), "saved and changed");
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), byCode[13]);
    // Freed: a restore fails.
    EXPECT_EQ(table->RestorePosition(key, position, 0, 0), 0);
    EXPECT_FALSE(Error().empty());
}

TEST_F(RecordSequenceTest, PerMilleGoesToTheRecordAndReadsOnFromIt) {
    CTableContext* table = OpenRows();
    for (const char16_t* key : {u"id", u"code"}) {
        SCOPED_TRACE(AsciiOf(key));
        const std::vector<int32_t> expected = Expected(std::u16string(key) == u"id" ? u"id" : u"code, id");
        // The key's cursor is made by a read (without one nothing moves).
        ASSERT_EQ(ReadId(table, key, READ_LAST), expected.back());
        ASSERT_EQ(table->SetPositionPerMille(key, 500, 0, 0), 1) << Error();
        const int32_t middle = Id(table);
        auto at = std::find(expected.begin(), expected.end(), middle);
        ASSERT_NE(at, expected.end());
        const size_t index = at - expected.begin();
        EXPECT_NEAR(static_cast<double>(index), kRows / 2.0, 2.0);
        int32_t perMille = 0;
        ASSERT_EQ(table->GetPositionPerMille(&perMille, key, 0), 1) << Error();
        EXPECT_NEAR(perMille, 500, 60);
        EXPECT_EQ(ReadId(table, key, READ_NEXT), expected[index + 1]);
        EXPECT_EQ(ReadId(table, key, READ_PREVIOUS), expected[index]);
        EXPECT_EQ(ReadId(table, key, READ_PREVIOUS), expected[index - 1]);
        ASSERT_EQ(table->SetPositionPerMille(key, 1000, 0, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected.back());
        ASSERT_EQ(table->SetPositionPerMille(key, 1, 0, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected.front());
        EXPECT_EQ(ReadId(table, key, READ_NEXT), expected[1]);
    }
}

TEST_F(RecordSequenceTest, TheRecordAnotherCursorStandsOnIsChangedOrDeleted) {
    CTableContext* table = OpenRows();
    // The code cursor stands on id 14 (code C, after ids 2, 6, 10).
    ASSERT_EQ(ReadId(table, u"code", READ_FIRST), Expected(u"code, id")[0]);
    int32_t id = 0;
    for (int i = 0; i < kRows && (id = ReadId(table, u"code", READ_NEXT)) != 14; ++i) {
    }
    ASSERT_EQ(id, 14);
    // Through the id cursor: id 14 moves to code A.
    for (id = ReadId(table, u"id", READ_FIRST); id != 14; id = ReadId(table, u"id", READ_NEXT)) {
        ASSERT_LT(id, 14);
    }
    SetText(table, u"code", u"A");
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    // The code cursor goes on from where id 14 was (C, 14) or from where it
    // is now (A, 14); either way no record is lost or read twice after it.
    const int32_t next = ReadId(table, u"code", READ_NEXT);
    const int32_t fromOld = Neighbour("C", 14, true);
    const int32_t fromNew = Neighbour("A", 14, true);
    ASSERT_TRUE(next == fromOld || next == fromNew) << next << " not " << fromOld << " or " << fromNew;
    std::vector<int32_t> byCode = Expected(u"code, id");
    auto at = std::find(byCode.begin(), byCode.end(), next);
    std::vector<int32_t> rest(at, byCode.end());
    std::vector<int32_t> read = {next};
    for (;;) {
        ASSERT_EQ(Read(table, u"code", READ_NEXT), 1) << Error();
        int32_t out = 0;
        table->GetOutOfRange(u"code", &out);
        if (out) break;
        read.push_back(Id(table));
        ASSERT_LE(read.size(), byCode.size());
    }
    EXPECT_EQ(read, rest);

    // The code cursor stands on id 18 (C); the id cursor deletes it.
    for (id = ReadId(table, u"code", READ_LAST); id != 18; id = ReadId(table, u"code", READ_PREVIOUS)) {
    }
    for (id = ReadId(table, u"id", READ_LAST); id != 18; id = ReadId(table, u"id", READ_PREVIOUS)) {
    }
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    byCode = Expected(u"code, id");
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), Neighbour("C", 18, true));
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), Neighbour("C", 18, false));
    EXPECT_EQ(ReadId(table, u"id", READ_PREVIOUS), 17);
    EXPECT_EQ(ReadId(table, u"id", READ_NEXT), 19);
    int64_t count = 0;
    ASSERT_EQ(table->CountOnCurrentCursor(&count, 0x10, 0), 1) << Error();
    EXPECT_EQ(count, kRows - 1);
}

TEST_F(RecordSequenceTest, MovesByCountsAndMemosAlongSmallBlocks) {
    CTableContext* table = OpenRows();
    for (const char16_t* key : {u"id", u"code", u"qty"}) {
        SCOPED_TRACE(AsciiOf(key));
        const std::u16string k = key;
        const std::vector<int32_t> expected = Expected(k == u"code" ? u"code, id" : k);
        int64_t remaining = 0;
        // Moves of 1 to 7 on, then back, from the first record.
        ASSERT_EQ(Read(table, key, READ_FIRST), 1) << Error();
        size_t at = 0;
        for (int64_t count : {1, 4, 5, 6, 7, -5, -6, 3, -1, 7}) {
            at += count;
            ASSERT_EQ(table->MoveOnKey(key, count > 0 ? READ_NEXT : READ_PREVIOUS, count > 0 ? count : -count, 1, 0,
                                       &remaining, 0),
                      1)
                << Error();
            ASSERT_EQ(Id(table), expected[at]) << "by " << count;
            // The memo is the record's.
            ASSERT_EQ(Memo(table), "note " + std::to_string(expected[at]));
        }
        // From the last record back by counts.
        ASSERT_EQ(table->MoveOnKey(key, READ_LAST, 6, 1, 0, &remaining, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected[kRows - 6]);
        ASSERT_EQ(table->MoveOnKey(key, READ_PREVIOUS, 9, 1, 0, &remaining, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected[kRows - 15]);
        EXPECT_EQ(ReadId(table, key, READ_NEXT), expected[kRows - 14]);
    }
}

TEST_F(RecordSequenceTest, SwitchedKeyAndRereadGoOnFromTheRecord) {
    CTableContext* table = OpenRows();
    for (int32_t i = ReadId(table, u"id", READ_FIRST); i < 10; i = ReadId(table, u"id", READ_NEXT)) {
    }
    ASSERT_EQ(Id(table), 10);
    // 10 has code C; along the code the file goes on from it.
    ASSERT_EQ(table->SwitchKey(u"code", 0), 1) << Error();
    EXPECT_EQ(Id(table), 10);
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), Neighbour("C", 10, true));
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), 10);
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), Neighbour("C", 10, false));
    // Changed behind the file's back: a re-read shows the server's values.
    const int32_t id = Id(table);
    ASSERT_TRUE(Run(u"UPDATE rs_rows SET note = 'outside', qty = 7 WHERE id = " + Utf16Of(std::to_string(id))));
    ASSERT_EQ(table->RereadRecord(0, 1, nullptr), 1) << Error();
    EXPECT_EQ(Id(table), id);
    EXPECT_EQ(IntItem(table, u"qty"), 7);
    EXPECT_EQ(Memo(table), "outside");
    // And a modify after it finds the row by the values re-read.
    SetInt(table, u"qty", 8);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(Rows(u"SELECT qty, note FROM rs_rows WHERE id = " + Utf16Of(std::to_string(id))),
              (std::vector<std::string>{"8|outside"}));
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), 10);
}

TEST_F(RecordSequenceTest, RecordsAddedUnderAFilterAreReadWhenTheyMatch) {
    CTableContext* table = OpenRows();
    CHostValue low, high;
    low.SetInt32(700);
    high.SetInt32(800);
    ASSERT_EQ(table->SetFilter(u"qty", &low, 1, &high, 1, nullptr), 1) << Error();
    std::vector<int32_t> expected = Expected(u"qty", u"WHERE qty BETWEEN 700 AND 800");
    ASSERT_EQ(Walk(table, u"qty", READ_FIRST, READ_NEXT), expected);
    // One in the range, one out of it.
    SetInt(table, u"id", 200);
    SetText(table, u"code", u"Z");
    SetInt(table, u"qty", 755);
    ASSERT_EQ(table->AddRecord(0, 0), 1) << Error();
    SetInt(table, u"id", 201);
    SetInt(table, u"qty", 5);
    ASSERT_EQ(table->AddRecord(0, 0), 1) << Error();
    expected = Expected(u"qty", u"WHERE qty BETWEEN 700 AND 800");
    EXPECT_EQ(Walk(table, u"qty", READ_FIRST, READ_NEXT), expected);
    EXPECT_EQ(Walk(table, u"qty", READ_LAST, READ_PREVIOUS), Reversed(expected));
    int64_t count = 0;
    ASSERT_EQ(table->CountOnCurrentCursor(&count, 0x10, 0x4000), 1) << Error();
    EXPECT_EQ(count, static_cast<int64_t>(expected.size()));
    // A record modified out of the range leaves it.
    ASSERT_EQ(ReadId(table, u"qty", READ_FIRST), expected[0]);
    ASSERT_EQ(ReadId(table, u"qty", READ_NEXT), expected[1]);
    SetInt(table, u"qty", 9);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(ReadId(table, u"qty", READ_NEXT), expected[2]);
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(Walk(table, u"qty", READ_LAST, READ_PREVIOUS), Reversed(expected));
}

TEST_F(RecordSequenceTest, NullKeysAreReadAcrossBlocksAndWrittenBack) {
    CTableContext* table = OpenRows();
    // Nine records without a code, seven without a qty (a unique key may
    // hold several NULLs).
    ASSERT_TRUE(Run(u"UPDATE rs_rows SET code = NULL WHERE id % 3 = 0"));
    ASSERT_TRUE(Run(u"UPDATE rs_rows SET qty = NULL WHERE id % 4 = 1"));
    struct Case {
        const char16_t* key;
        std::u16string order;
    };
    for (const Case& c : {Case{u"code", u"code, id"}, Case{u"qty", u"qty, id"}}) {
        SCOPED_TRACE(AsciiOf(c.key));
        const std::vector<int32_t> expected = Expected(c.order);
        // Then back and forth among the NULLs, which come first.
        AlongBothWays(table, c.key, expected, {6, -4, 8, -9, 3});
    }
    // A record with a NULL key modified and re-found.
    ASSERT_EQ(ReadId(table, u"code", READ_FIRST), 3);
    CHostValue note;
    note.SetWideText(u"null code");
    ASSERT_EQ(table->SetMemoValue(0, &note, 0), 1) << Error();
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(Rows(u"SELECT note FROM rs_rows WHERE id = 3"), (std::vector<std::string>{"null code"}));
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), 6);
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), 3);
}

TEST_F(RecordSequenceTest, DescendingKeysReadAcrossBlocksSearchAndSwitch) {
    CTableContext* table = OpenRows(ITEM_FLAG_DESCENDING, ITEM_FLAG_DESCENDING);
    ASSERT_TRUE(Run(u"UPDATE rs_rows SET code = NULL WHERE id % 5 = 0"));
    struct Case {
        const char16_t* key;
        std::u16string order;
    };
    for (const Case& c : {Case{u"code", u"code DESC, id DESC"}, Case{u"qty", u"qty DESC"}}) {
        SCOPED_TRACE(AsciiOf(c.key));
        const std::vector<int32_t> expected = Expected(c.order);
        AlongBothWays(table, c.key, expected, {7, -3, 9, -8, 11});
        int64_t remaining = 0;
        ASSERT_EQ(table->MoveOnKey(c.key, READ_FIRST, 12, 1, 0, &remaining, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected[11]);
        ASSERT_EQ(table->MoveOnKey(c.key, READ_NEXT, 6, 1, 0, &remaining, 0), 1) << Error();
        EXPECT_EQ(Id(table), expected[17]);
    }
    // A search along the descending code, then on both ways.
    const std::vector<int32_t> byCode = Expected(u"code DESC, id DESC");
    const std::vector<int32_t> matches = Expected(u"id DESC", u"WHERE code = 'B'");
    auto first = std::find(byCode.begin(), byCode.end(), matches.front());
    int64_t remaining = 0;
    CHostValue value;
    value.SetWideText(u"B");
    ASSERT_EQ(table->Search(u"code", &value, 1, 1, 0, &remaining, 1, 0), 1) << Error();
    EXPECT_EQ(Id(table), *first);
    size_t at = first - byCode.begin();
    for (int i = 0; i < 10 && at + 1 < byCode.size(); ++i) ASSERT_EQ(ReadId(table, u"code", READ_NEXT), byCode[++at]);
    // Switched from the id to the descending code.
    for (int32_t i = ReadId(table, u"id", READ_FIRST); i < 14; i = ReadId(table, u"id", READ_NEXT)) {
    }
    ASSERT_EQ(table->SwitchKey(u"code", 0), 1) << Error();
    at = std::find(byCode.begin(), byCode.end(), 14) - byCode.begin();
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), byCode[at + 1]);
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), byCode[at]);
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), byCode[at - 1]);
}

TEST_F(RecordSequenceTest, CompositeKeysReadAcrossBlocksAndFromSwitchedRecords) {
    ASSERT_TRUE(Run(u"CREATE TABLE rs_rows (id INT PRIMARY KEY, code VARCHAR(10), qty INT, note TEXT,"
                    u" KEY (code, qty))"));
    ASSERT_TRUE(Run(u"INSERT INTO rs_rows SELECT seq, CHAR(65 + seq % 4), seq % 5, CONCAT('note ', seq)"
                    u" FROM seq_1_to_" + Utf16Of(std::to_string(kRows))));
    HostTable& host = NewHost(u"rs_rows");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    CHostItem* code = host.Add(u"code", ITEM_TEXT, 11);
    CHostItem* qty = host.Add(u"qty", ITEM_INT32, 4);
    host.Add(u"note", ITEM_TEXT_MEMO, 8);
    host.AddComposite(u"code_qty", ITEM_FLAG_DUPLICATE_KEY, {code, qty});
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    const std::vector<int32_t> expected = Expected(u"code, qty, id");
    AlongBothWays(table, u"code_qty", expected, {7, -3, 9, -8, 11});
    // From the id 14 along the composite key.
    for (int32_t i = ReadId(table, u"id", READ_FIRST); i < 14; i = ReadId(table, u"id", READ_NEXT)) {
    }
    ASSERT_EQ(table->SwitchKey(u"code_qty", 0), 1) << Error();
    const size_t at = std::find(expected.begin(), expected.end(), 14) - expected.begin();
    EXPECT_EQ(ReadId(table, u"code_qty", READ_NEXT), expected[at + 1]);
    EXPECT_EQ(ReadId(table, u"code_qty", READ_PREVIOUS), expected[at]);
    EXPECT_EQ(ReadId(table, u"code_qty", READ_PREVIOUS), expected[at - 1]);
    EXPECT_EQ(Memo(table), "note " + std::to_string(expected[at - 1]));
}

TEST_F(RecordSequenceTest, PositionsOfTheSameRecordCompareEqualAndADeletedOneGoesOnFromItsPlace) {
    CTableContext* table = OpenRows();
    const std::vector<int32_t> byCode = Expected(u"code, id");
    Steps(table, u"code", byCode, {9});
    int64_t first = 0, second = 0, other = 0;
    ASSERT_EQ(table->SavePosition(&first, u"code", 0), 1) << Error();
    ASSERT_EQ(ReadId(table, u"code", READ_NEXT), byCode[10]);
    ASSERT_EQ(table->SavePosition(&other, u"code", 0), 1) << Error();
    ASSERT_EQ(ReadId(table, u"code", READ_PREVIOUS), byCode[9]);
    ASSERT_EQ(table->SavePosition(&second, u"code", 0), 1) << Error();
    int32_t equal = -1;
    ASSERT_EQ(table->CompareSavedPositions(first, second, &equal), 1) << Error();
    EXPECT_EQ(equal, 1);
    ASSERT_EQ(table->CompareSavedPositions(first, other, &equal), 1) << Error();
    EXPECT_EQ(equal, 0);
    // The saved record is deleted; restored, the file reads on from its place.
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    ASSERT_EQ(ReadId(table, u"code", READ_FIRST), byCode[0]);
    char16_t key[256] = {};
    table->RestorePosition(key, first, 0, 0);
    EXPECT_EQ(ReadId(table, u"code", READ_NEXT), byCode[10]);
    EXPECT_EQ(ReadId(table, u"code", READ_PREVIOUS), byCode[8]);
}

TEST_F(RecordSequenceTest, AFilterOnADescendingKeyBoundsItsReads) {
    CTableContext* table = OpenRows(ITEM_FLAG_DESCENDING, 0);
    CHostValue low, high;
    low.SetWideText(u"C");
    high.SetWideText(u"B");
    ASSERT_EQ(table->SetFilter(u"code", &low, 1, &high, 1, nullptr), 1) << Error();
    const std::vector<int32_t> expected = Expected(u"code DESC, id DESC", u"WHERE code BETWEEN 'B' AND 'C'");
    AlongBothWays(table, u"code", expected, {6, -2, 5});
    int64_t count = 0;
    ASSERT_EQ(table->CountOnCurrentCursor(&count, 0x10, 0x4000), 1) << Error();
    EXPECT_EQ(count, static_cast<int64_t>(expected.size()));
}
}  // namespace
