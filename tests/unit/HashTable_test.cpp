// CHashTable: a randomised run against std::unordered_multimap, the resize
// thresholds, enumeration with and without removal, duplicates, positional
// edits, and allocation failures during grow, shrink and reset.
#include "core/HashTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

void* K(uintptr_t n) { return reinterpret_cast<void*>(n); }
uintptr_t N(void* p) { return reinterpret_cast<uintptr_t>(p); }

// A poor hash that piles keys into three chains.
uint32_t HashIntoThree(void* key) { return uint32_t(N(key) % 3); }

int gHashCalls = 0;
uint32_t CountingHash(void* key) {
    ++gHashCalls;
    return HashKeyIdentity(key);
}

// A table whose storage allocations fail on demand: the next `failAfter`
// allocations succeed, the one after fails (once), -1 never.
class CFailingTable : public CHashTable {
public:
    int failAfter = -1;
    int failures = 0;

protected:
    void* ReallocateStorage(void* block, size_t bytes) override {
        if (failAfter == 0) {
            failAfter = -1;
            ++failures;
            return nullptr;
        }
        if (failAfter > 0) --failAfter;
        return CHashTable::ReallocateStorage(block, bytes);
    }
};

void ExpectAllFound(const CHashTable& table, uintptr_t from, uintptr_t to) {
    for (uintptr_t k = from; k < to; ++k) {
        void* value = nullptr;
        void* stored = nullptr;
        ASSERT_EQ(table.Lookup(K(k), &value, &stored), 1) << "key " << k;
        EXPECT_EQ(N(value), k * 10);
        EXPECT_EQ(N(stored), k);
    }
}

void InsertRange(CHashTable& table, uintptr_t from, uintptr_t to) {
    for (uintptr_t k = from; k < to; ++k) ASSERT_EQ(table.Insert(K(k), K(k * 10)), 1);
}

}  // namespace

// Inserts, finds, removals (with duplicate keys), growth to thousands of
// entries and shrinking back to none, checked against the standard multimap
// after every step, with a good hash and with one that makes long chains.
TEST(HashTable, RandomisedAgainstMultimap) {
    for (HashFunction hash : {HashKeyIdentity, HashIntoThree}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            std::mt19937 random(seed);
            CHashTable table;
            table.SetHashFunction(hash);
            std::unordered_multimap<uintptr_t, uintptr_t> model;
            uintptr_t nextValue = 1;
            const int steps = hash == HashIntoThree ? 3000 : 12000;
            for (int step = 0; step < steps; ++step) {
                // Fill during the first half, drain during the second.
                bool filling = step < steps / 2;
                int roll = int(random() % 100);
                uintptr_t key = random() % (hash == HashIntoThree ? 200 : 2000);
                if (roll < (filling ? 65 : 20)) {
                    ASSERT_EQ(table.Insert(K(key), K(nextValue)), 1);
                    model.emplace(key, nextValue++);
                } else if (roll < 90) {
                    void* value = nullptr;
                    void* stored = nullptr;
                    int removed = table.Remove(K(key), &value, &stored);
                    auto range = model.equal_range(key);
                    ASSERT_EQ(removed, range.first != range.second ? 1 : 0);
                    if (removed) {
                        EXPECT_EQ(N(stored), key);
                        auto it = std::find_if(range.first, range.second,
                                               [&](auto& e) { return e.second == N(value); });
                        ASSERT_NE(it, range.second) << "removed a value the key never had";
                        model.erase(it);
                    }
                } else {
                    void* value = nullptr;
                    int found = table.Lookup(K(key), &value, nullptr);
                    auto range = model.equal_range(key);
                    ASSERT_EQ(found, range.first != range.second ? 1 : 0);
                    if (found) {
                        EXPECT_TRUE(std::any_of(range.first, range.second,
                                                [&](auto& e) { return e.second == N(value); }));
                    }
                    EXPECT_EQ(table.Find(K(key)), found ? value : nullptr);
                }
                ASSERT_EQ(size_t(table.GetCount()), model.size());
                if (step % 97 == 0) {
                    ASSERT_TRUE(table.CheckInvariants()) << "step " << step;
                }
            }
            ASSERT_TRUE(table.CheckInvariants());

            // An enumeration gives exactly the model's pairs.
            std::vector<std::pair<uintptr_t, uintptr_t>> seen, expected(model.begin(), model.end());
            int32_t position = 0;
            void* value;
            void* stored;
            while (table.GetNext(position, false, &value, &stored)) seen.emplace_back(N(stored), N(value));
            std::sort(seen.begin(), seen.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(seen, expected);
            EXPECT_EQ(table.GetEnumerationDepth(), 0);

            // Draining the rest shrinks the table back to its first row.
            for (auto& [k, v] : expected) ASSERT_EQ(table.Remove(K(k), nullptr, nullptr), 1);
            EXPECT_EQ(table.GetCount(), 0);
            EXPECT_EQ(table.GetBucketCount(), 17u);
            EXPECT_TRUE(table.CheckInvariants());
        }
    }
}

