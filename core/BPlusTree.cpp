// CBPlusTree: node layout, search, insertion (rotation into a sibling before
// a split), removal (merge or borrow below half order), bulk loading, the
// counts and the invariant checker. The cursor and the duplicate sets are in
// core/BPlusTreeCursor.cpp. See core/BPlusTree.h for the invariants.
#include "core/BPlusTree.h"

#include "core/BlockPool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

constexpr int32_t kInternalKind = 1;
constexpr int32_t kLeafKind = 2;
constexpr int32_t kRootKind = 3;

// Deep enough for 2^31 entries at the smallest fan-out (2).
constexpr int kMaxDepth = 40;

// Nodes beyond this size are refused by Setup.
constexpr int64_t kLargestNode = int64_t(1) << 28;

size_t RoundUp8(size_t n) { return (n + 7) & ~size_t(7); }

}  // namespace

// The internal nodes met on the way from the root to a leaf, with the index
// of the child taken at each.
struct CBPlusTree::stPath {
    stBPlusNode* nodes[kMaxDepth];
    int32_t childIndex[kMaxDepth];
    int32_t depth = 0;
};

CBPlusTree::CBPlusTree() : m_cursor{this, nullptr, 0, nullptr, 0} {}

CBPlusTree::~CBPlusTree() {
    if (m_root) FreeSubtree(m_root);
    if (m_duplicatePools) {
        for (int c = 0; c < kDuplicateBlockClassCount; ++c) delete m_duplicatePools[c];
        delete[] m_duplicatePools;
    }
    delete m_internalPool;
    delete m_leafPool;
}

int CBPlusTree::Setup(int32_t keySize, int32_t valueSize, BPlusTreeCompare keyCompare,
                      BPlusTreeCompare, int32_t order) {
    if (m_leafPool || keySize <= 0 || valueSize < 0 || order < 0 || order == 1) return 0;
    if (order == 0) order = 32;
    int32_t slotSize = valueSize == 0 ? 0 : (valueSize < 8 ? 8 : valueSize);
    // Nodes hold one key beyond the order (and one more child): an insertion
    // first fills that place, then rotates or splits the node.
    int64_t keyBytes = int64_t(order + 1) * keySize;
    int64_t internalSize = int64_t(sizeof(stBPlusNode)) + RoundUp8(size_t(keyBytes)) +
                           int64_t(order + 2) * int64_t(sizeof(void*));
    int64_t bitWords = slotSize ? order / 32 + 1 : 0;
    int64_t leafSize = int64_t(sizeof(stBPlusLeaf)) + RoundUp8(size_t(keyBytes)) +
                       RoundUp8(size_t(int64_t(order + 1) * slotSize)) + 4 * bitWords;
    int64_t largestSet = 4 + int64_t(gDuplicateBlockClasses[5].capacity) * valueSize;
    if (order > 65536 || internalSize > kLargestNode || leafSize > kLargestNode || largestSet > kLargestNode)
        return 0;

    auto* internalPool = new (std::nothrow) CBlockPool(CBlockPool::BlocksPerPageFor(int32_t(internalSize)),
                                                       int32_t(internalSize));
    auto* leafPool = new (std::nothrow) CBlockPool(CBlockPool::BlocksPerPageFor(int32_t(leafSize)),
                                                   int32_t(leafSize));
    CBlockPool** duplicatePools = nullptr;
    bool ok = internalPool && leafPool;
    if (ok && valueSize > 0) {
        duplicatePools = new (std::nothrow) CBlockPool*[kDuplicateBlockClassCount]();
        ok = duplicatePools != nullptr;
        for (int c = 0; ok && c < kDuplicateBlockClassCount; ++c) {
            int64_t size = c == kNestedTreeClass ? 8 + int64_t(sizeof(CBPlusTree))
                                                 : 4 + int64_t(gDuplicateBlockClasses[c].capacity) * valueSize;
            duplicatePools[c] =
                new (std::nothrow) CBlockPool(CBlockPool::BlocksPerPageFor(int32_t(size)), int32_t(size));
            ok = duplicatePools[c] != nullptr;
        }
    }
    if (!ok) {
        if (duplicatePools) {
            for (int c = 0; c < kDuplicateBlockClassCount; ++c) delete duplicatePools[c];
            delete[] duplicatePools;
        }
        delete internalPool;
        delete leafPool;
        return 0;
    }
    m_internalPool = internalPool;
    m_leafPool = leafPool;
    m_duplicatePools = duplicatePools;
    m_order = order;
    m_halfOrder = order / 2;
    m_keyCompare = keyCompare ? keyCompare : &std::memcmp;
    m_valueCompare = &std::memcmp;
    m_keySize = keySize;
    m_valueSize = valueSize;
    m_valueSlotSize = slotSize;
    m_childrenOffset = sizeof(stBPlusNode) + RoundUp8(size_t(keyBytes));
    m_leafSlotsOffset = sizeof(stBPlusLeaf) + RoundUp8(size_t(keyBytes));
    m_leafBitsOffset = m_leafSlotsOffset + RoundUp8(size_t(int64_t(order + 1) * slotSize));
    return 1;
}

// ---------------------------------------------------------------------------
// Node layout

