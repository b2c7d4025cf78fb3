// The value classes whose storage points elsewhere: the borrowed buffer (29),
// counted host objects (30, 50, 65), host interfaces (108, 111), arrays of
// host values (83) and the host's decimal number (13), whose object the value
// proxy makes and destroys. A reference class takes its new reference before
// it lets go of the old one, so a value given its own target keeps it.
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/HostFunctions.h"
#include "host/HostNumeric.h"
#include "host/HostObjectRef.h"
#include "host/HostValueClasses.h"

namespace {

// Implements host values that begin with a pointer to something outside the object, and the rules
// for who lets go of it. A buffer is merely borrowed, objects and interfaces are held by a
// reference count, and an array or decimal belongs to its value alone. Setters put the new pointer
// in place before the old target is released, except for the decimal, which keeps one object for
// life and assigns into it. Destroy clears the pointer, gives up the target and then falls back to
// the empty class, whose table ends the value's use of its old one.
int32_t Report(int64_t* size, int64_t value) {
    if (size) *size = value;
    return HOSTSTATUS_OK;
}

// Storage: one pointer, 8 bytes.
struct CHostValuePointerBase : CHostValueEmpty {
    static void* Pointer(const CHostValueObject* self) { return LoadStorage<void*>(self); }
    static int32_t GetStorageSize(CHostValueObject*, int64_t* size) { return Report(size, 8); }
    static int32_t GetStorageAddress(CHostValueObject* self, void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    // The 8 bytes of the pointer are copied out, not what it points to, and no reference is taken.
    // The caller must not release the result as if it owned it.
    static int32_t GetStorage(CHostValueObject* self, void* out) {
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        void* p = Pointer(self);
        std::memcpy(out, &p, sizeof p);
        return HOSTSTATUS_OK;
    }
    // SetStorage in these classes takes the pointer itself as its argument, not the address of a
    // slot holding it, so the loaded pointer is passed. The target's SetStorage then takes its own
    // reference or makes its own copy.
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) {
        return CopyToThroughStorage(self, target, Pointer(self));
    }
};

// Storage is the pointer at offset 0 and an int64 byte length at offset 8. The buffer is neither
// copied nor freed here, so whoever supplied it must keep it alive for as long as this value or a
// copy of it is read.
struct CHostValueBufferRef : CHostValuePointerBase {
    static int64_t Length(const CHostValueObject* self) { return LoadStorage<int64_t>(self, 8); }
    static void Store(CHostValueObject* self, const void* p, int64_t n) {
        StoreStorage(self, p);
        StoreStorage(self, n, 8);
        MarkFresh(self);
    }
    // The inherited copy would go through SetStorage, which knows no length and would leave 0.
    // Both values refer to the same bytes afterwards. The flags are copied last because SetData
    // clears them.
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) {
        CHostValue::FromObject(target)->SetType(HOSTTYPE_BUFFER_REF);
        target->m_ops->SetData(target, Pointer(self), Length(self));
        return FinishCopyTo(self, target);
    }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = Pointer(self);
        return HOSTSTATUS_OK;
    }
    static int32_t GetDataSize(CHostValueObject* self, int64_t* size) { return Report(size, Length(self)); }
    static int32_t GetDataSizeNoTerminator(CHostValueObject* self, int64_t* size) {
        return Report(size, Length(self));
    }
    static int32_t CopyData(CHostValueObject* self, void* out) {
        int64_t n = Length(self);
        // An empty buffer succeeds before the pointers are examined, so a null out is accepted
        // when there is nothing to copy.
        if (n <= 0) return HOSTSTATUS_OK;
        if (!out || !Pointer(self)) return HOSTSTATUS_UNSUPPORTED;
        std::memcpy(out, Pointer(self), size_t(n));
        return HOSTSTATUS_OK;
    }
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) { return CopyData(self, out); }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        // A null pointer or a length of 0 or less is stored as length 0, so the length is never
        // negative. With a non-null pointer the address is still kept.
        Store(self, data, data && bytes > 0 ? bytes : 0);
        return HOSTSTATUS_OK;
    }
    // No length comes with this call, so the pointer is stored with length 0: its address can be
    // read back, but CopyData copies nothing.
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        Store(self, storage, 0);
        return HOSTSTATUS_OK;
    }
};