TEST(HashTable, GrowsAndShrinksAtThePrimeThresholds) {
    CHashTable table;
    EXPECT_EQ(table.GetBucketCount(), 17u);
    EXPECT_EQ(table.GetPoolSize(), 8u);
    InsertRange(table, 0, 8);
    EXPECT_EQ(table.GetBucketCount(), 17u);
    InsertRange(table, 8, 9);
    EXPECT_EQ(table.GetBucketCount(), 53u);
    EXPECT_EQ(table.GetPoolSize(), 26u);
    ExpectAllFound(table, 0, 9);
    InsertRange(table, 9, 27);
    EXPECT_EQ(table.GetBucketCount(), 97u);
    EXPECT_EQ(table.GetPoolSize(), 48u);
    ExpectAllFound(table, 0, 27);

    // Back at 53 buckets: down to 4 entries it stays, at 3 it shrinks.
    CHashTable small;
    InsertRange(small, 0, 9);
    ASSERT_EQ(small.GetBucketCount(), 53u);
    for (uintptr_t k = 0; k < 5; ++k) ASSERT_EQ(small.Remove(K(k), nullptr, nullptr), 1);
    EXPECT_EQ(small.GetCount(), 4);
    EXPECT_EQ(small.GetBucketCount(), 53u);
    ASSERT_EQ(small.Remove(K(5), nullptr, nullptr), 1);
    EXPECT_EQ(small.GetBucketCount(), 17u);
    EXPECT_EQ(small.GetPoolSize(), 8u);
    ExpectAllFound(small, 6, 9);
    EXPECT_TRUE(small.CheckInvariants());

    // A large table drops several rows at once when it empties quickly.
    CHashTable large;
    InsertRange(large, 0, 1000);
    EXPECT_EQ(large.GetBucketCount(), 3079u);
    for (uintptr_t k = 0; k < 999; ++k) ASSERT_EQ(large.Remove(K(k), nullptr, nullptr), 1);
    EXPECT_EQ(large.GetBucketCount(), 17u);
    ExpectAllFound(large, 999, 1000);
}

TEST(HashTable, EmptyTableAnswersNotFoundWithoutHashing) {
    CHashTable table;
    table.SetHashFunction(CountingHash);
    gHashCalls = 0;
    void* value = K(1);
    EXPECT_EQ(table.Lookup(K(5), &value, nullptr), 0);
    EXPECT_EQ(table.Find(K(5)), nullptr);
    EXPECT_EQ(table.Remove(K(5), &value, nullptr), 0);
    EXPECT_EQ(gHashCalls, 0);
    EXPECT_EQ(value, K(1)) << "out value touched on a miss";
}

TEST(HashTable, EqualKeysAreKeptAndRemovedOneAtATime) {
    CHashTable table;
    ASSERT_EQ(table.Insert(K(7), K(1)), 1);
    ASSERT_EQ(table.Insert(K(7), K(2)), 1);
    EXPECT_EQ(table.GetCount(), 2);
    EXPECT_EQ(table.Find(K(7)), K(2)) << "the entry inserted last is found first";
    void* value = nullptr;
    ASSERT_EQ(table.Remove(K(7), &value, nullptr), 1);
    EXPECT_EQ(value, K(2));
    EXPECT_EQ(table.Find(K(7)), K(1));
    ASSERT_EQ(table.Remove(K(7), &value, nullptr), 1);
    EXPECT_EQ(value, K(1));
    EXPECT_EQ(table.Remove(K(7), &value, nullptr), 0);
}

TEST(HashTable, EnumerationHoldsOffShrinking) {
    // Removing every entry while enumerating keeps the size.
    CHashTable table;
    InsertRange(table, 0, 40);
    ASSERT_EQ(table.GetBucketCount(), 97u);
    int32_t position = 0;
    void* value;
    void* key;
    std::vector<uintptr_t> keys;
    while (table.GetNext(position, true, &value, &key)) {
        EXPECT_EQ(N(value), N(key) * 10);
        keys.push_back(N(key));
    }
    EXPECT_EQ(keys.size(), 40u);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.GetBucketCount(), 97u);
    EXPECT_EQ(table.GetEnumerationDepth(), 0);
    EXPECT_TRUE(table.CheckInvariants());

    // Removals while an enumeration is open do not shrink; ending it early
    // lets the next removal shrink.
    CHashTable open;
    InsertRange(open, 0, 9);
    position = 0;
    ASSERT_EQ(open.GetNext(position, false, &value, &key), 1);
    for (uintptr_t k = 0; k < 7; ++k) ASSERT_EQ(open.Remove(K(k), nullptr, nullptr), 1);
    EXPECT_EQ(open.GetBucketCount(), 53u);
    open.EndEnumeration();
    EXPECT_EQ(open.GetEnumerationDepth(), 0);
    ASSERT_EQ(open.Remove(K(7), nullptr, nullptr), 1);
    EXPECT_EQ(open.GetBucketCount(), 17u);
    EXPECT_EQ(open.Find(K(8)), K(80));

    // Inserting during an enumeration grows the pool without losing the
    // entries still to come.
    CHashTable growing;
    InsertRange(growing, 0, 8);
    position = 0;
    int given = 0;
    while (growing.GetNext(position, false, &value, &key)) {
        if (given++ == 0) InsertRange(growing, 100, 120);
    }
    EXPECT_EQ(given, 28);
}

