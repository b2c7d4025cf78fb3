// Column indexes over a record cache filled from a real runtime file: the
// B+tree variant's order (NULL first, negative numbers, texts, equal keys by
// the items that identify rows, rows equal in those too in cache order even
// past 256 entries) against a reference sort, with the
// tree's invariants and the ordinal position checked at every step; seeks
// from a bound key value; the duplicate count of equal rows; Find of the
// saved record among equal keys; moves of a row after its key changed; and
// the sorted memo variant's order, cursor and removal rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/BPlusTree.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ColumnIndex.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "records/ValueHolder.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"

namespace {

CHostValue Ansi(const char* text) {
    CHostValue v;
    v.SetType(HOSTTYPE_ANSI_STRING);
    v.SetFromAnsiZ(text);
    return v;
}

CHostValue Int32(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}

CHostValue Null(uint32_t type) {
    CHostValue v;
    MakeNullValue(v, type);
    return v;
}

struct TestCursor final : IColumnIndexCursor {
    std::optional<CHostValue> bound;
    const CHostValue* GetBoundKeyValue() override { return bound ? &*bound : nullptr; }
};

// One row of the test table: Name (text), Count (int32, NULL when absent),
// Notes (memo, NULL when absent).
struct Row {
    std::string name;
    std::optional<int32_t> count;
    std::optional<std::string> notes;
};

class ColumnIndexTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        ASSERT_TRUE(tk::test::InProcessCalculationsReady());
        mContext = new CErrorContext;
        mContext->AddRef();
        auto* description = new standin::CConnectionDescription;
        mConnection = new CMySqlConnection(u"test-key", description);
        mConnection->AddInternalReference();
        description->Release();

        mItems.Add(u"Name", ITEM_TEXT, 11);
        mItems.Add(u"Count", ITEM_INT32, 4);
        mItems.Add(u"Notes", ITEM_TEXT_MEMO, 8);
        mItems.AddComposite(u"CountName", ITEM_FLAG_DUPLICATE_KEY, {1, 0});
        mFile = new CRuntimeFile(mContext, &mOwner);
        mFile->AddInternalReference();
        ASSERT_EQ(mFile->BuildFromDefinition(&mItems, nullptr, mConnection), 1);
        mCache = new CRecordCache(CACHE_ACTIVE);
        mCache->AddInternalReference();
    }
    void TearDown() override {
        mIndex.reset();
        ReleaseSharedObject(mCache);
        ReleaseSharedObject(mFile);
        ReleaseSharedObject(mConnection);
        mContext->Release();
    }

    CRuntimeItem* Item(const char16_t* name) { return mFile->FindItemByName(name); }

    // Writes the row into the current record and appends it to the cache.
    int32_t Add(const Row& row, int32_t state = 0) {
        SetCurrent(row);
        mFile->GetCurrentRecord()->SetState(state);
        return mCache->Append(mFile->GetCurrentRecord());
    }
    void SetCurrent(const Row& row) {
        EXPECT_EQ(Item(u"Name")->SetValue(Ansi(row.name.c_str()), 0), 1);
        EXPECT_EQ(Item(u"Count")->SetValue(row.count ? Int32(*row.count) : Null(HOSTTYPE_INT32), 0), 1);
        EXPECT_EQ(Item(u"Notes")->SetValue(row.notes ? Ansi(row.notes->c_str()) : Null(HOSTTYPE_ANSI_STRING), 0), 1);
    }
    // The saved record becomes cache entry i, as a cursor holding it has it.
    void SaveEntry(int32_t i) { ASSERT_EQ(mCache->LoadEntry(mFile->GetSavedRecord(), i), 1); }

    CColumnIndex* MakeIndex(const char16_t* key, bool sorted = false) {
        CRuntimeItem* item = Item(key);
        if (sorted) {
            mIndex = std::make_unique<CSortedColumnIndex>(mContext, mCache, item, &mCursor);
        } else {
            mIndex = std::make_unique<CBTreeColumnIndex>(mContext, mCache, item, &mCursor);
        }
        return mIndex.get();
    }
    CBTreeColumnIndex* Tree() { return static_cast<CBTreeColumnIndex*>(mIndex.get()); }
    CSortedColumnIndex* Sorted() { return static_cast<CSortedColumnIndex*>(mIndex.get()); }

    // The entries in index order, read with Seek first and next; at every
    // step the position is the ordinal and Current the entry.
    std::vector<int32_t> Order() {
        std::vector<int32_t> out;
        int32_t e = -1;
        mIndex->Seek(COLUMN_INDEX_FIRST, 1, &e, nullptr);
        while (e >= 0) {
            EXPECT_EQ(mIndex->Current(), e);
            EXPECT_EQ(mIndex->Position(), int32_t(out.size()));
            out.push_back(e);
            mIndex->Seek(COLUMN_INDEX_NEXT, 1, &e, nullptr);
        }
        return out;
    }
    void ExpectTreeSound() {
        const char* broken = Tree()->GetTree()->CheckInvariants();
        EXPECT_EQ(broken, nullptr) << broken;
    }

    CErrorContext* mContext = nullptr;
    CMySqlConnection* mConnection = nullptr;
    tk::test::CTestFileItems mItems;
    tk::test::CTestRuntimeFileOwner mOwner;
    CRuntimeFile* mFile = nullptr;
    CRecordCache* mCache = nullptr;
    TestCursor mCursor;
    std::unique_ptr<CColumnIndex> mIndex;
};