unsigned char* CBPlusTree::NodeKey(stBPlusNode* node, int32_t i) const {
    return reinterpret_cast<unsigned char*>(node) + sizeof(stBPlusNode) + size_t(i) * m_keySize;
}
const unsigned char* CBPlusTree::NodeKey(const stBPlusNode* node, int32_t i) const {
    return reinterpret_cast<const unsigned char*>(node) + sizeof(stBPlusNode) + size_t(i) * m_keySize;
}
stBPlusNode** CBPlusTree::Children(stBPlusNode* node) const {
    return reinterpret_cast<stBPlusNode**>(reinterpret_cast<unsigned char*>(node) + m_childrenOffset);
}
stBPlusNode* const* CBPlusTree::Children(const stBPlusNode* node) const {
    return reinterpret_cast<stBPlusNode* const*>(reinterpret_cast<const unsigned char*>(node) + m_childrenOffset);
}
unsigned char* CBPlusTree::LeafKey(stBPlusLeaf* leaf, int32_t i) const {
    return reinterpret_cast<unsigned char*>(leaf) + sizeof(stBPlusLeaf) + size_t(i) * m_keySize;
}
const unsigned char* CBPlusTree::LeafKey(const stBPlusLeaf* leaf, int32_t i) const {
    return reinterpret_cast<const unsigned char*>(leaf) + sizeof(stBPlusLeaf) + size_t(i) * m_keySize;
}
unsigned char* CBPlusTree::LeafSlot(stBPlusLeaf* leaf, int32_t i) const {
    return reinterpret_cast<unsigned char*>(leaf) + m_leafSlotsOffset + size_t(i) * m_valueSlotSize;
}
const unsigned char* CBPlusTree::LeafSlot(const stBPlusLeaf* leaf, int32_t i) const {
    return reinterpret_cast<const unsigned char*>(leaf) + m_leafSlotsOffset + size_t(i) * m_valueSlotSize;
}
uint32_t* CBPlusTree::LeafBits(stBPlusLeaf* leaf) const {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<unsigned char*>(leaf) + m_leafBitsOffset);
}
const uint32_t* CBPlusTree::LeafBits(const stBPlusLeaf* leaf) const {
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const unsigned char*>(leaf) + m_leafBitsOffset);
}

bool CBPlusTree::HasSet(const stBPlusLeaf* leaf, int32_t i) const {
    return m_valueSlotSize && (LeafBits(leaf)[i / 32] >> (i % 32) & 1u);
}

void CBPlusTree::SetSetBit(stBPlusLeaf* leaf, int32_t i, bool on) const {
    if (!m_valueSlotSize) return;
    uint32_t& word = LeafBits(leaf)[i / 32];
    uint32_t bit = 1u << (i % 32);
    word = on ? (word | bit) : (word & ~bit);
}

void* CBPlusTree::SlotSet(const stBPlusLeaf* leaf, int32_t i) const {
    void* set;
    std::memcpy(&set, LeafSlot(leaf, i), sizeof set);
    return set;
}

void CBPlusTree::StoreSlotSet(stBPlusLeaf* leaf, int32_t i, void* set) const {
    std::memcpy(LeafSlot(leaf, i), &set, sizeof set);
}

int32_t CBPlusTree::KeyValueCount(const stBPlusLeaf* leaf, int32_t i) const {
    return HasSet(leaf, i) ? SetCount(SlotSet(leaf, i)) : 1;
}

// ---------------------------------------------------------------------------
// Search

int32_t CBPlusTree::SearchKeys(const unsigned char* keys, int32_t n, const void* key, bool* found) const {
    int32_t low = 0, high = n - 1;
    *found = false;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        int c = m_keyCompare(key, keys + size_t(middle) * m_keySize, size_t(m_keySize));
        if (c < 0)
            high = middle - 1;
        else if (c > 0)
            low = middle + 1;
        else {
            *found = true;
            return middle;
        }
    }
    return low;
}

stBPlusLeaf* CBPlusTree::Descend(const void* key, stPath* path) const {
    stBPlusNode* node = m_root;
    int32_t depth = 0;
    while (node->kind != kLeafKind) {
        bool found;
        int32_t i = SearchKeys(NodeKey(node, 0), node->count, key, &found);
        int32_t child = found ? i + 1 : i;
        if (path) {
            path->nodes[depth] = node;
            path->childIndex[depth] = child;
        }
        ++depth;
        node = Children(node)[child];
    }
    if (path) path->depth = depth;
    return static_cast<stBPlusLeaf*>(node);
}

stBPlusLeaf* CBPlusTree::FirstLeaf() const {
    if (!m_root) return nullptr;
    stBPlusNode* node = m_root;
    while (node->kind != kLeafKind) node = Children(node)[0];
    return static_cast<stBPlusLeaf*>(node);
}

stBPlusLeaf* CBPlusTree::LastLeaf() const {
    if (!m_root) return nullptr;
    stBPlusNode* node = m_root;
    while (node->kind != kLeafKind) node = Children(node)[node->count];
    return static_cast<stBPlusLeaf*>(node);
}

const unsigned char* CBPlusTree::SmallestKeyBelow(const stBPlusNode* node) const {
    while (node->kind != kLeafKind) node = Children(node)[0];
    return LeafKey(static_cast<const stBPlusLeaf*>(node), 0);
}

int32_t CBPlusTree::GetCount() const { return m_root ? m_root->values : 0; }

int32_t CBPlusTree::GetHeight() const {
    int32_t height = 0;
    for (const stBPlusNode* node = m_root; node && node->kind != kLeafKind; node = Children(node)[0]) ++height;
    return height;
}

int32_t CBPlusTree::GetLeafKeyCounts(int32_t* counts, int32_t capacity) const {
    int32_t n = 0;
    for (const stBPlusLeaf* leaf = FirstLeaf(); leaf; leaf = leaf->next, ++n)
        if (n < capacity) counts[n] = leaf->count;
    return n;
}

int32_t CBPlusTree::GetRootKeyCount() const { return m_root ? m_root->count : 0; }

// ---------------------------------------------------------------------------
// Nodes

stBPlusNode* CBPlusTree::NewInternal(int32_t kind) {
    auto* node = static_cast<stBPlusNode*>(m_internalPool->Allocate());
    if (node) *node = stBPlusNode{kind, 0, 0, 0};
    return node;
}

stBPlusLeaf* CBPlusTree::NewLeaf() {
    void* block = m_leafPool->Allocate();
    if (!block) return nullptr;
    auto* leaf = static_cast<stBPlusLeaf*>(block);
    leaf->kind = kLeafKind;
    leaf->count = 0;
    leaf->values = 0;
    leaf->reserved = 0;
    leaf->previous = leaf->next = nullptr;
    if (m_valueSlotSize) std::memset(LeafBits(leaf), 0, 4 * size_t(m_order / 32 + 1));
    return leaf;
}

