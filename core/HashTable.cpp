// CHashTable (core/HashTable.h): chains, the node pool and its free list,
// enumeration, and the prime-sized resizes.
#include "core/HashTable.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <vector>

// Bucket counts by size index. The pool holds half as many nodes, so 17 buckets go with 8 nodes
// and 53 with 26, and even a full pool averages less than one entry a bucket. Half of the last
// prime still fits the int32_t node numbers.
const uint32_t gHashTablePrimes[kHashTablePrimeCount] = {
    17u,        53u,        97u,        193u,       389u,        769u,        1543u,       3079u,
    6151u,      12289u,     24593u,     49157u,     98317u,     196613u,     393241u,     786433u,
    1572869u,   3145739u,   6291469u,   12582917u,  25165843u,   50331653u,   100663319u,  201326611u,
    402653189u, 805306457u, 1610612741u, 3221225473u, 4294967291u};

// Answers 0 for equal keys, the convention Lookup and Remove rely on; a replacement function must
// keep it. Keys are compared as pointers, without reading what they point to.
int KeysDiffer(void* first, void* second) {
    return first == second ? 0 : 1;
}

// Keeps the low 32 bits of the pointer. Keys that differ only above them share a bucket and are
// told apart by the compare function.
uint32_t HashKeyIdentity(void* key) {
    return uint32_t(reinterpret_cast<uintptr_t>(key));
}

CHashTable::CHashTable() : m_compare(KeysDiffer), m_hash(HashKeyIdentity) {
    Allocate(7, false);
}

CHashTable::~CHashTable() {
    FreeStorage();
}

// Leaves the count and size index to the caller, and does not free what keys and values point to.
void CHashTable::FreeStorage() {
    std::free(m_pool);
    std::free(m_buckets);
    m_pool = nullptr;
    m_buckets = nullptr;
    m_poolSize = 0;
    m_bucketCount = 0;
    m_freeHead = 0;
}

// Builds an empty table of the first size whose pool holds n, starting from the current size
// index: n = 20 passes over 8 nodes and takes 26. The old storage goes first, so a failure leaves
// an empty table, not the old one.
int CHashTable::Allocate(uint32_t n, bool reset) {
    assert(reset || m_count == 0);
    if (reset) {
        m_count = 0;
        m_sizeIndex = 0;
    }
    FreeStorage();
    int32_t index = m_sizeIndex < 0 ? 0 : m_sizeIndex;
    while (index < kHashTablePrimeCount - 1 && gHashTablePrimes[index] / 2 < n) ++index;

    uint32_t poolSize = gHashTablePrimes[index] / 2;
    uint32_t bucketCount = gHashTablePrimes[index];
    auto* pool = static_cast<stHashNode*>(ReallocateStorage(nullptr, size_t(poolSize) * sizeof(stHashNode)));
    auto* buckets = pool ? static_cast<int32_t*>(ReallocateStorage(nullptr, size_t(bucketCount) * sizeof(int32_t)))
                         : nullptr;
    if (!buckets) {
        std::free(pool);
        // Size index -1 marks a table without storage. The free list is empty too, so the next
        // Insert calls Grow, which starts again at index 0.
        m_count = 0;
        m_sizeIndex = -1;
        return 0;
    }
    std::memset(buckets, 0, size_t(bucketCount) * sizeof(int32_t));
    // Node numbers start at 1 so that 0 can end a chain or the free list; previous == -1 marks a
    // free node.
    for (uint32_t i = 1; i <= poolSize; ++i) {
        pool[i - 1].key = nullptr;
        pool[i - 1].value = nullptr;
        pool[i - 1].previous = -1;
        pool[i - 1].next = i < poolSize ? int32_t(i + 1) : 0;
    }
    m_pool = pool;
    m_poolSize = poolSize;
    m_freeHead = 1;
    m_buckets = buckets;
    m_bucketCount = bucketCount;
    m_sizeIndex = index;
    return 1;
}

void* CHashTable::ReallocateStorage(void* block, size_t bytes) {
    return std::realloc(block, bytes);
}