TEST_F(ColumnIndexTest, NumbersOrderWithNullFirstAndEqualKeysInCacheOrder) {
    // 300 rows over few values, every row named alike: equal keys past entry
    // 256 show that ties follow the cache order, not the bytes of a
    // little-endian number.
    std::mt19937 rng(99);
    std::vector<Row> rows;
    for (int i = 0; i < 300; ++i) {
        Row r{"n", std::nullopt, std::nullopt};
        if (rng() % 7 != 0) r.count = int32_t(rng() % 9) - 4;
        if (i == 10) r.count = INT32_MIN;
        if (i == 11) r.count = INT32_MAX;
        rows.push_back(r);
    }
    for (size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(Add(rows[i], i == 2 || i == 5 ? RECORD_STATE_DELETED : 0), int32_t(i));

    ASSERT_EQ(MakeIndex(u"Count")->Build(), 1);
    ExpectTreeSound();
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < int32_t(rows.size()); ++i)
        if (i != 2 && i != 5) expected.push_back(i);
    std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) {
        const auto& x = rows[size_t(a)].count;
        const auto& y = rows[size_t(b)].count;
        if (!x || !y) return !x && y;  // NULL first
        return *x < *y;
    });
    EXPECT_EQ(mIndex->Count(), 298) << "deleted entries are not indexed";
    EXPECT_EQ(Order(), expected);

    // Last and previous walk the same order backwards.
    std::vector<int32_t> backwards;
    int32_t e = -1;
    mIndex->Seek(COLUMN_INDEX_LAST, 1, &e, nullptr);
    while (e >= 0) {
        backwards.push_back(e);
        mIndex->Seek(COLUMN_INDEX_PREVIOUS, 1, &e, nullptr);
    }
    std::reverse(backwards.begin(), backwards.end());
    EXPECT_EQ(backwards, expected);

    // Moves by several entries, and refused moves keep the position.
    mIndex->Seek(COLUMN_INDEX_FIRST, 3, &e, nullptr);
    EXPECT_EQ(e, expected[2]);
    mIndex->Seek(COLUMN_INDEX_NEXT, 10, &e, nullptr);
    EXPECT_EQ(e, expected[12]);
    mIndex->Seek(COLUMN_INDEX_PREVIOUS, 13, &e, nullptr);
    EXPECT_EQ(e, -1);
    EXPECT_EQ(mIndex->Current(), expected[12]);
    EXPECT_EQ(mIndex->Position(), 12);
    mIndex->Seek(COLUMN_INDEX_LAST, 2, &e, nullptr);
    EXPECT_EQ(e, expected[expected.size() - 2]);
}