// The count is raised directly inside the object, so the offset must match the layout that the
// object's Release works on. The object must not be null; the caller checks that.
void RetainCountedObject(void* object) {
    auto* count = reinterpret_cast<int32_t*>(static_cast<char*>(object) + kHostCountedObjectCountOffset);
    __atomic_fetch_add(count, 1, __ATOMIC_ACQ_REL);
}

// The stored pointer must be an IHostCountedObject, since it is cast straight from void*. The
// three codes behave alike and differ only in having their own tables.
template <uint32_t Code>
struct CHostValueObjectRef : CHostValuePointerBase {
    static int32_t GetDataSize(CHostValueObject*, int64_t* size) { return Report(size, 8); }
    // This gives the address of the slot inside the value, not of the object, in line with a data
    // size of 8. The address is valid only while the value lives.
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) { return GetStorage(self, out); }
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        void* fresh = const_cast<void*>(storage);
        // Suppose the value holds the only reference and is given the same object: the count goes
        // 1, 2, 1. Releasing first would take it to 0 and could destroy the object before it is
        // stored again.
        if (fresh) RetainCountedObject(fresh);
        void* old = Pointer(self);
        StoreStorage(self, fresh);
        if (old) static_cast<IHostCountedObject*>(old)->Release();
        MarkFresh(self);
        return HOSTSTATUS_OK;
    }
    static void Destroy(CHostValueObject* self, int32_t flags) {
        void* old = Pointer(self);
        // The slot is cleared before Release, so that anything Release triggers cannot find the
        // dying pointer in this value.
        StoreStorage(self, static_cast<void*>(nullptr));
        if (old) static_cast<IHostCountedObject*>(old)->Release();
        CHostValueEmpty::Destroy(self, flags);
    }
};

// Works like the counted objects, but takes references through the interface's own AddRef instead
// of touching a count in memory. A pointer passed in must have been an IHostInterfaceRef before it
// became void*, as the cast does no adjustment.
template <uint32_t Code>
struct CHostValueInterface : CHostValuePointerBase {
    static int32_t GetDataSize(CHostValueObject*, int64_t* size) { return Report(size, 8); }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = self->m_storage;
        return HOSTSTATUS_OK;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) { return GetStorage(self, out); }
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        auto* fresh = static_cast<IHostInterfaceRef*>(const_cast<void*>(storage));
        if (fresh) fresh->AddRef();
        auto* old = static_cast<IHostInterfaceRef*>(Pointer(self));
        StoreStorage(self, static_cast<void*>(fresh));
        if (old) old->Release();
        MarkFresh(self);
        return HOSTSTATUS_OK;
    }
    static void Destroy(CHostValueObject* self, int32_t flags) {
        auto* old = static_cast<IHostInterfaceRef*>(Pointer(self));
        StoreStorage(self, static_cast<void*>(nullptr));
        if (old) old->Release();
        CHostValueEmpty::Destroy(self, flags);
    }
};

