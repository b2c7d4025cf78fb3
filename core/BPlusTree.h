// CBPlusTree, the in-memory B+tree over fixed-size binary keys with optional
// fixed-size values, ordered by a compare function of its owner. Every node
// counts the values below it, so the tree positions by ordinal and counts in
// logarithmic time. A key of a tree with values may hold several distinct
// values (a duplicate set); its values come out in ascending byte order.
// The client-side column indexes keep one tree per indexed column, keyed by
// the sort key of the column value with the row's cache index as value.
//
// Nodes and duplicate sets come from CBlockPool (core/BlockPool.h). The
// structure, insertion, removal and bulk load are in core/BPlusTree.cpp; the
// cursor and the duplicate sets in core/BPlusTreeCursor.cpp.
//
// Invariants (CheckInvariants verifies them):
//  - the root is an internal node of kind 3 with at least one child (a small
//    tree has a root without keys over one leaf); other internal nodes are
//    of kind 1, leaves of kind 2, and every leaf lies at the same depth;
//  - a node holds at most order keys; a node other than the root holds at
//    least half order keys unless it is the only child of the root (the
//    node storage has room for one more key, used only during an insert);
//  - internal key i equals the smallest key below child i + 1, and every key
//    below child i is below it; keys ascend strictly within every node;
//  - every internal node counts the values below it (duplicates one by one)
//    and the root's count is the number of entries; a leaf counts the values
//    of its keys; all leaves form one chain in key order;
//  - (key, value) pairs are unique; a key holding one value keeps it in its
//    slot, a key holding more keeps them in a duplicate set (the slot holds
//    the set's address and the key's duplicate bit is set): a sorted block of
//    classes 0 to 5 (gDuplicateBlockClasses) or, beyond 64 values, a nested
//    tree without values whose keys are the values.
//
// The cursor (one per tree) is on an entry, at the end position (the last
// leaf with its key index at the leaf's key count) or nowhere. Inserts and
// removals keep it on its entry; when its own entry is removed it moves to
// the entry that followed (or to the end position). Pointers answered by the
// reading operations point into the tree and hold until its next change.
// A tree is used by one owner at a time; nothing is locked.
#pragma once

#include <cstddef>
#include <cstdint>

class CBlockPool;
class CBPlusTree;

// Compare functions answer below 0, 0 or above 0 in the manner of memcmp
// (which is itself one).
using BPlusTreeCompare = int (*)(const void* first, const void* second, size_t size);

// Move flags: count keys instead of values; accept a partial move; allow the
// end position as the result.
constexpr int32_t BPLUS_MOVE_KEYS = 0x1;
constexpr int32_t BPLUS_MOVE_PARTIAL = 0x2;
constexpr int32_t BPLUS_MOVE_ALLOW_END = 0x4;
// Seek flags: the key must be found; when it is not, take the last key below
// it (at its last value) instead of the first key above it.
constexpr int32_t BPLUS_SEEK_EXACT = 0x1;
constexpr int32_t BPLUS_SEEK_BELOW = 0x2;

// Size classes of duplicate sets. The demotion count of class c governs
// removals from class c + 1: a removal from a block of class c + 1 holding no
// more than it (counted before the removal) moves the rest down to class c;
// class 5's is the count below which a nested tree becomes a block again.
struct stDuplicateBlockClass {
    int32_t capacity;        // values; 0 for the nested tree of class 6
    int32_t demotionCount;   // -1 for class 6
};
constexpr int kDuplicateBlockClassCount = 7;
constexpr int kNestedTreeClass = 6;
extern const stDuplicateBlockClass gDuplicateBlockClasses[kDuplicateBlockClassCount];

// Node headers. An internal node is followed by its keys (order + 1 slots)
// and its children (order + 2 pointers); a leaf by its keys, its value slots
// and its duplicate bits (bit i of word i / 32, least significant first).
struct stBPlusNode {
    int32_t kind;     // 1 internal, 2 leaf, 3 root
    int32_t count;    // keys in use
    int32_t values;   // values below this node (leaf: values of its keys)
    int32_t reserved;
};
struct stBPlusLeaf : stBPlusNode {
    stBPlusLeaf* previous;
    stBPlusLeaf* next;
};

