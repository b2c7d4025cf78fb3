// CHashTable, the driver's one associative container: a chained hash table
// of pointer-size keys and values whose compare and hash functions are given
// by the owner. The typed maps (core/SharedObjectMap.h,
// core/RecordAccessMap.h) derive from it and change only what their
// destructors do with the keys and values; the table itself never owns them.
//
// Entries live in a node pool addressed by 1-based indexes, so that chains
// and the free list are plain integers; bucket counts come from
// gHashTablePrimes.
//
// Invariants (CheckInvariants verifies them):
//  - with storage: bucket count = gHashTablePrimes[size index] and pool size
//    = bucket count / 2, so the table is at most half full; without storage
//    (an allocation failed) both are 0 and the size index is -1, and the
//    next insert allocates the first row again;
//  - every node is either in exactly one chain (previous >= 0: 0 for the
//    first node of its bucket) or in the free list (previous = -1);
//  - a key's bucket is its hash modulo the bucket count (unsigned 32-bit);
//  - count = the nodes in chains.
// Equal keys may be held several times; between two resizes the entry
// inserted last is found first. Removals shrink the table unless an
// enumeration is under way, so pool positions stay valid while enumerating.
// A resize commits the new sizes only once its memory is in hand: a failed
// grow or shrink leaves the table as it was, and usable.
// Nothing is locked and no count is atomic (callers hold gDriverLock).
#pragma once

#include <cstddef>
#include <cstdint>

struct stHashNode {
    void* key;
    void* value;
    int32_t previous;  // previous node of the chain; 0 first of its bucket; -1 free
    int32_t next;      // next node of the chain, or of the free list; 0 at the end
};

constexpr int kHashTablePrimeCount = 29;
extern const uint32_t gHashTablePrimes[kHashTablePrimeCount];

// Compare functions answer 0 when the two keys are equal.
using HashCompareFunction = int (*)(void* first, void* second);
using HashFunction = uint32_t (*)(void* key);

// For keys that are identifiers or object pointers: 0 when the two keys are
// the same value, else 1; the hash is the key's low 32 bits.
int KeysDiffer(void* first, void* second);
uint32_t HashKeyIdentity(void* key);

class CHashTable {
public:
    // Sized for 7 entries (17 buckets, 8 nodes), with the identity functions
    // until the owner sets its own.
    CHashTable();
    CHashTable(const CHashTable&) = delete;
    CHashTable& operator=(const CHashTable&) = delete;
    virtual ~CHashTable();

    virtual void SetCompareFunction(HashCompareFunction compare);
    // A table that already holds entries is rehashed with the new function.
    virtual void SetHashFunction(HashFunction hash);
    virtual int32_t GetCount() const;
    // Adds an entry; answers 1, or 0 when the table had to grow and could not.
    virtual int Insert(void* key, void* value);
    // Removes the first entry of the key's chain that compares equal and
    // gives its value and stored key (either out pointer may be null);
    // answers 1, 0 when the key is absent. A shrink that fails afterwards
    // leaves the table at its size; the removal still answers 1.
    virtual int Remove(void* key, void** value, void** storedKey);
    // Answers 1 and the value and stored key of the first equal entry, 0 when
    // absent (an empty table calls no hash function).
    virtual int Lookup(void* key, void** value, void** storedKey) const;
    // Enumeration step in pool order. Start with position 0; each call gives
    // the next entry in use and moves the position past it, removing the
    // entry when asked (without shrinking). Answers 0 at the end, which also
    // ends the enumeration; a caller that stops early calls EndEnumeration.
    virtual int GetNext(int32_t& position, bool remove, void** value, void** storedKey);
    virtual void EndEnumeration();
    // The value of the first equal entry, or null.
    virtual void* Find(void* key) const;
    // Moves to the next row of gHashTablePrimes; 0 when there is none or an
    // allocation fails.
    virtual int Grow();
    // Moves to the smallest row that still keeps the table under a quarter
    // full; 0 when an allocation fails.
    virtual int Shrink();
    // Rebuilds every chain from the nodes in use.
    virtual void Rehash();
    // Moves the nodes in use into the first n places of the pool and chains
    // the free places among them as the free list (the chains are rebuilt
    // by the Rehash that follows).
    virtual void CompactNodes(uint32_t n);
    virtual HashCompareFunction GetCompareFunction() const;
    virtual HashFunction GetHashFunction() const;
    // When the table holds entries: resets it, sized for n entries (7 when n
    // is 0). Keys and values are let go without being released.
    virtual void RemoveAll(uint32_t n);
    // Replace the value or the key held at a 1-based pool position (an
    // enumeration position after GetNext); 0 for a position outside the pool
    // or a free node. A new key must fall in the same bucket (0 otherwise).
    virtual int SetValueAt(int32_t position, void* value, void** oldValue);
    virtual int SetKeyAt(int32_t position, void* key, void** oldKey);

    uint32_t GetBucketCount() const { return m_bucketCount; }
    uint32_t GetPoolSize() const { return m_poolSize; }
    int32_t GetSizeIndex() const { return m_sizeIndex; }
    int32_t GetEnumerationDepth() const { return m_enumerationDepth; }
    // Walks every chain and the free list; true when the invariants hold.
    bool CheckInvariants() const;

protected:
    // Sizes the table for n entries, raising the size index from its current
    // row (from row 0 when reset is asked, which also empties the table).
    // Answers 0 and leaves the table without storage when memory runs out.
    int Allocate(uint32_t n, bool reset);
    // Takes a node (1-based) out of its chain and puts it on the free list.
    void UnlinkNode(int32_t index);
    // Every block of the pool and the buckets comes from here (realloc of the
    // general allocator; a null block allocates). Tests replace it to make
    // allocations fail; the table frees its blocks with free().
    virtual void* ReallocateStorage(void* block, size_t bytes);

private:
    stHashNode& Node(int32_t index) const { return m_pool[index - 1]; }
    uint32_t BucketOf(void* key) const { return m_hash(key) % m_bucketCount; }
    void FreeStorage();
    void LinkAtFront(int32_t index, uint32_t bucket);

    stHashNode* m_pool = nullptr;
    uint32_t m_poolSize = 0;
    int32_t m_freeHead = 0;
    int32_t* m_buckets = nullptr;
    uint32_t m_bucketCount = 0;
    int32_t m_count = 0;
    int32_t m_enumerationDepth = 0;
    HashCompareFunction m_compare = nullptr;
    HashFunction m_hash = nullptr;
    int32_t m_sizeIndex = 0;
};
