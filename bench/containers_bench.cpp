// Measures the containers on the shapes the driver uses them for: identifier
// lookups in a table of tens of thousands of cached records, inserts that
// grow a table from its first row, a fill-and-drain cycle that grows and
// shrinks it, and appends to a pointer array. Prints nanoseconds per
// operation; asserts nothing.
#include "core/HashTable.h"
#include "core/PtrArray.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

template <class F>
void Measure(const char* name, int iterations, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body(i);
    auto elapsed = std::chrono::steady_clock::now() - start;
    double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-44s %10.1f ns/op\n", name, ns);
}

void* Key(uintptr_t n) { return reinterpret_cast<void*>(n); }

volatile uintptr_t gSink;

}  // namespace

int main() {
    CHashTable big;
    for (uintptr_t k = 1; k <= 50000; ++k) big.Insert(Key(k * 2654435761u), Key(k));
    Measure("CHashTable::Find among 50000 identifiers", 2000000, [&](int i) {
        gSink = reinterpret_cast<uintptr_t>(big.Find(Key(uintptr_t(i % 50000 + 1) * 2654435761u)));
    });
    Measure("CHashTable::Insert of 10000 from 17 buckets", 100, [](int) {
        CHashTable table;
        for (uintptr_t k = 1; k <= 10000; ++k) table.Insert(Key(k), Key(k));
        gSink = uintptr_t(table.GetCount());
    });
    Measure("CHashTable fill 10000 then drain (resizes)", 100, [](int) {
        CHashTable table;
        for (uintptr_t k = 1; k <= 10000; ++k) table.Insert(Key(k), Key(k));
        for (uintptr_t k = 1; k <= 10000; ++k) table.Remove(Key(k), nullptr, nullptr);
        gSink = table.GetBucketCount();
    });
    Measure("CPtrArray::Add of 10000 pointers", 1000, [](int) {
        CPtrArray array;
        for (uintptr_t k = 1; k <= 10000; ++k) array.Add(Key(k));
        gSink = uintptr_t(array.GetCount());
    });
    return 0;
}