struct stBPlusCursor {
    CBPlusTree* tree;
    stBPlusLeaf* leaf;          // null: no position
    int32_t keyIndex;           // the leaf's key count at the end position
    stBPlusLeaf* setPosition;   // a nested set's current leaf, else null
    int32_t setIndex;           // index in a block set or in the nested leaf
};

class CBPlusTree {
public:
    CBPlusTree();
    CBPlusTree(const CBPlusTree&) = delete;
    CBPlusTree& operator=(const CBPlusTree&) = delete;
    ~CBPlusTree();

    // Key and value sizes in bytes (value size 0: a tree without values), the
    // key compare (null: byte comparison), a second compare that is ignored
    // (values always compare bytewise) and the order (0: 32; at least 2).
    // Answers 1, or 0 for bad parameters, a second call, or when a pool
    // cannot be made; a tree that was not set up refuses every insertion.
    int Setup(int32_t keySize, int32_t valueSize, BPlusTreeCompare keyCompare,
              BPlusTreeCompare ignoredCompare, int32_t order);

    // Adds the pair (a tree with values needs a value). Answers 1, or 0 when
    // the pair (without values: the key) is present or storage fails; the
    // tree is then unchanged.
    int Insert(const void* key, const void* value);
    // Removes the pair, or with a null value the key with all its values.
    // Answers 1, or 0 when absent (or the value differs from the key's one).
    int Remove(const void* key, const void* value);
    // Entries (every value of every key), 0 when empty.
    int32_t GetCount() const;
    // Distinct keys.
    int32_t GetKeyCount() const { return m_keyCount; }
    // Bulk load of an empty tree from n records (key, then value) in
    // ascending key order; the values of one key may come in any order.
    // Answers 1, or 0 when the tree is not empty, the records are not in
    // ascending order or repeat a pair (a key, without values), or storage
    // fails; the tree is then left empty.
    int BuildFromSorted(const void* records, int32_t n);

    // Cursor. GoFirst: the first entry; GoEnd: the end position; GoTo(n):
    // the n-th entry from 0, every value counted (n at or beyond the count,
    // or negative: the end position). On an empty tree they leave no position.
    void GoFirst();
    void GoEnd();
    void GoTo(int32_t n);
    // Finds the key, or when absent the first key above it (the last key
    // below it with BPLUS_SEEK_BELOW); a found key is taken at its first
    // value, or its last with BPLUS_SEEK_BELOW. The cursor moves only onto an
    // entry, and with BPLUS_SEEK_EXACT only when the key was found. Answers
    // the value there (null for a tree without values, or when nothing was
    // found or the exact key is absent).
    const void* Seek(const void* key, int32_t flags);
    // Puts the cursor on the first entry at or after (key, value) (possibly
    // the end position); answers 1 when exactly that pair exists (without
    // values: when the key exists).
    int SeekEntry(const void* key, const void* value);
    // Moves n entries (BPLUS_MOVE_ flags); *steps (when given) receives the
    // steps made, negative backwards. Answers 1 when the move was accepted:
    // all n steps made, or with BPLUS_MOVE_PARTIAL at least one. A forward
    // move ending at the end position without BPLUS_MOVE_ALLOW_END is pulled
    // back onto the last entry, one step less. A refused move leaves the
    // cursor where it was; its step count still tells how far it got.
    int Move(int32_t n, int32_t* steps, int32_t flags);
    // The value and key at the cursor, null when it is not on an entry (the
    // value also null for a tree without values).
    const void* GetCurrentValue() const;
    const void* GetCurrentKey() const;
    // Values of the key at the cursor; 0 when it is not on an entry.
    int32_t GetCurrentDuplicateCount() const;
    // Ordinal of the cursor's entry (the entry count at the end position, -1
    // without a position), computed from the node counts.
    int32_t GetCurrentOrdinal() const;
    bool IsCursorOnEntry() const;
    bool IsCursorAtEnd() const;

