// The containers on the shapes the driver uses them for: identifier lookups
// in a table of tens of thousands of cached records, inserts that grow a
// table from its first row, a fill-and-drain cycle that grows and shrinks
// it, appends to a pointer array, and a catalog listing of 20000 lines split
// into its lines.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/HashTable.h"
#include "core/PtrArray.h"
#include "core/StringArray.h"
#include "core/TString.h"

namespace {

void* Key(uintptr_t n) { return reinterpret_cast<void*>(n); }

void BM_HashFindAmong50000(benchmark::State& state) {
    CHashTable big;
    for (uintptr_t k = 1; k <= 50000; ++k) big.Insert(Key(k * 2654435761u), Key(k));
    uintptr_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(big.Find(Key((i++ % 50000 + 1) * 2654435761u)));
}
BENCHMARK(BM_HashFindAmong50000);

// Per iteration: 10000 inserts into a table that starts at 17 buckets.
void BM_HashInsert10000(benchmark::State& state) {
    for (auto _ : state) {
        CHashTable table;
        for (uintptr_t k = 1; k <= 10000; ++k) table.Insert(Key(k), Key(k));
        benchmark::DoNotOptimize(table.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_HashInsert10000);

// Per iteration: 10000 inserts and 10000 removals (the table resizes).
void BM_HashFillAndDrain10000(benchmark::State& state) {
    for (auto _ : state) {
        CHashTable table;
        for (uintptr_t k = 1; k <= 10000; ++k) table.Insert(Key(k), Key(k));
        for (uintptr_t k = 1; k <= 10000; ++k) table.Remove(Key(k), nullptr, nullptr);
        benchmark::DoNotOptimize(table.GetBucketCount());
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_HashFillAndDrain10000);

void BM_PtrArrayAdd10000(benchmark::State& state) {
    for (auto _ : state) {
        CPtrArray array;
        for (uintptr_t k = 1; k <= 10000; ++k) array.Add(Key(k));
        benchmark::DoNotOptimize(array.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_PtrArrayAdd10000);

// Per iteration: a listing of 20000 table names split at CR LF.
void BM_StringArraySplit20000Lines(benchmark::State& state) {
    CTString listing;
    for (int i = 0; i < 20000; ++i) listing.Append(FormatTString(u"table_%d\r\n", i));
    for (auto _ : state) {
        CStringArray lines;
        lines.Split(listing, u"\r\n");
        benchmark::DoNotOptimize(lines.GetCount());
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_StringArraySplit20000Lines);

}  // namespace
