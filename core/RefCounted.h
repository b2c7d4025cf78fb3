// CRefCounted, the simple lifetime base with one reference count: error
// objects, file streams, record identifiers, shared row caches and the
// counted arrays (core/PtrArray.h, core/HostInterfaceArray.h) stand on it.
//
// The class is laid out for objects whose operation table another module
// reads by position (the error object is shared with the host this way):
// slot 0 is the deleting destructor, an ordinary virtual that takes flags,
// and slot 1 is Release; derived classes append their own operations behind
// them. There is no C++ virtual destructor (on this ABI it would take two
// slots), so:
//
//   EVERY derived class with a destructor of its own overrides
//   DeletingDestructor, normally as  { DestroyRefCounted(this, flags); }
//
// and objects are made with plain `new` (which DestroyRefCounted pairs with).
#pragma once

#include <cstdint>
#include <new>

class CRefCounted {
public:
    // Slot 0: runs the destructor and, when bit 0 of the flags is set, frees
    // the object. The base form only fits classes without a destructor of
    // their own (see above).
    virtual void DeletingDestructor(uint32_t flags);
    // Slot 1: drops one reference; the last one destroys the object through
    // DeletingDestructor(1). Answers the count left (0 when destroyed).
    virtual int32_t Release();

    // Taking a reference is a plain increment by the holder.
    void AddRef() { ++m_refCount; }
    int32_t GetRefCount() const { return m_refCount; }

protected:
    CRefCounted() = default;
    // A copy is a new object: it starts without references.
    CRefCounted(const CRefCounted&) : m_refCount(0) {}
    CRefCounted& operator=(const CRefCounted&) { return *this; }
    ~CRefCounted() = default;

    int32_t m_refCount = 0;  // 0 at construction; not atomic (callers hold gDriverLock)
};

// Flag of DeletingDestructor: free the object after destroying it.
constexpr uint32_t kDeleteFreeMemory = 1;

// The body of a derived class's DeletingDestructor: runs T's own destructor
// and frees the object when asked. T is the most derived class that overrides.
template <class T>
inline void DestroyRefCounted(T* object, uint32_t flags) {
    object->~T();
    if (flags & kDeleteFreeMemory) ::operator delete(static_cast<void*>(object));
}

// Null-safe reference taking and giving back for holders of counted objects.
inline void AddRefIfNotNull(CRefCounted* object) {
    if (object) object->AddRef();
}
inline int32_t ReleaseIfNotNull(CRefCounted* object) {
    return object ? object->Release() : 0;
}
