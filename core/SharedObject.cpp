// Reference counting of CSharedObject (core/SharedObject.h).
#include "core/SharedObject.h"

CSharedObject::~CSharedObject() = default;

int32_t CSharedObject::GetSharedKind() const {
    return 0;
}

int32_t CSharedObject::ReleaseLastInternalReference() {
    // A surplus release changes nothing and never deletes, even when the host count is 0 too.
    if (m_internalCount <= 0) return 0;
    if (--m_internalCount == 0 && m_hostCount == 0) {
        delete this;
        return 0;
    }
    return m_internalCount;
}

int32_t CSharedObject::ReleaseHostReference() {
    if (m_hostCount <= 0) return 0;
    // Mirror of the internal release: remaining internal references keep the object alive at host
    // count 0.
    if (--m_hostCount == 0 && m_internalCount == 0) {
        delete this;
        return 0;
    }
    return m_hostCount;
}