void CBPlusTree::FreeSubtree(stBPlusNode* node) {
    if (node->kind == kLeafKind) {
        auto* leaf = static_cast<stBPlusLeaf*>(node);
        for (int32_t i = 0; i < leaf->count; ++i)
            if (HasSet(leaf, i)) FreeSet(SlotSet(leaf, i));
        m_leafPool->Free(leaf);
        return;
    }
    for (int32_t i = 0; i <= node->count; ++i) FreeSubtree(Children(node)[i]);
    m_internalPool->Free(node);
}

// Opens a gap at i (the leaf may become one key over the order) and puts the
// pair there as a single value.
void CBPlusTree::LeafInsertAt(stBPlusLeaf* leaf, int32_t i, const void* key, const void* value) {
    int32_t n = leaf->count;
    std::memmove(LeafKey(leaf, i + 1), LeafKey(leaf, i), size_t(n - i) * m_keySize);
    std::memcpy(LeafKey(leaf, i), key, size_t(m_keySize));
    if (m_valueSlotSize) {
        std::memmove(LeafSlot(leaf, i + 1), LeafSlot(leaf, i), size_t(n - i) * m_valueSlotSize);
        std::memcpy(LeafSlot(leaf, i), value, size_t(m_valueSize));
        for (int32_t k = n; k > i; --k) SetSetBit(leaf, k, HasSet(leaf, k - 1));
        SetSetBit(leaf, i, false);
    }
    leaf->count = n + 1;
    leaf->values += 1;
    if (m_cursor.leaf == leaf && m_cursor.keyIndex >= i) ++m_cursor.keyIndex;
}

// Closes the gap of key i (its set, if any, already freed). A cursor on the
// key stays at the index, now the following key; its set fields are reset.
void CBPlusTree::LeafRemoveAt(stBPlusLeaf* leaf, int32_t i) {
    int32_t n = leaf->count;
    std::memmove(LeafKey(leaf, i), LeafKey(leaf, i + 1), size_t(n - i - 1) * m_keySize);
    if (m_valueSlotSize) {
        std::memmove(LeafSlot(leaf, i), LeafSlot(leaf, i + 1), size_t(n - i - 1) * m_valueSlotSize);
        for (int32_t k = i; k < n - 1; ++k) SetSetBit(leaf, k, HasSet(leaf, k + 1));
        SetSetBit(leaf, n - 1, false);
    }
    leaf->count = n - 1;
    if (m_cursor.leaf == leaf) {
        if (m_cursor.keyIndex > i)
            --m_cursor.keyIndex;
        else if (m_cursor.keyIndex == i) {
            m_cursor.setPosition = nullptr;
            m_cursor.setIndex = 0;
        }
    }
}

// Moves n keys (with their slots, bits and value counts) from `from` in the
// source to `at` in the target. A cursor on a moved key follows it; a cursor
// at the source's end follows when the move takes the source's tail.
void CBPlusTree::MoveLeafKeys(stBPlusLeaf* source, int32_t from, int32_t n, stBPlusLeaf* target, int32_t at) {
    if (n <= 0) return;
    int32_t sourceCount = source->count, targetCount = target->count;
    int32_t moved = 0;
    for (int32_t k = from; k < from + n; ++k) moved += KeyValueCount(source, k);

    std::memmove(LeafKey(target, at + n), LeafKey(target, at), size_t(targetCount - at) * m_keySize);
    std::memcpy(LeafKey(target, at), LeafKey(source, from), size_t(n) * m_keySize);
    std::memmove(LeafKey(source, from), LeafKey(source, from + n), size_t(sourceCount - from - n) * m_keySize);
    if (m_valueSlotSize) {
        std::memmove(LeafSlot(target, at + n), LeafSlot(target, at), size_t(targetCount - at) * m_valueSlotSize);
        std::memcpy(LeafSlot(target, at), LeafSlot(source, from), size_t(n) * m_valueSlotSize);
        std::memmove(LeafSlot(source, from), LeafSlot(source, from + n),
                     size_t(sourceCount - from - n) * m_valueSlotSize);
        for (int32_t k = targetCount - 1; k >= at; --k) SetSetBit(target, k + n, HasSet(target, k));
        for (int32_t k = 0; k < n; ++k) SetSetBit(target, at + k, HasSet(source, from + k));
        for (int32_t k = from; k < sourceCount - n; ++k) SetSetBit(source, k, HasSet(source, k + n));
        for (int32_t k = sourceCount - n; k < sourceCount; ++k) SetSetBit(source, k, false);
    }
    source->count = sourceCount - n;
    source->values -= moved;
    target->count = targetCount + n;
    target->values += moved;

    if (m_cursor.leaf == source) {
        int32_t k = m_cursor.keyIndex;
        bool takesTail = from + n == sourceCount;
        if (k >= from && (k < from + n || (takesTail && k == sourceCount))) {
            m_cursor.leaf = target;
            m_cursor.keyIndex = at + (k - from);
        } else if (k >= from + n) {
            m_cursor.keyIndex = k - n;
        }
    } else if (m_cursor.leaf == target && m_cursor.keyIndex >= at) {
        m_cursor.keyIndex += n;
    }
}

// Inserts key i and child i + 1 (the node may become one key over the order).
void CBPlusTree::NodeInsertAt(stBPlusNode* node, int32_t i, const void* key, stBPlusNode* rightChild) {
    int32_t n = node->count;
    std::memmove(NodeKey(node, i + 1), NodeKey(node, i), size_t(n - i) * m_keySize);
    std::memcpy(NodeKey(node, i), key, size_t(m_keySize));
    stBPlusNode** children = Children(node);
    std::memmove(children + i + 2, children + i + 1, size_t(n - i) * sizeof(stBPlusNode*));
    children[i + 1] = rightChild;
    node->count = n + 1;
}

