// The record cache on the shapes a cursor's row cache sees: rows of 100
// bytes appended one by one (values and kind-1 identifiers into the arenas,
// the hash index), every row found again by its identifier, loaded back into
// a record, replaced, and moves over a cache with deleted entries. The
// append case reports the arena blocks it used as counters.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"

namespace {

constexpr int kRows = 200000;
constexpr int kRowSize = 100;

// A record of one 100-byte row with a kind-1 identifier of its values, and
// a cache of kRows such rows when asked for.
class CCacheFixture {
public:
    explicit CCacheFixture(bool filled) {
        mRecord = new CRecord(nullptr);
        mRecord->AddInternalReference();
        CRowBuffer* row = new CRowBuffer;
        row->AddInternalReference();
        row->BuildForItems(nullptr, 0, kRowSize);
        mRecord->SetValues(row);
        ReleaseSharedObject(row);
        CRecordValuesId probe(nullptr, 0, nullptr);
        mRecord->SetRecordIdFrom(&probe);
        mCache = new CRecordCache(CACHE_ACTIVE);
        mCache->AddInternalReference();
        if (filled)
            for (int i = 0; i < kRows; ++i) Append(i);
    }
    ~CCacheFixture() {
        ReleaseSharedObject(mCache);
        ReleaseSharedObject(mRecord);
    }
    CCacheFixture(const CCacheFixture&) = delete;
    CCacheFixture& operator=(const CCacheFixture&) = delete;

    void Mark(int i) { std::memcpy(mRecord->GetValues()->GetBlock(), &i, sizeof i); }
    int32_t Append(int i) {
        Mark(i);
        return mCache->Append(mRecord);
    }
    CRecord* Record() { return mRecord; }
    CRecordCache* Cache() { return mCache; }

private:
    CRecord* mRecord;
    CRecordCache* mCache;
};

void BM_Append(benchmark::State& state) {
    auto fixture = std::make_unique<CCacheFixture>(false);
    int i = 0;
    for (auto _ : state) {
        if (i == kRows) {
            state.PauseTiming();
            fixture = std::make_unique<CCacheFixture>(false);
            i = 0;
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(fixture->Append(i++));
    }
    state.counters["value blocks"] = fixture->Cache()->GetValuesStore().GetBlockCount();
    state.counters["identifier blocks"] = fixture->Cache()->GetIdentifierStore().GetBlockCount();
}
BENCHMARK(BM_Append);

void BM_FindById(benchmark::State& state) {
    CCacheFixture fixture(true);
    int i = 0;
    for (auto _ : state) {
        fixture.Mark(i++ % kRows);
        benchmark::DoNotOptimize(fixture.Cache()->FindById(fixture.Record()->GetRecordId()));
    }
}
BENCHMARK(BM_FindById);

void BM_LoadEntry(benchmark::State& state) {
    CCacheFixture fixture(true);
    int i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(fixture.Cache()->LoadEntry(fixture.Record(), i++ % kRows));
}
BENCHMARK(BM_LoadEntry);

void BM_MoveNextOverDeleted(benchmark::State& state) {
    CCacheFixture fixture(true);
    for (int i = 0; i < kRows; i += 3) fixture.Cache()->SetEntryState(i, RECORD_STATE_DELETED);
    int32_t p = -1;
    for (auto _ : state) {
        p = fixture.Cache()->Move(p, CACHE_MOVE_NEXT, 1);
        if (p >= kRows) p = -1;  // past the last entry: start again
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(BM_MoveNextOverDeleted);

void BM_ReplaceAt(benchmark::State& state) {
    CCacheFixture fixture(true);
    uint8_t* block = fixture.Record()->GetValues()->GetBlock();
    int i = 0;
    for (auto _ : state) {
        const int entry = i++ % kRows;
        fixture.Mark(entry);
        block[4] = 1;
        fixture.Cache()->ReplaceAt(entry, fixture.Record());
    }
}
BENCHMARK(BM_ReplaceAt);

}  // namespace
