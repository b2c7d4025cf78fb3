// The two operations of CRefCounted (core/RefCounted.h).
#include "core/RefCounted.h"

void CRefCounted::DeletingDestructor(uint32_t flags) {
    this->~CRefCounted();
    if (flags & kDeleteFreeMemory) ::operator delete(static_cast<void*>(this));
}

int32_t CRefCounted::Release() {
    if (m_refCount == 1) {
        // The destructor sees a count of 0, and the answer is a literal because the object is gone
        // by then.
        m_refCount = 0;
        DeletingDestructor(kDeleteFreeMemory);
        return 0;
    }
    return --m_refCount;
}
