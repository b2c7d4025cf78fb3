// The in-memory B+tree on the shape of a client-side column index: 8-byte
// sort keys with 4-byte row numbers as values, a quarter of the rows sharing
// a few keys. Random inserts and removals, exact seeks, ordinal jumps, the
// ordinal of the cursor, long moves by values and a bulk load.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "core/BPlusTree.h"

namespace {

// Times the B+tree through Google Benchmark, with the same million seeded keys behind every case
// but the bulk load. The read cases share one full tree and therefore one cursor, so each places
// the cursor itself before reading from it. The insert and remove cases own their tree and swap it
// for a new one, with the clock paused, once all rows are used up.
constexpr int kRows = 1000000;

// Writes the most significant byte first, so that comparing bytes from the left orders keys as
// their numbers: 258 becomes six zero bytes, then 1, 2.
void PutKey(uint64_t n, unsigned char* out) {
    for (int i = 7; i >= 0; --i, n >>= 8) out[i] = uint8_t(n);
}

// The fixed seed gives each run the same keys. Every fourth row draws from 0 to 63, so 250000 rows
// share at most 64 keys, about 3900 rows each.
const std::vector<uint64_t>& Keys() {
    static const std::vector<uint64_t> keys = [] {
        std::mt19937_64 random(7);
        std::vector<uint64_t> k(kRows);
        for (int i = 0; i < kRows; ++i) k[size_t(i)] = i % 4 == 0 ? random() % 64 : random();
        return k;
    }();
    return keys;
}

void Fill(CBPlusTree& tree) {
    tree.Setup(8, 4, nullptr, nullptr, 0);
    unsigned char key[8];
    for (int i = 0; i < kRows; ++i) {
        PutKey(Keys()[size_t(i)], key);
        uint32_t row = uint32_t(i);
        tree.Insert(key, &row);
    }
}

// A tree of every row, built once for the read-only cases.
CBPlusTree& FullTree() {
    static CBPlusTree* tree = [] {
        // Never deleted, so the tree stays valid for every later case until the process ends.
        auto* t = new CBPlusTree;
        Fill(*t);
        return t;
    }();
    return *tree;
}

void BM_Insert(benchmark::State& state) {
    auto tree = std::make_unique<CBPlusTree>();
    tree->Setup(8, 4, nullptr, nullptr, 0);
    unsigned char key[8];
    int i = 0;
    for (auto _ : state) {
        // Keeps the index inside Keys(); freeing the full tree also falls in the pause.
        if (i == kRows) {
            state.PauseTiming();
            tree = std::make_unique<CBPlusTree>();
            tree->Setup(8, 4, nullptr, nullptr, 0);
            i = 0;
            state.ResumeTiming();
        }
        PutKey(Keys()[size_t(i)], key);
        uint32_t row = uint32_t(i++);
        benchmark::DoNotOptimize(tree->Insert(key, &row));
    }
}
BENCHMARK(BM_Insert);

void BM_SeekExact(benchmark::State& state) {
    CBPlusTree& tree = FullTree();
    unsigned char key[8];
    int i = 0;
    for (auto _ : state) {
        // 7 shares no factor with kRows, so the first million seeks touch each row once, out of
        // insertion order: i = 142858 gives 1000006, which wraps to row 6.
        PutKey(Keys()[size_t(i++ * 7 % kRows)], key);
        benchmark::DoNotOptimize(tree.Seek(key, BPLUS_SEEK_EXACT));
    }
}
BENCHMARK(BM_SeekExact);

void BM_GoToOrdinal(benchmark::State& state) {
    CBPlusTree& tree = FullTree();
    std::mt19937_64 random(11);
    for (auto _ : state) {
        tree.GoTo(int32_t(random() % uint64_t(kRows)));
        benchmark::DoNotOptimize(tree.GetCurrentValue());
    }
}
BENCHMARK(BM_GoToOrdinal);

void BM_CurrentOrdinalAfterGoTo(benchmark::State& state) {
    CBPlusTree& tree = FullTree();
    std::mt19937_64 random(13);
    for (auto _ : state) {
        tree.GoTo(int32_t(random() % uint64_t(kRows)));
        // The time includes the GoTo; BM_GoToOrdinal is the figure to compare it with.
        benchmark::DoNotOptimize(tree.GetCurrentOrdinal());
    }
}
BENCHMARK(BM_CurrentOrdinalAfterGoTo);

// Per entry: one iteration walks the whole tree.
void BM_WalkEveryEntry(benchmark::State& state) {
    CBPlusTree& tree = FullTree();
    for (auto _ : state) {
        tree.GoFirst();
        while (tree.Move(1, nullptr, 0)) benchmark::DoNotOptimize(tree.GetCurrentValue());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WalkEveryEntry)->Unit(benchmark::kMillisecond);

// The owner's ordinal: as far back as it goes from a random entry.
void BM_MoveBackToTheStart(benchmark::State& state) {
    CBPlusTree& tree = FullTree();
    std::mt19937_64 random(17);
    for (auto _ : state) {
        tree.GoTo(int32_t(random() % uint64_t(kRows)));
        int32_t steps = 0;
        // INT32_MIN asks for more steps than the tree has entries, so the start ends the move.
        tree.Move(INT32_MIN, &steps, 0);
        benchmark::DoNotOptimize(steps);
    }
}
BENCHMARK(BM_MoveBackToTheStart);

void BM_Remove(benchmark::State& state) {
    auto tree = std::make_unique<CBPlusTree>();
    unsigned char key[8];
    // Starting at kRows makes the first iteration take the refill branch, which fills the tree
    // untimed.
    int i = kRows;
    for (auto _ : state) {
        if (i == kRows) {
            state.PauseTiming();
            tree = std::make_unique<CBPlusTree>();
            Fill(*tree);
            i = 0;
            state.ResumeTiming();
        }
        PutKey(Keys()[size_t(i)], key);
        // The row goes along with the key because a shared key alone does not single out one
        // entry.
        uint32_t row = uint32_t(i++);
        benchmark::DoNotOptimize(tree->Remove(key, &row));
    }
}
BENCHMARK(BM_Remove);

void BM_BuildFromSorted(benchmark::State& state) {
    std::vector<unsigned char> records(size_t(kRows) * 12);
    for (int i = 0; i < kRows; ++i) {
        // Dividing by 3 keeps the records ascending with runs of three equal keys: record 5 has
        // key 1 at byte 60 and row 5 at byte 68.
        PutKey(uint64_t(i) / 3, &records[size_t(i) * 12]);
        uint32_t row = uint32_t(i);
        std::memcpy(&records[size_t(i) * 12 + 8], &row, 4);
    }
    for (auto _ : state) {
        // A new tree each time, so its setup and destruction are timed with the load.
        CBPlusTree loaded;
        loaded.Setup(8, 4, nullptr, nullptr, 0);
        benchmark::DoNotOptimize(loaded.BuildFromSorted(records.data(), kRows));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BuildFromSorted)->Unit(benchmark::kMillisecond);

}  // namespace