// Removes key i and child i + 1.
void CBPlusTree::NodeRemoveAt(stBPlusNode* node, int32_t i) {
    int32_t n = node->count;
    std::memmove(NodeKey(node, i), NodeKey(node, i + 1), size_t(n - i - 1) * m_keySize);
    stBPlusNode** children = Children(node);
    std::memmove(children + i + 1, children + i + 2, size_t(n - i - 1) * sizeof(stBPlusNode*));
    node->count = n - 1;
}

// ---------------------------------------------------------------------------
// Insertion

int CBPlusTree::InsertIntoEmpty(const void* key, const void* value) {
    stBPlusNode* root = NewInternal(kRootKind);
    stBPlusLeaf* leaf = root ? NewLeaf() : nullptr;
    if (!leaf) {
        if (root) m_internalPool->Free(root);
        return 0;
    }
    LeafInsertAt(leaf, 0, key, value);
    Children(root)[0] = leaf;
    root->values = 1;
    m_root = root;
    m_keyCount = 1;
    PlaceAtEnd(m_cursor);
    return 1;
}

int CBPlusTree::Insert(const void* key, const void* value) {
    if (!m_leafPool || !key || (m_valueSize > 0 && !value)) return 0;
    if (!m_root) return InsertIntoEmpty(key, value);
    if (m_root->values == INT32_MAX) return 0;

    stPath path;
    stBPlusLeaf* leaf = Descend(key, &path);
    bool found;
    int32_t i = SearchKeys(LeafKey(leaf, 0), leaf->count, key, &found);
    if (found) {
        if (m_valueSize == 0) return 0;
        bool cursorOnKey = m_cursor.leaf == leaf && m_cursor.keyIndex == i;
        if (!AddValueToKey(leaf, i, value, cursorOnKey)) return 0;
        leaf->values += 1;
        for (int32_t l = 0; l < path.depth; ++l) path.nodes[l]->values += 1;
        return 1;
    }

    // A full leaf may split, and so may every full node above it: reserve
    // every node such a cascade needs, so that a failure changes nothing.
    stBPlusLeaf* spareLeaf = nullptr;
    stBPlusNode* spares[kMaxDepth + 1];
    int32_t spareCount = 0;
    if (leaf->count >= m_order) {
        int32_t needed = 0, level = path.depth - 1;
        for (; level >= 0 && path.nodes[level]->count >= m_order; --level) ++needed;
        if (level < 0) ++needed;  // a new root
        spareLeaf = NewLeaf();
        bool ok = spareLeaf != nullptr;
        for (; ok && spareCount < needed; ++spareCount) {
            spares[spareCount] = NewInternal(kInternalKind);
            ok = spares[spareCount] != nullptr;
            if (!ok) break;
        }
        if (!ok) {
            for (int32_t k = 0; k < spareCount; ++k) m_internalPool->Free(spares[k]);
            if (spareLeaf) m_leafPool->Free(spareLeaf);
            return 0;
        }
    }

    bool atEnd = AtEnd(m_cursor);
    for (int32_t l = 0; l < path.depth; ++l) path.nodes[l]->values += 1;
    ++m_keyCount;
    LeafInsertAt(leaf, i, key, value);
    if (leaf->count > m_order && !RelieveFullLeaf(path, leaf)) {
        SplitLeaf(path, leaf, i, spareLeaf, spares, spareCount);
        spareLeaf = nullptr;
    }
    if (spareLeaf) m_leafPool->Free(spareLeaf);
    for (int32_t k = 0; k < spareCount; ++k) m_internalPool->Free(spares[k]);
    if (atEnd) PlaceAtEnd(m_cursor);
    return 1;
}

// A leaf one key over the order gives a key to a sibling under the same
// parent that has room: its last key to the next sibling, else its first to
// the previous one. The separator between them follows.
bool CBPlusTree::RelieveFullLeaf(stPath& path, stBPlusLeaf* leaf) {
    stBPlusNode* parent = path.nodes[path.depth - 1];
    int32_t ci = path.childIndex[path.depth - 1];
    if (ci < parent->count) {
        auto* next = static_cast<stBPlusLeaf*>(Children(parent)[ci + 1]);
        if (next->count < m_order) {
            MoveLeafKeys(leaf, leaf->count - 1, 1, next, 0);
            std::memcpy(NodeKey(parent, ci), LeafKey(next, 0), size_t(m_keySize));
            return true;
        }
    }
    if (ci > 0) {
        auto* previous = static_cast<stBPlusLeaf*>(Children(parent)[ci - 1]);
        if (previous->count < m_order) {
            MoveLeafKeys(leaf, 0, 1, previous, previous->count);
            std::memcpy(NodeKey(parent, ci - 1), LeafKey(leaf, 0), size_t(m_keySize));
            return true;
        }
    }
    return false;
}

// Splits a leaf holding order + 1 keys after inserting at `insertedAt`: the
// first (order + 1) / 2 of the former keys stay, and the new key with them
// when it came at or before that point.
void CBPlusTree::SplitLeaf(stPath& path, stBPlusLeaf* leaf, int32_t insertedAt, stBPlusLeaf* right,
                           stBPlusNode** spares, int32_t& spareCount) {
    int32_t stay = (m_order + 1) / 2;
    int32_t leftCount = insertedAt <= stay ? stay + 1 : stay;
    right->previous = leaf;
    right->next = leaf->next;
    if (leaf->next) leaf->next->previous = right;
    leaf->next = right;
    MoveLeafKeys(leaf, leftCount, leaf->count - leftCount, right, 0);
    InsertIntoParent(path, path.depth - 1, LeafKey(right, 0), right, spares, spareCount);
}

