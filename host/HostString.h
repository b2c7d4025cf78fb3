// CHostString, the host's shared, copy-on-write text and byte buffer. Host
// values of the UTF-16, ANSI and binary string types hold one, and the driver
// builds texts for the host in them. The memory belongs to the host: every
// buffer is allocated, grown and freed through the host's string allocator
// (service 13, gHostStringAllocator, bound by host/HostBinding.cpp), and its
// 16-byte header (host/interfaces/HostStringAllocator.h) lies before the text.
//
// Invariants:
//  - the holder is one pointer to the text of a buffer, or null for the empty
//    string; lengths and capacities in the header are in bytes;
//  - a buffer whose reference count is 2 or more is shared and never changed
//    in place: every operation that changes text first gives the holder its
//    own copy (carrying the flags word over), so other holders keep theirs;
//  - reference counts are read and changed only atomically;
//  - wide and byte texts have two zero bytes after their length; raw binary
//    buffers get no terminator;
//  - no count above kHostStringMaxCount (characters for the wide operations,
//    bytes for the others) is accepted: the call answers 108 and changes
//    nothing.
// Operations answer a status: 0, or 100 and more (the allocator's statuses,
// 105 for a failed code-page conversion, 108 for a count that is too long).
// Without a bound allocator every allocation answers 100.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/interfaces/HostStringAllocator.h"

class CHostValue;