    int32_t GetOrder() const { return m_order; }
    int32_t GetHalfOrder() const { return m_halfOrder; }
    int32_t GetKeySize() const { return m_keySize; }
    int32_t GetValueSize() const { return m_valueSize; }
    int32_t GetValueSlotSize() const { return m_valueSlotSize; }
    // Levels of internal nodes above the leaves (0 when empty).
    int32_t GetHeight() const;
    // Key counts of the leaves in chain order, at most `capacity` written;
    // answers the number of leaves.
    int32_t GetLeafKeyCounts(int32_t* counts, int32_t capacity) const;
    // Keys of the root, and the size class of the set of the key at the
    // cursor (-1 for a single value or no entry).
    int32_t GetRootKeyCount() const;
    int32_t GetCurrentSetClass() const;

    // Walks the whole tree; null when every invariant above holds, else a
    // description of the first one broken. Without strict fill, nodes below
    // half order and duplicate sets kept in a larger class than needed pass
    // (they remain after an allocation failed during a removal).
    const char* CheckInvariants(bool strictFill = true) const;

private:
    struct stPath;

    // Layout of nodes.
    unsigned char* NodeKey(stBPlusNode* node, int32_t i) const;
    const unsigned char* NodeKey(const stBPlusNode* node, int32_t i) const;
    stBPlusNode** Children(stBPlusNode* node) const;
    stBPlusNode* const* Children(const stBPlusNode* node) const;
    unsigned char* LeafKey(stBPlusLeaf* leaf, int32_t i) const;
    const unsigned char* LeafKey(const stBPlusLeaf* leaf, int32_t i) const;
    unsigned char* LeafSlot(stBPlusLeaf* leaf, int32_t i) const;
    const unsigned char* LeafSlot(const stBPlusLeaf* leaf, int32_t i) const;
    uint32_t* LeafBits(stBPlusLeaf* leaf) const;
    const uint32_t* LeafBits(const stBPlusLeaf* leaf) const;
    bool HasSet(const stBPlusLeaf* leaf, int32_t i) const;
    void SetSetBit(stBPlusLeaf* leaf, int32_t i, bool on) const;
    void* SlotSet(const stBPlusLeaf* leaf, int32_t i) const;
    void StoreSlotSet(stBPlusLeaf* leaf, int32_t i, void* set) const;
    int32_t KeyValueCount(const stBPlusLeaf* leaf, int32_t i) const;

    // Searches and structure.
    int32_t SearchKeys(const unsigned char* keys, int32_t n, const void* key, bool* found) const;
    stBPlusLeaf* Descend(const void* key, stPath* path) const;
    stBPlusLeaf* FirstLeaf() const;
    stBPlusLeaf* LastLeaf() const;
    stBPlusNode* NewInternal(int32_t kind);
    stBPlusLeaf* NewLeaf();
    void FreeSubtree(stBPlusNode* node);
    int InsertIntoEmpty(const void* key, const void* value);
    void LeafInsertAt(stBPlusLeaf* leaf, int32_t i, const void* key, const void* value);
    void LeafRemoveAt(stBPlusLeaf* leaf, int32_t i);
    void MoveLeafKeys(stBPlusLeaf* source, int32_t from, int32_t n, stBPlusLeaf* target, int32_t at);
    void NodeInsertAt(stBPlusNode* node, int32_t i, const void* key, stBPlusNode* rightChild);
    void NodeRemoveAt(stBPlusNode* node, int32_t i);
    bool RelieveFullLeaf(stPath& path, stBPlusLeaf* leaf);
    void SplitLeaf(stPath& path, stBPlusLeaf* leaf, int32_t insertedAt, stBPlusLeaf* right,
                   stBPlusNode** spares, int32_t& spareCount);
    void InsertIntoParent(stPath& path, int32_t level, const void* key, stBPlusNode* child,
                          stBPlusNode** spares, int32_t& spareCount);
    void RebalanceAfterRemoval(stPath& path, stBPlusLeaf* leaf, bool removedFirst);
    void RebalanceInternal(stPath& path, int32_t level);
    int BuildLeavesFromSorted(const unsigned char* records, int32_t n, int32_t distinct,
                              stBPlusNode** leaves, int32_t leafCount);
    const unsigned char* SmallestKeyBelow(const stBPlusNode* node) const;
    const char* CheckSubtree(const stBPlusNode* node, int32_t depth, const void* low, const void* high,
                             bool strictFill, bool onlyChild, int32_t& leafDepth,
                             const stBPlusLeaf*& previousLeaf, int32_t& keys, int64_t& values,
                             bool& cursorLeafSeen) const;
    const char* CheckSet(const void* set, bool strictFill) const;