void CHashTable::SetCompareFunction(HashCompareFunction compare) {
    m_compare = compare ? compare : KeysDiffer;
}

void CHashTable::SetHashFunction(HashFunction hash) {
    m_hash = hash ? hash : HashKeyIdentity;
    // Entries sit in buckets chosen by the old function and could not be found with the new one.
    // Changing the compare function needs no such step.
    if (m_count > 0) Rehash();
}

int32_t CHashTable::GetCount() const {
    return m_count;
}

HashCompareFunction CHashTable::GetCompareFunction() const {
    return m_compare;
}

HashFunction CHashTable::GetHashFunction() const {
    return m_hash;
}

// In a chain, previous is 0 for the first node, which tells UnlinkNode that the bucket itself
// points to it.
void CHashTable::LinkAtFront(int32_t index, uint32_t bucket) {
    stHashNode& node = Node(index);
    int32_t first = m_buckets[bucket];
    node.previous = 0;
    node.next = first;
    if (first) Node(first).previous = index;
    m_buckets[bucket] = index;
}

// Does not look for an equal key: a duplicate becomes a second entry, and Lookup answers the one
// nearer the front. A rehash can change which one that is.
int CHashTable::Insert(void* key, void* value) {
    if (m_freeHead == 0 && !Grow()) return 0;
    int32_t index = m_freeHead;
    // Taken after Grow, which may move the pool and would leave an earlier reference dangling.
    stHashNode& node = Node(index);
    m_freeHead = node.next;
    node.key = key;
    node.value = value;
    LinkAtFront(index, BucketOf(key));
    ++m_count;
    return 1;
}

void CHashTable::UnlinkNode(int32_t index) {
    stHashNode& node = Node(index);
    if (node.previous > 0) {
        Node(node.previous).next = node.next;
    } else {
        // The bucket is found by hashing the key again, so a key must still be readable, and hash
        // as it did on insertion, when its entry is removed.
        m_buckets[BucketOf(node.key)] = node.next;
    }
    if (node.next) Node(node.next).previous = node.previous;
    node.previous = -1;
    node.next = m_freeHead;
    m_freeHead = index;
    --m_count;
}

int CHashTable::Lookup(void* key, void** value, void** storedKey) const {
    // Also covers a table without storage, whose bucket array is null.
    if (m_count == 0) return 0;
    for (int32_t i = m_buckets[BucketOf(key)]; i; i = Node(i).next) {
        const stHashNode& node = Node(i);
        if (m_compare(key, node.key) == 0) {
            if (value) *value = node.value;
            if (storedKey) *storedKey = node.key;
            return 1;
        }
    }
    return 0;
}

// A stored null value and a missing key give the same answer; Lookup tells them apart.
void* CHashTable::Find(void* key) const {
    void* value = nullptr;
    return Lookup(key, &value, nullptr) ? value : nullptr;
}

// A shrink waits until the next smaller pool would be under about half full: from 53 buckets, 3
// entries or fewer for 8 nodes. It is held back during an enumeration because compaction moves
// nodes, and a position could then miss entries.
int CHashTable::Remove(void* key, void** value, void** storedKey) {
    if (m_count == 0) return 0;
    int32_t found = 0;
    for (int32_t i = m_buckets[BucketOf(key)]; i; i = Node(i).next) {
        if (m_compare(key, Node(i).key) == 0) {
            found = i;
            break;
        }
    }
    if (!found) return 0;
    if (value) *value = Node(found).value;
    if (storedKey) *storedKey = Node(found).key;
    UnlinkNode(found);
    // The entry is gone whatever the shrink does: a failed shrink only keeps
    // the larger size, so the answer stays 1 and the caller frees what it got.
    if (m_enumerationDepth == 0 && m_sizeIndex > 0 &&
        uint32_t(m_count) < gHashTablePrimes[m_sizeIndex - 1] / 4)
        Shrink();
    return 1;
}