// The file's identifying items (here its plain items, Name among them, as
// the server's ORDER BY completes a key with them) order rows of equal keys,
// and a write that changes only them moves the row.
TEST_F(ColumnIndexTest, EqualKeysOrderByTheItemsThatIdentifyRows) {
    const char* names[] = {"m", "c", "x", "a", "c"};
    for (const char* n : names) ASSERT_GE(Add(Row{n, 5, std::nullopt}), 0);
    ASSERT_GE(Add(Row{"b", 4, std::nullopt}), 0);
    ASSERT_EQ(MakeIndex(u"Count")->Build(), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{5, 3, 1, 4, 0, 2}));
    // Entry 3 renamed from "a" to "z", as the cache holds it after a write.
    SaveEntry(3);
    CRecord* before = mFile->GetSavedRecord()->Clone(RECORD_PART_ALL);
    ASSERT_NE(before, nullptr);
    SetCurrent(Row{"z", 5, std::nullopt});
    mCache->ReplaceAt(3, mFile->GetCurrentRecord());
    ASSERT_EQ(mIndex->Update(3, before), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{5, 1, 4, 0, 2, 3}));
    ASSERT_EQ(mIndex->Update(3, mFile->GetCurrentRecord()), 1) << "nothing moves";
    EXPECT_EQ(Order(), (std::vector<int32_t>{5, 1, 4, 0, 2, 3}));
    ExpectTreeSound();
    // A bound key value stands for all its rows, from either end.
    mCursor.bound = Int32(5);
    int32_t e = -1;
    mIndex->Seek(COLUMN_INDEX_FIRST, 1, &e, nullptr);
    EXPECT_EQ(e, 1);
    mIndex->Seek(COLUMN_INDEX_LAST, 1, &e, nullptr);
    EXPECT_EQ(e, 3);
    mCursor.bound.reset();
    ASSERT_EQ(mIndex->RemoveAs(3, mFile->GetCurrentRecord()), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{5, 1, 4, 0, 2}));
    ReleaseSharedObject(before);
}

TEST_F(ColumnIndexTest, TextsOrderByTheirBytes) {
    const char* names[] = {"pear", "apple", "", "apples", "Zebra", "app", "pear"};
    for (const char* n : names) ASSERT_GE(Add(Row{n, 1, std::nullopt}), 0);
    ASSERT_EQ(MakeIndex(u"Name")->Build(), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{2, 4, 5, 1, 3, 0, 6}));
    EXPECT_EQ(mIndex->KeyValueType(), uint32_t(Item(u"Name")->GetValueType()));
}

TEST_F(ColumnIndexTest, SeeksStartFromTheBoundKeyValue) {
    const int32_t counts[] = {10, 20, 20, 30, 40};
    for (int32_t c : counts) ASSERT_GE(Add(Row{"x", c, std::nullopt}), 0);
    ASSERT_EQ(MakeIndex(u"Count")->Build(), 1);
    struct Case {
        int32_t bound, direction, count, expected;
    };
    const Case cases[] = {
        {20, COLUMN_INDEX_FIRST, 1, 1}, {20, COLUMN_INDEX_LAST, 1, 2}, {25, COLUMN_INDEX_FIRST, 1, 3},
        {25, COLUMN_INDEX_LAST, 1, 2},  {20, COLUMN_INDEX_FIRST, 2, 2}, {20, COLUMN_INDEX_LAST, 2, 1},
        {41, COLUMN_INDEX_FIRST, 1, -1}, {9, COLUMN_INDEX_LAST, 1, -1}, {9, COLUMN_INDEX_FIRST, 1, 0},
        {30, COLUMN_INDEX_FIRST, 3, -1},
    };
    for (const Case& c : cases) {
        mCursor.bound = Int32(c.bound);
        int32_t e = -2;
        EXPECT_EQ(mIndex->Seek(c.direction, c.count, &e, nullptr), 1);
        EXPECT_EQ(e, c.expected) << "bound " << c.bound << " direction " << c.direction << " count " << c.count;
    }
    mCursor.bound.reset();
    int32_t e = -2;
    mIndex->Seek(COLUMN_INDEX_FIRST, 1, &e, nullptr);
    EXPECT_EQ(e, 0);
}

