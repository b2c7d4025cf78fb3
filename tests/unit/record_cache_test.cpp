// The record cache and the record pool: arena block sizes and their
// doubling, a random sequence of every entry operation checked against a
// plain model (rows drawn from a small set, so that equal rows share a key
// and must still be told apart in the hash index), moves over deleted
// entries against a reference walk, memo values that stay with their rows,
// write notifications, loading into records without values or of another
// layout, kind-3 identifiers restored from their keys, and the pool's counted
// reuse of entries. CheckInvariants runs after every change.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemValue.h"
#include "records/MemoList.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RecordId.h"
#include "records/RecordStore.h"
#include "records/RowBuffer.h"
#include "tests/support/InProcessHost.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Checks the record cache and the pool with records made from raw bytes. RowRecord derives a
// record's identifier from its values, so equal bytes give equal identifiers and a fresh record
// can serve as a search key. Helpers register what they make through Keep, and TearDown releases
// it after the test's own references to caches have gone. Adding and finding answer an entry
// number or -1, loading answers 1 or 0. The larger tests compare the cache with a second, simpler
// computation of the same result.
class RecordCacheTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        mContext = new CErrorContext;
        mContext->AddRef();
    }
    void TearDown() override {
        // Gives back the internal reference that the helpers added to each object. The error
        // context goes last because the records and values were constructed with it.
        for (CSharedObject* o : mObjects) ReleaseSharedObject(o);
        mContext->Release();
    }

    // Only registers the object and adds no reference. The caller has to add the internal one, or
    // the release in TearDown would be one too many.
    template <class T>
    T* Keep(T* object) {
        mObjects.push_back(object);
        return object;
    }

    // A record whose values are the given bytes (a block without items) and
    // whose identifier is the kind-1 identifier over them.
    CRecord* RowRecord(const Bytes& bytes, int32_t state = 0) {
        CRecord* r = Keep(new CRecord(mContext));
        r->AddInternalReference();
        CRowBuffer* b = new CRowBuffer;
        b->AddInternalReference();
        EXPECT_EQ(b->BuildForItems(nullptr, 0, int32_t(bytes.size())), 1);
        std::memcpy(b->GetBlock(), bytes.data(), bytes.size());
        EXPECT_EQ(r->SetValues(b), 1);
        // The record holds the block from here on, so the reference taken at its creation can go.
        ReleaseSharedObject(b);
        // A pattern for the kind of identifier, living on the stack. The record's own identifier
        // is made from it over the values set above, so the values have to be set first.
        CRecordValuesId probe(nullptr, 0, nullptr);
        EXPECT_EQ(r->SetRecordIdFrom(&probe), 1);
        r->SetState(state);
        return r;
    }
    // An empty record: no values, no identifier.
    CRecord* EmptyRecord() {
        CRecord* r = Keep(new CRecord(mContext));
        r->AddInternalReference();
        return r;
    }
    CItemValue* TextValue(const char* text) {
        CItemValue* v = Keep(new CItemValue(mContext, nullptr));
        v->AddInternalReference();
        v->InitAsValue(HOSTTYPE_ANSI_STRING, 0);
        EXPECT_EQ(v->SetNarrowText(text, -1), 1);
        return v;
    }
    // Returns void because a failing ASSERT_EQ leaves its function with a plain return. Only the
    // helper ends then; the calling test goes on.
    void SetMemo(CRecord* r, int32_t index, const char* text) {
        ASSERT_EQ(r->SetMemoValue(index, TextValue(text)), 1);
    }
    // Failures come back as text in angle brackets, so a comparison shows what went wrong instead
    // of using a null pointer. The calls differ in convention: GetMemoValue answers nonzero for
    // success, GetAnsiText 0.
    static std::string MemoText(const CRecord* r, int32_t index) {
        CHostValue v;
        if (!r->GetMemoValue(v, index)) return "<error>";
        if (v.IsNull()) return "<null>";
        const char* text = nullptr;
        if (v.GetAnsiText(&text) != 0 || !text) return "<not text>";
        return text;
    }
    // Returns a copy, which stays the same when the record is loaded again. A record without
    // values gives an empty vector.
    static Bytes RowOf(const CRecord* r) {
        const CRowBuffer* b = r->GetValues();
        return b ? Bytes(b->GetBlock(), b->GetBlock() + b->GetTotalSize()) : Bytes{};
    }
    static Bytes Row(uint8_t fill, size_t size = 16) { return Bytes(size, fill); }

    CErrorContext* mContext = nullptr;
    std::vector<CSharedObject*> mObjects;
};

