// The stand-in host's table descriptions (see standin/HostFileDescription.h).
#include "standin/HostFileDescription.h"

namespace standin {

namespace {

// Builds a table description from borrowed items, filing each one as it is added into the column
// list and, where it qualifies, the key and memo lists. Lookups by name or position take a
// reference on the item they return, which the caller must give back.
bool SameNameNoCase(const char16_t* a, const char16_t* b) {
    auto fold = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 0x20) : c; };
    for (; *a && *b; ++a, ++b)
        if (fold(*a) != fold(*b)) return false;
    // Equal only if both names ended together: "AB" against "abc" leaves the loop with 0 against
    // c.
    return *a == *b;
}

}  // namespace

void CHostFileDescription::AddItem(CHostItem* item) {
    mItems.push_back(item);
    const stHostItemDefinition& d = item->Definition();
    // Flags of 0x1000 make a key, 0x0FFF do not. One item may join both keys and memos.
    if (d.flags > 0x0FFF) mKeys.push_back(item);
    if (d.itemType == 15 || d.itemType == 18 || d.itemType == 30) mMemos.push_back(item);
}

int32_t CHostFileDescription::ItemReferencesOut() const {
    int32_t total = 0;
    for (CHostItem* item : mItems) total += item->References();
    return total;
}

int32_t CHostFileDescription::GetRecordSize() {
    int64_t total = 0;
    for (CHostItem* item : mItems) total += item->GetTotalSize();
    return int32_t(total);
}

int32_t CHostFileDescription::GetStoredRecordSize() {
    int64_t total = 0;
    // Composite keys are left out here but counted in the full record size.
    for (CHostItem* item : mItems)
        if (!item->IsCompositeKey()) total += item->GetTotalSize();
    return int32_t(total);
}

IItemDescription* CHostFileDescription::GetItemByName(const char16_t* name) {
    if (!name) return nullptr;
    for (CHostItem* item : mItems)
        if (SameNameNoCase(item->GetName(), name)) {
            item->AddRef();
            return item;
        }
    return nullptr;
}

IItemDescription* CHostFileDescription::HandOut(const std::vector<CHostItem*>& list, int32_t position) {
    // The negative test must precede the cast, which would turn -1 into a huge index.
    if (position < 0 || size_t(position) >= list.size()) return nullptr;
    list[size_t(position)]->AddRef();
    return list[size_t(position)];
}

}  // namespace standin