// Puts a separator and the child right of it into the node at `level`
// behind the child that split; a node then one key over the order passes a
// child to a sibling with room, or splits and goes on one level up.
void CBPlusTree::InsertIntoParent(stPath& path, int32_t level, const void* key, stBPlusNode* child,
                                  stBPlusNode** spares, int32_t& spareCount) {
    stBPlusNode* node = path.nodes[level];
    NodeInsertAt(node, path.childIndex[level], key, child);
    if (node->count <= m_order) return;

    if (level > 0) {
        stBPlusNode* parent = path.nodes[level - 1];
        int32_t pi = path.childIndex[level - 1];
        if (pi < parent->count) {
            stBPlusNode* next = Children(parent)[pi + 1];
            if (next->count < m_order) {
                stBPlusNode* moved = Children(node)[node->count];
                NodeInsertAt(next, 0, NodeKey(parent, pi), Children(next)[0]);
                Children(next)[0] = moved;
                std::memcpy(NodeKey(parent, pi), NodeKey(node, node->count - 1), size_t(m_keySize));
                node->count -= 1;
                node->values -= moved->values;
                next->values += moved->values;
                return;
            }
        }
        if (pi > 0) {
            stBPlusNode* previous = Children(parent)[pi - 1];
            if (previous->count < m_order) {
                stBPlusNode* moved = Children(node)[0];
                std::memcpy(NodeKey(previous, previous->count), NodeKey(parent, pi - 1), size_t(m_keySize));
                Children(previous)[previous->count + 1] = moved;
                previous->count += 1;
                std::memcpy(NodeKey(parent, pi - 1), NodeKey(node, 0), size_t(m_keySize));
                std::memmove(NodeKey(node, 0), NodeKey(node, 1), size_t(node->count - 1) * m_keySize);
                std::memmove(Children(node), Children(node) + 1, size_t(node->count) * sizeof(stBPlusNode*));
                node->count -= 1;
                node->values -= moved->values;
                previous->values += moved->values;
                return;
            }
        }
    }

    // Split the order + 1 keys: the first half stays, the middle key goes up.
    stBPlusNode* right = spares[--spareCount];
    right->kind = kInternalKind;
    int32_t middle = (m_order + 1) / 2;
    int32_t rightCount = node->count - middle - 1;
    std::memcpy(NodeKey(right, 0), NodeKey(node, middle + 1), size_t(rightCount) * m_keySize);
    std::memcpy(Children(right), Children(node) + middle + 1, size_t(rightCount + 1) * sizeof(stBPlusNode*));
    right->count = rightCount;
    right->values = 0;
    for (int32_t k = 0; k <= rightCount; ++k) right->values += Children(right)[k]->values;
    node->count = middle;
    node->values -= right->values;
    const unsigned char* up = NodeKey(node, middle);  // stays intact: only the levels above change now

    if (level == 0) {
        stBPlusNode* root = spares[--spareCount];
        root->kind = kRootKind;
        root->count = 1;
        std::memcpy(NodeKey(root, 0), up, size_t(m_keySize));
        Children(root)[0] = node;
        Children(root)[1] = right;
        root->values = node->values + right->values;
        node->kind = kInternalKind;
        m_root = root;
        return;
    }
    InsertIntoParent(path, level - 1, up, right, spares, spareCount);
}

// ---------------------------------------------------------------------------
// Removal

int CBPlusTree::Remove(const void* key, const void* value) {
    if (!m_root || !key) return 0;
    stPath path;
    stBPlusLeaf* leaf = Descend(key, &path);
    bool found;
    int32_t i = SearchKeys(LeafKey(leaf, 0), leaf->count, key, &found);
    if (!found) return 0;

    bool withValue = value && m_valueSize > 0;
    bool cursorOnKey = m_cursor.leaf == leaf && m_cursor.keyIndex == i;
    int32_t removed = 1;
    if (HasSet(leaf, i)) {
        if (withValue) {
            if (!RemoveValueFromKey(leaf, i, value, cursorOnKey)) return 0;
            leaf->values -= 1;
            for (int32_t l = 0; l < path.depth; ++l) path.nodes[l]->values -= 1;
            return 1;
        }
        void* set = SlotSet(leaf, i);
        removed = SetCount(set);
        FreeSet(set);
        SetSetBit(leaf, i, false);
    } else if (withValue && m_valueCompare(value, LeafSlot(leaf, i), size_t(m_valueSize)) != 0) {
        return 0;
    }

    bool atEnd = AtEnd(m_cursor);
    for (int32_t l = 0; l < path.depth; ++l) path.nodes[l]->values -= removed;
    leaf->values -= removed;
    --m_keyCount;
    LeafRemoveAt(leaf, i);
    if (!atEnd && cursorOnKey) {
        // The cursor's key went: it takes the following key, in this leaf or
        // the next, or the end position.
        if (i == leaf->count) {
            if (leaf->next) {
                m_cursor.leaf = leaf->next;
                m_cursor.keyIndex = 0;
            } else {
                atEnd = true;
            }
        }
        if (!atEnd) ToFirstValue(m_cursor);
    }

    if (m_root->values == 0) {
        FreeSubtree(m_root);
        m_root = nullptr;
        m_keyCount = 0;
        m_cursor = stBPlusCursor{this, nullptr, 0, nullptr, 0};
        return 1;
    }
    RebalanceAfterRemoval(path, leaf, i == 0);
    if (atEnd) PlaceAtEnd(m_cursor);
    return 1;
}

