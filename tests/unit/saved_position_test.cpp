// Saved positions: identifiers that start at 1, only grow and are never
// handed out twice; the pool references a position holds on the saved
// record and on the current record (taken once, given back when the
// position goes, so entries nobody else holds become free again); a second
// save or a change of table context that would otherwise leak a reference;
// and a row that the cursor's result losing forgets.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "access/SavedPosition.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"
#include "tests/support/InProcessHost.h"

namespace {

// The pool side of a table context: what a position reaches its pool by.
class PoolOwner : public ITableCursorOwner {
public:
    CRecordPool* GetRecordPool() override { return mPool.Get(); }
    bool HasServerDescription() override { return false; }
    void AttachServerDescription(CFileDescription*) override {}
    int32_t ClearCurrentRecord(int32_t) override { return 1; }
    void NoteRowSize(int64_t) override {}
    int32_t ReadFromRecord(CSqlTableAccess*, int32_t, int32_t, int64_t) override { return 0; }
    bool HasSharedRowCache() override { return false; }
    bool IsSharedCacheAttachedTo(const CSqlTableAccess*) override { return false; }
    void CloseSharedRowCache() override {}
    int32_t OpenMemoryViewFor(CSqlTableAccess*) override { return 0; }

    CSharedRef<CRecordPool> mPool = CSharedRef<CRecordPool>::Retain(new CRecordPool(50));
};

class SavedPositionTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        mContext = new CErrorContext;
        mContext->AddRef();
    }
    void TearDown() override {
        for (CSharedObject* o : mObjects) ReleaseSharedObject(o);
        mContext->Release();
    }
    // An entry of the owner's pool holding a record of `fill` bytes.
    int32_t Pooled(PoolOwner& owner, uint8_t fill) {
        CRecord* r = new CRecord(mContext);
        r->AddInternalReference();
        mObjects.push_back(r);
        CRowBuffer* b = new CRowBuffer;
        b->AddInternalReference();
        EXPECT_EQ(b->BuildForItems(nullptr, 0, 8), 1);
        std::memset(b->GetBlock(), fill, 8);
        EXPECT_EQ(r->SetValues(b), 1);
        ReleaseSharedObject(b);
        CRecordValuesId probe(nullptr, 0, nullptr);
        EXPECT_EQ(r->SetRecordIdFrom(&probe), 1);
        return owner.GetRecordPool()->Add(r);
    }
    static CSavedPosition* NewPosition() {
        auto* position = new CSavedPosition;
        position->AddInternalReference();
        return position;
    }

    CErrorContext* mContext = nullptr;
    std::vector<CSharedObject*> mObjects;
};

TEST_F(SavedPositionTest, IdentifiersStartAtOneOnlyGrowAndAreNeverReused) {
    EXPECT_EQ(gSavedPositionCounter, 1);
    EXPECT_EQ(TakeSavedPositionId(), 1);
    EXPECT_EQ(TakeSavedPositionId(), 2);
    EXPECT_EQ(gSavedPositionCounter, 3);
    // A failed save takes none: the counter moves only when one is taken.
    EXPECT_EQ(PeekSavedPositionId(), 3);
    EXPECT_EQ(PeekSavedPositionId(), 3);
    EXPECT_EQ(TakeSavedPositionId(), 3);

    // At the end of the range nothing wraps round to an identifier in use.
    const int32_t saved = gSavedPositionCounter;
    gSavedPositionCounter = std::numeric_limits<int32_t>::max() - 1;
    EXPECT_EQ(TakeSavedPositionId(), std::numeric_limits<int32_t>::max() - 1);
    EXPECT_EQ(PeekSavedPositionId(), 0);
    EXPECT_EQ(TakeSavedPositionId(), 0);
    EXPECT_EQ(TakeSavedPositionId(), 0);
    gSavedPositionCounter = saved;
}

