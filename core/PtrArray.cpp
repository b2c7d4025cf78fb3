// The pointer arrays (core/PtrArray.h): finding pointers and the reference
// handling of the shared-object arrays.
#include "core/PtrArray.h"

CPtrArray::~CPtrArray() = default;

int32_t CPtrArray::Find(const void* pointer) const {
    void* const* slots = Slots();
    for (int32_t i = 0; i < GetCount(); ++i)
        if (slots[i] == pointer) return i;
    return -1;
}

CSharedObjectArray::~CSharedObjectArray() {
    RemoveAll();
}

int32_t CSharedObjectArray::Add(CSharedObject* object) {
    try {
        return CPtrArray::Add(object);
    } catch (...) {
        ReleaseSharedObject(object);
        throw;
    }
}

void CSharedObjectArray::InsertAt(int32_t index, CSharedObject* object) {
    try {
        CPtrArray::InsertAt(index, object);
    } catch (...) {
        ReleaseSharedObject(object);
        throw;
    }
}

void CSharedObjectArray::SetAt(int32_t index, CSharedObject* object) {
    CSharedObject* old = GetAt(index);
    CPtrArray::SetAt(index, object);
    // Also right when old is the object: it then held two references.
    ReleaseSharedObject(old);
}

void CSharedObjectArray::RemoveAt(int32_t index) {
    ReleaseSharedObject(Detach(index));
}

CSharedObject* CSharedObjectArray::Detach(int32_t index) {
    CSharedObject* object = GetAt(index);
    CDynArray::RemoveAt(index);
    return object;
}

void CSharedObjectArray::RemoveAll() {
    // The element leaves the array before it is released, so that a
    // destructor it triggers never meets its dangling pointer here.
    while (GetCount() > 0) RemoveAt(GetCount() - 1);
    FreeStorage();
}
