// The host's reading of errors by layout and of error contexts by slot
// (standin/HostErrorView.h).
#include "standin/HostErrorView.h"

#include <cstring>

#include "host/interfaces/HostError.h"

namespace standin {

namespace {

// Reads an error object through byte offsets into an owned snapshot, and calls an error context
// through the function table its first field points to. Texts and arrays are copied, so a snapshot
// stays valid after the error is gone. The context view instead works on the live object: it needs
// a non-null context, and the raw pointers it returns belong to the driver's side.
template <class T>
T ReadAt(const void* object, size_t offset) {
    T value;
    // Copying bytes avoids alignment and aliasing trouble that a cast pointer dereference could
    // bring at an arbitrary offset.
    std::memcpy(&value, static_cast<const char*>(object) + offset, sizeof value);
    return value;
}

std::u16string ReadText(const char16_t* text) { return text ? std::u16string(text) : std::u16string(); }

std::u16string TextAt(const void* object, size_t offset) { return ReadText(ReadAt<const char16_t*>(object, offset)); }

}  // namespace

stHostErrorSnapshot ReadHostError(const void* error) {
    stHostErrorSnapshot s;
    // A null error gives a snapshot of defaults, which also ends the recursion for an empty nested
    // slot.
    if (error == nullptr) return s;
    s.refCount = ReadAt<int32_t>(error, kXErrorRefCount);
    s.level = ReadAt<int32_t>(error, kXErrorLevel);
    s.id = ReadAt<uint32_t>(error, kXErrorId);
    s.userMessage = TextAt(error, kXErrorUserMessage);
    s.debugInfo = TextAt(error, kXErrorDebugInfo);
    s.moduleFileName = TextAt(error, kXErrorModuleFileName);
    s.moduleVersion = TextAt(error, kXErrorModuleVersion);
    s.code = ReadAt<int32_t>(error, kXErrorCode);
    s.systemErrorCode = ReadAt<int32_t>(error, kXErrorSystemCode);
    s.systemMessage = TextAt(error, kXErrorSystemMessage);
    s.moduleNumber = ReadAt<int32_t>(error, kXErrorModuleNumber);

    // This array's header is embedded in the error, so the count and data offsets are added to the
    // array's own offset. A count of zero or less reads nothing.
    int32_t idCount = ReadAt<int32_t>(error, kXErrorMessageIds + kXErrorArrayCount);
    auto* ids = ReadAt<const uint32_t*>(error, kXErrorMessageIds + kXErrorArrayData);
    // Ids are packed 4 bytes apart: the one at index 2 is read from byte 8.
    for (int32_t i = 0; i < idCount; ++i) s.messageIds.push_back(ReadAt<uint32_t>(ids, size_t(i) * 4));

    int32_t itemCount = ReadAt<int32_t>(error, kXErrorItems + kXErrorArrayCount);
    auto* items = ReadAt<const char*>(error, kXErrorItems + kXErrorArrayData);
    for (int32_t i = 0; i < itemCount; ++i) {
        stHostErrorItem item;
        const char* entry = items + size_t(i) * sizeof(stXErrorItem);
        item.type = ReadAt<int32_t>(entry, 0);
        // The raw 8 bytes are taken whatever the type; for a text item they are the pointer
        // itself.
        item.raw = ReadAt<uint64_t>(entry, offsetof(stXErrorItem, value));
        // Only the text kind may be followed as a pointer, as other kinds keep something else in
        // the same bytes.
        if (XErrorItemKind(item.type) == EXErrorItemKind::Text) {
            item.hasText = true;
            item.text = ReadText(ReadAt<const char16_t*>(entry, offsetof(stXErrorItem, value)));
        }
        s.items.push_back(std::move(item));
    }

    // Unlike the ids and items, the nested errors hang off a pointer to a separate array header,
    // and null leaves the list empty.
    auto* nested = ReadAt<const char*>(error, kXErrorNested);
    if (nested != nullptr) {
        int32_t count = ReadAt<int32_t>(nested, kXErrorArrayCount);
        auto* slots = ReadAt<const char*>(nested, kXErrorArrayData);
        // Slots are 8-byte error pointers, each read recursively. A null slot still adds a default
        // snapshot, so positions match the host's array.
        for (int32_t i = 0; i < count; ++i) s.nested.push_back(ReadHostError(ReadAt<const void*>(slots, size_t(i) * 8)));
    }
    return s;
}

template <class Fn>
Fn CHostErrorContextView::Slot(const void* object, int index) const {
    // The object's first field is its table address, and index counts pointers in that table.
    // Callers pass the object again as the explicit first argument, standing for this.
    auto* table = ReadAt<void* const*>(object, 0);
    return reinterpret_cast<Fn>(table[index]);
}

int32_t CHostErrorContextView::Version() const { return Slot<int32_t (*)(void*)>(mContext, 0)(mContext); }
int32_t CHostErrorContextView::SecondVersion() const { return Slot<int32_t (*)(void*)>(mContext, 1)(mContext); }

std::u16string CHostErrorContextView::ErrorText() const {
    return ReadText(Slot<const char16_t* (*)(void*)>(mContext, kErrorContextSlotGetErrorText)(mContext));
}
uint32_t CHostErrorContextView::ErrorId() const {
    return Slot<uint32_t (*)(void*)>(mContext, kErrorContextSlotGetErrorId)(mContext);
}
int32_t CHostErrorContextView::ReportLevel() const {
    return Slot<int32_t (*)(void*)>(mContext, kErrorContextSlotGetReportLevel)(mContext);
}
const char16_t* CHostErrorContextView::TableName() const {
    return Slot<const char16_t* (*)(void*)>(mContext, kErrorContextSlotGetTableName)(mContext);
}
const char16_t* CHostErrorContextView::ItemName() const {
    return Slot<const char16_t* (*)(void*)>(mContext, kErrorContextSlotGetItemName)(mContext);
}
void* CHostErrorContextView::Error() const {
    return Slot<void* (*)(void*)>(mContext, kErrorContextSlotGetError)(mContext);
}
int32_t CHostErrorContextView::ErrorLevel() const {
    return Slot<int32_t (*)(void*)>(mContext, kErrorContextSlotGetErrorLevel)(mContext);
}
void CHostErrorContextView::Clear() const { Slot<void (*)(void*)>(mContext, kErrorContextSlotClear)(mContext); }

int32_t CHostErrorContextView::ReleaseError() const {
    // Slots 0 and 1 are now looked up in the error's own table, where they mean destroy and
    // release; in the context's table they answer versions.
    void* error = Error();
    return Slot<int32_t (*)(void*)>(error, 1)(error);
}
void CHostErrorContextView::DestroyError(uint32_t flags) const {
    void* error = Error();
    Slot<void (*)(void*, uint32_t)>(error, 0)(error, flags);
}

}  // namespace standin