void CBPlusTree::RebalanceAfterRemoval(stPath& path, stBPlusLeaf* leaf, bool removedFirst) {
    int32_t level = path.depth - 1;
    stBPlusNode* parent = path.nodes[level];
    int32_t ci = path.childIndex[level];
    bool leafGone = false, merged = false;

    if (leaf->count < m_halfOrder && parent->count > 0) {
        auto* previous = ci > 0 ? static_cast<stBPlusLeaf*>(Children(parent)[ci - 1]) : nullptr;
        auto* next = ci < parent->count ? static_cast<stBPlusLeaf*>(Children(parent)[ci + 1]) : nullptr;
        bool withPrevious = !next || (previous && previous->count < next->count);
        stBPlusLeaf* left = withPrevious ? previous : leaf;
        stBPlusLeaf* right = withPrevious ? leaf : next;
        int32_t rightIndex = withPrevious ? ci : ci + 1;
        if (left->count + right->count <= m_order) {
            MoveLeafKeys(right, 0, right->count, left, left->count);
            left->next = right->next;
            if (right->next) right->next->previous = left;
            m_leafPool->Free(right);
            NodeRemoveAt(parent, rightIndex - 1);
            leafGone = right == leaf;
            merged = true;
        } else if (next && next->count > m_halfOrder) {
            MoveLeafKeys(next, 0, 1, leaf, leaf->count);
            std::memcpy(NodeKey(parent, ci), LeafKey(next, 0), size_t(m_keySize));
        } else if (previous && previous->count > m_halfOrder) {
            MoveLeafKeys(previous, previous->count - 1, 1, leaf, 0);
            std::memcpy(NodeKey(parent, ci - 1), LeafKey(leaf, 0), size_t(m_keySize));
        }
    }

    // The separator that leads to the leaf (in the lowest ancestor where the
    // path is not a first child) takes the leaf's new first key.
    if (removedFirst && !leafGone && leaf->count > 0) {
        for (int32_t l = level; l >= 0; --l) {
            if (path.childIndex[l] > 0) {
                std::memcpy(NodeKey(path.nodes[l], path.childIndex[l] - 1), LeafKey(leaf, 0), size_t(m_keySize));
                break;
            }
        }
    }

    for (int32_t l = level; merged && l >= 1; --l) {
        stBPlusNode* node = path.nodes[l];
        if (node->count >= m_halfOrder) break;
        int32_t countBefore = path.nodes[l - 1]->count;
        RebalanceInternal(path, l);
        merged = path.nodes[l - 1]->count < countBefore;
    }

    // A root without keys over an internal node hands the root over to it.
    while (m_root->count == 0 && Children(m_root)[0]->kind != kLeafKind) {
        stBPlusNode* child = Children(m_root)[0];
        m_internalPool->Free(m_root);
        child->kind = kRootKind;
        m_root = child;
    }
}

// An internal node below half order merges with a sibling when both fit in
// one node (their separator comes down between them), else borrows a child
// through the parent.
void CBPlusTree::RebalanceInternal(stPath& path, int32_t level) {
    stBPlusNode* node = path.nodes[level];
    stBPlusNode* parent = path.nodes[level - 1];
    int32_t ci = path.childIndex[level - 1];
    if (parent->count == 0) return;
    stBPlusNode* previous = ci > 0 ? Children(parent)[ci - 1] : nullptr;
    stBPlusNode* next = ci < parent->count ? Children(parent)[ci + 1] : nullptr;
    bool withPrevious = !next || (previous && previous->count < next->count);
    stBPlusNode* left = withPrevious ? previous : node;
    stBPlusNode* right = withPrevious ? node : next;
    int32_t rightIndex = withPrevious ? ci : ci + 1;

    if (left->count + right->count + 1 <= m_order) {
        int32_t n = left->count;
        std::memcpy(NodeKey(left, n), NodeKey(parent, rightIndex - 1), size_t(m_keySize));
        std::memcpy(NodeKey(left, n + 1), NodeKey(right, 0), size_t(right->count) * m_keySize);
        std::memcpy(Children(left) + n + 1, Children(right), size_t(right->count + 1) * sizeof(stBPlusNode*));
        left->count = n + 1 + right->count;
        left->values += right->values;
        m_internalPool->Free(right);
        NodeRemoveAt(parent, rightIndex - 1);
    } else if (next && next->count > m_halfOrder) {
        stBPlusNode* moved = Children(next)[0];
        std::memcpy(NodeKey(node, node->count), NodeKey(parent, ci), size_t(m_keySize));
        Children(node)[node->count + 1] = moved;
        node->count += 1;
        std::memcpy(NodeKey(parent, ci), NodeKey(next, 0), size_t(m_keySize));
        std::memmove(NodeKey(next, 0), NodeKey(next, 1), size_t(next->count - 1) * m_keySize);
        std::memmove(Children(next), Children(next) + 1, size_t(next->count) * sizeof(stBPlusNode*));
        next->count -= 1;
        node->values += moved->values;
        next->values -= moved->values;
    } else if (previous && previous->count > m_halfOrder) {
        stBPlusNode* moved = Children(previous)[previous->count];
        std::memmove(NodeKey(node, 1), NodeKey(node, 0), size_t(node->count) * m_keySize);
        std::memmove(Children(node) + 1, Children(node), size_t(node->count + 1) * sizeof(stBPlusNode*));
        std::memcpy(NodeKey(node, 0), NodeKey(parent, ci - 1), size_t(m_keySize));
        Children(node)[0] = moved;
        node->count += 1;
        std::memcpy(NodeKey(parent, ci - 1), NodeKey(previous, previous->count - 1), size_t(m_keySize));
        previous->count -= 1;
        node->values += moved->values;
        previous->values -= moved->values;
    }
}

// ---------------------------------------------------------------------------
// Bulk load