TEST_F(RecordCacheTest, ArenaBlocksFollowTheRowSizeAndDoubleAtTheSixthBlock) {
    // The reference held here ends with the test's scope, before TearDown releases the records
    // that were stored from.
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    // 100-byte rows: areas of 108 bytes, identifier areas of 28 + 8.
    for (int i = 0; i < 2501; ++i) {
        Bytes b(100, 0);
        // A different number at the start of each row keeps the rows, and so their identifiers,
        // distinct.
        std::memcpy(b.data(), &i, sizeof i);
        ASSERT_EQ(cache->Append(RowRecord(b)), i);
    }
    const CRecordStore& values = cache->GetValuesStore();
    const CRecordStore& ids = cache->GetIdentifierStore();
    // 2501 rows are five blocks of 500 and one row more, and that one opens the sixth block.
    ASSERT_EQ(values.GetBlockCount(), 6);
    for (int b = 0; b < 5; ++b) {
        // An area is the 100-byte row plus 8 bytes, so 500 of them take 54000 bytes. Capacity and
        // use are equal: a full block has no unused rest.
        EXPECT_EQ(values.GetBlock(b)->capacity, 108 * 500) << b;
        EXPECT_EQ(values.GetBlock(b)->used, 108 * 500) << b;
    }
    // The sixth block is the first made with the doubled multiplier: 1000 areas, 108000 bytes.
    EXPECT_EQ(values.GetBlock(5)->capacity, 108 * 1000);
    EXPECT_EQ(values.GetMultiplier(), 1000);
    EXPECT_EQ(values.GetMaximum(), 0x400000);
    EXPECT_EQ(ids.GetBlock(0)->capacity, 36 * 500);
    EXPECT_TRUE(cache->CheckInvariants());

    // Clearing frees the blocks but keeps the doubled growth.
    cache->Clear();
    EXPECT_EQ(values.GetBlockCount(), 0);
    ASSERT_EQ(cache->Append(RowRecord(Row(1, 100))), 0);
    EXPECT_EQ(values.GetBlock(0)->capacity, 108 * 1000);
}

TEST_F(RecordCacheTest, RowLargerThanTheMaximumGetsABlockOfItsOwnSize) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    // 100 bytes more than 0x200000, so that the row exceeds the maximum a new cache starts with.
    // The block then has room for just this row and the 8 bytes of its area.
    const size_t big = 0x200000 + 100;
    ASSERT_EQ(cache->Append(RowRecord(Bytes(big, 7))), 0);
    EXPECT_EQ(cache->GetValuesStore().GetBlock(0)->capacity, int64_t(big + 8));
    // SetGrowth bounds the blocks of both stores.
    cache->SetGrowth(10, 1000);
    ASSERT_EQ(cache->Append(RowRecord(Bytes(500, 1))), 1);
    // The area takes 500 + 8 = 508 bytes. Ten of them would need 5080, which is over the new
    // maximum, so the block is cut to 1000 bytes.
    EXPECT_EQ(cache->GetValuesStore().GetBlock(1)->capacity, 1000);
    EXPECT_EQ(cache->GetIdentifierStore().GetBlockCount(), 1) << "the identifiers still fit the first block";
    CRecord* loaded = EmptyRecord();
    // Gives the empty record the layout of the first row, which is why the 500-byte row is refused
    // on the next line.
    EXPECT_EQ(cache->LoadEntry(loaded, 0), 1);
    EXPECT_EQ(cache->LoadEntry(loaded, 1), 0) << "a record of the template's layout cannot take another row";
}

// A plain model of the cache: per entry the row (none for an empty entry)
// and the state.
struct ModelEntry {
    // No value means an entry that holds no row, such as one filled in by PutAt over a gap.
    std::optional<Bytes> row;
    // Independent of the row: an entry marked deleted may keep its row and can still be loaded and
    // found.
    int32_t state;
};