TEST_F(ColumnIndexTest, DuplicatesCountTheEqualRowsBefore) {
    ASSERT_EQ(Add(Row{"same", 5, std::string("memo")}), 0);
    ASSERT_EQ(Add(Row{"same", 5, std::string("memo")}), 1);
    ASSERT_EQ(Add(Row{"same", 5, std::string("other memo")}), 2);
    ASSERT_EQ(Add(Row{"same", 5, std::string("memo")}), 3);
    ASSERT_EQ(MakeIndex(u"Count")->Build(), 1);
    int32_t e = -1, duplicates = -1;
    mIndex->Seek(COLUMN_INDEX_FIRST, 2, &e, &duplicates);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(duplicates, 1);
    EXPECT_EQ(mIndex->Current(), 1) << "counting comes back to the current entry";
    mIndex->Seek(COLUMN_INDEX_NEXT, 1, &e, &duplicates);
    EXPECT_EQ(e, 2);
    EXPECT_EQ(duplicates, 0) << "a different memo value makes another row";
    mIndex->Seek(COLUMN_INDEX_NEXT, 1, &e, &duplicates);
    EXPECT_EQ(e, 3);
    EXPECT_EQ(duplicates, 0) << "only the rows immediately before count";
}

TEST_F(ColumnIndexTest, FindPositionsOnTheSavedRecordAmongEqualKeys) {
    ASSERT_EQ(Add(Row{"a", 7, std::nullopt}), 0);
    ASSERT_EQ(Add(Row{"b", 3, std::nullopt}), 1);
    ASSERT_EQ(Add(Row{"c", 3, std::nullopt}), 2);
    ASSERT_EQ(Add(Row{"d", 3, std::nullopt}), 3);
    ASSERT_EQ(Add(Row{"c", 3, std::nullopt}), 4);
    ASSERT_EQ(Add(Row{"e", 9, std::nullopt}), 5);
    ASSERT_EQ(MakeIndex(u"Count")->Build(), 1);
    int32_t found = -1;

    SaveEntry(2);
    ASSERT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(mIndex->Current(), 2) << "the occurrence whose row is the saved record";
    // Passing over the equal records that follow: entry 4 is the same row,
    // next to it since the names order rows of one count.
    ASSERT_EQ(mIndex->Find(-1, 1, &found), 1);
    EXPECT_EQ(mIndex->Current(), 4);
    SaveEntry(4);
    ASSERT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(mIndex->Current(), 2) << "the first equal row";

    // A key value present without the saved row: on the row after its place
    // (a name after every other of that count).
    SetCurrent(Row{"z", 3, std::nullopt});
    ASSERT_EQ(mFile->SaveCurrentRecord(), 1);
    ASSERT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(mIndex->Current(), 0);
    SetCurrent(Row{"bb", 3, std::nullopt});
    ASSERT_EQ(mFile->SaveCurrentRecord(), 1);
    ASSERT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(mIndex->Current(), 2);
    // An absent key: the nearest key above, or no current entry past the end.
    SetCurrent(Row{"z", 8, std::nullopt});
    ASSERT_EQ(mFile->SaveCurrentRecord(), 1);
    ASSERT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(mIndex->Current(), 5);
    SetCurrent(Row{"z", 100, std::nullopt});
    ASSERT_EQ(mFile->SaveCurrentRecord(), 1);
    ASSERT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(mIndex->Current(), -1);
    EXPECT_EQ(mIndex->Position(), 6);

    // An entry given: positioned on it by its own key.
    ASSERT_EQ(mIndex->Find(3, 0, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(mIndex->Current(), 3);
}

TEST_F(ColumnIndexTest, AChangedKeyMovesTheRow) {
    for (int32_t c : {1, 2, 3, 4}) ASSERT_GE(Add(Row{"r", c, std::nullopt}), 0);
    ASSERT_EQ(MakeIndex(u"Count")->Build(), 1);
    // Entry 0 changes from 1 to 10, as a write tells the view.
    const CHostValue before = Int32(1), after = Int32(10);
    ASSERT_EQ(mIndex->Remove(0, &before), 1);
    ASSERT_EQ(mIndex->Insert(0, &after), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 3, 0}));
    // Without a value the cache entry's own value is read.
    ASSERT_EQ(mIndex->Remove(2, nullptr), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 3, 0}));
    ASSERT_EQ(mIndex->Insert(2, nullptr), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{1, 2, 3, 0}));
    EXPECT_EQ(mIndex->Insert(2, nullptr), 0) << "the pair is already there";
    EXPECT_EQ(mIndex->Insert(99, nullptr), 0) << "an entry the cache does not hold";
    ExpectTreeSound();
    // A NULL value goes first.
    const CHostValue null = Null(HOSTTYPE_INT32);
    ASSERT_EQ(mIndex->Remove(3, nullptr), 1);
    ASSERT_EQ(mIndex->Insert(3, &null), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{3, 1, 2, 0}));
}

