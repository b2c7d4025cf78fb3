// CMemoList, the memo values of one record: one CItemValue
// (records/ItemValue.h) per memo item of the open file, in the order of its
// memo items. Records (records/Record.h) and the record cache hold memo lists;
// the runtime items of memo columns keep their item values in the current
// record's list, so entries are updated in place where they exist.
//
// Invariants: an entry is null (no value) or holds one internal reference on
// its item value; the list never shrinks except by ReleaseAll (the places of
// values that go away become NULL values or null entries).
// Growing the list or cloning a value throws std::bad_alloc when memory runs
// out; the list is then left as it was apart from the entries already set.
// Counted as a CRefCounted: made with plain new, the last Release destroys it.
#pragma once

#include <cstdint>

#include "core/PtrArray.h"
#include "core/RefCounted.h"

class CItemValue;

class CMemoList : public CRefCounted {
public:
    CMemoList() : m_values(1) {}
    CMemoList(const CMemoList&) = delete;
    CMemoList& operator=(const CMemoList&) = delete;
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }

    int32_t GetCount() const { return m_values.GetCount(); }
    bool HasEntries() const { return m_values.GetCount() > 0; }
    // The entry at the index, without a new reference; null for a null entry
    // or an index outside the list.
    CItemValue* GetAt(int32_t index) const;

    // An existing entry copies the value (null makes it NULL); a null entry or
    // a new index gets a clone of it (null stays null), the list padded with
    // null entries up to the index. Answers 1, or 0 for a negative index or
    // a copy that failed.
    int32_t SetAt(int32_t index, const CItemValue* value);
    // Puts the value itself at the index (one reference taken on it), in
    // place of the entry there, padding as SetAt does; 0 for a negative index.
    int32_t PutAt(int32_t index, CItemValue* value);
    // Sets each of the other's entries at its index; own entries beyond the
    // other's length become NULL values. A null other counts as empty.
    // Answers 1, or 0 when a copy failed.
    int32_t CopyFrom(const CMemoList* other);
    // Releases every entry; the list becomes empty.
    void ReleaseAll() { m_values.RemoveAll(); }

private:
    // Appends null entries until the list holds index + 1 places.
    void PadTo(int32_t index);

    CSharedObjectArray m_values;  // CItemValue*, grows by 1
};

// Position by position up to the longer list; a null list counts as empty,
// and a missing or null entry equals an entry whose value is NULL or unset.
// Other entries are compared with ValueHoldersEqual.
bool MemoListsEqual(const CMemoList* a, const CMemoList* b);