// Walks the pool in node order, not the chains. Start with position 0; afterwards it holds the
// number of the node just given, which SetValueAt and SetKeyAt accept. A caller that stops before
// the answer 0 must call EndEnumeration, or removals will no longer shrink the table.
int CHashTable::GetNext(int32_t& position, bool remove, void** value, void** storedKey) {
    if (position <= 0) {
        position = 0;
        ++m_enumerationDepth;
    }
    while (uint32_t(position) < m_poolSize && m_pool[position].previous == -1) ++position;
    if (uint32_t(position) >= m_poolSize) {
        EndEnumeration();
        return 0;
    }
    stHashNode& node = m_pool[position];
    if (value) *value = node.value;
    if (storedKey) *storedKey = node.key;
    ++position;
    if (remove) UnlinkNode(position);  // the 1-based index of the node just given
    return 1;
}

void CHashTable::EndEnumeration() {
    if (m_enumerationDepth > 0) --m_enumerationDepth;
}

int CHashTable::Grow() {
    int32_t index = m_sizeIndex + 1;
    if (index >= kHashTablePrimeCount) return 0;
    uint32_t poolSize = gHashTablePrimes[index] / 2;
    uint32_t bucketCount = gHashTablePrimes[index];

    // Both blocks first; only then does anything of the table change.
    auto* pool = static_cast<stHashNode*>(ReallocateStorage(m_pool, size_t(poolSize) * sizeof(stHashNode)));
    if (!pool) return 0;
    m_pool = pool;  // the old nodes are intact in the larger block
    auto* buckets = static_cast<int32_t*>(ReallocateStorage(nullptr, size_t(bucketCount) * sizeof(int32_t)));
    // The larger block is kept, but the recorded pool size is not raised, so the table goes on at
    // its old size.
    if (!buckets) return 0;

    uint32_t oldSize = m_poolSize;
    // The new nodes are chained in ascending order, and the last leads on to the former free list,
    // so no free node is lost.
    for (uint32_t i = oldSize + 1; i <= poolSize; ++i) {
        pool[i - 1].key = nullptr;
        pool[i - 1].value = nullptr;
        pool[i - 1].previous = -1;
        pool[i - 1].next = i < poolSize ? int32_t(i + 1) : m_freeHead;
    }
    m_freeHead = int32_t(oldSize + 1);
    m_poolSize = poolSize;
    std::free(m_buckets);
    m_buckets = buckets;
    m_bucketCount = bucketCount;
    m_sizeIndex = index;
    // A key's bucket depends on the bucket count, so the chains are rebuilt once the new count is
    // set.
    Rehash();
    return 1;
}

// Answers 0 only when the new buckets cannot be allocated, and the table is then unchanged.
int CHashTable::Shrink() {
    if (m_sizeIndex <= 0) return 1;
    int32_t index = m_sizeIndex - 1;
    while (index > 0 && uint32_t(m_count) < gHashTablePrimes[index - 1] / 2) --index;
    uint32_t poolSize = gHashTablePrimes[index] / 2;
    uint32_t bucketCount = gHashTablePrimes[index];
    if (uint32_t(m_count) > poolSize) return 1;  // nothing smaller holds the entries

    auto* buckets = static_cast<int32_t*>(ReallocateStorage(nullptr, size_t(bucketCount) * sizeof(int32_t)));
    if (!buckets) return 0;
    // Must precede the reallocation, which may cut off the nodes above poolSize while they still
    // hold entries.
    CompactNodes(poolSize);
    // A smaller block the allocator refuses is no failure: the larger one
    // still holds the first poolSize nodes.
    if (auto* pool = static_cast<stHashNode*>(ReallocateStorage(m_pool, size_t(poolSize) * sizeof(stHashNode))))
        m_pool = pool;
    m_poolSize = poolSize;
    std::free(m_buckets);
    m_buckets = buckets;
    m_bucketCount = bucketCount;
    m_sizeIndex = index;
    Rehash();
    return 1;
}