TEST_F(ColumnIndexTest, IndexWithoutRowsAndCompositeKeys) {
    ASSERT_EQ(MakeIndex(u"Count")->Build(), 1);
    int32_t e = 5, duplicates = 5, found = 5;
    EXPECT_EQ(mIndex->Seek(COLUMN_INDEX_FIRST, 1, &e, &duplicates), 1);
    EXPECT_EQ(e, -1);
    EXPECT_EQ(duplicates, 0);
    EXPECT_EQ(mIndex->Count(), 0);
    EXPECT_EQ(mIndex->Current(), -1);
    EXPECT_EQ(mIndex->Position(), 0);
    EXPECT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(mIndex->Current(), -1);

    CBTreeColumnIndex unbuilt(mContext, mCache, Item(u"Count"), nullptr);
    EXPECT_EQ(unbuilt.Insert(0, nullptr), 0);
    EXPECT_EQ(unbuilt.Count(), 0);
}

// The composite key's value as the runtime item builds it, optionally cut
// to its first bytes.
constexpr size_t kWhole = size_t(1) << 30;
CHostValue CompositeOf(CRuntimeItem* composite, size_t keep = kWhole) {
    CHostValue whole;
    EXPECT_EQ(composite->GetValue(whole, 0), 1);
    const void* data = nullptr;
    int64_t size = 0;
    EXPECT_EQ(whole.GetDataAddress(&data), 0);
    EXPECT_EQ(whole.GetDataSizeNoTerminator(&size), 0);
    CHostValue cut;
    cut.SetType(HOSTTYPE_BINARY);
    EXPECT_LT(cut.SetData(data, std::min<int64_t>(size, int64_t(keep))), 100);
    return cut;
}

TEST_F(ColumnIndexTest, CompositeKeysOrderComponentByComponent) {
    const Row rows[] = {{"b", 2, {}}, {"z", -1, {}}, {"a", 2, {}}, {"a", 10, {}}, {"a", -1, {}}, {"q", {}, {}}};
    for (const Row& r : rows) ASSERT_GE(Add(r), 0);
    CRuntimeItem* composite = Item(u"CountName");
    ASSERT_TRUE(composite->IsCompositeKey());
    ASSERT_EQ(composite->GetComponentCount(), 2);
    ASSERT_EQ(MakeIndex(u"CountName")->Build(), 1);
    ExpectTreeSound();
    EXPECT_EQ(Order(), (std::vector<int32_t>{5, 4, 1, 2, 0, 3})) << "NULL first, numbers by value, then names";

    // Bound values, whole or cut after the first component.
    struct Case {
        Row row;
        size_t keep;
        int32_t first, last;
    };
    const Case cases[] = {
        {{"b", 2, {}}, kWhole, 0, 0}, {{"aa", 2, {}}, kWhole, 0, 2}, {{"", 2, {}}, 4, 2, 0},
        {{"", 3, {}}, 4, 3, 0},         {{"", -1, {}}, 4, 4, 1},         {{"zz", 10, {}}, kWhole, -1, 3},
    };
    for (const Case& c : cases) {
        SetCurrent(c.row);
        mCursor.bound = CompositeOf(composite, c.keep);
        int32_t first = -2, last = -2;
        mIndex->Seek(COLUMN_INDEX_FIRST, 1, &first, nullptr);
        mIndex->Seek(COLUMN_INDEX_LAST, 1, &last, nullptr);
        EXPECT_EQ(first, c.first) << c.row.name << "/" << c.row.count.value_or(-99) << " keep " << c.keep;
        EXPECT_EQ(last, c.last) << c.row.name << "/" << c.row.count.value_or(-99) << " keep " << c.keep;
    }
    mCursor.bound.reset();

    // A write told with the composite's values before and after.
    SetCurrent(rows[0]);
    const CHostValue before = CompositeOf(composite);
    SetCurrent(Row{"c", 11, {}});
    const CHostValue after = CompositeOf(composite);
    ASSERT_EQ(mIndex->Remove(0, &before), 1);
    ASSERT_EQ(mIndex->Insert(0, &after), 1);
    EXPECT_EQ(Order(), (std::vector<int32_t>{5, 4, 1, 2, 3, 0}));
    ExpectTreeSound();

    int32_t found = -1;
    SaveEntry(1);
    ASSERT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(mIndex->Current(), 1);
}

