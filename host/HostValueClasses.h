// The host value classes: one operations table per host type code, built
// from the empty class by overriding only what differs, and the storage
// initialiser that CHostValue::SetType runs when it installs a class. The
// families live in their own files: fixed-size numbers and dates
// (HostValueFixed.cpp), characters, digit texts and owned texts
// (HostValueText.cpp), host strings (HostValueString.cpp), references, arrays
// and decimals (HostValueReference.cpp). CHostValue (host/HostValue.h) finds
// a class with FindHostValueClass.
//
// A class is a struct of static functions deriving from CHostValueEmpty;
// MakeHostValueOps<Class>() fills the table from whichever functions the class
// declares or inherits. Defaults that the empty class forwards (SetData to
// SetStorage, the code-page setters to the plain ones, ...) go through the
// value's own table, so a class's override is the one reached.
#pragma once

#include <cstdint>
#include <cstring>

#include "host/HostValue.h"

struct stHostValueClass {
    const stHostValueOps* ops;
    // Initialises the storage of a value that just got the class; a status
    // other than 0 makes the value empty instead.
    int32_t (*Init)(CHostValueObject* self);
};

// The class of a type code (15 is not a class of its own), or null.
const stHostValueClass* FindHostValueClass(uint32_t code);
const stHostValueClass* FindFixedHostValueClass(uint32_t code);
const stHostValueClass* FindTextHostValueClass(uint32_t code);
const stHostValueClass* FindStringHostValueClass(uint32_t code);
const stHostValueClass* FindReferenceHostValueClass(uint32_t code);

// Storage access (the storage is unaligned: always through memcpy).
template <class T>
inline T LoadStorage(const CHostValueObject* self, size_t offset = 0) {
    T v;
    std::memcpy(&v, self->m_storage + offset, sizeof(T));
    return v;
}
template <class T>
inline void StoreStorage(CHostValueObject* self, const T& v, size_t offset = 0) {
    std::memcpy(self->m_storage + offset, &v, sizeof(T));
}
inline void ClearStorage(CHostValueObject* self) { std::memset(self->m_storage, 0, sizeof self->m_storage); }
// Every store of a fresh value clears NULL and the carried flag.
inline void MarkFresh(CHostValueObject* self) {
    self->m_typeWord = uint16_t(self->m_typeWord & ~HOSTVALUE_CARRIED_FLAGS);
}
inline uint32_t TypeCodeOf(const CHostValueObject* self) { return self->m_typeWord & HOSTVALUE_TYPE_MASK; }
// The common tail of every CopyTo: the target takes the source's two flags.
inline int32_t FinishCopyTo(const CHostValueObject* self, CHostValueObject* target) {
    target->m_typeWord = uint16_t((target->m_typeWord & ~HOSTVALUE_CARRIED_FLAGS) |
                                  (self->m_typeWord & HOSTVALUE_CARRIED_FLAGS));
    return HOSTVALUE_COPYTO_RESULT;
}
// SetType(target, the source's code), then the target's SetStorage with the
// source's storage in the form SetStorage takes, then the flags.
int32_t CopyToThroughStorage(const CHostValueObject* self, CHostValueObject* target, const void* form);