// Storage: {pointer to N consecutive 36-byte values, int64 N}; the block
// comes from the general allocator and the elements are owned.
struct CHostValueArray : CHostValuePointerBase {
    static CHostValue* Elements(const CHostValueObject* self) { return LoadStorage<CHostValue*>(self); }
    static int64_t Count(const CHostValueObject* self) { return LoadStorage<int64_t>(self, 8); }
    // The elements were built by placement new in a malloc block, so each destructor is run by
    // hand and the block goes to free; delete[] would not match. The count must be the number of
    // elements constructed.
    static void FreeElements(CHostValue* elements, int64_t n) {
        for (int64_t i = 0; i < n; ++i) elements[i].~CHostValue();
        std::free(elements);
    }
    // Takes ownership of the new block. The old pointer and count are read before they are
    // overwritten, and the old elements are destroyed only when the value already describes the
    // new ones. A null block must come with a count of 0.
    static void Replace(CHostValueObject* self, CHostValue* elements, int64_t n) {
        CHostValue* old = Elements(self);
        int64_t oldCount = Count(self);
        StoreStorage(self, elements);
        StoreStorage(self, n, 8);
        if (old) FreeElements(old, oldCount);
        MarkFresh(self);
    }
    // SetData is used because SetStorage would take only the first element. The target gets its
    // own elements, so the two arrays can change or be destroyed independently.
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) {
        CHostValue::FromObject(target)->SetType(HOSTTYPE_ARRAY);
        target->m_ops->SetData(target, Elements(self), Count(self));
        return FinishCopyTo(self, target);
    }
    static int32_t GetDataAddress(CHostValueObject* self, const void** address) {
        if (address) *address = Elements(self);
        return HOSTSTATUS_OK;
    }
    // The size is a number of elements, not bytes: three elements report 3, although they fill 3 *
    // 36 = 108 bytes.
    static int32_t GetDataSize(CHostValueObject* self, int64_t* size) { return Report(size, Count(self)); }
    static int32_t GetDataSizeNoTerminator(CHostValueObject* self, int64_t* size) {
        return Report(size, Count(self));
    }
    // The elements own what they hold, so a raw byte copy would leave two owners of the same
    // contents. CopyTo or SetData makes a proper copy.
    static int32_t CopyData(CHostValueObject*, void*) { return HOSTSTATUS_UNSUPPORTED; }
    static int32_t CopyDataNoTerminator(CHostValueObject*, void*) { return HOSTSTATUS_UNSUPPORTED; }
    // A deep copy of n elements; the old elements go only once the copy is made.
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t n) {
        // Without the upper bound the multiplication below could wrap, giving a small block that
        // the loop would write past. A negative count is refused even when data is null, and the
        // old elements stay.
        if (n < 0 || uint64_t(n) > SIZE_MAX / sizeof(CHostValue)) return HOSTSTATUS_UNSUPPORTED;
        if (!data || n == 0) {
            Replace(self, nullptr, 0);
            return HOSTSTATUS_OK;
        }
        auto* block = static_cast<CHostValue*>(std::malloc(size_t(n) * sizeof(CHostValue)));
        if (!block) return HOSTSTATUS_OUT_OF_MEMORY;
        const CHostValue* source = static_cast<const CHostValue*>(data);
        for (int64_t i = 0; i < n; ++i) {
            // The block is raw memory, so each element must be constructed as an empty value
            // before Assign can work on it.
            new (&block[i]) CHostValue();
            block[i].Assign(source[i]);
        }
        // Copying is finished by now, so data may point into this value's own old elements, which
        // are freed here.
        Replace(self, block, n);
        return HOSTSTATUS_OK;
    }
    // The argument is read as a single host value and becomes a one-element array; null empties
    // the array.
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        return SetData(self, storage, storage ? 1 : 0);
    }
    static void Destroy(CHostValueObject* self, int32_t flags) {
        CHostValue* old = Elements(self);
        int64_t oldCount = Count(self);
        StoreStorage(self, static_cast<CHostValue*>(nullptr));
        StoreStorage(self, int64_t(0), 8);
        if (old) FreeElements(old, oldCount);
        CHostValueEmpty::Destroy(self, flags);
    }
};

// The proxy may be null, so callers test the result before using it.
IHostValueProxy* ValueProxy() { return static_cast<IHostValueProxy*>(gValueProxy); }