// ---- The sorted variant over memo values.

TEST_F(ColumnIndexTest, SortedMemosPutEmptyValuesFirstInInsertionOrder) {
    ASSERT_EQ(Add(Row{"0", 1, std::string("b")}), 0);
    ASSERT_EQ(Add(Row{"1", 1, std::nullopt}), 1);
    ASSERT_EQ(Add(Row{"2", 1, std::string("a")}), 2);
    ASSERT_EQ(Add(Row{"3", 1, std::string("")}), 3);
    ASSERT_EQ(Add(Row{"4", 1, std::nullopt}), 4);
    ASSERT_EQ(MakeIndex(u"Notes", true)->Build(), 1);
    // Entries inserted one by one give the same order as the build.
    CSortedColumnIndex* s = Sorted();
    for (int32_t i = 0; i < 5; ++i) ASSERT_EQ(s->Remove(i, nullptr), 1);
    EXPECT_EQ(s->Count(), 0);
    EXPECT_EQ(s->GetLastEmpty(), -1);
    for (int32_t i : {0, 1, 2, 4}) ASSERT_EQ(s->Insert(i, nullptr), 1);
    EXPECT_EQ(s->GetEntries(), (std::vector<int32_t>{1, 4, 2, 0}));
    EXPECT_EQ(s->GetLastEmpty(), 1);
    // Removing the first empty one and inserting another empty value puts it
    // at position 1.
    ASSERT_EQ(s->Remove(1, nullptr), 1);
    ASSERT_EQ(s->Insert(3, nullptr), 1);
    EXPECT_EQ(s->GetEntries(), (std::vector<int32_t>{4, 3, 2, 0}));
    EXPECT_EQ(Order(), (std::vector<int32_t>{4, 3, 2, 0}));

    ASSERT_EQ(s->Build(), 1);
    EXPECT_EQ(s->GetEntries(), (std::vector<int32_t>{1, 3, 4, 2, 0}));
    EXPECT_EQ(s->GetLastEmpty(), 2);
}

TEST_F(ColumnIndexTest, SortedMemosAgreeWithAReferenceSort) {
    std::mt19937 rng(5);
    std::vector<std::optional<std::string>> notes;
    for (int i = 0; i < 200; ++i) {
        std::optional<std::string> n;
        if (rng() % 5 != 0) {
            n = std::string();
            const int length = int(rng() % 4);
            for (int k = 0; k < length; ++k) n->push_back(char('a' + rng() % 3));
        }
        notes.push_back(n);
        ASSERT_EQ(Add(Row{"x", 1, n}, i % 17 == 3 ? RECORD_STATE_DELETED : 0), i);
    }
    ASSERT_EQ(MakeIndex(u"Notes", true)->Build(), 1);
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < 200; ++i)
        if (i % 17 != 3) expected.push_back(i);
    auto text = [&](int32_t i) { return notes[size_t(i)].value_or(""); };
    std::stable_sort(expected.begin(), expected.end(), [&](int32_t a, int32_t b) { return text(a) < text(b); });
    EXPECT_EQ(Sorted()->GetEntries(), expected);
    EXPECT_EQ(Order(), expected);

    // The binary search: the last equal value, else the first greater or the
    // last smaller.
    struct Case {
        const char* value;
        bool after;
    };
    for (const Case& c : {Case{"b", true}, Case{"ab", false}, Case{"bbbb", true}, Case{"bbbb", false},
                          Case{"zz", true}, Case{"zz", false}, Case{"", true}, Case{"", false}}) {
        CSortedColumnIndex::stMemoBytes v{reinterpret_cast<const uint8_t*>(c.value), int64_t(strlen(c.value))};
        int32_t p = -2;
        const int32_t r = Sorted()->BinarySearch(v, c.after, &p);
        std::string s(c.value);
        auto firstAbove = std::upper_bound(expected.begin(), expected.end(), s,
                                           [&](const std::string& v2, int32_t e) { return v2 < text(e); });
        const int32_t upper = int32_t(firstAbove - expected.begin());
        const bool present = upper > 0 && text(expected[size_t(upper - 1)]) == s;
        EXPECT_EQ(r, present ? 1 : 0) << c.value;
        if (present) {
            EXPECT_EQ(p, upper - 1) << c.value;
        } else if (c.after) {
            EXPECT_EQ(p, upper < int32_t(expected.size()) ? upper : -1) << c.value;
        } else {
            EXPECT_EQ(p, upper - 1) << c.value;
        }
    }
}