struct CHostValueEmpty {
    static int32_t Init(CHostValueObject* self) {
        ClearStorage(self);
        return HOSTSTATUS_OK;
    }
    static void Destroy(CHostValueObject* self, int32_t) { self->m_ops = &gHostValueEmptyOps; }
    static int32_t CopyTo(CHostValueObject* self, CHostValueObject* target) { return FinishCopyTo(self, target); }
    static int32_t GetStorageSize(CHostValueObject*, int64_t* size) {
        if (size) *size = 0;
        return HOSTSTATUS_NO_VALUE;
    }
    static int32_t GetStorageAddress(CHostValueObject*, void** address) {
        if (address) *address = nullptr;
        return HOSTSTATUS_NO_VALUE;
    }
    static int32_t GetStorage(CHostValueObject*, void*) { return HOSTSTATUS_NO_VALUE; }
    static int32_t GetDataSize(CHostValueObject*, int64_t* size) {
        if (size) *size = 0;
        return HOSTSTATUS_NO_VALUE;
    }
    static int32_t GetDataAddress(CHostValueObject*, const void** address) {
        if (address) *address = nullptr;
        return HOSTSTATUS_NO_VALUE;
    }
    static int32_t CopyData(CHostValueObject*, void*) { return HOSTSTATUS_NO_VALUE; }
    static int32_t SetData(CHostValueObject* self, const void* data, int64_t) {
        return self->m_ops->SetStorage(self, data);
    }
    static int32_t SetStorage(CHostValueObject*, const void*) { return HOSTSTATUS_NO_VALUE; }
    static int32_t GetAnsiText(CHostValueObject*, const char** text) {
        if (text) *text = nullptr;
        return HOSTSTATUS_UNSUPPORTED;
    }
    static int32_t GetWideText(CHostValueObject*, const char16_t** text) {
        if (text) *text = nullptr;
        return HOSTSTATUS_UNSUPPORTED;
    }
    static int32_t GetTextLength(CHostValueObject*, int64_t* characters) {
        if (characters) *characters = 0;
        return HOSTSTATUS_UNSUPPORTED;
    }
    static int32_t IsNonNegative(CHostValueObject*) { return 1; }
    static int32_t GetDataSizeNoTerminator(CHostValueObject* self, int64_t* size) {
        return self->m_ops->GetDataSize(self, size);
    }
    static int32_t CopyDataNoTerminator(CHostValueObject* self, void* out) { return self->m_ops->CopyData(self, out); }
    static int32_t Increment(CHostValueObject*) { return HOSTSTATUS_UNSUPPORTED; }
    static int32_t Decrement(CHostValueObject*) { return HOSTSTATUS_UNSUPPORTED; }
    static int32_t SetFromAnsi(CHostValueObject* self, const char* text, int64_t length) {
        return self->m_ops->SetData(self, text, length);
    }
    static int32_t SetFromAnsiZ(CHostValueObject* self, const char* text) { return self->m_ops->SetStorage(self, text); }
    static int32_t SetFromWide(CHostValueObject* self, const char16_t* text, int64_t bytes) {
        return self->m_ops->SetData(self, text, bytes);
    }
    static int32_t SetFromWideZ(CHostValueObject* self, const char16_t* text) {
        return self->m_ops->SetStorage(self, text);
    }
    static int32_t SetFromAnsiCp(CHostValueObject* self, int32_t, const char* text, int64_t length) {
        return self->m_ops->SetFromAnsi(self, text, length);
    }
    static int32_t SetFromAnsiZCp(CHostValueObject* self, int32_t, const char* text) {
        return self->m_ops->SetFromAnsiZ(self, text);
    }
    static int32_t SetFromWideCp(CHostValueObject* self, int32_t, const char16_t* text, int64_t bytes) {
        return self->m_ops->SetFromWide(self, text, bytes);
    }
    static int32_t SetFromWideZCp(CHostValueObject* self, int32_t, const char16_t* text) {
        return self->m_ops->SetFromWideZ(self, text);
    }
    static int32_t SetBuffer(CHostValueObject* self, const void* data, int64_t count, int32_t) {
        return self->m_ops->SetData(self, data, count);
    }
};

template <class C>
constexpr stHostValueOps MakeHostValueOps() {
    return stHostValueOps{
        &C::Destroy,       &C::CopyTo,        &C::GetStorageSize, &C::GetStorageAddress,
        &C::GetStorage,    &C::GetDataSize,   &C::GetDataAddress, &C::CopyData,
        &C::SetData,       &C::SetStorage,    &C::GetAnsiText,    &C::GetWideText,
        &C::GetTextLength, &C::IsNonNegative, &C::GetDataSizeNoTerminator,
        &C::CopyDataNoTerminator, &C::Increment, &C::Decrement, &C::SetFromAnsi,
        &C::SetFromAnsiZ,  &C::SetFromWide,   &C::SetFromWideZ,   &C::SetFromAnsiCp,
        &C::SetFromAnsiZCp, &C::SetFromWideCp, &C::SetFromWideZCp, &C::SetBuffer,
    };
}

template <class C>
constexpr stHostValueTextOps MakeHostValueTextOps() {
    stHostValueTextOps ops{};
    static_cast<stHostValueOps&>(ops) = MakeHostValueOps<C>();
    ops.AssignText = &C::AssignText;
    ops.AssignTextZ = &C::AssignTextZ;
    ops.FreeText = &C::FreeText;
    return ops;
}

// The operation table and the class record of an implementation class, made
// once at compile time, for the Find...HostValueClass functions to answer.
template <class C>
struct HostValueClassEntry {
    static constexpr stHostValueOps kOps = MakeHostValueOps<C>();
    static constexpr stHostValueClass kClass = {&kOps, &C::Init};
};
template <class C>
struct HostValueTextClassEntry {
    static constexpr stHostValueTextOps kOps = MakeHostValueTextOps<C>();
    static constexpr stHostValueClass kClass = {&kOps, &C::Init};
};
