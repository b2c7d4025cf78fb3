// CItemDescriptionArray, the lists of a file description (access/
// FileDescription.h): its items, its keys and its memo items, each an array
// of item-description pointers on CDynArray that holds one host reference
// (the item's AddRef) per element. An item that is in several lists holds
// one reference per list.
//
// Invariants: every element is non-null and holds the array's reference
// from the moment it is in the array until it leaves it; emptying releases
// the elements from the last to the first. When adding fails for lack of
// memory, the reference taken for it is given back before std::bad_alloc
// reaches the caller.
#pragma once

#include <cstdint>

#include "core/DynArray.h"

class CItemDescription;

class CItemDescriptionArray : public CDynArray {
public:
    explicit CItemDescriptionArray(int32_t growBy) : CDynArray(int32_t(sizeof(CItemDescription*)), growBy) {}
    ~CItemDescriptionArray() override;
    CItemDescriptionArray(const CItemDescriptionArray&) = delete;
    CItemDescriptionArray& operator=(const CItemDescriptionArray&) = delete;

    // Takes a reference on the item and appends it (inserts it at the
    // index, 0..count); answers its index. A null item is refused (-1).
    int32_t Add(CItemDescription* item);
    int32_t InsertAt(int32_t index, CItemDescription* item);
    // Removes the element at the index and gives back its reference.
    void RemoveAt(int32_t index);
    // The element at the index (no reference added); null outside the array.
    CItemDescription* GetAt(int32_t index) const;
    // The index of the item, -1 when it is not in the array.
    int32_t Find(const CItemDescription* item) const;
    // Releases every element, last first, and frees the storage.
    void RemoveAll();

private:
    CItemDescription* const* Slots() const { return static_cast<CItemDescription* const*>(GetData()); }
};