TEST_F(ColumnIndexTest, SortedCursorKeepsItsPlaceAcrossRemovalsAndRefusedMoves) {
    for (const char* n : {"a", "b", "c", "d"}) ASSERT_GE(Add(Row{"x", 1, std::string(n)}), 0);
    ASSERT_EQ(MakeIndex(u"Notes", true)->Build(), 1);
    int32_t e = -2;
    mIndex->Seek(COLUMN_INDEX_LAST, 1, &e, nullptr);
    EXPECT_EQ(e, 3);
    mIndex->Seek(COLUMN_INDEX_NEXT, 1, &e, nullptr);
    EXPECT_EQ(e, -1) << "next from the last position";
    EXPECT_EQ(mIndex->Position(), 3) << "the cursor stays where it was";
    EXPECT_EQ(mIndex->Current(), 3);

    mIndex->Seek(COLUMN_INDEX_FIRST, 2, &e, nullptr);
    EXPECT_EQ(e, 1);
    ASSERT_EQ(mIndex->Remove(1, nullptr), 1);
    EXPECT_EQ(mIndex->Current(), -1) << "the entry under the cursor was removed";
    mIndex->Seek(77, 1, &e, nullptr);
    EXPECT_EQ(e, -1);
    ASSERT_EQ(mIndex->Remove(0, nullptr), 1);
    EXPECT_EQ(mIndex->Position(), 0) << "a removal before the cursor moves it down";
    mIndex->Seek(COLUMN_INDEX_PREVIOUS, 1, &e, nullptr);
    EXPECT_EQ(e, -1);
    mIndex->Seek(77, 1, &e, nullptr);
    EXPECT_EQ(e, -1) << "still removed: a refused move does not take the position";
    mIndex->Seek(COLUMN_INDEX_FIRST, 1, &e, nullptr);
    EXPECT_EQ(e, 2);
    EXPECT_EQ(mIndex->Current(), 2);
    // An insertion at or before the cursor moves it up.
    ASSERT_EQ(mIndex->Insert(0, nullptr), 1);
    EXPECT_EQ(mIndex->Position(), 1);
    EXPECT_EQ(mIndex->Current(), 2);

    // Bound key values: first not below, last not above.
    mCursor.bound = Ansi("bz");
    mIndex->Seek(COLUMN_INDEX_FIRST, 1, &e, nullptr);
    EXPECT_EQ(e, 2);
    mIndex->Seek(COLUMN_INDEX_LAST, 1, &e, nullptr);
    EXPECT_EQ(e, 0);
    mCursor.bound = Ansi("0");
    mIndex->Seek(COLUMN_INDEX_LAST, 1, &e, nullptr);
    EXPECT_EQ(e, -1);
    mCursor.bound.reset();

    // Find of the saved record's memo value, and of an entry.
    int32_t found = -1;
    SaveEntry(3);
    ASSERT_EQ(mIndex->Find(-1, 0, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(mIndex->Current(), 3);
    ASSERT_EQ(mIndex->Find(0, 0, &found), 1);
    EXPECT_EQ(mIndex->Current(), 0);
    EXPECT_EQ(mIndex->Find(1, 0, &found), 0) << "an entry the index does not hold";
}

}  // namespace
