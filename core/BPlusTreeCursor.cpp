// CBPlusTree's cursor (seeks, moves by values or keys, ordinal positioning,
// reading at the position) and its duplicate sets: sorted blocks growing
// through six size classes, then a nested tree without values whose keys are
// the values. The structure itself is in core/BPlusTree.cpp.
#include "core/BPlusTree.h"

#include "core/BlockPool.h"

#include <cstring>
#include <new>

// The growing and shrinking limits lie apart, so adding and removing one value around a limit does
// not convert the set each time: the 65th value turns a full class 5 block into a nested tree,
// which becomes a block again when a removal leaves 55 values. A demotion count must not exceed
// its own class's capacity, or the remaining values would not fit.
const stDuplicateBlockClass gDuplicateBlockClasses[kDuplicateBlockClassCount] = {
    {2, 1}, {4, 2}, {8, 6}, {16, 9}, {32, 18}, {64, 56}, {0, -1},
};

namespace {

// A set block starts with its value count (-1 for a nested tree) and its
// size class; values follow at offset 4, a nested tree's control block at 8.
struct stSetHeader {
    // A block holds at most 64 values, so 16 bits are enough. The size of a nested tree is not
    // kept here but asked of the tree, see SetCount.
    int16_t count;
    // Also the index of the pool that handed out the block; FreeSet returns the block by it, so it
    // must stay the class the block was allocated with.
    int16_t sizeClass;
};

stSetHeader ReadHeader(const void* set) {
    stSetHeader header;
    std::memcpy(&header, set, sizeof header);
    return header;
}

void WriteHeader(void* set, int32_t count, int32_t sizeClass) {
    stSetHeader header{int16_t(count), int16_t(sizeClass)};
    std::memcpy(set, &header, sizeof header);
}

unsigned char* SetValues(void* set) { return static_cast<unsigned char*>(set) + 4; }
const unsigned char* SetValues(const void* set) { return static_cast<const unsigned char*>(set) + 4; }

// The tree was constructed in raw block storage by placement new, hence the launder. Valid while
// the header count is negative; in a value block the same bytes are values.
CBPlusTree* NestedTree(void* set) {
    return std::launder(reinterpret_cast<CBPlusTree*>(static_cast<unsigned char*>(set) + 8));
}
const CBPlusTree* NestedTree(const void* set) {
    return std::launder(reinterpret_cast<const CBPlusTree*>(static_cast<const unsigned char*>(set) + 8));
}

// Binary search among n values of `size` bytes: the found index, or the
// insertion index.
int32_t SearchValues(const unsigned char* values, int32_t n, const void* value, size_t size,
                     BPlusTreeCompare compare, bool* found) {
    // With n = 0 the loop does not run and the answer is index 0. Searching 25 in {10, 20, 30}:
    // middle 1 is smaller, so low becomes 2; middle 2 is larger, so high becomes 1; the insertion
    // index is 2.
    int32_t low = 0, high = n - 1;
    *found = false;
    while (low <= high) {
        int32_t middle = (low + high) / 2;
        int c = compare(value, values + size_t(middle) * size, size);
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

}  // namespace

// ---------------------------------------------------------------------------
// Positions

bool CBPlusTree::OnEntry(const stBPlusCursor& c) const { return c.leaf && c.keyIndex < c.leaf->count; }

// A key index equal to the leaf's key count must occur in the last leaf alone. Code that steps
// past the last key of another leaf therefore has to go on to index 0 of the next one, or the
// cursor would pass for being at the end.
bool CBPlusTree::AtEnd(const stBPlusCursor& c) const { return c.leaf && c.keyIndex >= c.leaf->count; }

void CBPlusTree::PlaceAtEnd(stBPlusCursor& c) const {
    c.leaf = LastLeaf();
    c.keyIndex = c.leaf ? c.leaf->count : 0;
    c.setPosition = nullptr;
    c.setIndex = 0;
}

// Both set fields are reset first, so that nothing from a previously visited key survives; a
// single value and the end position rely on null and 0 here.
void CBPlusTree::ToFirstValue(stBPlusCursor& c) const {
    c.setPosition = nullptr;
    c.setIndex = 0;
    if (!OnEntry(c) || !HasSet(c.leaf, c.keyIndex)) return;
    const void* set = SlotSet(c.leaf, c.keyIndex);
    if (ReadHeader(set).count < 0) c.setPosition = NestedTree(set)->FirstLeaf();
}

void CBPlusTree::ToLastValue(stBPlusCursor& c) const {
    c.setPosition = nullptr;
    c.setIndex = 0;
    if (!OnEntry(c) || !HasSet(c.leaf, c.keyIndex)) return;
    const void* set = SlotSet(c.leaf, c.keyIndex);
    stSetHeader header = ReadHeader(set);
    if (header.count < 0) {
        c.setPosition = NestedTree(set)->LastLeaf();
        // Within a nested set the index counts inside the current nested leaf, not from the start
        // of the set.
        c.setIndex = c.setPosition->count - 1;
    } else {
        c.setIndex = header.count - 1;
    }
}

// From an entry: the following key at its first value, or the end position.
void CBPlusTree::ToNextKey(stBPlusCursor& c) const {
    ++c.keyIndex;
    // In the last leaf the index simply stays at the key count, which is the end position. In a
    // leaf of 3 keys with a successor, index 2 becomes 3 and then index 0 of the next leaf.
    if (c.keyIndex >= c.leaf->count && c.leaf->next) {
        c.leaf = c.leaf->next;
        c.keyIndex = 0;
    }
    ToFirstValue(c);
}

// False only when the cursor is not on an entry. The step from the last entry to the end position
// counts as made, and Move decides whether that is acceptable.
bool CBPlusTree::StepForward(stBPlusCursor& c, bool byKey) const {
    if (!OnEntry(c)) return false;
    if (!byKey && HasSet(c.leaf, c.keyIndex)) {
        const void* set = SlotSet(c.leaf, c.keyIndex);
        stSetHeader header = ReadHeader(set);
        if (header.count >= 0) {
            if (c.setIndex + 1 < header.count) {
                ++c.setIndex;
                return true;
            }
        } else if (c.setIndex + 1 < c.setPosition->count) {
            ++c.setIndex;
            return true;
        } else if (c.setPosition->next) {
            c.setPosition = c.setPosition->next;
            c.setIndex = 0;
            return true;
        }
    }
    ToNextKey(c);
    return true;
}

bool CBPlusTree::StepBackward(stBPlusCursor& c, bool byKey) const {
    if (!c.leaf) return false;
    if (OnEntry(c) && !byKey && HasSet(c.leaf, c.keyIndex)) {
        // The same test serves both kinds of set, since the index is local to the block or to the
        // nested leaf. At the end position this whole branch is skipped and the key index drops
        // from the key count to the last key.
        if (c.setIndex > 0) {
            --c.setIndex;
            return true;
        }
        // A block set has no setPosition, so at its first value control falls through to the
        // previous key.
        if (c.setPosition && c.setPosition->previous) {
            c.setPosition = c.setPosition->previous;
            c.setIndex = c.setPosition->count - 1;
            return true;
        }
    }
    if (c.keyIndex > 0) {
        --c.keyIndex;
    } else if (c.leaf->previous) {
        c.leaf = c.leaf->previous;
        c.keyIndex = c.leaf->count - 1;
    } else {
        return false;
    }
    // Stepping back by values must enter the previous key at its last value to mirror StepForward;
    // a step by keys lands on the first value like the other key moves.
    if (byKey)
        ToFirstValue(c);
    else
        ToLastValue(c);
    return true;
}

// Key moves cross whole leaves by their key counts; the end position counts
// as one step after the last key.
int64_t CBPlusTree::MoveKeysForward(stBPlusCursor& c, int64_t n) const {
    int64_t made = 0;
    while (n > 0 && OnEntry(c)) {
        int64_t left = c.leaf->count - c.keyIndex;
        // The comparison is strict because n equal to left has to land on the next leaf, not on
        // this leaf's key count. From index 3 of a 5-key leaf with n = 4: 2 steps reach the next
        // leaf at index 0, and the remaining 2 lead to index 2 there.
        if (n < left) {
            c.keyIndex += int32_t(n);
            made += n;
            break;
        }
        made += left;
        n -= left;
        if (c.leaf->next) {
            c.leaf = c.leaf->next;
            c.keyIndex = 0;
        } else {
            c.keyIndex = c.leaf->count;
        }
    }
    ToFirstValue(c);
    return made;
}

// Needs a cursor with a leaf, which Move checks. It also starts correctly from the end position,
// where the key index equals the key count and so one step reaches the last key.
int64_t CBPlusTree::MoveKeysBackward(stBPlusCursor& c, int64_t n) const {
    int64_t made = 0;
    while (n > 0) {
        if (n <= c.keyIndex) {
            c.keyIndex -= int32_t(n);
            made += n;
            break;
        }
        made += c.keyIndex;
        n -= c.keyIndex;
        c.keyIndex = 0;
        if (!c.leaf->previous) break;
        c.leaf = c.leaf->previous;
        // Crossing from index 0 to the last key of the previous leaf is itself one step. From
        // index 2 with n = 4 and a 5-key leaf before: 2 steps to index 0, one to index 4 of the
        // previous leaf, one more to index 3.
        c.keyIndex = c.leaf->count - 1;
        ++made;
        --n;
    }
    ToFirstValue(c);
    return made;
}

// Needs a tree that is not empty and an ordinal from 0 to below the entry count. The rest handed
// back is the index among the values of the key found.
void CBPlusTree::LocateKeyOrdinal(int32_t ordinal, stBPlusLeaf** leaf, int32_t* keyIndex, int32_t* rest) const {
    const stBPlusNode* node = m_root;
    while (node->kind != 2) {
        int32_t j = 0;
        // The last child is taken without a test, since whatever remains must lie there. With
        // children counting 10, 7 and 12 values, ordinal 15 loses 10 and goes down into the second
        // child as 5.
        for (; j < node->count && ordinal >= Children(node)[j]->values; ++j) ordinal -= Children(node)[j]->values;
        node = Children(node)[j];
    }
    auto* found = const_cast<stBPlusLeaf*>(static_cast<const stBPlusLeaf*>(node));
    int32_t k = 0;
    // The same descent among keys: with keys of 1, 3 and 2 values, ordinal 2 passes the first key
    // as 1 and stops at the second key with a rest of 1.
    for (; k < found->count - 1; ++k) {
        int32_t values = KeyValueCount(found, k);
        if (ordinal < values) break;
        ordinal -= values;
    }
    *leaf = found;
    *keyIndex = k;
    *rest = ordinal;
}

void CBPlusTree::PositionAt(stBPlusCursor& c, int32_t ordinal) const {
    if (!m_root || ordinal < 0 || ordinal >= GetCount()) {
        PlaceAtEnd(c);
        return;
    }
    int32_t rest;
    LocateKeyOrdinal(ordinal, &c.leaf, &c.keyIndex, &rest);
    c.setPosition = nullptr;
    c.setIndex = 0;
    if (!HasSet(c.leaf, c.keyIndex)) return;
    const void* set = SlotSet(c.leaf, c.keyIndex);
    if (ReadHeader(set).count >= 0) {
        c.setIndex = rest;
    } else {
        int32_t unused;
        // In a nested tree each key counts as one value, so the rest is a key ordinal there and
        // the inner rest is 0.
        NestedTree(set)->LocateKeyOrdinal(rest, &c.setPosition, &c.setIndex, &unused);
    }
}

// Values before the key's first value: the counts of the subtrees left of
// the search path, then of the keys before it in its leaf.
int32_t CBPlusTree::OrdinalOfKey(const stBPlusLeaf* leaf, int32_t keyIndex) const {
    // Nodes hold no parent link, so the path is found again by searching the key from the root.
    // The key index must therefore name an existing key, not the end position.
    const unsigned char* key = LeafKey(leaf, keyIndex);
    const stBPlusNode* node = m_root;
    int32_t ordinal = 0;
    while (node->kind != 2) {
        bool found;
        int32_t i = SearchKeys(NodeKey(node, 0), node->count, key, &found);
        // An internal key equals the smallest key below the child to its right, so a match belongs
        // to the right. With internal keys 10 and 20, key 20 is found at 1 and child 2 is entered,
        // adding the counts of children 0 and 1.
        int32_t child = found ? i + 1 : i;
        for (int32_t j = 0; j < child; ++j) ordinal += Children(node)[j]->values;
        node = Children(node)[child];
    }
    for (int32_t k = 0; k < keyIndex; ++k) ordinal += KeyValueCount(leaf, k);
    return ordinal;
}

int32_t CBPlusTree::OrdinalOf(const stBPlusCursor& c) const {
    if (!c.leaf) return -1;
    if (AtEnd(c)) return GetCount();
    int32_t ordinal = OrdinalOfKey(c.leaf, c.keyIndex);
    if (!HasSet(c.leaf, c.keyIndex)) return ordinal;
    const void* set = SlotSet(c.leaf, c.keyIndex);
    if (ReadHeader(set).count >= 0) return ordinal + c.setIndex;
    // The nested leaf and index serve as a position in the nested tree, whose own node counts give
    // the rank of the value within the set.
    return ordinal + NestedTree(set)->OrdinalOfKey(c.setPosition, c.setIndex);
}

const void* CBPlusTree::ValueAt(const stBPlusCursor& c) const {
    if (!OnEntry(c) || m_valueSize == 0) return nullptr;
    if (!HasSet(c.leaf, c.keyIndex)) return LeafSlot(c.leaf, c.keyIndex);
    const void* set = SlotSet(c.leaf, c.keyIndex);
    if (ReadHeader(set).count >= 0) return SetValues(set) + size_t(c.setIndex) * m_valueSize;
    // The values of a nested set are its keys, so the answer points into a nested leaf rather than
    // into a value slot.
    return NestedTree(set)->LeafKey(c.setPosition, c.setIndex);
}

// The key's position, or when absent the first key above it (the end
// position when there is none) or, below set, the last key under it (no
// position when there is none).
void CBPlusTree::SearchPosition(stBPlusCursor& c, const void* key, bool below, bool* found) const {
    c.leaf = Descend(key, nullptr);
    int32_t i = SearchKeys(LeafKey(c.leaf, 0), c.leaf->count, key, found);
    c.keyIndex = i;
    if (*found) {
        if (below)
            ToLastValue(c);
        else
            ToFirstValue(c);
        return;
    }
    if (!below) {
        // A key between two leaves ends up behind the last key of the left one. With leaves {1, 3}
        // and {7, 9}, key 5 gives index 2 in the first leaf, so the position above is 7 in the
        // next leaf, while below takes 3 at index 1.
        if (i >= c.leaf->count && c.leaf->next) {
            c.leaf = c.leaf->next;
            c.keyIndex = 0;
        }
        ToFirstValue(c);
        return;
    }
    if (i > 0) {
        c.keyIndex = i - 1;
    } else if (c.leaf->previous) {
        c.leaf = c.leaf->previous;
        c.keyIndex = c.leaf->count - 1;
    } else {
        c = stBPlusCursor{c.tree, nullptr, 0, nullptr, 0};
        return;
    }
    ToLastValue(c);
}

// ---------------------------------------------------------------------------
// Cursor operations

void CBPlusTree::GoFirst() {
    // On an empty tree the leaf is null, and ToFirstValue tolerates that.
    m_cursor.leaf = FirstLeaf();
    m_cursor.keyIndex = 0;
    ToFirstValue(m_cursor);
}

void CBPlusTree::GoEnd() { PlaceAtEnd(m_cursor); }

void CBPlusTree::GoTo(int32_t n) {
    if (n == 0)
        GoFirst();
    else
        PositionAt(m_cursor, n);
}

const void* CBPlusTree::Seek(const void* key, int32_t flags) {
    if (!m_root || !key) return nullptr;
    // The search runs on a copy, so a miss that ends off an entry, or an inexact hit under
    // BPLUS_SEEK_EXACT, leaves the cursor where it was.
    stBPlusCursor c = m_cursor;
    bool found;
    SearchPosition(c, key, (flags & BPLUS_SEEK_BELOW) != 0, &found);
    if (!OnEntry(c) || (!found && (flags & BPLUS_SEEK_EXACT))) return nullptr;
    m_cursor = c;
    return ValueAt(c);
}

int CBPlusTree::SeekEntry(const void* key, const void* value) {
    if (!m_root || !key) return 0;
    bool found;
    // Unlike Seek, this moves the cursor itself, also when the answer is 0. A null value in a tree
    // with values leaves it on the key's first value.
    SearchPosition(m_cursor, key, false, &found);
    if (!found) return 0;
    if (m_valueSize == 0) return 1;
    if (!value) return 0;
    stBPlusCursor& c = m_cursor;
    size_t size = size_t(m_valueSize);
    if (!HasSet(c.leaf, c.keyIndex)) {
        int comparison = m_valueCompare(value, LeafSlot(c.leaf, c.keyIndex), size);
        // A single value below the wanted one means that the first entry at or after the pair
        // belongs to the next key; a larger one already is that entry.
        if (comparison > 0) ToNextKey(c);
        return comparison == 0;
    }
    void* set = SlotSet(c.leaf, c.keyIndex);
    stSetHeader header = ReadHeader(set);
    bool valueFound;
    if (header.count >= 0) {
        int32_t p = SearchValues(SetValues(set), header.count, value, size, m_valueCompare, &valueFound);
        // All values of the key are smaller than the wanted one, so the next key follows. For {2,
        // 5, 9}, value 7 gives index 2 and stays on 9, while 12 gives 3 and leaves the key.
        if (p >= header.count)
            ToNextKey(c);
        else
            c.setIndex = p;
        return valueFound;
    }
    const CBPlusTree* nested = NestedTree(set);
    // A separate cursor is used so that the nested tree's own one stays untouched; its leaf and
    // key index are then carried over as the set position.
    stBPlusCursor inner{const_cast<CBPlusTree*>(nested), nullptr, 0, nullptr, 0};
    nested->SearchPosition(inner, value, false, &valueFound);
    if (nested->AtEnd(inner)) {
        ToNextKey(c);
    } else {
        c.setPosition = inner.leaf;
        c.setIndex = inner.keyIndex;
    }
    return valueFound;
}

int CBPlusTree::Move(int32_t n, int32_t* steps, int32_t flags) {
    if (steps) *steps = 0;
    if (!m_root || !m_cursor.leaf) return 0;
    bool allowEnd = (flags & BPLUS_MOVE_ALLOW_END) != 0;
    if (n == 0) return OnEntry(m_cursor) || allowEnd ? 1 : 0;

    bool byKey = (flags & BPLUS_MOVE_KEYS) != 0;
    stBPlusCursor c = m_cursor;
    // Widened before the sign is turned, because negating the smallest 32-bit value would
    // overflow.
    int64_t wanted = n < 0 ? -int64_t(n) : int64_t(n);
    int64_t made = 0;
    if (n > 0) {
        if (!AtEnd(c)) {
            if (byKey) {
                made = MoveKeysForward(c, wanted);
            } else if (wanted == 1) {
                made = StepForward(c, false) ? 1 : 0;
            } else {
                // Value moves go by ordinal through the node counts.
                int64_t from = OrdinalOf(c), count = GetCount();
                // Cut off at the entry count, which PositionAt turns into the end position. With
                // 10 entries and the cursor at ordinal 7, a move by 5 gives to = 10 and made = 3.
                int64_t to = from + wanted < count ? from + wanted : count;
                made = to - from;
                PositionAt(c, int32_t(to));
            }
            // Continuing that example, the cursor goes back to ordinal 9 and made becomes 2,
            // accepted only with BPLUS_MOVE_PARTIAL. From the last entry a move by 1 ends with
            // made = 0 and is refused.
            if (AtEnd(c) && !allowEnd && made > 0) {
                StepBackward(c, byKey);
                --made;
            }
        }
    } else if (byKey) {
        // The key under the cursor does not count as a step, even when the cursor is on one of its
        // later values.
        made = MoveKeysBackward(c, wanted);
    } else if (wanted == 1) {
        made = StepBackward(c, false) ? 1 : 0;
    } else {
        // At the end position the ordinal is the entry count, so with 10 entries a move by -3 from
        // there reaches ordinal 7. Going below 0 is cut off at the first entry.
        int64_t from = OrdinalOf(c);
        int64_t to = from - wanted > 0 ? from - wanted : 0;
        made = from - to;
        PositionAt(c, int32_t(to));
    }
    if (steps) *steps = int32_t(n > 0 ? made : -made);
    bool accepted = made == wanted || ((flags & BPLUS_MOVE_PARTIAL) && made >= 1);
    // All moving was done on a copy; dropping it is what leaves the cursor in place after a
    // refusal, though the steps are already reported.
    if (accepted) m_cursor = c;
    return accepted ? 1 : 0;
}

const void* CBPlusTree::GetCurrentValue() const { return ValueAt(m_cursor); }

const void* CBPlusTree::GetCurrentKey() const {
    return OnEntry(m_cursor) ? LeafKey(m_cursor.leaf, m_cursor.keyIndex) : nullptr;
}

int32_t CBPlusTree::GetCurrentDuplicateCount() const {
    return OnEntry(m_cursor) ? KeyValueCount(m_cursor.leaf, m_cursor.keyIndex) : 0;
}

int32_t CBPlusTree::GetCurrentOrdinal() const { return OrdinalOf(m_cursor); }

bool CBPlusTree::IsCursorOnEntry() const { return OnEntry(m_cursor); }

bool CBPlusTree::IsCursorAtEnd() const { return AtEnd(m_cursor); }

int32_t CBPlusTree::GetCurrentSetClass() const {
    if (!OnEntry(m_cursor) || !HasSet(m_cursor.leaf, m_cursor.keyIndex)) return -1;
    return ReadHeader(SlotSet(m_cursor.leaf, m_cursor.keyIndex)).sizeClass;
}

// ---------------------------------------------------------------------------
// Duplicate sets

void* CBPlusTree::NewSetBlock(int32_t sizeClass) const {
    // Answers null when the pool has no block. The count starts at 0, so the caller must write the
    // real one after filling in the values.
    void* set = m_duplicatePools[sizeClass]->Allocate();
    if (set) WriteHeader(set, 0, sizeClass);
    return set;
}

void CBPlusTree::FreeSet(void* set) const {
    stSetHeader header = ReadHeader(set);
    // The nested tree was built by placement new, so its destructor has to be called by hand,
    // before the storage under it goes back to the pool.
    if (header.count < 0) NestedTree(set)->~CBPlusTree();
    m_duplicatePools[header.sizeClass]->Free(set);
}

int32_t CBPlusTree::SetCount(const void* set) const {
    stSetHeader header = ReadHeader(set);
    return header.count >= 0 ? header.count : NestedTree(set)->GetCount();
}

// A second value makes a class-0 set of the key's single value first.
int CBPlusTree::AddValueToKey(stBPlusLeaf* leaf, int32_t i, const void* value, bool keepCursor) {
    if (!HasSet(leaf, i)) {
        if (m_valueCompare(value, LeafSlot(leaf, i), size_t(m_valueSize)) == 0) return 0;
        void* set = NewSetBlock(0);
        if (!set) return 0;
        // The old value must be copied out before StoreSlotSet puts the set's address into the
        // same slot. A cursor on it has set index 0: adding 3 to the single value 5 inserts at 0
        // and moves the index to 1, still on 5.
        std::memcpy(SetValues(set), LeafSlot(leaf, i), size_t(m_valueSize));
        WriteHeader(set, 1, 0);
        void* kept = AddDuplicate(set, this, value, keepCursor);  // room for it: cannot fail
        StoreSlotSet(leaf, i, kept);
        SetSetBit(leaf, i, true);
        return 1;
    }
    void* kept = AddDuplicate(SlotSet(leaf, i), this, value, keepCursor);
    // Null means that the value is present already or storage failed; the slot still refers to the
    // old, unchanged set.
    if (!kept) return 0;
    StoreSlotSet(leaf, i, kept);
    return 1;
}

// After a value of the cursor's own key was removed: a cursor that was on it
// takes the following value, or the following key when it was the last. A
// set left with one value is dissolved into the key's slot.
int CBPlusTree::RemoveValueFromKey(stBPlusLeaf* leaf, int32_t i, const void* value, bool keepCursor) {
    void* kept = RemoveDuplicate(SlotSet(leaf, i), this, value, keepCursor);
    if (!kept) return 0;
    StoreSlotSet(leaf, i, kept);
    stSetHeader header = ReadHeader(kept);
    if (keepCursor) {
        // Removing the cursor's own value leaves its index on the following one, so only an index
        // at or beyond the count shows that the last value went. For a nested set this is the
        // nested tree's end position.
        bool past = header.count >= 0 ? m_cursor.setIndex >= header.count
                                      : m_cursor.setIndex >= m_cursor.setPosition->count;
        if (past) ToNextKey(m_cursor);
    }
    if (SetCount(kept) == 1) {
        // The survivor is copied into the slot before FreeSet, as it lies inside the set being
        // freed. From {4, 9}, removing 4 leaves 9, which becomes the key's plain value.
        const void* single = header.count >= 0 ? static_cast<const void*>(SetValues(kept))
                                               : NestedTree(kept)->LeafKey(NestedTree(kept)->FirstLeaf(), 0);
        std::memcpy(LeafSlot(leaf, i), single, size_t(m_valueSize));
        FreeSet(kept);
        SetSetBit(leaf, i, false);
        // The position is compared anew instead of using keepCursor, because the cursor may have
        // gone on to the next key just above, and its set fields then describe that key's set.
        if (m_cursor.leaf == leaf && m_cursor.keyIndex == i) {
            m_cursor.setPosition = nullptr;
            m_cursor.setIndex = 0;
        }
    }
    return 1;
}

// Answers the set now holding the values, which may lie at a new address the caller has to store.
// Null leaves the old set valid and its contents unchanged.
void* CBPlusTree::AddDuplicate(void* set, CBPlusTree* tree, const void* value, bool keepCursor) {
    stBPlusCursor& cursor = tree->m_cursor;
    stSetHeader header = ReadHeader(set);
    size_t size = size_t(tree->m_valueSize);
    if (header.count < 0) {
        CBPlusTree* nested = NestedTree(set);
        // The cursor's set position is lent to the nested tree, whose Insert keeps it on its entry
        // even when leaves are split, and is read back afterwards.
        if (keepCursor) nested->m_cursor = stBPlusCursor{nested, cursor.setPosition, cursor.setIndex, nullptr, 0};
        if (!nested->Insert(value, nullptr)) return nullptr;
        if (keepCursor) {
            cursor.setPosition = nested->m_cursor.leaf;
            cursor.setIndex = nested->m_cursor.keyIndex;
        }
        return set;
    }

    bool found;
    unsigned char* values = SetValues(set);
    int32_t count = header.count;
    int32_t p = SearchValues(values, count, value, size, tree->m_valueCompare, &found);
    if (found) return nullptr;
    if (count < gDuplicateBlockClasses[header.sizeClass].capacity) {
        std::memmove(values + size_t(p + 1) * size, values + size_t(p) * size, size_t(count - p) * size);
        std::memcpy(values + size_t(p) * size, value, size);
        WriteHeader(set, count + 1, header.sizeClass);
        // A value inserted at or before the cursor's index pushes the cursor's value up by one. In
        // {2, 5, 9} with the cursor on 9, adding 7 inserts at 2 and the index goes from 2 to 3.
        if (keepCursor && p <= cursor.setIndex) ++cursor.setIndex;
        return set;
    }
    if (header.sizeClass == kNestedTreeClass - 1) {
        // The conversion rewrites the cursor to point into the new nested tree, so the old
        // position is needed if the following insertion fails. The block is freed only after both
        // steps succeeded.
        stBPlusCursor saved = cursor;
        void* nestedSet = ConvertDuplicatesToTree(set, tree, keepCursor);
        if (!nestedSet) return nullptr;
        if (!AddDuplicate(nestedSet, tree, value, keepCursor)) {
            tree->FreeSet(nestedSet);
            cursor = saved;
            return nullptr;
        }
        tree->FreeSet(set);
        return nestedSet;
    }
    void* bigger = tree->NewSetBlock(header.sizeClass + 1);
    if (!bigger) return nullptr;
    unsigned char* target = SetValues(bigger);
    // The new value is placed while copying: p values before it, then the value, then the rest. A
    // full class 1 block of 4 becomes a class 2 block of 5.
    std::memcpy(target, values, size_t(p) * size);
    std::memcpy(target + size_t(p) * size, value, size);
    std::memcpy(target + size_t(p + 1) * size, values + size_t(p) * size, size_t(count - p) * size);
    WriteHeader(bigger, count + 1, header.sizeClass + 1);
    if (keepCursor && p <= cursor.setIndex) ++cursor.setIndex;
    tree->FreeSet(set);
    return bigger;
}

void* CBPlusTree::RemoveDuplicate(void* set, CBPlusTree* tree, const void* value, bool keepCursor) {
    stBPlusCursor& cursor = tree->m_cursor;
    stSetHeader header = ReadHeader(set);
    size_t size = size_t(tree->m_valueSize);
    if (header.count < 0) {
        CBPlusTree* nested = NestedTree(set);
        if (keepCursor) nested->m_cursor = stBPlusCursor{nested, cursor.setPosition, cursor.setIndex, nullptr, 0};
        if (!nested->Remove(value, nullptr)) return nullptr;
        if (keepCursor) {
            cursor.setPosition = nested->m_cursor.leaf;
            cursor.setIndex = nested->m_cursor.keyIndex;
        }
        // Counted after the removal, unlike the block case below, so the nested tree is converted
        // from 55 values downwards.
        if (nested->GetCount() < gDuplicateBlockClasses[kNestedTreeClass - 1].demotionCount) {
            // When the block cannot be had, the nested tree simply stays.
            if (void* block = ConvertTreeToDuplicates(set, tree, keepCursor)) {
                tree->FreeSet(set);
                return block;
            }
        }
        return set;
    }

    bool found;
    unsigned char* values = SetValues(set);
    int32_t count = header.count;
    int32_t p = SearchValues(values, count, value, size, tree->m_valueCompare, &found);
    if (!found) return nullptr;
    // A class 3 block is measured against class 2's count of 6: holding 6 before the removal, it
    // passes the remaining 5 to a block with room for 8. Blocks of classes 1 and 2 have limits of
    // 1 and 2, which the test for more than 2 values excludes, so they shrink in place.
    int32_t demotion = header.sizeClass > 0 ? gDuplicateBlockClasses[header.sizeClass - 1].demotionCount : 0;
    // A set about to fall to one value is dissolved by the caller, and one
    // whose smaller block cannot be had shrinks in place.
    void* smaller = count > 2 && count <= demotion ? tree->NewSetBlock(header.sizeClass - 1) : nullptr;
    if (smaller) {
        unsigned char* target = SetValues(smaller);
        std::memcpy(target, values, size_t(p) * size);
        std::memcpy(target + size_t(p) * size, values + size_t(p + 1) * size, size_t(count - p - 1) * size);
        WriteHeader(smaller, count - 1, header.sizeClass - 1);
        tree->FreeSet(set);
    } else {
        std::memmove(values + size_t(p) * size, values + size_t(p + 1) * size, size_t(count - p - 1) * size);
        WriteHeader(set, count - 1, header.sizeClass);
    }
    // Strictly less: when the cursor's own value is removed, the unchanged index already names its
    // successor, or the count when there is none, which RemoveValueFromKey resolves.
    if (keepCursor && p < cursor.setIndex) --cursor.setIndex;
    return smaller ? smaller : set;
}

void* CBPlusTree::ConvertDuplicatesToTree(void* set, CBPlusTree* tree, bool keepCursor) {
    void* block = tree->m_duplicatePools[kNestedTreeClass]->Allocate();
    if (!block) return nullptr;
    WriteHeader(block, -1, kNestedTreeClass);
    auto* nested = new (static_cast<unsigned char*>(block) + 8) CBPlusTree();
    // The values become the keys of a tree without values. A block is ascending and free of
    // repeats, which is the input BuildFromSorted demands, and its values are packed just like
    // records without a value part.
    if (!nested->Setup(tree->m_valueSize, 0, tree->m_valueCompare, nullptr, tree->m_order) ||
        !nested->BuildFromSorted(SetValues(set), ReadHeader(set).count)) {
        nested->~CBPlusTree();
        tree->m_duplicatePools[kNestedTreeClass]->Free(block);
        return nullptr;
    }
    if (keepCursor) {
        stBPlusCursor& cursor = tree->m_cursor;
        // An index in the block is also the ordinal in the new tree, so GoTo finds the same value.
        // This must happen before the caller inserts the new value.
        nested->GoTo(cursor.setIndex);
        cursor.setPosition = nested->m_cursor.leaf;
        cursor.setIndex = nested->m_cursor.keyIndex;
    }
    return block;
}

// The count must fit the largest block of 64; the caller converts below 56. The nested tree stays
// intact, and the caller frees it after success.
void* CBPlusTree::ConvertTreeToDuplicates(void* set, CBPlusTree* tree, bool keepCursor) {
    CBPlusTree* nested = NestedTree(set);
    int32_t count = nested->GetCount();
    int32_t sizeClass = 0;
    for (int32_t c = kNestedTreeClass - 1; c >= 1; --c) {
        // Takes the largest class that holds the values without being at or below its demotion
        // limit. 55 values get class 5, being above 18. Fewer can arrive when an earlier
        // conversion found no block: 12 values get class 4, as 12 is above 9 but not above 18.
        if (gDuplicateBlockClasses[c].capacity >= count && count > gDuplicateBlockClasses[c - 1].demotionCount) {
            sizeClass = c;
            break;
        }
    }
    void* block = tree->NewSetBlock(sizeClass);
    if (!block) return nullptr;
    size_t size = size_t(tree->m_valueSize);
    unsigned char* target = SetValues(block);
    for (const stBPlusLeaf* leaf = nested->FirstLeaf(); leaf; leaf = leaf->next) {
        // The keys of a leaf lie side by side and the leaf chain is ascending, so copying leaf
        // after leaf yields a sorted block.
        std::memcpy(target, nested->LeafKey(leaf, 0), size_t(leaf->count) * size);
        target += size_t(leaf->count) * size;
    }
    WriteHeader(block, count, sizeClass);
    if (keepCursor) {
        stBPlusCursor& cursor = tree->m_cursor;
        stBPlusCursor inner{nested, cursor.setPosition, cursor.setIndex, nullptr, 0};
        // The nested position becomes an index into the block. If the nested cursor is at its end,
        // the ordinal is the count, which the caller still recognizes as past the last value.
        cursor.setIndex = nested->OrdinalOf(inner);
        cursor.setPosition = nullptr;
    }
    return block;
}
