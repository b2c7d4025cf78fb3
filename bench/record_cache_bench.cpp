// Measures the record cache on the shapes a cursor's row cache sees: rows of
// 100 bytes appended one by one (values and kind-1 identifiers into the
// arenas, the hash index), every row found again by its identifier, loaded
// back into a record, and moves over a cache with deleted entries. Prints
// nanoseconds per row and the arena blocks used; asserts nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"

namespace {

template <class F>
void Measure(const char* name, int iterations, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body(i);
    auto elapsed = std::chrono::steady_clock::now() - start;
    double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-48s %10.1f ns/row\n", name, ns);
}

volatile int32_t gSink;

}  // namespace

int main() {
    const int n = 200000;
    const int rowSize = 100;
    CRecord* record = new CRecord(nullptr);
    record->AddInternalReference();
    CRowBuffer* row = new CRowBuffer;
    row->AddInternalReference();
    row->BuildForItems(nullptr, 0, rowSize);
    record->SetValues(row);
    ReleaseSharedObject(row);
    CRecordValuesId probe(nullptr, 0, nullptr);
    record->SetRecordIdFrom(&probe);
    uint8_t* block = record->GetValues()->GetBlock();

    CRecordCache* cache = new CRecordCache(CACHE_ACTIVE);
    cache->AddInternalReference();
    Measure("Append (100-byte rows)", n, [&](int i) {
        std::memcpy(block, &i, sizeof i);
        gSink = cache->Append(record);
    });
    std::printf("%-48s %10d values, %d identifier blocks\n", "arena blocks", cache->GetValuesStore().GetBlockCount(),
                cache->GetIdentifierStore().GetBlockCount());
    Measure("FindById", n, [&](int i) {
        std::memcpy(block, &i, sizeof i);
        gSink = cache->FindById(record->GetRecordId());
    });
    Measure("LoadEntry", n, [&](int i) { gSink = cache->LoadEntry(record, i); });
    for (int i = 0; i < n; i += 3) cache->SetEntryState(i, RECORD_STATE_DELETED);
    int32_t p = -1;
    Measure("Move next by 1 over deleted entries", n / 2, [&](int) {
        p = cache->Move(p, CACHE_MOVE_NEXT, 1);
        gSink = p;
    });
    Measure("ReplaceAt", n, [&](int i) {
        std::memcpy(block, &i, sizeof i);
        block[4] = 1;
        cache->ReplaceAt(i, record);
    });
    ReleaseSharedObject(cache);
    ReleaseSharedObject(record);
    return 0;
}
