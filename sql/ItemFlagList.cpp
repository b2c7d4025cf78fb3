// The item flag lists of conditions (sql/ItemFlagList.h).
#include "sql/ItemFlagList.h"

#include "core/HostLocale.h"
#include "records/RuntimeItem.h"

// Keeps a list of items with a parallel list of flags, the same index in both making one entry,
// and combines such lists under AND or OR. An item the list does not hold reads as flag 1, so an
// empty list admits everything, and the merge rules follow from that. New entries go in through
// AppendEntry, which keeps the two lists equally long.
int32_t CItemFlagList::GetFlagAt(int32_t index) const {
    return *static_cast<const int32_t*>(m_flags.ElementAt(index));
}

void CItemFlagList::AppendEntry(CRuntimeItem* item, int32_t flag) {
    m_items.Add(item);
    try {
        m_flags.Append(&flag);
    } catch (...) {
        // The item went in first, so a failed flag append takes it out again; otherwise later
        // entries would pair with the wrong flags.
        m_items.RemoveAt(m_items.GetCount() - 1);
        throw;
    }
}

void CItemFlagList::Set(CRuntimeItem* item, int32_t flag) {
    if (!item) return;
    const int32_t index = IndexOf(item);
    if (index < 0)
        AppendEntry(item, flag);
    else
        SetFlagAt(index, flag);
}

// Adds entries without looking for items already held. Inverting turns 0 into 1 and nonzero into
// 0, but absent items still read as 1.
void CItemFlagList::Append(const CItemFlagList* other, bool invert) {
    if (!other) return;
    for (int32_t i = 0; i < other->GetCount(); ++i) {
        const int32_t flag = other->GetFlagAt(i);
        AppendEntry(other->GetItemAt(i), invert ? (flag ? 0 : 1) : flag);
    }
}

void CItemFlagList::MergeItem(int32_t rule, CRuntimeItem* item, int32_t flag) {
    const bool isAnd = rule == kItemFlagRuleAnd;
    const int32_t index = IndexOf(item);
    if (index >= 0) {
        const int32_t held = GetFlagAt(index);
        SetFlagAt(index, isAnd ? (held & flag) : (held | flag));
    } else if (isAnd && flag == 0) {
        // An absent item already counts as 1: only an exclusion is news.
        AppendEntry(item, 0);
    }
}

void CItemFlagList::Merge(int32_t rule, const CItemFlagList* other) {
    const bool isAnd = rule == kItemFlagRuleAnd;
    if (!other) {
        // A missing list admits everything, so OR with it leaves no exclusion, while AND changes
        // nothing.
        if (!isAnd) Clear();
        return;
    }
    if (!isAnd) {
        // The other list admits what it does not hold, so under OR an item
        // of this list alone is admitted too.
        for (int32_t i = 0; i < GetCount(); ++i) {
            // With A:0 here and only B:0 in the other, A becomes 1 and B is not added, so both
            // read as 1.
            if (other->IndexOf(GetItemAt(i)) < 0) SetFlagAt(i, 1);
        }
    }
    for (int32_t i = 0; i < other->GetCount(); ++i) MergeItem(rule, other->GetItemAt(i), other->GetFlagAt(i));
}

void CItemFlagList::Combine(int32_t rule, const CItemFlagList* left, const CItemFlagList* right) {
    if (!left && !right) return;
    // Under OR a missing side admits everything, so nothing is added.
    if (rule != kItemFlagRuleAnd && (!left || !right)) return;
    if (!left) {
        Append(right, false);
        return;
    }
    Append(left, false);
    if (right) Merge(rule, right);
}

int32_t CItemFlagList::FlagOf(const CRuntimeItem* item) const {
    const int32_t index = IndexOf(item);
    return index < 0 ? 1 : GetFlagAt(index);
}

int32_t CItemFlagList::FlagOfName(const char16_t* name) const {
    const int32_t index = IndexOfName(name);
    return index < 0 ? 1 : GetFlagAt(index);
}

int32_t CItemFlagList::IndexOf(const CRuntimeItem* item) const { return item ? m_items.Find(item) : -1; }

int32_t CItemFlagList::IndexOfName(const char16_t* name) const {
    if (!name) return -1;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const CRuntimeItem* item = GetItemAt(i);
        if (item && CompareNoCaseHost(item->GetName(), name) == 0) return i;
    }
    return -1;
}

void CItemFlagList::Clear() {
    m_items.RemoveAll();
    m_flags.FreeStorage();
}
