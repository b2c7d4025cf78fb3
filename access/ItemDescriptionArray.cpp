// The item-description lists of a file description
// (access/ItemDescriptionArray.h).
#include "access/ItemDescriptionArray.h"

#include "host/HostRef.h"
#include "records/ItemDescription.h"

CItemDescriptionArray::~CItemDescriptionArray() { RemoveAll(); }

int32_t CItemDescriptionArray::Add(CItemDescription* item) { return InsertAt(GetCount(), item); }

int32_t CItemDescriptionArray::InsertAt(int32_t index, CItemDescription* item) {
    if (!item || index < 0 || index > GetCount()) return -1;
    // The array owns the reference once the item is in it.
    CHostRef<CItemDescription> held = CHostRef<CItemDescription>::Retain(item);
    CDynArray::InsertAt(index, &item);
    held.Detach();
    return index;
}

void CItemDescriptionArray::RemoveAt(int32_t index) {
    CItemDescription* item = GetAt(index);
    if (!item) return;
    CDynArray::RemoveAt(index);
    ReleaseDescription(item);
}

CItemDescription* CItemDescriptionArray::GetAt(int32_t index) const {
    return index >= 0 && index < GetCount() ? Slots()[index] : nullptr;
}

int32_t CItemDescriptionArray::Find(const CItemDescription* item) const {
    for (int32_t i = 0; i < GetCount(); ++i)
        if (Slots()[i] == item) return i;
    return -1;
}

void CItemDescriptionArray::RemoveAll() {
    // Each element leaves the array before its release, so a release that
    // reaches back into the owner never sees a dangling element.
    while (GetCount() > 0) {
        const int32_t last = GetCount() - 1;
        CItemDescription* item = Slots()[last];
        CDynArray::RemoveAt(last);
        ReleaseDescription(item);
    }
    FreeStorage();
}
