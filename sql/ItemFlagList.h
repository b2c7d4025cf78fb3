// CItemFlagList: per column, whether the condition written into a statement
// lets through rows where that column is NULL or empty (flag 1) or excludes
// them (flag 0). The filter writers build one list per condition node and
// combine the lists of AND, OR and NOT nodes; the SQL rewriter
// (sql/SqlRewriter.h) gathers the lists of the conditions of its statement
// in its item set, which the ORDER BY rewriting and the table cursor ask
// whether a key column can be relied on to order rows uniquely.
//
// Invariants: the two arrays have one entry per index; items are runtime
// items (records/RuntimeItem.h) that the list does not count; an item that
// is not in the list counts as 1. Append may hold an item twice; every
// lookup answers its first entry. Used under gDriverLock.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/PtrArray.h"

class CRuntimeItem;

// Rules of Merge, MergeItem and Combine: 2 is AND, every other value OR.
inline constexpr int32_t kItemFlagRuleOr = 1;
inline constexpr int32_t kItemFlagRuleAnd = 2;

class CItemFlagList {
public:
    CItemFlagList() : m_items(10), m_flags(int32_t(sizeof(int32_t)), 10) {}
    CItemFlagList(const CItemFlagList&) = delete;
    CItemFlagList& operator=(const CItemFlagList&) = delete;

    int32_t GetCount() const { return m_items.GetCount(); }
    CRuntimeItem* GetItemAt(int32_t index) const { return static_cast<CRuntimeItem*>(m_items.GetAt(index)); }
    int32_t GetFlagAt(int32_t index) const;

    // Null item: nothing. An absent item is appended with the flag; a
    // present one takes it.
    void Set(CRuntimeItem* item, int32_t flag);
    // Every entry of the other list appended in order (duplicates included),
    // its flag inverted (0 <-> 1) when asked. Null: nothing.
    void Append(const CItemFlagList* other, bool invert);
    // Under AND a column is excluded when either list excludes it; under OR
    // only when both do: an item held by one list alone ends at 1. A null
    // other list empties this list under OR and changes nothing under AND.
    void Merge(int32_t rule, const CItemFlagList* other);
    // One entry: a present item takes flag AND / OR the flag; an absent one
    // is added (with 0) only under AND with a flag of 0.
    void MergeItem(int32_t rule, CRuntimeItem* item, int32_t flag);
    // The list of an AND or OR node from its children's lists, built in this
    // list: nothing when neither is given, or under OR with only one;
    // otherwise the left list appended and the right merged with the rule
    // (appended when there is no left list).
    void Combine(int32_t rule, const CItemFlagList* left, const CItemFlagList* right);

    // 1 when the item is absent.
    int32_t FlagOf(const CRuntimeItem* item) const;
    int32_t FlagOfName(const char16_t* name) const;
    // -1 when absent. Names are compared without regard to case.
    int32_t IndexOf(const CRuntimeItem* item) const;
    int32_t IndexOfName(const char16_t* name) const;

    void Clear();

private:
    void SetFlagAt(int32_t index, int32_t flag) { m_flags.SetAt(index, &flag); }
    void AppendEntry(CRuntimeItem* item, int32_t flag);

    CPtrArray m_items;
    CDynArray m_flags;
};
