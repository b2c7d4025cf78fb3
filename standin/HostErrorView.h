// The host's view of the driver's errors: an error object read in place by
// its byte layout, and an error context called by the position of its
// operations, both as host/interfaces/HostError.h declares them. Nothing here
// links to the driver's code; the shell prints errors with it and the tests
// check through it what the host would see.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

// One information item as the host reads it: its type and its raw 8-byte
// value, with the text when the item holds one.
struct stHostErrorItem {
    int32_t type = 0;
    uint64_t raw = 0;
    std::u16string text;
    bool hasText = false;
};

// An error object's content, read field by field at its byte positions.
struct stHostErrorSnapshot {
    int32_t refCount = 0;
    int32_t level = 0;
    uint32_t id = 0;
    std::u16string userMessage;
    std::u16string debugInfo;
    std::u16string moduleFileName;
    std::u16string moduleVersion;
    int32_t code = 0;
    std::vector<uint32_t> messageIds;
    std::vector<stHostErrorItem> items;
    int32_t systemErrorCode = 0;
    std::u16string systemMessage;
    int32_t moduleNumber = 0;
    std::vector<stHostErrorSnapshot> nested;
};

// Reads an error object (and its nested errors) by its layout.
stHostErrorSnapshot ReadHostError(const void* error);

// An error context called by position, as the host calls it.
class CHostErrorContextView {
public:
    explicit CHostErrorContextView(void* context) : mContext(context) {}

    int32_t Version() const;
    int32_t SecondVersion() const;
    std::u16string ErrorText() const;  // empty for a null answer
    uint32_t ErrorId() const;
    int32_t ReportLevel() const;
    const char16_t* TableName() const;  // null when absent
    const char16_t* ItemName() const;
    void* Error() const;
    int32_t ErrorLevel() const;
    void Clear() const;
    // The error's Release (slot 1) and DeletingDestructor (slot 0), called as
    // a host that misuses the embedded error would call them.
    int32_t ReleaseError() const;
    void DestroyError(uint32_t flags) const;

private:
    template <class Fn>
    Fn Slot(const void* object, int index) const;

    void* mContext;
};

}  // namespace standin
