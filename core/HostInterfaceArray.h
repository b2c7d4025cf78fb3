// The arrays of host interface objects: CHostInterfaceArray holds objects
// the host made (statement items, tables, condition nodes), each with one
// host reference that the array gives back through the object's own Release
// when it lets the element go; CCountedHostInterfaceArray is the same array
// as a CRefCounted object, emptied and destroyed when its last reference
// goes. The plain and shared-object pointer arrays are in core/PtrArray.h.
//
// The host's objects are called by position and their Release slot is the
// host interface's business, so the array is given the function that
// releases one element (null: the elements are not released). Adding adopts
// the caller's reference; when adding fails for lack of memory the element
// is released before std::bad_alloc reaches the caller. Emptying releases
// the elements from the last to the first.
#pragma once

#include "core/DynArray.h"
#include "core/RefCounted.h"

using HostInterfaceReleaseFunction = void (*)(void* element);

class CHostInterfaceArray : public CDynArray {
public:
    explicit CHostInterfaceArray(HostInterfaceReleaseFunction release, int32_t growBy = 1)
        : CDynArray(int32_t(sizeof(void*)), growBy), m_release(release) {}
    ~CHostInterfaceArray() override;

    int32_t Add(void* element);
    void* GetAt(int32_t index) const { return static_cast<void* const*>(GetData())[index]; }
    template <class T>
    T* GetAs(int32_t index) const { return static_cast<T*>(GetAt(index)); }
    // Removes the element and releases it.
    void RemoveAt(int32_t index);
    // Releases every element, from the last to the first, then frees the
    // storage.
    void RemoveAll();

    HostInterfaceReleaseFunction GetReleaseFunction() const { return m_release; }

private:
    void ReleaseElement(void* element) const {
        if (element && m_release) m_release(element);
    }

    HostInterfaceReleaseFunction m_release;
};

class CCountedHostInterfaceArray : public CHostInterfaceArray, public CRefCounted {
public:
    explicit CCountedHostInterfaceArray(HostInterfaceReleaseFunction release, int32_t growBy = 1)
        : CHostInterfaceArray(release, growBy) {}
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }
};