TEST_F(RecordCacheTest, RandomOperationsAgreeWithAModel) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    std::vector<ModelEntry> model;
    // A fixed seed gives the same sequence in every run, so the step number in a failure message
    // can be reproduced.
    std::mt19937 rng(12345);
    // Six distinct rows only: equal rows are frequent.
    auto pickRow = [&]() { return Row(uint8_t(rng() % 6)); };
    // About one entry in five is deleted, enough to mix deleted and live entries that hold the
    // same row.
    auto pickState = [&]() { return rng() % 5 == 0 ? RECORD_STATE_DELETED : 0; };

    for (int step = 0; step < 3000; ++step) {
        const int op = int(rng() % 7);
        const int32_t n = int32_t(model.size());
        // An empty cache always gets an append, because replacing, removing and setting a state
        // draw an index modulo n, and n must not be 0 there.
        if (op == 0 || n == 0) {
            Bytes row = pickRow();
            int32_t state = pickState();
            ASSERT_EQ(cache->Append(RowRecord(row, state)), n);
            model.push_back({row, state});
        } else if (op == 1) {
            // The index may equal n, so inserting at the end is covered as well.
            const int32_t i = int32_t(rng() % uint32_t(n + 1));
            Bytes row = pickRow();
            int32_t state = pickState();
            ASSERT_EQ(cache->InsertAt(RowRecord(row, state), i), i);
            model.insert(model.begin() + i, {row, state});
        } else if (op == 2) {
            const int32_t i = int32_t(rng() % uint32_t(n));
            Bytes row = pickRow();
            int32_t state = pickState();
            cache->ReplaceAt(i, RowRecord(row, state));
            model[size_t(i)] = {row, state};
        } else if (op == 3) {
            const int32_t i = int32_t(rng() % uint32_t(n));
            cache->RemoveAt(i);
            model.erase(model.begin() + i);
        } else if (op == 4) {
            const int32_t i = int32_t(rng() % uint32_t(n));
            cache->ReplaceAt(i, nullptr);
            // Replacing with a null record does two things at once: the row goes and the entry
            // becomes deleted.
            model[size_t(i)] = {std::nullopt, RECORD_STATE_DELETED};
        } else if (op == 5) {
            // Goes up to two places past the end. With n = 4 and i = 6, entries 4 and 5 are made
            // empty and deleted and the row lands in entry 6.
            const int32_t i = n + int32_t(rng() % 3);
            Bytes row = pickRow();
            ASSERT_EQ(cache->PutAt(RowRecord(row), i), i);
            while (int32_t(model.size()) < i) model.push_back({std::nullopt, RECORD_STATE_DELETED});
            model.push_back({row, 0});
        } else {
            // May pick an entry without a row. If it gets state 0, it is no longer deleted but
            // still has nothing to load.
            const int32_t i = int32_t(rng() % uint32_t(n));
            const int32_t state = pickState();
            cache->SetEntryState(i, state);
            model[size_t(i)].state = state;
        }
        ASSERT_TRUE(cache->CheckInvariants()) << "step " << step;
        // About one step in fifty clears both sides, so the sequence also covers filling a cache
        // that has been used before.
        if (rng() % 50 == 0) {
            cache->Clear();
            model.clear();
        }
    }

    ASSERT_EQ(cache->GetCount(), int32_t(model.size()));
    int32_t deleted = 0;
    CRecord* loaded = EmptyRecord();
    for (int32_t i = 0; i < cache->GetCount(); ++i) {
        const ModelEntry& m = model[size_t(i)];
        EXPECT_EQ(cache->GetEntryState(i), m.state) << i;
        // Deletion is judged by the bit 0x80 of the state, and the sum is compared with the count
        // the cache keeps as it goes.
        deleted += (m.state & 0x80) ? 1 : 0;
        EXPECT_EQ(cache->HasEntry(i), m.row.has_value()) << i;
        if (m.row) {
            // One record serves for all entries. The first load gives it the layout, and the later
            // ones fit because all rows have 16 bytes.
            ASSERT_EQ(cache->LoadEntry(loaded, i), 1) << i;
            EXPECT_EQ(RowOf(loaded), *m.row) << i;
            EXPECT_TRUE(cache->EntryEquals(i, loaded));
        } else {
            EXPECT_EQ(cache->LoadEntry(loaded, i), 0) << i;
        }
    }
    EXPECT_EQ(cache->GetDeletedCount(), deleted);
    // Every row finds an entry that holds it; an absent row finds nothing.
    for (uint8_t fill = 0; fill < 8; ++fill) {
        // The loop goes to fill 7 while the sequence draws only 0 to 5, so 6 and 7 are sure to
        // test the search for an absent row.
        CRecord* probe = RowRecord(Row(fill));
        const int32_t found = cache->FindById(probe->GetRecordId());
        bool present = false;
        for (const ModelEntry& m : model) present |= m.row && *m.row == Row(fill);
        if (!present) {
            EXPECT_EQ(found, -1) << int(fill);
            continue;
        }
        ASSERT_GE(found, 0) << int(fill);
        ASSERT_TRUE(model[size_t(found)].row);
        // Compares the row and not the entry number, as several entries can hold the same row and
        // any of them is a right answer.
        EXPECT_EQ(*model[size_t(found)].row, Row(fill));
    }
}