TEST(HashTable, PositionalEdits) {
    CHashTable table;
    InsertRange(table, 1, 4);
    int32_t position = 0;
    void* value;
    void* key;
    ASSERT_EQ(table.GetNext(position, false, &value, &key), 1);
    table.EndEnumeration();
    void* old = nullptr;
    EXPECT_EQ(table.SetValueAt(position, K(999), &old), 1);
    EXPECT_EQ(old, value);
    EXPECT_EQ(table.Find(key), K(999));
    // A key of another bucket is refused; one of the same bucket (17 apart)
    // replaces it in place.
    EXPECT_EQ(table.SetKeyAt(position, K(N(key) + 1), &old), 0);
    EXPECT_EQ(table.SetKeyAt(position, K(N(key) + 17), &old), 1);
    EXPECT_EQ(old, key);
    EXPECT_EQ(table.Find(K(N(key) + 17)), K(999));
    EXPECT_TRUE(table.CheckInvariants());
    // Outside the pool, or a free node.
    for (int32_t bad : {0, -1, int32_t(table.GetPoolSize()) + 1, int32_t(table.GetPoolSize())}) {
        EXPECT_EQ(table.SetValueAt(bad, K(1), &old), 0) << bad;
        EXPECT_EQ(table.SetKeyAt(bad, K(1), &old), 0) << bad;
    }
}

TEST(HashTable, RemoveAllResetsAndSizes) {
    CHashTable table;
    InsertRange(table, 0, 30);
    table.RemoveAll(0);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.GetBucketCount(), 17u);
    EXPECT_EQ(table.Find(K(3)), nullptr);
    InsertRange(table, 0, 3);
    table.RemoveAll(100);
    EXPECT_EQ(table.GetBucketCount(), 389u);
    EXPECT_EQ(table.GetPoolSize(), 194u);
    EXPECT_TRUE(table.CheckInvariants());
    InsertRange(table, 0, 150);
    EXPECT_EQ(table.GetBucketCount(), 389u);
}

// A failed grow or shrink leaves the table whole: every entry found, the
// old sizes, and the next attempt succeeds.
TEST(HashTable, AllocationFailuresLeaveTheTableIntact) {
    // Calls to ReallocateStorage in a grow: 0 the pool, 1 the buckets.
    for (int failing : {0, 1}) {
        CFailingTable table;
        InsertRange(table, 0, 8);
        table.failAfter = failing;
        EXPECT_EQ(table.Insert(K(8), K(80)), 0);
        EXPECT_EQ(table.failures, 1);
        EXPECT_EQ(table.GetCount(), 8);
        EXPECT_EQ(table.GetBucketCount(), 17u);
        EXPECT_EQ(table.GetPoolSize(), 8u);
        EXPECT_TRUE(table.CheckInvariants());
        ExpectAllFound(table, 0, 8);
        ASSERT_EQ(table.Insert(K(8), K(80)), 1);
        EXPECT_EQ(table.GetBucketCount(), 53u);
        ExpectAllFound(table, 0, 9);
        EXPECT_TRUE(table.CheckInvariants());
    }

    // Shrink: 0 the new buckets (a real failure), 1 the smaller pool (kept
    // larger, still a shrink).
    for (int failing : {0, 1}) {
        CFailingTable table;
        InsertRange(table, 0, 9);
        for (uintptr_t k = 0; k < 5; ++k) ASSERT_EQ(table.Remove(K(k), nullptr, nullptr), 1);
        table.failAfter = failing;
        void* value = nullptr;
        EXPECT_EQ(table.Remove(K(5), &value, nullptr), 1) << "the entry is removed whatever the shrink did";
        EXPECT_EQ(value, K(50));
        EXPECT_EQ(table.failures, 1);
        EXPECT_EQ(table.GetBucketCount(), failing == 0 ? 53u : 17u);
        EXPECT_TRUE(table.CheckInvariants());
        ExpectAllFound(table, 6, 9);
        EXPECT_EQ(table.Find(K(5)), nullptr);
        InsertRange(table, 100, 130);
        ExpectAllFound(table, 100, 130);
        EXPECT_TRUE(table.CheckInvariants());
    }

    // A reset that cannot allocate leaves a table without storage that
    // allocates again on the next insert.
    CFailingTable table;
    InsertRange(table, 0, 3);
    table.failAfter = 1;
    table.RemoveAll(0);
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(table.GetBucketCount(), 0u);
    EXPECT_TRUE(table.CheckInvariants());
    EXPECT_EQ(table.Find(K(1)), nullptr);
    EXPECT_EQ(table.Remove(K(1), nullptr, nullptr), 0);
    int32_t position = 0;
    EXPECT_EQ(table.GetNext(position, false, nullptr, nullptr), 0);
    InsertRange(table, 0, 20);
    EXPECT_EQ(table.GetBucketCount(), 53u);
    ExpectAllFound(table, 0, 20);
    EXPECT_TRUE(table.CheckInvariants());
}
