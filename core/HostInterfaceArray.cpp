// Element release of the host interface arrays (core/HostInterfaceArray.h).
#include "core/HostInterfaceArray.h"

// Drops elements through RemoveAt one at a time, so clearing and destruction share its release
// path.
CHostInterfaceArray::~CHostInterfaceArray() {
    RemoveAll();
}

int32_t CHostInterfaceArray::Add(void* element) {
    try {
        return Append(&element);
    } catch (...) {
        ReleaseElement(element);
        throw;
    }
}

void CHostInterfaceArray::RemoveAt(int32_t index) {
    void* element = GetAt(index);
    // The pointer is read first, because removing the slot loses it; the release comes last.
    CDynArray::RemoveAt(index);
    ReleaseElement(element);
}

void CHostInterfaceArray::RemoveAll() {
    while (GetCount() > 0) RemoveAt(GetCount() - 1);
    FreeStorage();
}