TEST_F(RecordCacheTest, ReplacingOneOfTwoEqualRowsKeepsTheOtherFindable) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    // Entries 0 and 1 have the same key from here on, so the index has to tell them apart by entry
    // number when one is replaced.
    ASSERT_EQ(cache->Append(RowRecord(Row(1))), 0);
    ASSERT_EQ(cache->Append(RowRecord(Row(1))), 1);
    ASSERT_EQ(cache->Append(RowRecord(Row(2))), 2);
    // Whichever node the index meets first, the other entry's key stays.
    cache->ReplaceAt(1, RowRecord(Row(3)));
    ASSERT_TRUE(cache->CheckInvariants());
    EXPECT_EQ(cache->FindById(RowRecord(Row(1))->GetRecordId()), 0);
    EXPECT_EQ(cache->FindById(RowRecord(Row(3))->GetRecordId()), 1);
    cache->ReplaceAt(0, RowRecord(Row(4)));
    // Now the second holder of row 1 is replaced too, so the key must be gone altogether.
    EXPECT_EQ(cache->FindById(RowRecord(Row(1))->GetRecordId()), -1);
    EXPECT_EQ(cache->FindById(RowRecord(Row(4))->GetRecordId()), 0);
    // Removing renumbers the later entries in the index.
    cache->RemoveAt(0);
    // The cache held rows 4, 3, 2 and now holds 3, 2: row 3 goes from entry 1 to 0 and row 2 from
    // 2 to 1.
    EXPECT_EQ(cache->FindById(RowRecord(Row(3))->GetRecordId()), 0);
    EXPECT_EQ(cache->FindById(RowRecord(Row(2))->GetRecordId()), 1);
    EXPECT_TRUE(cache->CheckInvariants());
}

// The walk that Move stands for: one entry at a time, deleted entries inside
// the cache not counting as steps.
int32_t ReferenceMove(const std::vector<bool>& deleted, int32_t p, int32_t direction, int32_t k) {
    const int32_t count = int32_t(deleted.size());
    // A direction outside the known ones counts as forward from the start: direction 77 with three
    // steps goes from -1 to 2, whatever p is.
    bool forward = direction != CACHE_MOVE_LAST && direction != CACHE_MOVE_PREVIOUS;
    // Starts one past the end, so the first step back reaches the last entry, count - 1.
    if (direction == CACHE_MOVE_LAST) p = count;
    if (direction != CACHE_MOVE_NEXT && direction != CACHE_MOVE_PREVIOUS && forward) p = -1;
    int64_t pos = p;
    for (int32_t s = 0; s < k;) {
        pos += forward ? 1 : -1;
        // Nothing lies before entry 0, so a walk backwards ends here however many steps are left.
        if (pos < 0 && !forward) return -1;
        // Leaves the step count alone, so a deleted entry costs nothing. With entry 1 deleted, two
        // steps from 0 pass 1, count 2 and end at 3. Positions past the end do count: from 3, nine
        // steps reach 12.
        if (pos >= 0 && pos < count && deleted[size_t(pos)]) continue;
        ++s;
    }
    // With k = 0 the loop does not run and the starting point is the answer: 6 for the last of six
    // entries, -1 for the first.
    return pos < 0 ? -1 : int32_t(pos);
}