// Each value has a decimal object of its own, made in Init and kept until Destroy. Setters change
// that object's content and leave the pointer alone, so copying never shares an object between two
// values.
struct CHostValueNumeric : CHostValuePointerBase {
    static IHostNumeric* Numeric(const CHostValueObject* self) { return LoadStorage<IHostNumeric*>(self); }
    // Without the value proxy there is no decimal object, and the value stays
    // empty.
    static int32_t Init(CHostValueObject* self) {
        // Clearing first leaves a null pointer if either check below fails, and the other methods
        // test for that.
        ClearStorage(self);
        IHostValueProxy* proxy = ValueProxy();
        if (!proxy) return HOSTSTATUS_UNSUPPORTED;
        IHostNumeric* n = proxy->NewNumeric(0);
        if (!n) return HOSTSTATUS_OUT_OF_MEMORY;
        StoreStorage(self, n);
        return HOSTSTATUS_OK;
    }
    static void Destroy(CHostValueObject* self, int32_t flags) {
        IHostNumeric* n = Numeric(self);
        StoreStorage(self, static_cast<IHostNumeric*>(nullptr));
        // The object goes back to the proxy that made it rather than to delete.
        if (n && ValueProxy()) ValueProxy()->DeleteNumeric(n);
        CHostValueEmpty::Destroy(self, flags);
    }
    static int32_t GetDataSize(CHostValueObject*, int64_t* size) { return Report(size, kHostNumericExchangeSize); }
    // The exchange form exists only once CopyData writes it out, so there is no address to give.
    static int32_t GetDataAddress(CHostValueObject*, const void** address) {
        if (address) *address = nullptr;
        return HOSTSTATUS_UNSUPPORTED;
    }
    static int32_t CopyData(CHostValueObject* self, void* out) {
        IHostNumeric* n = Numeric(self);
        if (!n) return HOSTSTATUS_NO_VALUE;
        if (!out) return HOSTSTATUS_UNSUPPORTED;
        // The buffer must have room for the size that GetDataSize reports.
        return n->CopyData(out);
    }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t bytes) {
        IHostNumeric* n = Numeric(self);
        if (!n) return HOSTSTATUS_NO_VALUE;
        if (!data) return HOSTSTATUS_UNSUPPORTED;
        int32_t status = n->SetData(data, bytes);
        // A status below 100 counts as stored and clears the flags. From 100 up they stay as they
        // were, so a NULL value remains NULL after a failed set.
        if (status < 100) MarkFresh(self);
        return status;
    }
    static int32_t SetStorage(CHostValueObject* self, const void* storage) {
        IHostNumeric* n = Numeric(self);
        if (!n) return HOSTSTATUS_NO_VALUE;
        if (!storage) return HOSTSTATUS_UNSUPPORTED;
        const auto* other = static_cast<const IHostNumeric*>(storage);
        // The argument is another decimal object, not its bytes. Assigning the object to itself is
        // skipped and reported as OK.
        int32_t status = other == n ? HOSTSTATUS_OK : n->Assign(other);
        if (status < 100) MarkFresh(self);
        return status;
    }
    static int32_t IsNonNegative(CHostValueObject* self) {
        IHostNumeric* n = Numeric(self);
        // A value without a decimal object answers 1, as the empty class does.
        return n && n->IsNegative() ? 0 : 1;
    }
};

using CHostValueObjectRef30 = CHostValueObjectRef<HOSTTYPE_OBJECT_REF30>;
using CHostValueObjectRef50 = CHostValueObjectRef<HOSTTYPE_OBJECT_REF50>;
using CHostValueObjectRef65 = CHostValueObjectRef<HOSTTYPE_OBJECT_REF65>;
using CHostValueInterface108 = CHostValueInterface<HOSTTYPE_INTERFACE108>;
using CHostValueInterface111 = CHostValueInterface<HOSTTYPE_INTERFACE111>;

}  // namespace

// Null means the code belongs to another family or to none. The codes of one template share their
// behaviour, yet each gets its own record and table.
const stHostValueClass* FindReferenceHostValueClass(uint32_t code) {
    switch (code) {
    case HOSTTYPE_NUMERIC: return &HostValueClassEntry<CHostValueNumeric>::kClass;
    case HOSTTYPE_BUFFER_REF: return &HostValueClassEntry<CHostValueBufferRef>::kClass;
    case HOSTTYPE_OBJECT_REF30: return &HostValueClassEntry<CHostValueObjectRef30>::kClass;
    case HOSTTYPE_OBJECT_REF50: return &HostValueClassEntry<CHostValueObjectRef50>::kClass;
    case HOSTTYPE_OBJECT_REF65: return &HostValueClassEntry<CHostValueObjectRef65>::kClass;
    case HOSTTYPE_ARRAY: return &HostValueClassEntry<CHostValueArray>::kClass;
    case HOSTTYPE_INTERFACE108: return &HostValueClassEntry<CHostValueInterface108>::kClass;
    case HOSTTYPE_INTERFACE111: return &HostValueClassEntry<CHostValueInterface111>::kClass;
    default: return nullptr;
    }
}