// Moves entries from above n into free places below, then rebuilds the free list. Chain links are
// wrong afterwards until Rehash runs.
void CHashTable::CompactNodes(uint32_t n) {
    if (n > m_poolSize || uint32_t(m_count) > n) return;
    uint32_t low = 1;
    // With n = 8 and entries at 2 and 20, node 20 moves to place 1 and node 2 stays.
    for (uint32_t high = m_poolSize; high > n; --high) {
        stHashNode& source = m_pool[high - 1];
        if (source.previous == -1) continue;
        while (m_pool[low - 1].previous != -1) ++low;  // a free place exists: count <= n
        // The copied links are stale, but previous is not -1, so the node still counts as used.
        m_pool[low - 1] = source;
        source.previous = -1;
    }
    // The free list: the free places among the first n, in ascending order.
    m_freeHead = 0;
    int32_t last = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        stHashNode& node = m_pool[i - 1];
        if (node.previous != -1) continue;
        node.next = 0;
        if (last) Node(last).next = int32_t(i);
        else m_freeHead = int32_t(i);
        last = int32_t(i);
    }
}

// Rebuilds the chains from the used marks in the pool alone, so stale links do no harm. It stops
// once m_count nodes are linked.
void CHashTable::Rehash() {
    if (m_bucketCount == 0) return;
    std::memset(m_buckets, 0, size_t(m_bucketCount) * sizeof(int32_t));
    int32_t seen = 0;
    for (uint32_t i = 1; i <= m_poolSize && seen < m_count; ++i) {
        if (m_pool[i - 1].previous == -1) continue;
        LinkAtFront(int32_t(i), BucketOf(m_pool[i - 1].key));
        ++seen;
    }
}

// Goes back to the size fitting n, or the smallest size for 0. An already empty table keeps its
// storage, whatever n is.
void CHashTable::RemoveAll(uint32_t n) {
    if (m_count == 0) return;
    Allocate(n ? n : 7, true);
}

int CHashTable::SetValueAt(int32_t position, void* value, void** oldValue) {
    if (position < 1 || uint32_t(position) > m_poolSize || Node(position).previous == -1) return 0;
    if (oldValue) *oldValue = Node(position).value;
    Node(position).value = value;
    return 1;
}

// The new key must fall into the same bucket, because the node stays in its chain; otherwise
// nothing changes and the answer is 0.
int CHashTable::SetKeyAt(int32_t position, void* key, void** oldKey) {
    if (position < 1 || uint32_t(position) > m_poolSize || Node(position).previous == -1) return 0;
    stHashNode& node = Node(position);
    if (BucketOf(key) != BucketOf(node.key)) return 0;
    if (oldKey) *oldKey = node.key;
    node.key = key;
    return 1;
}

bool CHashTable::CheckInvariants() const {
    if (m_sizeIndex < 0) return !m_pool && !m_buckets && m_poolSize == 0 && m_bucketCount == 0 && m_count == 0;
    if (m_sizeIndex >= kHashTablePrimeCount || m_bucketCount != gHashTablePrimes[m_sizeIndex] ||
        m_poolSize != m_bucketCount / 2 || m_count < 0 || uint32_t(m_count) > m_poolSize)
        return false;
    // One mark for each node number, shared by both walks: a second visit reveals a loop, or a
    // node in two lists, and ends the check.
    std::vector<int> seen(m_poolSize + 1, 0);
    int32_t chained = 0;
    for (uint32_t b = 0; b < m_bucketCount; ++b) {
        int32_t previous = 0;
        for (int32_t i = m_buckets[b]; i; i = Node(i).next) {
            if (i < 0 || uint32_t(i) > m_poolSize || seen[i]++) return false;
            const stHashNode& node = Node(i);
            if (node.previous != previous || BucketOf(node.key) != b) return false;
            previous = i;
            ++chained;
        }
    }
    if (chained != m_count) return false;
    int32_t free = 0;
    for (int32_t i = m_freeHead; i; i = Node(i).next) {
        if (i < 0 || uint32_t(i) > m_poolSize || seen[i]++ || Node(i).previous != -1) return false;
        ++free;
    }
    // Each node must be in a chain or in the free list; a smaller sum means that some node has
    // been lost to both.
    return uint32_t(chained + free) == m_poolSize;
}