TEST_F(SavedPositionTest, ANewPositionHoldsNothing) {
    CSavedPosition* position = NewPosition();
    EXPECT_EQ(position->GetRow(), -1);
    EXPECT_EQ(position->GetRecordEntry(), -1);
    EXPECT_EQ(position->GetCurrentRecordEntry(), -1);
    EXPECT_EQ(position->GetTableContext(), nullptr);
    EXPECT_EQ(position->GetCursor(), nullptr);
    EXPECT_EQ(position->GetFilter().filter.Get(), nullptr);
    EXPECT_FALSE(position->IsValid());
    EXPECT_EQ(position->GetExpectedEntryState(), 0);
    EXPECT_EQ(position->GetSharedKind(), 0);
    position->SetName(u"byName");
    EXPECT_EQ(std::u16string(position->GetName().GetText()), u"byName");
    EXPECT_EQ(position->SetFilter(nullptr), 1);
    ReleaseSharedObject(position);
}

TEST_F(SavedPositionTest, PoolReferencesAreHeldWhileThePositionLivesAndThenGiven) {
    PoolOwner owner;
    CRecordPool* pool = owner.GetRecordPool();
    const int32_t saved = Pooled(owner, 1);
    const int32_t current = Pooled(owner, 2);
    ASSERT_GE(saved, 0);
    ASSERT_GE(current, 0);
    ASSERT_NE(saved, current);

    CSavedPosition* position = NewPosition();
    position->RelockBuffer(&owner, -1);  // the context, no current record yet
    ASSERT_EQ(position->Save(7, saved, nullptr, 2), 1);
    EXPECT_TRUE(position->IsValid());
    EXPECT_EQ(position->GetRow(), 7);
    EXPECT_EQ(position->GetDuplicateRank(), 2);
    EXPECT_EQ(pool->GetEntryCount(saved), 1);
    position->RelockBuffer(&owner, current);
    EXPECT_EQ(position->GetCurrentRecordEntry(), current);
    EXPECT_EQ(pool->GetEntryCount(current), 1);

    // The result went: the row is forgotten, the pooled copy stays.
    static_cast<ISavedPositionLink*>(position)->InvalidateRow();
    EXPECT_EQ(position->GetRow(), -1);
    EXPECT_EQ(position->GetRecordEntry(), saved);
    EXPECT_TRUE(position->IsValid());

    // Saving and relocking again replace the references instead of adding.
    // (the current record's entry is now held twice, once per role).
    ASSERT_EQ(position->Save(-1, current, nullptr, 0), 1);
    EXPECT_EQ(pool->GetEntryCount(saved), 0);
    EXPECT_EQ(pool->GetEntryCount(current), 2);
    position->RelockBuffer(&owner, current);
    EXPECT_EQ(pool->GetEntryCount(current), 2);

    // Freeing the position frees entries nothing else holds.
    ReleaseSharedObject(position);
    EXPECT_EQ(pool->GetEntryCount(saved), 0);
    EXPECT_EQ(pool->GetEntryCount(current), 0);
    EXPECT_GE(pool->FindFreeEntry(), 0);
}

TEST_F(SavedPositionTest, EntriesStayWithThePoolTheyWereTakenIn) {
    PoolOwner first;
    PoolOwner second;
    const int32_t inFirst = Pooled(first, 1);
    const int32_t inSecond = Pooled(second, 2);
    CSavedPosition* position = NewPosition();
    position->RelockBuffer(&first, -1);
    ASSERT_EQ(position->Save(0, inFirst, nullptr, 0), 1);
    EXPECT_EQ(first.GetRecordPool()->GetEntryCount(inFirst), 1);
    // Another context: the first pool's reference is given back there, not
    // to the second pool, whose entry gets one of its own.
    position->RelockBuffer(&second, inSecond);
    EXPECT_EQ(first.GetRecordPool()->GetEntryCount(inFirst), 0);
    EXPECT_EQ(position->GetRecordEntry(), -1);
    EXPECT_EQ(second.GetRecordPool()->GetEntryCount(inSecond), 1);
    ReleaseSharedObject(position);
    EXPECT_EQ(second.GetRecordPool()->GetEntryCount(inSecond), 0);

    // Without a context there is no pool to hold an entry in.
    CSavedPosition* loose = NewPosition();
    ASSERT_EQ(loose->Save(3, 0, nullptr, 0), 1);
    EXPECT_EQ(loose->GetRecordEntry(), -1);
    ReleaseSharedObject(loose);
}

}  // namespace
