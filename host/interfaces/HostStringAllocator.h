// The host's string allocator (service 13) and the layout of the buffers it
// hands out. Every host string buffer is allocated, grown and freed through
// it; the driver calls it by position (slots 1 to 3), the stand-in runtime
// implements it. A holder is one pointer to the text of a buffer (or null); the
// header lies in the 16 bytes before the text.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct stHostStringHeader {
    int32_t flags;      // bit 0 cleared whenever text is appended
    int32_t refCount;   // changed only with locked (atomic) operations
    uint32_t capacity;  // bytes available for the text, terminator excluded
    uint32_t length;    // bytes of text
};
#pragma pack(pop)
static_assert(sizeof(stHostStringHeader) == 16);
static_assert(offsetof(stHostStringHeader, refCount) == 4);
static_assert(offsetof(stHostStringHeader, capacity) == 8);
static_assert(offsetof(stHostStringHeader, length) == 12);

// The largest count of a host string (characters for wide text, bytes else).
constexpr uint32_t kHostStringMaxCount = 0x7ffffeffu;

// The header of the buffer whose text is `text`.
inline stHostStringHeader* HostStringHeaderOf(void* text) {
    return reinterpret_cast<stHostStringHeader*>(static_cast<char*>(text) - sizeof(stHostStringHeader));
}

class IHostStringAllocator {
public:
    virtual int32_t Reserved0() = 0;
    // Slot 1: a new buffer for `*holder` with room for `capacity` bytes plus two
    // terminator bytes: reference count 1, flags 0, length 0, terminator
    // written. `copyCount` is the number of bytes the caller is about to copy
    // in (a hint). Answers 0, or a status of 100 and more (108: too long); on
    // failure `*holder` is unchanged.
    virtual int32_t Allocate(void** holder, uint32_t capacity, uint32_t copyCount) = 0;
    // Slot 2: grows the holder's own buffer to `capacity` bytes (plus the two
    // terminator bytes), keeping header and contents. Answers 0 or a status; on
    // failure the buffer is unchanged.
    virtual int32_t Reallocate(void** holder, uint32_t capacity) = 0;
    // Slot 3: frees the buffer whose text is `text` (null: nothing).
    virtual void Free(void* text) = 0;
};
