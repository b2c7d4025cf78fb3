// The error objects that the driver shares with the host, as both sides see
// them: the error object's table of operations (IXError) and its byte layout,
// the error context's table of operations (IErrorContext), and the objects
// an information item may hold. The driver implements them in
// host/XError.h and host/ErrorContext.h; the stand-in host reads errors
// through this header alone (standin/HostErrorView.h), by slot and by offset.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RefCounted.h"

// The error object's nine operations in slot order. Slots 0 and 1 come from
// CRefCounted: DeletingDestructor(flags) and Release(). Every text inside an
// error is allocated, resized and freed only through slots 2 to 6, so each
// module frees what it allocated.
class IXError : public CRefCounted {
public:
    // Slot 2: a new heap copy of the text stored into the field (the old value
    // is not freed); answers it, null when memory runs out or text is null.
    virtual char16_t* DupString(char16_t** field, const char16_t* text) = 0;
    // Slot 3: the field reallocated to n units plus the terminator.
    virtual char16_t* ResizeString(char16_t** field, size_t n) = 0;
    // Slot 4: the field's text replaced by a copy, reusing its memory.
    virtual char16_t* AssignString(char16_t** field, const char16_t* text) = 0;
    // Slot 5: a copy of the text appended (a null field becomes a copy).
    virtual char16_t* AppendString(char16_t** field, const char16_t* text) = 0;
    // Slot 6: the field freed and set to null.
    virtual void FreeString(char16_t** field) = 0;
    // Slot 7: a copy of the error (or, with move, its content) appended as a
    // nested error; answers 1, or 0 when it could not be allocated.
    virtual int32_t AddNested(IXError* error, int32_t move, int32_t noMerge) = 0;
    // Slot 8: every nested error deleted.
    virtual void DeleteNested() = 0;

protected:
    IXError() = default;
    IXError(const IXError&) = default;
    ~IXError() = default;
};

// Byte positions inside an error object (208 bytes), for readers on the
// host's side.
inline constexpr size_t kXErrorSize = 208;
inline constexpr size_t kXErrorRefCount = 8;         // int32
inline constexpr size_t kXErrorLevel = 16;           // int32: 1 no error, 2, 3
inline constexpr size_t kXErrorId = 20;              // u32
inline constexpr size_t kXErrorUserMessage = 24;     // char16_t*, lines separated by CR LF
inline constexpr size_t kXErrorDebugInfo = 32;       // char16_t*
inline constexpr size_t kXErrorReservedText40 = 40;  // char16_t*
inline constexpr size_t kXErrorModuleFileName = 48;  // char16_t*
inline constexpr size_t kXErrorModuleVersion = 56;   // char16_t*
inline constexpr size_t kXErrorReservedByte = 64;    // u8
inline constexpr size_t kXErrorCode = 68;            // int32
inline constexpr size_t kXErrorMessageIds = 72;      // array of u32 (40 bytes)
inline constexpr size_t kXErrorItems = 112;          // array of stXErrorItem (40 bytes)
inline constexpr size_t kXErrorSystemCode = 152;     // int32
inline constexpr size_t kXErrorSystemMessage = 160;  // char16_t*
inline constexpr size_t kXErrorReservedText168 = 168;
inline constexpr size_t kXErrorReservedPair = 176;   // two u16
inline constexpr size_t kXErrorNested = 184;         // pointer to an array of error pointers, or null
inline constexpr size_t kXErrorReservedText192 = 192;
inline constexpr size_t kXErrorModuleNumber = 200;   // int32
inline constexpr size_t kXErrorReservedInt = 204;    // int32

// Inside each array (the two embedded ones and the nested one): the element
// count and the pointer to the elements.
inline constexpr size_t kXErrorArrayCount = 12;  // int32
inline constexpr size_t kXErrorArrayData = 24;   // pointer
inline constexpr size_t kXErrorArraySlot = 40;   // bytes an embedded array takes