TEST_F(RecordCacheTest, MovesSkipDeletedEntries) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    for (int i = 0; i < 6; ++i) ASSERT_GE(cache->Append(RowRecord(Row(uint8_t(i)))), 0);
    // Plain arithmetic without deleted entries, also beyond the ends.
    struct Case {
        int32_t p, direction, k, expected;
    };
    // The first and last directions ignore p, hence the start at 9 that still gives 0. Seven steps
    // back from the end of six entries run out at the front and give -1.
    const Case plain[] = {
        {3, CACHE_MOVE_NEXT, 2, 5}, {3, CACHE_MOVE_NEXT, 9, 12}, {0, CACHE_MOVE_PREVIOUS, 1, -1},
        {9, CACHE_MOVE_FIRST, 1, 0}, {0, CACHE_MOVE_LAST, 1, 5},  {0, CACHE_MOVE_LAST, 7, -1},
        {2, 77, 3, 2},
    };
    for (const Case& c : plain) EXPECT_EQ(cache->Move(c.p, c.direction, c.k), c.expected) << c.p << "/" << c.direction;

    cache->SetEntryState(1, RECORD_STATE_DELETED);
    // Five steps back from the end count 5, 4, 3 and 2, pass over 1 and count 0. A sixth step
    // finds nothing and gives -1, where without the deletion it would have reached entry 0.
    const Case withDeleted[] = {
        {0, CACHE_MOVE_NEXT, 2, 3},     {0, CACHE_MOVE_PREVIOUS, 1, -1}, {2, CACHE_MOVE_PREVIOUS, 1, 0},
        {-1, CACHE_MOVE_FIRST, 2, 2},   {0, CACHE_MOVE_LAST, 5, 0},      {0, CACHE_MOVE_LAST, 6, -1},
        {4, CACHE_MOVE_NEXT, 4, 8},
    };
    for (const Case& c : withDeleted)
        EXPECT_EQ(cache->Move(c.p, c.direction, c.k), c.expected) << c.p << "/" << c.direction << "/" << c.k;

    // Against the reference walk over random deletion patterns.
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<bool> deleted(6);
        for (int i = 0; i < 6; ++i) {
            deleted[size_t(i)] = rng() % 3 == 0;
            cache->SetEntryState(i, deleted[size_t(i)] ? RECORD_STATE_DELETED : 0);
        }
        // p ranges from -1 to 7 and k from 0 to 7, so starts on both sides of the six entries, no
        // step at all and more steps than entries all occur.
        const int32_t p = int32_t(rng() % 9) - 1, direction = int32_t(rng() % 4), k = int32_t(rng() % 8);
        EXPECT_EQ(cache->Move(p, direction, k), ReferenceMove(deleted, p, direction, k))
            << p << "/" << direction << "/" << k;
    }
    // After a clear, moves are arithmetic again.
    cache->Clear();
    EXPECT_EQ(cache->GetDeletedCount(), 0);
    EXPECT_EQ(cache->Move(0, CACHE_MOVE_NEXT, 2), 2);
}

TEST_F(RecordCacheTest, FetchNeedsFollowActivityCompletenessAndStoredRows) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(0));
    ASSERT_GE(cache->Append(RowRecord(Row(1))), 0);
    ASSERT_GE(cache->Append(nullptr), 0);
    EXPECT_TRUE(cache->MayNeedFetch(0)) << "an inactive cache fetches everything";
    cache->MarkComplete();
    EXPECT_FALSE(cache->IsComplete()) << "only an active cache becomes complete";

    cache->SetFlags(CACHE_ACTIVE);
    struct Case {
        int32_t entry;
        bool complete, expected;
    };
    // Entry 0 has a row, entry 1 is empty, 2 lies past the end and -1 before the start.
    // Completeness matters only past the end, where nothing more is to come; the empty entry 1
    // needs a fetch either way.
    const Case cases[] = {
        {-1, false, false}, {0, false, false}, {1, false, true}, {2, false, true},
        {2, true, false},   {1, true, true},   {0, true, false},
    };
    for (const Case& c : cases) {
        cache->SetFlags(CACHE_ACTIVE);
        if (c.complete) cache->MarkComplete();
        EXPECT_EQ(cache->MayNeedFetch(c.entry), c.expected) << c.entry << " complete " << c.complete;
    }
    cache->Clear();
    // A cache that was emptied but stayed complete would deny the need to fetch past its end.
    // Being active is a setting and survives the clear.
    EXPECT_FALSE(cache->IsComplete());
    EXPECT_TRUE(cache->IsActive());
}

TEST_F(RecordCacheTest, PutAtFillsTheGapWithEmptyDeletedEntries) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    // Puts the row at 5 in an empty cache, so entries 0 to 4 have to be made first.
    ASSERT_EQ(cache->PutAt(RowRecord(Row(9)), 5), 5);
    EXPECT_EQ(cache->GetCount(), 6);
    EXPECT_EQ(cache->GetDeletedCount(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(cache->HasEntry(i));
        EXPECT_TRUE(cache->IsEntryDeleted(i));
    }
    // A single step from the front passes over the five deleted entries and ends at the row.
    EXPECT_EQ(cache->Move(-1, CACHE_MOVE_FIRST, 1), 5);
    EXPECT_EQ(cache->FindById(RowRecord(Row(9))->GetRecordId()), 5);
    EXPECT_TRUE(cache->CheckInvariants());
}

