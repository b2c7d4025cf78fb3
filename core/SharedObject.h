// CSharedObject, the base of most driver objects (connections, cursors,
// contexts, descriptions, values, caches): it carries two reference counts,
// the driver's own (internal) and the host's, and the object deletes itself
// when the last reference of both goes. The shared-object arrays
// (core/PtrArray.h) and maps (core/SharedObjectMap.h) hold internal
// references; the host-facing Release operations of derived classes give
// back host references through ReleaseHostReference.
//
// Invariants: both counts start at 0 and never go below 0; the object is
// deleted exactly when a release brings one count to 0 while the other is 0.
// Neither count is atomic: objects are used under gDriverLock.
#pragma once

#include <cstdint>

class CSharedObject {
public:
    CSharedObject() = default;
    // A copy is a new object: it starts without references.
    CSharedObject(const CSharedObject&) : m_internalCount(0), m_hostCount(0) {}
    CSharedObject& operator=(const CSharedObject&) { return *this; }
    virtual ~CSharedObject();

    // The second operation of every shared object: a class tag that answers
    // 0 here and in the classes that do not need to be told apart.
    virtual int32_t GetSharedKind() const;

    int32_t GetInternalCount() const { return m_internalCount; }
    int32_t GetHostCount() const { return m_hostCount; }

    // Internal references (the driver's own holders).
    void AddInternalReference() { ++m_internalCount; }
    // Drops one internal reference (nothing when there is none); deletes the
    // object when that was the last while the host holds none. Answers the
    // count left, 0 when the object was deleted. A reference that is not the
    // last goes inline: a lookup's reference for one operation, say.
    int32_t ReleaseInternalReference() {
        if (m_internalCount > 1) return --m_internalCount;
        return ReleaseLastInternalReference();
    }

    // Host references, for the host-facing AddRef and Release of derived
    // classes. Release never goes below 0 and deletes the object when the
    // host count reaches 0 while the internal count is 0; it answers the
    // host count left.
    int32_t AddHostReference() { return ++m_hostCount; }
    int32_t ReleaseHostReference();

protected:
    // ReleaseInternalReference with at most one internal reference left.
    int32_t ReleaseLastInternalReference();

    int32_t m_internalCount = 0;
    int32_t m_hostCount = 0;
};

// Null-safe internal reference taken by the holder before it hands the
// object to a shared-object array or map, which then owns that reference.
inline void RetainElement(CSharedObject* object) {
    if (object) object->AddInternalReference();
}

// Null-safe internal release: nothing for null or for an internal count that
// is already 0; otherwise one reference goes, and the object is deleted when
// that was the last while the host count is 0.
inline void ReleaseSharedObject(CSharedObject* object) {
    if (object) object->ReleaseInternalReference();
}