int CBPlusTree::BuildFromSorted(const void* records, int32_t n) {
    if (!m_leafPool || m_root || n < 0 || (n > 0 && !records)) return 0;
    if (n == 0) return 1;
    const auto* bytes = static_cast<const unsigned char*>(records);
    size_t recordSize = size_t(m_keySize) + size_t(m_valueSize);

    // Checked before anything is built: keys ascending, repeated only in a
    // tree with values (a repeated pair is refused while filling).
    int32_t distinct = 1;
    for (int32_t r = 1; r < n; ++r) {
        int c = m_keyCompare(bytes + r * recordSize, bytes + (r - 1) * recordSize, size_t(m_keySize));
        if (c < 0 || (c == 0 && m_valueSize == 0)) return 0;
        if (c > 0) ++distinct;
    }

    int32_t leafCount = (distinct - 1) / m_order + 1;
    auto** level = static_cast<stBPlusNode**>(std::malloc(size_t(leafCount) * sizeof(stBPlusNode*)));
    if (!level) return 0;
    if (!BuildLeavesFromSorted(bytes, n, distinct, level, leafCount)) {
        std::free(level);
        return 0;
    }

    // Each level above takes the nodes below in order, as evenly as the
    // fan-out allows; the new nodes are written over the front of the array.
    int32_t fanOut = m_order + 1;
    int32_t m = leafCount;
    do {
        int32_t nodes = (m - 1) / fanOut + 1;
        int32_t each = m / nodes, extra = m % nodes, consumed = 0;
        for (int32_t j = 0; j < nodes; ++j) {
            int32_t children = each + (j < extra ? 1 : 0);
            stBPlusNode* node = NewInternal(kInternalKind);
            if (!node) {
                for (int32_t k = 0; k < j; ++k) FreeSubtree(level[k]);
                for (int32_t k = consumed; k < m; ++k) FreeSubtree(level[k]);
                std::free(level);
                return 0;
            }
            node->count = children - 1;
            for (int32_t k = 0; k < children; ++k) {
                stBPlusNode* child = level[consumed + k];
                Children(node)[k] = child;
                node->values += child->values;
                if (k > 0) std::memcpy(NodeKey(node, k - 1), SmallestKeyBelow(child), size_t(m_keySize));
            }
            consumed += children;
            level[j] = node;
        }
        m = nodes;
    } while (m > 1);

    m_root = level[0];
    m_root->kind = kRootKind;
    std::free(level);
    m_keyCount = distinct;
    PlaceAtEnd(m_cursor);
    return 1;
}

