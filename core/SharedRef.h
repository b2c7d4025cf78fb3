// The one holder of a counted reference: CIntrusiveRef keeps one reference
// to an object and gives it back when it goes, on every path out of a scope
// (a return, an error, an exception). CSharedRef holds the driver's own
// references to its counted objects; the host-counted form, CHostRef, lives
// in host/HostRef.h and differs only in how it counts.
//
// Invariants: a holder owns exactly one reference to its object, or holds
// null; a copy takes a reference of its own, a move hands the one it has
// over and leaves null behind; Detach hands the reference to the caller,
// who gives it back later (to an array or map that owns it, to the host).
#pragma once

#include <utility>

#include "core/RefCounted.h"
#include "core/SharedObject.h"

// How the driver takes and gives back its references, by family: the
// internal count of a shared object (ReleaseSharedObject leaves one at 0
// alone) and the single count of a CRefCounted. Families with counts of
// their own declare RetainReference and ReleaseReference beside their class,
// where CSharedRef finds them.
inline void RetainReference(CSharedObject* object) { object->AddInternalReference(); }
inline void ReleaseReference(CSharedObject* object) { ReleaseSharedObject(object); }
inline void RetainReference(CRefCounted* object) { object->AddRef(); }
inline void ReleaseReference(CRefCounted* object) { object->Release(); }

struct stSharedCounting {
    template <class T>
    static void Retain(T* object) {
        RetainReference(object);
    }
    template <class T>
    static void Release(T* object) {
        ReleaseReference(object);
    }
};

template <class T, class Counting>
class CIntrusiveRef {
public:
    CIntrusiveRef() = default;
    CIntrusiveRef(std::nullptr_t) {}
    // Takes over the reference the caller has (a factory's, a lookup's).
    static CIntrusiveRef Adopt(T* object) {
        CIntrusiveRef held;
        held.m_object = object;
        return held;
    }
    // Takes a reference of its own.
    static CIntrusiveRef Retain(T* object) {
        if (object) Counting::Retain(object);
        return Adopt(object);
    }

    CIntrusiveRef(const CIntrusiveRef& other) : m_object(other.m_object) {
        if (m_object) Counting::Retain(m_object);
    }
    CIntrusiveRef(CIntrusiveRef&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    CIntrusiveRef& operator=(CIntrusiveRef other) noexcept {
        std::swap(m_object, other.m_object);
        return *this;
    }
    ~CIntrusiveRef() { Reset(); }

    T* Get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

    // Gives the reference back now; the holder is null after.
    void Reset() {
        T* object = m_object;
        m_object = nullptr;
        if (object) Counting::Release(object);
    }
    // Hands the reference to the caller; the holder is null after.
    T* Detach() {
        T* object = m_object;
        m_object = nullptr;
        return object;
    }

private:
    T* m_object = nullptr;
};

template <class T>
using CSharedRef = CIntrusiveRef<T, stSharedCounting>;