TEST_F(RecordCacheTest, MemoValuesStayWithTheirRows) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    CRecord* a = RowRecord(Row(1));
    SetMemo(a, 0, "memo of a");
    CRecord* b = RowRecord(Row(2));
    SetMemo(b, 1, "second memo of b");
    ASSERT_EQ(cache->Append(a), 0);
    ASSERT_EQ(cache->Append(RowRecord(Row(3))), 1);  // without memo values
    ASSERT_EQ(cache->Append(b), 2);
    // An entry without memo values inserted among entries with some.
    ASSERT_EQ(cache->InsertAt(RowRecord(Row(4)), 1), 1);
    ASSERT_TRUE(cache->CheckInvariants());

    CRecord* loaded = EmptyRecord();
    ASSERT_EQ(cache->LoadEntry(loaded, 0), 1);
    EXPECT_EQ(MemoText(loaded, 0), "memo of a");
    // Appended as entry 2 and moved to 3 by the insertion at 1; the memo list has to move by the
    // same step.
    ASSERT_EQ(cache->LoadEntry(loaded, 3), 1);
    EXPECT_EQ(RowOf(loaded), Row(2));
    // Entry 3 has a memo list but no value at this index. The null also shows that the text left
    // in the record by the load of entry 0 was removed.
    EXPECT_EQ(MemoText(loaded, 0), "<null>");
    EXPECT_EQ(MemoText(loaded, 1), "second memo of b");
    // A row without memo values leaves the loaded record's memo values NULL.
    ASSERT_EQ(cache->LoadEntry(loaded, 1), 1);
    EXPECT_EQ(MemoText(loaded, 1), "<null>");

    // The cache holds copies: changing the stored record changes nothing.
    SetMemo(a, 0, "changed");
    ASSERT_EQ(cache->LoadEntry(loaded, 0), 1);
    EXPECT_EQ(MemoText(loaded, 0), "memo of a");
    // Entry equality takes the memo values into account.
    EXPECT_FALSE(cache->EntryEquals(0, a));
    // A different record with the same row and memo text: equality goes by content, not by the
    // object that was stored.
    CRecord* same = RowRecord(Row(1));
    SetMemo(same, 0, "memo of a");
    EXPECT_TRUE(cache->EntryEquals(0, same));

    // Replaced by a record without memo values: none of the old ones remain.
    cache->ReplaceAt(3, RowRecord(Row(2)));
    ASSERT_EQ(cache->LoadEntry(loaded, 3), 1);
    EXPECT_EQ(MemoText(loaded, 1), "<null>");
    // Removing an entry moves the later memo lists down with it.
    cache->RemoveAt(1);
    // Entry 0 lies before the removed one, so its memo list has to stay where it is.
    ASSERT_EQ(cache->LoadEntry(loaded, 0), 1);
    EXPECT_EQ(MemoText(loaded, 0), "memo of a");
    EXPECT_TRUE(cache->CheckInvariants());
}

TEST_F(RecordCacheTest, WriteNotificationsAddReplaceAndMarkDeleted) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    ASSERT_EQ(cache->OnRecordChanged(RECORD_CHANGE_ADDED, RowRecord(Row(1)), nullptr, false), 0);
    ASSERT_EQ(cache->OnRecordChanged(RECORD_CHANGE_ADDED, RowRecord(Row(2)), nullptr, false), 1);
    // The last argument true puts the record at the front: it becomes entry 0 and moves the
    // earlier two to 1 and 2.
    ASSERT_EQ(cache->OnRecordChanged(RECORD_CHANGE_ADDED, RowRecord(Row(0)), nullptr, true), 0);
    EXPECT_EQ(cache->FindById(RowRecord(Row(2))->GetRecordId()), 2);

    // The second record tells which entry to replace, the first what to put there.
    EXPECT_EQ(cache->OnRecordChanged(RECORD_CHANGE_MODIFIED, RowRecord(Row(5)), RowRecord(Row(1)), false), 1);
    EXPECT_EQ(cache->FindById(RowRecord(Row(1))->GetRecordId()), -1);
    EXPECT_EQ(cache->FindById(RowRecord(Row(5))->GetRecordId()), 1);
    // The old record is no longer in the cache since the call above, so the answer is -1 and
    // nothing is added in its place.
    EXPECT_EQ(cache->OnRecordChanged(RECORD_CHANGE_MODIFIED, RowRecord(Row(6)), RowRecord(Row(1)), false), -1);

    EXPECT_EQ(cache->OnRecordChanged(RECORD_CHANGE_DELETED, nullptr, RowRecord(Row(2)), false), 2);
    EXPECT_EQ(cache->GetDeletedCount(), 1);
    // The row deleted just before is still found at 2: marking an entry deleted keeps it in the
    // index.
    EXPECT_EQ(cache->MarkDeletedById(RowRecord(Row(2))->GetRecordId()), 2);
    EXPECT_EQ(cache->GetDeletedCount(), 1) << "a deleted entry is counted once";
    // One step from entry 1 passes over the deleted entry 2 and ends at 3, just past the three
    // entries.
    EXPECT_EQ(cache->Move(1, CACHE_MOVE_NEXT, 1), 3);
    EXPECT_TRUE(cache->CheckInvariants());
}