// Fills the leaves in order, each with its share of the distinct keys (the
// first ones one more), chained; a record repeating its leaf's last key joins
// that key's values. A failure frees the leaves made so far.
int CBPlusTree::BuildLeavesFromSorted(const unsigned char* records, int32_t n, int32_t distinct,
                                      stBPlusNode** leaves, int32_t leafCount) {
    size_t recordSize = size_t(m_keySize) + size_t(m_valueSize);
    int32_t each = distinct / leafCount, extra = distinct % leafCount;
    int32_t r = 0;
    stBPlusLeaf* previous = nullptr;
    for (int32_t j = 0; j < leafCount; ++j) {
        stBPlusLeaf* leaf = NewLeaf();
        bool ok = leaf != nullptr;
        if (ok) {
            leaf->previous = previous;
            if (previous) previous->next = leaf;
            leaves[j] = leaf;
            int32_t keys = each + (j < extra ? 1 : 0);
            while (ok && r < n) {
                const unsigned char* record = records + size_t(r) * recordSize;
                bool repeats = leaf->count > 0 &&
                               m_keyCompare(record, LeafKey(leaf, leaf->count - 1), size_t(m_keySize)) == 0;
                if (repeats) {
                    ok = AddValueToKey(leaf, leaf->count - 1, record + m_keySize, false) != 0;
                    if (ok) leaf->values += 1;
                } else if (leaf->count < keys) {
                    int32_t at = leaf->count;
                    std::memcpy(LeafKey(leaf, at), record, size_t(m_keySize));
                    if (m_valueSlotSize) std::memcpy(LeafSlot(leaf, at), record + m_keySize, size_t(m_valueSize));
                    leaf->count = at + 1;
                    leaf->values += 1;
                } else {
                    break;
                }
                if (ok) ++r;
            }
        }
        if (!ok) {
            int32_t made = leaf ? j + 1 : j;
            for (int32_t k = 0; k < made; ++k) FreeSubtree(leaves[k]);
            return 0;
        }
        previous = leaf;
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Invariant checker

const char* CBPlusTree::CheckInvariants(bool strictFill) const {
    if (m_cursor.tree != this) return "the cursor belongs to another tree";
    if (!m_root) {
        if (m_keyCount != 0) return "an empty tree counts keys";
        if (m_cursor.leaf) return "the cursor of an empty tree has a position";
        return nullptr;
    }
    if (m_root->kind != kRootKind) return "the root is not of kind 3";
    int32_t leafDepth = -1, keys = 0;
    int64_t values = 0;
    const stBPlusLeaf* previousLeaf = nullptr;
    bool cursorLeafSeen = false;
    if (const char* why = CheckSubtree(m_root, 0, nullptr, nullptr, strictFill, false, leafDepth, previousLeaf,
                                       keys, values, cursorLeafSeen))
        return why;
    if (previousLeaf->next) return "the last leaf has a next leaf";
    if (keys != m_keyCount) return "the key count differs from the keys in the leaves";
    if (values != m_root->values) return "the root's count differs from the values in the leaves";

    if (!m_cursor.leaf) return nullptr;
    if (!cursorLeafSeen) return "the cursor's leaf is not in the tree";
    const stBPlusLeaf* leaf = m_cursor.leaf;
    if (m_cursor.keyIndex < 0 || m_cursor.keyIndex > leaf->count) return "the cursor's key index is out of its leaf";
    if (m_cursor.keyIndex == leaf->count) {
        if (leaf->next) return "the cursor is past the keys of a leaf that is not the last";
        return nullptr;
    }
    if (!HasSet(leaf, m_cursor.keyIndex)) {
        if (m_cursor.setPosition || m_cursor.setIndex != 0) return "the cursor has a set position on a single value";
        return nullptr;
    }
    const void* set = SlotSet(leaf, m_cursor.keyIndex);
    int16_t count;
    std::memcpy(&count, set, sizeof count);
    if (count >= 0) {
        if (m_cursor.setPosition) return "the cursor has a nested leaf on a block set";
        if (m_cursor.setIndex < 0 || m_cursor.setIndex >= count) return "the cursor's set index is out of its set";
        return nullptr;
    }
    const auto* nested = reinterpret_cast<const CBPlusTree*>(static_cast<const unsigned char*>(set) + 8);
    bool seen = false;
    for (const stBPlusLeaf* l = nested->FirstLeaf(); l; l = l->next) seen = seen || l == m_cursor.setPosition;
    if (!seen) return "the cursor's nested leaf is not in its set";
    if (m_cursor.setIndex < 0 || m_cursor.setIndex >= m_cursor.setPosition->count)
        return "the cursor's nested index is out of its leaf";
    return nullptr;
}

const char* CBPlusTree::CheckSubtree(const stBPlusNode* node, int32_t depth, const void* low, const void* high,
                                     bool strictFill, bool onlyChild, int32_t& leafDepth,
                                     const stBPlusLeaf*& previousLeaf, int32_t& keys, int64_t& values,
                                     bool& cursorLeafSeen) const {
    size_t ks = size_t(m_keySize);
    if (node->count > m_order) return "a node holds more keys than the order";
    if (node->kind == kLeafKind) {
        const auto* leaf = static_cast<const stBPlusLeaf*>(node);
        if (leafDepth < 0) leafDepth = depth;
        if (depth != leafDepth) return "leaves lie at different depths";
        if (leaf->count < 1) return "a leaf without keys";
        if (strictFill && !onlyChild && leaf->count < m_halfOrder) return "a leaf below half order";
        if (leaf->previous != previousLeaf) return "a leaf's previous link is wrong";
        if (previousLeaf && previousLeaf->next != leaf) return "a leaf's next link is wrong";
        previousLeaf = leaf;
        cursorLeafSeen = cursorLeafSeen || leaf == m_cursor.leaf;
        int64_t leafValues = 0;
        for (int32_t i = 0; i < leaf->count; ++i) {
            const unsigned char* key = LeafKey(leaf, i);
            if (i > 0 && m_keyCompare(LeafKey(leaf, i - 1), key, ks) >= 0) return "leaf keys do not ascend";
            if (low && m_keyCompare(key, low, ks) < 0) return "a leaf key lies below its separator";
            if (high && m_keyCompare(key, high, ks) >= 0) return "a leaf key is not below the next separator";
            if (HasSet(leaf, i)) {
                if (const char* why = CheckSet(SlotSet(leaf, i), strictFill)) return why;
                leafValues += SetCount(SlotSet(leaf, i));
            } else {
                leafValues += 1;
            }
        }
        for (int32_t i = leaf->count; m_valueSlotSize && i <= m_order; ++i)
            if (HasSet(leaf, i)) return "a duplicate bit is set beyond the keys";
        if (leafValues != leaf->values) return "a leaf's count differs from its keys' values";
        keys += leaf->count;
        values += leafValues;
        return nullptr;
    }

    if (node != m_root && node->kind != kInternalKind) return "an internal node is not of kind 1";
    if (node != m_root && node->count < 1) return "an internal node without keys";
    if (strictFill && node != m_root && !onlyChild && node->count < m_halfOrder)
        return "an internal node below half order";
    int64_t below = 0;
    for (int32_t i = 0; i <= node->count; ++i) {
        const stBPlusNode* child = Children(node)[i];
        if (!child) return "a missing child";
        if (i < node->count) {
            if (i > 0 && m_keyCompare(NodeKey(node, i - 1), NodeKey(node, i), ks) >= 0)
                return "internal keys do not ascend";
        }
        if (i > 0 && m_keyCompare(SmallestKeyBelow(child), NodeKey(node, i - 1), ks) != 0)
            return "a separator differs from the smallest key below its right child";
        const void* childLow = i > 0 ? NodeKey(node, i - 1) : low;
        const void* childHigh = i < node->count ? NodeKey(node, i) : high;
        int64_t childValues = 0;
        if (const char* why = CheckSubtree(child, depth + 1, childLow, childHigh, strictFill,
                                           node == m_root && node->count == 0, leafDepth, previousLeaf, keys,
                                           childValues, cursorLeafSeen))
            return why;
        if (childValues != child->values) return "a child's count differs from the values below it";
        below += childValues;
    }
    if (below != node->values) return "an internal node's count differs from its children's";
    values += below;
    return nullptr;
}

const char* CBPlusTree::CheckSet(const void* set, bool strictFill) const {
    int16_t header[2];
    std::memcpy(header, set, sizeof header);
    int32_t count = header[0], sizeClass = header[1];
    if (sizeClass < 0 || sizeClass >= kDuplicateBlockClassCount) return "a duplicate set of no known class";
    if (sizeClass == kNestedTreeClass) {
        if (count != -1) return "a nested set without the nested mark";
        const auto* nested = reinterpret_cast<const CBPlusTree*>(static_cast<const unsigned char*>(set) + 8);
        if (const char* why = nested->CheckInvariants(strictFill)) return why;
        if (nested->m_valueSize != 0 || nested->m_keySize != m_valueSize) return "a nested set of the wrong shape";
        int32_t nestedCount = nested->GetCount();
        if (nestedCount < 2) return "a nested set of fewer than two values";
        if (strictFill && nestedCount < gDuplicateBlockClasses[5].demotionCount)
            return "a nested set small enough for a block";
        return nullptr;
    }
    if (count < 2) return "a duplicate set of fewer than two values";
    if (count > gDuplicateBlockClasses[sizeClass].capacity) return "a duplicate block over its capacity";
    if (strictFill && sizeClass > 0 && count < gDuplicateBlockClasses[sizeClass - 1].demotionCount)
        return "a duplicate block small enough for the class below";
    const auto* values = static_cast<const unsigned char*>(set) + 4;
    for (int32_t k = 1; k < count; ++k)
        if (m_valueCompare(values + size_t(k - 1) * m_valueSize, values + size_t(k) * m_valueSize,
                           size_t(m_valueSize)) >= 0)
            return "the values of a duplicate set do not ascend";
    return nullptr;
}