// The value of an information item: a text, a number or an object, by kind.
union uXErrorItemValue {
    const char16_t* text;
    int32_t int32;
    int64_t int64;
    void* object;
};

// One information item: 16 bytes.
struct stXErrorItem {
    int32_t type;
    int32_t reserved;
    uXErrorItemValue value;
};
static_assert(sizeof(stXErrorItem) == 16);
static_assert(offsetof(stXErrorItem, value) == 8);

// How an item of each type holds its value; types 34, 35, 0 and below and
// above 38 hold none and are ignored.
enum class EXErrorItemKind { None, Text, Int32, Int64, CountedObject, OwnedObject, RawPointer };
constexpr EXErrorItemKind XErrorItemKind(int32_t type) {
    switch (type) {
    case 12: case 36: return EXErrorItemKind::Int64;           // record number, lock time
    case 15: case 16: case 17: case 30: case 37: return EXErrorItemKind::Int32;
    case 21: return EXErrorItemKind::CountedObject;            // data-access object
    case 38: return EXErrorItemKind::OwnedObject;
    case 29: return EXErrorItemKind::RawPointer;
    default: return type >= 1 && type <= 33 ? EXErrorItemKind::Text : EXErrorItemKind::None;
    }
}

// An object held by an information item, called by position: a counted
// object (its count is the int32 at byte 8) is released through its second
// operation; an owned object has its second operation called when it is
// stored and its third when it is removed.
class IXErrorItemObject {
public:
    virtual void FirstOperation() = 0;
    virtual void SecondOperation() = 0;
    virtual void ThirdOperation() = 0;

protected:
    ~IXErrorItemObject() = default;
};
inline constexpr size_t kXErrorItemObjectCount = 8;

// The error context's operations in slot order, as the host calls them.
class IErrorContext {
public:
    virtual int32_t GetVersion() = 0;           // 0: 1
    virtual int32_t GetSecondVersion() = 0;     // 1: 1
    virtual int64_t Reserved2() = 0;            // 2: -1
    virtual int64_t Reserved3() = 0;            // 3: -1
    virtual void Reserved4() = 0;               // 4
    // 5: the dump of the held error; valid until the next GetErrorText,
    // Clear or the context's destruction.
    virtual const char16_t* GetErrorText() = 0;
    virtual uint32_t GetErrorId() = 0;          // 6: 0 when nothing is held
    virtual int32_t GetReportLevel() = 0;       // 7: -1 when nothing was reported
    virtual const char16_t* GetTableName() = 0; // 8: or null
    virtual const char16_t* GetItemName() = 0;  // 9: or null
    virtual IXError* GetError() = 0;            // 10: the embedded error
    virtual int32_t GetErrorLevel() = 0;        // 11: 1 when there is none
    virtual void Reserved12() = 0;
    virtual void Reserved13() = 0;
    virtual void Reserved14() = 0;
    virtual void Reserved15() = 0;
    virtual void Reserved16() = 0;
    virtual void DeletingDestructor(uint32_t flags) = 0;  // 17
    virtual void Clear() = 0;                   // 18

protected:
    IErrorContext() = default;
    ~IErrorContext() = default;
};

// Slot numbers of IErrorContext, for callers by position.
inline constexpr int kErrorContextSlotGetErrorText = 5;
inline constexpr int kErrorContextSlotGetErrorId = 6;
inline constexpr int kErrorContextSlotGetReportLevel = 7;
inline constexpr int kErrorContextSlotGetTableName = 8;
inline constexpr int kErrorContextSlotGetItemName = 9;
inline constexpr int kErrorContextSlotGetError = 10;
inline constexpr int kErrorContextSlotGetErrorLevel = 11;
inline constexpr int kErrorContextSlotDeletingDestructor = 17;
inline constexpr int kErrorContextSlotClear = 18;
inline constexpr int kErrorContextSlotCount = 19;