TEST_F(RecordCacheTest, LoadingGivesARecordWithoutValuesTheTemplateLayout) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    // An empty cache has neither an entry 0 nor a layout to give to the record.
    EXPECT_EQ(cache->LoadEntry(EmptyRecord(), 0), 0);
    ASSERT_EQ(cache->Append(RowRecord(Row(1))), 0);
    ASSERT_EQ(cache->Append(RowRecord(Row(2), RECORD_STATE_DELETED)), 1);

    CRecord* loaded = EmptyRecord();
    loaded->SetState(42);
    ASSERT_EQ(cache->LoadEntry(loaded, 1), 1);
    EXPECT_EQ(RowOf(loaded), Row(2));
    EXPECT_EQ(loaded->GetState(), 42) << "loading leaves the state alone";
    ASSERT_NE(loaded->GetRecordId(), nullptr);
    // Its identifier follows its own values and finds the entry.
    EXPECT_EQ(cache->FindById(loaded->GetRecordId()), 1);
    ASSERT_EQ(cache->LoadEntry(loaded, 0), 1);
    // The same record now holds the other row, and its identifier has to follow; one left from the
    // first load would still find entry 1.
    EXPECT_EQ(cache->FindById(loaded->GetRecordId()), 0);

    EXPECT_EQ(cache->LoadEntry(RowRecord(Row(1, 24)), 0), 0) << "another layout is refused";
    EXPECT_EQ(cache->LoadEntry(loaded, 2), 0);
    EXPECT_EQ(cache->LoadEntry(loaded, -1), 0);
}

TEST_F(RecordCacheTest, ValueIdentifiersAreRestoredFromTheirKeys) {
    const auto cache = CSharedRef<CRecordCache>::Retain(new CRecordCache(CACHE_ACTIVE));
    auto valueRecord = [&](uint8_t fill, const char* key) {
        CRecord* r = RowRecord(Row(fill));
        // Not registered with Keep and without a reference added here: the identifier is handed to
        // the record, which replaces the one RowRecord made.
        CValueRecordId* id = new CValueRecordId(TextValue(key));
        r->SetRecordId(id);  // replaces the kind-1 identifier
        return r;
    };
    ASSERT_EQ(cache->Append(valueRecord(1, "first")), 0);
    ASSERT_EQ(cache->Append(valueRecord(2, "second")), 1);
    EXPECT_EQ(cache->GetIdentifierKind(), RECORD_ID_VALUE);
    EXPECT_EQ(cache->FindById(valueRecord(9, "second")->GetRecordId()), 1) << "found by the value, not the row";
    // The row itself is in entry 1, but the probe's identifier was made from row bytes, and this
    // cache holds identifiers made from a value.
    EXPECT_EQ(cache->FindById(RowRecord(Row(2))->GetRecordId()), -1) << "another kind finds nothing";

    // Brings a value identifier of its own, so the cast below meets the right type; after the load
    // it has to carry the entry's value.
    CRecord* loaded = valueRecord(0, "");
    ASSERT_EQ(cache->LoadEntry(loaded, 1), 1);
    CHostValue v;
    const CValueRecordId* id = static_cast<const CValueRecordId*>(loaded->GetRecordId());
    ASSERT_EQ(id->GetValue()->GetValue(v), 1);
    const char* text = nullptr;
    ASSERT_EQ(v.GetAnsiText(&text), 0);
    EXPECT_STREQ(text, "second");
    EXPECT_TRUE(cache->CheckInvariants());
}

