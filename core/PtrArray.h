// The pointer arrays on CDynArray (8-byte elements):
//  - CPtrArray: plain pointers, not owned;
//  - CSharedObjectArray: CSharedObject pointers, each holding one internal
//    reference that the array gives back when it lets the element go;
//  - CCountedSharedObjectArray: the same array as a CRefCounted object,
//    emptied and destroyed when its last reference goes.
// The host-interface arrays are in core/HostInterfaceArray.h.
//
// Ownership of shared elements: AddRetained takes the array's reference
// itself; with Add, the caller takes it with RetainElement before it adds
// the element. From then on the array owns that reference (when adding fails for lack of memory, the array gives it back
// before std::bad_alloc reaches the caller). Emptying releases the elements
// from the last to the first. The typed operations below hide the bytewise
// ones of CDynArray on purpose: through a CPtrArray, SetAt and InsertAt take
// the pointer itself.
#pragma once

#include "core/DynArray.h"
#include "core/RefCounted.h"
#include "core/SharedObject.h"

class CPtrArray : public CDynArray {
public:
    explicit CPtrArray(int32_t growBy = 1) : CDynArray(int32_t(sizeof(void*)), growBy) {}
    ~CPtrArray() override;

    int32_t Add(void* pointer) { return Append(&pointer); }
    void InsertAt(int32_t index, void* pointer) { CDynArray::InsertAt(index, &pointer); }
    void SetAt(int32_t index, void* pointer) { CDynArray::SetAt(index, &pointer); }
    void* GetAt(int32_t index) const { return Slots()[index]; }
    // The index of the first slot holding the pointer, -1 when none.
    int32_t Find(const void* pointer) const;
    // Lets every pointer go and frees the storage.
    void RemoveAll() { FreeStorage(); }

    // The slots themselves, for walking and sorting (null when empty).
    void** Slots() { return static_cast<void**>(GetData()); }
    void* const* Slots() const { return static_cast<void* const*>(GetData()); }
};

class CSharedObjectArray : public CPtrArray {
public:
    explicit CSharedObjectArray(int32_t growBy = 1) : CPtrArray(growBy) {}
    ~CSharedObjectArray() override;

    // Adds an element whose internal reference the caller took for the array.
    int32_t Add(CSharedObject* object);
    // Adds an element with an internal reference the array takes.
    int32_t AddRetained(CSharedObject* object) {
        RetainElement(object);
        return Add(object);
    }
    void InsertAt(int32_t index, CSharedObject* object);
    // Puts an element (reference taken by the caller) in place of the one at
    // the index, whose reference the array gives back.
    void SetAt(int32_t index, CSharedObject* object);
    CSharedObject* GetAt(int32_t index) const { return static_cast<CSharedObject*>(CPtrArray::GetAt(index)); }
    template <class T>
    T* GetAs(int32_t index) const { return static_cast<T*>(GetAt(index)); }

    // Removes the element and gives back its reference.
    void RemoveAt(int32_t index);
    // Removes the element and hands its reference to the caller.
    CSharedObject* Detach(int32_t index);
    // Releases every element, from the last to the first, then frees the
    // storage.
    void RemoveAll();
};

class CCountedSharedObjectArray : public CSharedObjectArray, public CRefCounted {
public:
    explicit CCountedSharedObjectArray(int32_t growBy = 1) : CSharedObjectArray(growBy) {}
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }
};
