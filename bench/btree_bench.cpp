// Measures the in-memory B+tree on the shape of a client-side column index:
// 8-byte sort keys with 4-byte row numbers as values, a quarter of the rows
// sharing a few keys. Random inserts and removals, exact seeks, ordinal
// jumps, the ordinal of the cursor, long moves by values and a bulk load.
// Prints nanoseconds per operation; asserts nothing.
#include "core/BPlusTree.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

template <class F>
void Measure(const char* name, int iterations, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body(i);
    auto elapsed = std::chrono::steady_clock::now() - start;
    double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-52s %10.1f ns/op\n", name, ns);
}

void PutKey(uint64_t n, unsigned char* out) {
    for (int i = 7; i >= 0; --i, n >>= 8) out[i] = uint8_t(n);
}

volatile uintptr_t gSink;

constexpr int kRows = 1000000;

}  // namespace

int main() {
    std::mt19937_64 random(7);
    std::vector<uint64_t> keys(kRows);
    for (int i = 0; i < kRows; ++i) keys[size_t(i)] = i % 4 == 0 ? random() % 64 : random();

    CBPlusTree tree;
    tree.Setup(8, 4, nullptr, nullptr, 0);
    unsigned char key[8];
    Measure("Insert of 1000000 rows (a quarter on 64 keys)", kRows, [&](int i) {
        PutKey(keys[size_t(i)], key);
        uint32_t row = uint32_t(i);
        tree.Insert(key, &row);
    });
    Measure("Seek of a key, exact", 1000000, [&](int i) {
        PutKey(keys[size_t(i * 7 % kRows)], key);
        gSink = reinterpret_cast<uintptr_t>(tree.Seek(key, BPLUS_SEEK_EXACT));
    });
    Measure("GoTo of a random ordinal", 1000000, [&](int) {
        tree.GoTo(int32_t(random() % uint64_t(kRows)));
        gSink = reinterpret_cast<uintptr_t>(tree.GetCurrentValue());
    });
    Measure("GetCurrentOrdinal after a GoTo", 1000000, [&](int) {
        tree.GoTo(int32_t(random() % uint64_t(kRows)));
        gSink = uintptr_t(tree.GetCurrentOrdinal());
    });
    Measure("Move by 1 through every entry (whole walk)", 1, [&](int) {
        tree.GoFirst();
        while (tree.Move(1, nullptr, 0)) gSink = reinterpret_cast<uintptr_t>(tree.GetCurrentValue());
    });
    Measure("Move back as far as it goes (the owner's ordinal)", 100000, [&](int) {
        tree.GoTo(int32_t(random() % uint64_t(kRows)));
        int32_t steps;
        tree.Move(INT32_MIN, &steps, 0);
        gSink = uintptr_t(steps);
    });
    Measure("Remove of every row", kRows, [&](int i) {
        PutKey(keys[size_t(i)], key);
        uint32_t row = uint32_t(i);
        tree.Remove(key, &row);
    });

    std::vector<unsigned char> records(size_t(kRows) * 12);
    for (int i = 0; i < kRows; ++i) {
        PutKey(uint64_t(i) / 3, &records[size_t(i) * 12]);
        uint32_t row = uint32_t(i);
        std::memcpy(&records[size_t(i) * 12 + 8], &row, 4);
    }
    Measure("BuildFromSorted of 1000000 records (whole load)", 1, [&](int) {
        CBPlusTree loaded;
        loaded.Setup(8, 4, nullptr, nullptr, 0);
        gSink = uintptr_t(loaded.BuildFromSorted(records.data(), kRows));
    });
    return 0;
}