TEST_F(RecordCacheTest, PoolReusesEntriesNobodyHolds) {
    CRecordPool* pool = new CRecordPool(50);
    const auto ref = CSharedRef<CRecordPool>::Retain(pool);
    EXPECT_TRUE(pool->IsActive());
    EXPECT_EQ(pool->Add(nullptr), -1);
    EXPECT_EQ(pool->Add(EmptyRecord()), -1) << "a record without values is not pooled";
    EXPECT_EQ(pool->FindFreeEntry(), -1);

    const int32_t a = pool->Add(RowRecord(Row(1)));
    const int32_t b = pool->Add(RowRecord(Row(2)));
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    EXPECT_EQ(pool->Add(RowRecord(Row(1))), a) << "an identifier already pooled gives its entry";
    // Adding a row does not count as holding it. An entry that was only added is not free either,
    // since the second row went to entry 1 and did not take 0; it becomes free when ReleaseEntry
    // brings its count to 0.
    pool->AddRefEntry(a);
    pool->AddRefEntry(a);
    pool->AddRefEntry(b);
    EXPECT_EQ(pool->GetEntryCount(a), 2);

    // The pool is only appended to and replaced in.
    pool->RemoveAt(0);
    // Callers hold entries by number, and an insertion or removal would shift those numbers to
    // other rows. Both calls leave the pool as it was.
    EXPECT_EQ(pool->InsertAt(RowRecord(Row(3)), 0), -1);
    EXPECT_EQ(pool->GetCount(), 2);

    EXPECT_EQ(pool->ReleaseEntry(a), 1);
    // One of the two references to entry 0 is still there, so nothing can be reused yet.
    EXPECT_EQ(pool->FindFreeEntry(), -1);
    EXPECT_EQ(pool->ReleaseEntry(a), 0);
    EXPECT_EQ(pool->ReleaseEntry(a), 0) << "a count never goes below 0";
    EXPECT_EQ(pool->FindById(RowRecord(Row(1))->GetRecordId()), -1) << "a free entry leaves the index";
    EXPECT_EQ(pool->FindFreeEntry(), a);
    ASSERT_TRUE(pool->CheckInvariants());

    // The next record not in the pool takes the free entry.
    EXPECT_EQ(pool->Add(RowRecord(Row(7))), a);
    // Unchanged, because the record went into the entry given back and was not appended.
    EXPECT_EQ(pool->GetCount(), 2);
    CRecord* loaded = EmptyRecord();
    ASSERT_EQ(pool->LoadEntry(loaded, a), 1);
    EXPECT_EQ(RowOf(loaded), Row(7));
    pool->AddRefEntry(a);
    EXPECT_EQ(pool->Add(RowRecord(Row(8))), 2) << "no free entry: appended";
    EXPECT_EQ(pool->GetEntryCount(2), 0);

    // Notifications of the table context's writes.
    EXPECT_EQ(pool->OnRecordChanged(RECORD_CHANGE_MODIFIED, RowRecord(Row(9)), RowRecord(Row(2)), false), b);
    EXPECT_EQ(pool->GetEntryCount(b), 1) << "replacing keeps the count";
    // Found by row 9, which the replacement above put into the index in place of row 2.
    EXPECT_EQ(pool->OnRecordChanged(RECORD_CHANGE_DELETED, nullptr, RowRecord(Row(9)), false), b);
    EXPECT_TRUE(pool->IsEntryDeleted(b));
    EXPECT_TRUE(pool->CheckInvariants());

    // Frees the entry just before the clear, so the -1 from FindFreeEntry below shows that the
    // clear forgot it. A leftover would offer entry 1 of an empty pool.
    EXPECT_EQ(pool->ReleaseEntry(b), 0);
    pool->Clear();
    EXPECT_EQ(pool->GetCount(), 0);
    EXPECT_EQ(pool->FindFreeEntry(), -1);
    // -1 says that there is no such entry, while 0 is the count of an existing entry that nobody
    // holds.
    EXPECT_EQ(pool->GetEntryCount(0), -1);
    EXPECT_EQ(pool->ReleaseEntry(0), -1);
    EXPECT_EQ(pool->Add(RowRecord(Row(1))), 0);
    EXPECT_TRUE(pool->CheckInvariants());
}

}  // namespace