class CHostString {
public:
    CHostString() noexcept : m_text(nullptr) {}
    // A copy of a NUL-terminated ANSI text (null or empty: the empty string).
    explicit CHostString(const char* ansi);
    // A copy of n UTF-16 units.
    CHostString(const char16_t* text, size_t n);
    // Copies share the buffer.
    CHostString(const CHostString& other) noexcept;
    CHostString& operator=(const CHostString& other) noexcept;
    CHostString(CHostString&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
    CHostString& operator=(CHostString&& other) noexcept;
    ~CHostString() { Empty(); }

    // Sharing.
    // The target (which must hold nothing) shares the source's buffer.
    static void Share(CHostString& target, const CHostString& source) noexcept;
    // The target lets go of its own buffer first, then shares the source's.
    static void AssignShared(CHostString& target, const CHostString& source) noexcept;
    // Drops one reference of the buffer whose text is `text`; the last one
    // frees it through the allocator.
    static void Release(void* text) noexcept;
    void Empty() noexcept {
        void* old = m_text;
        m_text = nullptr;
        if (old) Release(old);
    }

    // Wide text; counts in characters, -1 up to the NUL where noted.
    int32_t AllocateWide(int64_t n, const char16_t* text = nullptr, int64_t m = 0);
    int32_t AssignWide(const char16_t* text, int64_t n = -1);
    int32_t AppendWide(const char16_t* text, int64_t n = -1);
    // Copies n characters at a character index of the holder's buffer (which
    // must have the room), sets the length to index + n and terminates.
    int32_t CopyWideAt(const char16_t* text, int64_t n, int64_t index);
    int32_t EnsureCapacity(int64_t n);
    int32_t Reserve(int64_t n);
    // With a buffer: 0 releases it, otherwise the length becomes n characters
    // (within the capacity) and the terminator is written.
    int32_t SetLength(int64_t n);
    // A new buffer of n + 1 characters receiving at most n, stopping at a NUL.
    int32_t AssignWideBounded(const char16_t* text, int64_t n);

    // Bytes of a code page (terminated texts) or binary data (raw, no
    // terminator); counts in bytes, -1 up to the NUL where noted.
    int32_t ConstructBytes(const void* bytes, int64_t n);
    int32_t AllocateBytes(int64_t n, const void* bytes = nullptr, int64_t m = 0);
    int32_t AssignBytes(const void* bytes, int64_t n = -1);
    int32_t CopyBytesIn(const void* bytes, int64_t n);
    int32_t EnsureByteCapacity(int64_t n);
    int32_t ReserveBytes(int64_t n);
    int32_t AllocateRaw(int64_t n, const void* bytes = nullptr, int64_t m = 0);
    int32_t AssignRaw(const void* bytes, int64_t n);
    int32_t CopyRawIn(const void* bytes, int64_t n);
    // Without a buffer: a new raw buffer of n bytes with length n, for the
    // caller to fill; otherwise grown when needed, and the length becomes n.
    int32_t SetByteLength(int64_t n);
    // Nothing without a buffer; 0 releases it; otherwise the length becomes n
    // bytes (within the capacity) and two NUL bytes follow.
    int32_t SetByteLengthInPlace(int64_t n);

    // Code-page conversions; each replaces the text; a null text or a count
    // of 0 leaves the empty string (status 0); -1 up to the NUL; a conversion
    // that produces nothing answers 105 and leaves the empty string.
    // AssignAnsiAsWide from UTF-8 or a single-byte code page converts once,
    // into the holder's own buffer when it is not shared and has the room
    // (a cell read after cell reuses one buffer); a failed allocation then
    // leaves the text as it was. Otherwise the buffer is released first.
    int32_t AssignWideAsAnsi(const char16_t* text, int64_t n, int codePage);
    int32_t AssignAnsiAsWide(const char* text, int64_t n, int codePage);
    int32_t AssignAnsiAsUtf8(const char* text, int64_t n, int codePage);
    int32_t AssignUtf8AsAnsi(const char* text, int64_t n, int codePage);

    // The trace text of a host value (defined with the host values).
    int32_t SetValueDump(const CHostValue* value, const char16_t* prefix, bool verbose);
    int32_t SetValueDumpOrNull(const CHostValue* value, bool verbose);

    // Queries. The text accessors never answer null.
    bool IsNull() const noexcept { return m_text == nullptr; }
    void* GetData() const noexcept { return m_text; }
    const char16_t* GetWideText() const noexcept;
    const char* GetAnsiText() const noexcept;
    uint32_t GetByteLength() const noexcept { return m_text ? HostStringHeaderOf(m_text)->length : 0; }
    int64_t GetWideLength() const noexcept { return GetByteLength() / 2; }
    uint32_t GetCapacity() const noexcept { return m_text ? HostStringHeaderOf(m_text)->capacity : 0; }
    int32_t GetRefCount() const noexcept {
        // The count lies 12 bytes before the text (aligned as the text is).
        return m_text ? __atomic_load_n(reinterpret_cast<int32_t*>(static_cast<char*>(m_text) - 12), __ATOMIC_ACQUIRE)
                      : 0;
    }
    int32_t GetFlags() const noexcept { return m_text ? HostStringHeaderOf(m_text)->flags : 0; }
    bool IsShared() const noexcept { return GetRefCount() >= 2; }

    // Host values of the string types (16 UTF-16 text, 19 ANSI text, 28
    // binary) keep one holder in their storage (host/HostValueString.cpp).
    // TakeUnsharedFromValue moves the buffer of such a value into this holder
    // (whose own buffer goes) when no other holder shares it: the value keeps
    // its type and flags and holds no buffer. False, with nothing changed, for
    // another type, no buffer or a shared one. GiveToValue moves this
    // holder's buffer into a value of a string type (whose own buffer goes);
    // false, with nothing changed, for another type.
    bool TakeUnsharedFromValue(CHostValue& value) noexcept;
    bool GiveToValue(CHostValue& value) noexcept;
    // n bytes (n > 0) of a code page that converts in one pass (UTF-8, the
    // single-byte ones) into a UTF-16 text value (host type 16) as its text,
    // converted once: into the value's buffer when nobody else holds it and
    // it has the room, else into the spare holder's buffer when that has the
    // room, else into a new buffer. A replaced buffer that was the value's
    // alone becomes the spare when the spare holds none, else it is let go.
    // The value's flags are left alone. Answers 0; 105 for another type or
    // code page, or an allocator status, with nothing changed.
    static int32_t AssignAnsiAsWideInValue(CHostValue& value, const char* text, int64_t n, int codePage,
                                           CHostString& spare);

    // The holder's raw pointer, for code that stores a holder in host-value
    // storage: Attach takes over a reference, Detach gives it up.
    void Attach(void* text) noexcept { Empty(); m_text = text; }
    void* Detach() noexcept { void* t = m_text; m_text = nullptr; return t; }

private:
    int32_t NewBuffer(uint32_t capacityBytes, uint32_t copyCount);
    int32_t MakeOwn(uint32_t capacityBytes);
    int32_t GrowOwn(uint32_t capacityBytes);
    int32_t AssignImpl(const void* bytes, int64_t n, uint32_t unit, bool terminate);
    int32_t DecodeOnce(const char* text, int n, int codePage, uint32_t bound);
    // Converts n bytes into target, which has room for `bound` units (the
    // most the conversion gives); answers the units, 0 on failure.
    static int DecodeInto(char16_t* target, const char* text, uint32_t n, int codePage, uint32_t bound);
    int32_t AllocateImpl(int64_t n, const void* bytes, int64_t m, uint32_t unit, bool terminate);
    void SetLengthBytes(uint32_t bytes, bool terminate) noexcept;
    bool Overlaps(const void* p) const noexcept;

    void* m_text;
};

static_assert(sizeof(CHostString) == sizeof(void*), "a host string holder is one pointer");