    // Cursor positions (BPlusTreeCursor.cpp).
    bool OnEntry(const stBPlusCursor& c) const;
    bool AtEnd(const stBPlusCursor& c) const;
    void PlaceAtEnd(stBPlusCursor& c) const;
    void ToFirstValue(stBPlusCursor& c) const;
    void ToLastValue(stBPlusCursor& c) const;
    void ToNextKey(stBPlusCursor& c) const;
    bool StepForward(stBPlusCursor& c, bool byKey) const;
    bool StepBackward(stBPlusCursor& c, bool byKey) const;
    int64_t MoveKeysForward(stBPlusCursor& c, int64_t n) const;
    int64_t MoveKeysBackward(stBPlusCursor& c, int64_t n) const;
    void PositionAt(stBPlusCursor& c, int32_t ordinal) const;
    void LocateKeyOrdinal(int32_t ordinal, stBPlusLeaf** leaf, int32_t* keyIndex, int32_t* rest) const;
    int32_t OrdinalOf(const stBPlusCursor& c) const;
    int32_t OrdinalOfKey(const stBPlusLeaf* leaf, int32_t keyIndex) const;
    const void* ValueAt(const stBPlusCursor& c) const;
    void SearchPosition(stBPlusCursor& c, const void* key, bool below, bool* found) const;

    // Duplicate sets (BPlusTreeCursor.cpp).
    void* NewSetBlock(int32_t sizeClass) const;
    void FreeSet(void* set) const;
    int32_t SetCount(const void* set) const;
    int AddValueToKey(stBPlusLeaf* leaf, int32_t i, const void* value, bool keepCursor);
    int RemoveValueFromKey(stBPlusLeaf* leaf, int32_t i, const void* value, bool keepCursor);
    static void* AddDuplicate(void* set, CBPlusTree* tree, const void* value, bool keepCursor);
    static void* RemoveDuplicate(void* set, CBPlusTree* tree, const void* value, bool keepCursor);
    static void* ConvertDuplicatesToTree(void* set, CBPlusTree* tree, bool keepCursor);
    static void* ConvertTreeToDuplicates(void* set, CBPlusTree* tree, bool keepCursor);

    CBlockPool* m_internalPool = nullptr;
    CBlockPool* m_leafPool = nullptr;
    int32_t m_order = 0;
    int32_t m_halfOrder = 0;
    BPlusTreeCompare m_keyCompare = nullptr;
    BPlusTreeCompare m_valueCompare = nullptr;
    int32_t m_keySize = 0;
    int32_t m_valueSize = 0;
    int32_t m_valueSlotSize = 0;
    CBlockPool** m_duplicatePools = nullptr;  // kDuplicateBlockClassCount pools, trees with values only
    stBPlusNode* m_root = nullptr;
    int32_t m_keyCount = 0;
    stBPlusCursor m_cursor;
    // Byte offsets inside nodes, fixed by Setup.
    size_t m_childrenOffset = 0;
    size_t m_leafSlotsOffset = 0;
    size_t m_leafBitsOffset = 0;
};
