// CHostString: sharing, copy on write and the wide, byte, raw and code-page
// forms of the host's string buffer. Every buffer comes from the host's string
// allocator; the reference count in its header is changed atomically. See
// host/HostString.h for the invariants.
#include "host/HostString.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/TString.h"
#include "host/HostServices.h"
#include "host/HostValue.h"
#include "platform/AsciiRun.h"
#include "platform/CodePage.h"

namespace {

constexpr int32_t kStatusOk = HOSTSTATUS_OK;
constexpr int32_t kStatusNoMemory = HOSTSTATUS_OUT_OF_MEMORY;

// The count is an int32 that starts 12 bytes before the text, inside the header. The text must
// come from the host's allocator; a null or foreign pointer has no header to reach back into.
int32_t* RefCountOf(void* text) {
    return reinterpret_cast<int32_t*>(static_cast<char*>(text) - 12);
}

// Answers below 2 mean that this holder is the only one and may write in place. The acquire load
// pairs with the decrement in Release, so the accesses of a holder that has just let go are
// finished before this one starts to write.
int32_t LoadRefCount(void* text) {
    return __atomic_load_n(RefCountOf(text), __ATOMIC_ACQUIRE);
}

stHostStringHeader* Header(void* text) { return HostStringHeaderOf(text); }

// A heap copy of a source that lies inside the buffer about to be changed.
struct SourceCopy {
    // Allocated with malloc, so it needs free as its deleter. The block lives as long as the
    // SourceCopy, which is why callers declare the SourceCopy in a scope that encloses the last
    // use of the copied pointer.
    std::unique_ptr<char, decltype(&std::free)> block{nullptr, &std::free};
    const void* Take(const void* p, size_t bytes) {
        // malloc(0) may answer null, which would read as a failed allocation; one byte is asked
        // for instead.
        block.reset(static_cast<char*>(std::malloc(bytes ? bytes : 1)));
        if (!block) return nullptr;
        std::memcpy(block.get(), p, bytes);
        return block.get();
    }
};

}  // namespace

// The length -1 makes AssignImpl measure the text. A constructor cannot answer a status, so when
// the allocation fails m_text stays null and the string reads as empty.
CHostString::CHostString(const char* ansi) : m_text(nullptr) { AssignBytes(ansi, -1); }

// Exactly n units are taken, with no search for a NUL. For n of 0 no buffer is made and m_text
// stays null.
CHostString::CHostString(const char16_t* text, size_t n) : m_text(nullptr) {
    AllocateWide(int64_t(n), text, int64_t(n));
}

CHostString::CHostString(const CHostString& other) noexcept : m_text(nullptr) { Share(*this, other); }

CHostString& CHostString::operator=(const CHostString& other) noexcept {
    AssignShared(*this, other);
    return *this;
}

// The buffer changes hands together with its reference, so the count is not touched. The self test
// matters: without it Empty would let go of the very text that is to be moved.
CHostString& CHostString::operator=(CHostString&& other) noexcept {
    if (this != &other) {
        Empty();
        m_text = other.m_text;
        other.m_text = nullptr;
    }
    return *this;
}

// Only for a target that holds nothing: its pointer is overwritten without a release. AssignShared
// is the form for a target that may already have a buffer.
void CHostString::Share(CHostString& target, const CHostString& source) noexcept {
    if (!source.m_text) return;
    __atomic_fetch_add(RefCountOf(source.m_text), 1, __ATOMIC_ACQ_REL);
    target.m_text = source.m_text;
}

void CHostString::AssignShared(CHostString& target, const CHostString& source) noexcept {
    // The new reference is taken before the old one goes, so that sharing a
    // buffer with itself never frees it.
    void* old = target.m_text;
    void* fresh = source.m_text;
    if (fresh) __atomic_fetch_add(RefCountOf(fresh), 1, __ATOMIC_ACQ_REL);
    target.m_text = fresh;
    if (old) Release(old);
}

// The holder that brings the count to 0 frees the buffer. Before the host is bound there is no
// allocator, and then the count drops but nothing is freed.
void CHostString::Release(void* text) noexcept {
    if (!text) return;
    if (__atomic_sub_fetch(RefCountOf(text), 1, __ATOMIC_ACQ_REL) == 0 && gHostStringAllocator)
        gHostStringAllocator->Free(text);
}

// A null holder reads as a static empty text, so callers never get null. The pointer belongs to
// the buffer and does not outlive a change that replaces or moves it.
const char16_t* CHostString::GetWideText() const noexcept {
    return m_text ? static_cast<const char16_t*>(m_text) : u"";
}

// Hands out the stored bytes as they are. Nothing is converted, so a buffer filled by one of the
// wide forms shows its UTF-16 bytes here.
const char* CHostString::GetAnsiText() const noexcept {
    return m_text ? static_cast<const char*>(m_text) : "";
}


// Tests where the source starts, against the buffer's capacity plus the 2 terminator bytes behind
// it. With a capacity of 10 the offsets 0 to 11 count as inside and 12 does not.
bool CHostString::Overlaps(const void* p) const noexcept {
    if (!m_text || !p) return false;
    const char* b = static_cast<const char*>(m_text);
    const char* q = static_cast<const char*>(p);
    return q >= b && q < b + Header(m_text)->capacity + 2;
}

// A fresh buffer replaces whatever the holder had (the caller released it).
int32_t CHostString::NewBuffer(uint32_t capacityBytes, uint32_t copyCount) {
    // Both arguments are byte counts: the room wanted and how much of it the caller means to fill.
    // The length is left to the caller, who must follow with SetLengthBytes.
    if (!gHostStringAllocator) return kStatusNoMemory;
    void* fresh = nullptr;
    int32_t status = gHostStringAllocator->Allocate(&fresh, capacityBytes, copyCount);
    if (status != kStatusOk) return status;
    // A success status without a buffer is treated as out of memory, so that kStatusOk guarantees
    // a usable m_text.
    if (!fresh) return kStatusNoMemory;
    m_text = fresh;
    return kStatusOk;
}

// Gives the holder a buffer of its own with room for at least capacityBytes,
// keeping as much of the current bytes as fit. A shared buffer is copied (its
// flags word carried over) and then let go; on failure nothing changes.
int32_t CHostString::MakeOwn(uint32_t capacityBytes) {
    if (!m_text) return NewBuffer(capacityBytes, 0);
    stHostStringHeader* h = Header(m_text);
    if (LoadRefCount(m_text) >= 2) {
        // The copy never gets less room than the shared buffer had. For a shared capacity of 40
        // with length 30 and a request of 10, the new capacity is 40 and all 30 bytes are kept.
        uint32_t capacity = capacityBytes > h->capacity ? capacityBytes : h->capacity;
        uint32_t keep = h->length < capacity ? h->length : capacity;
        void* old = m_text;
        m_text = nullptr;
        int32_t status = NewBuffer(capacity, keep);
        if (status != kStatusOk) {
            m_text = old;
            return status;
        }
        stHostStringHeader* fresh = Header(m_text);
        std::memcpy(m_text, old, keep);
        // h still points into the old buffer, so its flags must be read before the Release below,
        // which frees that buffer if the other holders have let go in the meantime.
        fresh->flags = h->flags;
        SetLengthBytes(keep, true);
        Release(old);
        return kStatusOk;
    }
    // A sole holder with enough room is left untouched, its length included; callers set the
    // length afterwards.
    if (h->capacity >= capacityBytes) return kStatusOk;
    return GrowOwn(capacityBytes);
}

// Requires that m_text is set and that nobody shares it, since the reallocation may move the
// buffer under its holders. Pointers into the old buffer are stale afterwards, so callers copy an
// overlapping source first.
int32_t CHostString::GrowOwn(uint32_t capacityBytes) {
    if (!gHostStringAllocator) return kStatusNoMemory;
    // The allocator works on a local pointer, so m_text keeps the old buffer when the call fails.
    void* holder = m_text;
    int32_t status = gHostStringAllocator->Reallocate(&holder, capacityBytes);
    if (status != kStatusOk) return status;
    if (!holder) return kStatusNoMemory;
    m_text = holder;
    return kStatusOk;
}

// The length is in bytes for the wide forms too. The terminator is two zero bytes, which end the
// text for both wide and byte readers. With length and capacity both 10 it lands at offsets 10 and
// 11, so the code relies on two bytes behind the capacity.
void CHostString::SetLengthBytes(uint32_t bytes, bool terminate) noexcept {
    Header(m_text)->length = bytes;
    if (terminate) {
        static_cast<char*>(m_text)[bytes] = 0;
        static_cast<char*>(m_text)[bytes + 1] = 0;
    }
}

// Makes a new buffer with room for n elements of `unit` bytes and copies m of them. For n = 10, m
// = 4 and unit = 2 the capacity asked for is 20 bytes and the length becomes 8. The old buffer is
// replaced even when it would have been large enough.
int32_t CHostString::AllocateImpl(int64_t n, const void* bytes, int64_t m, uint32_t unit, bool terminate) {
    // Nothing to allocate is a success that leaves the present text in place; it does not empty
    // the holder.
    if (n <= 0) return kStatusOk;
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    // Without a source only the room is made, and the length becomes 0.
    if (!bytes || m < 0) m = 0;
    if (m > n) m = n;
    SourceCopy copy;
    if (m && Overlaps(bytes)) {
        bytes = copy.Take(bytes, size_t(m) * unit);
        if (!bytes) return kStatusNoMemory;
    }
    void* old = m_text;
    m_text = nullptr;
    int32_t status = NewBuffer(uint32_t(n) * unit, uint32_t(m) * unit);
    if (status != kStatusOk) {
        m_text = old;
        return status;
    }
    if (m && bytes) std::memcpy(m_text, bytes, size_t(m) * unit);
    SetLengthBytes(uint32_t(m) * unit, terminate);
    // The old buffer goes last, once the new one is complete; until then a failure can put it
    // back.
    if (old) Release(old);
    return kStatusOk;
}

// Reuses the holder's own buffer where possible and falls back on AllocateImpl where it is null or
// shared. A count of -1 means a terminated text, measured as bytes or as UTF-16 units according to
// `unit`.
int32_t CHostString::AssignImpl(const void* bytes, int64_t n, uint32_t unit, bool terminate) {
    if (n == -1)
        n = unit == 1 ? TextLength(static_cast<const char*>(bytes)) : TextLength(static_cast<const char16_t*>(bytes));
    if (n <= 0 || !bytes) {
        Empty();
        return kStatusOk;
    }
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    uint32_t size = uint32_t(n) * unit;
    if (m_text && LoadRefCount(m_text) < 2) {
        SourceCopy copy;
        if (Header(m_text)->capacity < size) {
            // Growing may move the buffer and leave `bytes` pointing at freed memory, so a source
            // inside it is saved first. Without growth no copy is needed, because memmove handles
            // the overlap.
            if (Overlaps(bytes)) {
                bytes = copy.Take(bytes, size);
                if (!bytes) return kStatusNoMemory;
            }
            int32_t status = GrowOwn(size);
            if (status != kStatusOk) return status;
        }
        std::memmove(m_text, bytes, size);
        SetLengthBytes(size, terminate);
        return kStatusOk;
    }
    // A shared buffer is not written to: this holder gets a new one and the others keep the old
    // text.
    return AllocateImpl(n, bytes, n, unit, terminate);
}

int32_t CHostString::AllocateWide(int64_t n, const char16_t* text, int64_t m) {
    return AllocateImpl(n, text, m, 2, true);
}

int32_t CHostString::AssignWide(const char16_t* text, int64_t n) { return AssignImpl(text, n, 2, true); }

// Appends n units, or a terminated text for -1. Nothing to append is a success that changes
// nothing.
int32_t CHostString::AppendWide(const char16_t* text, int64_t n) {
    if (n == -1) n = TextLength(text);
    if (!text || n <= 0) return kStatusOk;
    // A null holder has no header to read a length or capacity from, so the append becomes a plain
    // assignment.
    if (!m_text) return AssignWide(text, n);
    int64_t oldLength = GetWideLength();
    if (oldLength + n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    SourceCopy copy;
    // Appending a piece of the string to itself is allowed. The piece is copied first because
    // making room may move the buffer or let go of a shared one.
    if (Overlaps(text)) {
        text = static_cast<const char16_t*>(copy.Take(text, size_t(n) * 2));
        if (!text) return kStatusNoMemory;
    }
    // Grown by half again when it must grow, so that a run of appends copies
    // the text a bounded number of times.
    int64_t needed = oldLength + n;
    // Counted in units, while the header counts bytes. With 100 units full, appending 1 needs 101
    // and asks for 150; appending 80 needs 180, more than 150, and asks for exactly 180.
    int64_t capacity = int64_t(GetCapacity() / 2);
    if (needed > capacity) {
        int64_t grown = capacity + capacity / 2;
        if (grown > needed && grown <= int64_t(kHostStringMaxCount)) needed = grown;
    }
    int32_t status = EnsureCapacity(needed);
    if (status != kStatusOk) return status;
    // Only after EnsureCapacity is the header this holder's own; clearing the bit earlier could
    // change the flags of a buffer that others share.
    Header(m_text)->flags &= ~1;
    return CopyWideAt(text, n, oldLength);
}

// Writes n units at `index` and ends the text there: whatever followed is cut off. On a text of 10
// units, writing 2 at index 3 gives a length of 5. A null text writes nothing and cuts at `index`.
int32_t CHostString::CopyWideAt(const char16_t* text, int64_t n, int64_t index) {
    if (n < 0 || index < 0) return HOSTSTATUS_UNSUPPORTED;
    if (index + n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    if (!text) n = 0;
    uint32_t end = uint32_t(index + n) * 2;
    SourceCopy copy;
    if (n && Overlaps(text)) {
        text = static_cast<const char16_t*>(copy.Take(text, size_t(n) * 2));
        if (!text) return kStatusNoMemory;
    }
    // The caller normally made the room; a short or shared buffer is made
    // right rather than written past its end or under another holder.
    int32_t status = MakeOwn(end);
    if (status != kStatusOk) return status;
    // Offsets are in bytes, hence index * 2. The test of n keeps a null text away from memmove.
    if (n) std::memmove(static_cast<char*>(m_text) + index * 2, text, size_t(n) * 2);
    SetLengthBytes(end, true);
    return kStatusOk;
}

int32_t CHostString::EnsureCapacity(int64_t n) { return EnsureByteCapacity(n * 2); }

// The two cases differ in the length: AllocateWide gives a null holder a terminated text of length
// 0, whereas EnsureCapacity keeps the current text. Reserving 0 on a null holder leaves it null.
int32_t CHostString::Reserve(int64_t n) {
    if (m_text) return EnsureCapacity(n);
    return AllocateWide(n);
}

// Cuts or extends the text to n units. When extending, the units behind the old text are not
// cleared, so the caller has to fill them. A null holder stays null, whatever n is.
int32_t CHostString::SetLength(int64_t n) {
    if (!m_text) return kStatusOk;
    if (n <= 0) {
        Empty();
        return kStatusOk;
    }
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    // Besides making room, this separates the holder from a shared buffer, so the new length does
    // not show in the other holders.
    int32_t status = MakeOwn(uint32_t(n) * 2);
    if (status != kStatusOk) return status;
    SetLengthBytes(uint32_t(n) * 2, true);
    return kStatusOk;
}

// Copies up to the first NUL, but at most n units, into a buffer with room for n + 1. A text of 2
// units from outside the buffer with n = 10 gets room for 11 units and a length of 4 bytes.
int32_t CHostString::AssignWideBounded(const char16_t* text, int64_t n) {
    SourceCopy copy;
    if (text && n > 0 && Overlaps(text)) {
        // The bound may be larger than the text, so n is lowered to the real length before Take,
        // which would otherwise read past the end.
        int64_t avail = TextLength(text);
        if (avail < n) n = avail;
        text = static_cast<const char16_t*>(copy.Take(text, size_t(n) * 2));
        if (!text) return kStatusNoMemory;
    }
    // Emptied before the remaining tests, so the failures below leave an empty string and not the
    // old text.
    Empty();
    if (!text || n <= 0) return kStatusOk;
    // One less than the usual limit, because n + 1 units are allocated below.
    if (n > int64_t(kHostStringMaxCount) - 1) return HOSTSTATUS_TOO_LONG;
    int64_t m = 0;
    while (m < n && text[m]) ++m;
    if (m == 0) return HOSTSTATUS_UNSUPPORTED;
    return AllocateImpl(n + 1, text, m, 2, true);
}

// n is both the room and the number of bytes, and -1 is not measured here: a count of 0 or less
// leaves the holder as it is.
int32_t CHostString::ConstructBytes(const void* bytes, int64_t n) { return AllocateBytes(n, bytes, n); }

int32_t CHostString::AllocateBytes(int64_t n, const void* bytes, int64_t m) {
    return AllocateImpl(n, bytes, m, 1, true);
}

int32_t CHostString::AssignBytes(const void* bytes, int64_t n) { return AssignImpl(bytes, n, 1, true); }

// Unlike AssignBytes, it does not measure -1, and a count of 0 or a null source keeps a buffer of
// length 0 instead of emptying the holder.
int32_t CHostString::CopyBytesIn(const void* bytes, int64_t n) {
    if (n < 0) return HOSTSTATUS_UNSUPPORTED;
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    if (!bytes) n = 0;
    SourceCopy copy;
    if (n && Overlaps(bytes)) {
        bytes = copy.Take(bytes, size_t(n));
        if (!bytes) return kStatusNoMemory;
    }
    // May replace or move the buffer, which is why an overlapping source was copied above.
    int32_t status = MakeOwn(uint32_t(n));
    if (status != kStatusOk) return status;
    if (n) std::memmove(m_text, bytes, size_t(n));
    SetLengthBytes(uint32_t(n), true);
    return kStatusOk;
}

// On success the holder has a buffer of its own that may be written to. A shared buffer is
// therefore copied even when it already has the room.
int32_t CHostString::EnsureByteCapacity(int64_t n) {
    if (n < 0) n = 0;
    if (m_text && LoadRefCount(m_text) < 2 && int64_t(Header(m_text)->capacity) >= n) return kStatusOk;
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    return MakeOwn(uint32_t(n));
}

int32_t CHostString::ReserveBytes(int64_t n) {
    if (m_text) return EnsureByteCapacity(n);
    return AllocateBytes(n);
}

// Raw bytes get no terminator; their end is known from the header's length alone.
int32_t CHostString::AllocateRaw(int64_t n, const void* bytes, int64_t m) {
    return AllocateImpl(n, bytes, m, 1, false);
}

int32_t CHostString::AssignRaw(const void* bytes, int64_t n) {
    // Raw data may contain zero bytes, so the -1 that AssignImpl would measure up to a NUL is
    // refused here.
    if (n < 0) return HOSTSTATUS_UNSUPPORTED;
    return AssignImpl(bytes, n, 1, false);
}

// Like CopyBytesIn, except that the bytes behind the data are left as they were: no terminator is
// written.
int32_t CHostString::CopyRawIn(const void* bytes, int64_t n) {
    if (n < 0) return HOSTSTATUS_UNSUPPORTED;
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    if (!bytes) n = 0;
    SourceCopy copy;
    if (n && Overlaps(bytes)) {
        bytes = copy.Take(bytes, size_t(n));
        if (!bytes) return kStatusNoMemory;
    }
    int32_t status = MakeOwn(uint32_t(n));
    if (status != kStatusOk) return status;
    if (n) std::memmove(m_text, bytes, size_t(n));
    SetLengthBytes(uint32_t(n), false);
    return kStatusOk;
}

// Sets the length without a terminator and does not clear added bytes. A length of 0 keeps an
// existing buffer, while a null holder stays null; any other length gives a null holder a new
// buffer for the caller to fill.
int32_t CHostString::SetByteLength(int64_t n) {
    if (n < 0) return HOSTSTATUS_UNSUPPORTED;
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    if (!m_text) {
        if (n == 0) return kStatusOk;
        int32_t status = NewBuffer(uint32_t(n), 0);
        if (status != kStatusOk) return status;
        SetLengthBytes(uint32_t(n), false);
        return kStatusOk;
    }
    int32_t status = MakeOwn(uint32_t(n));
    if (status != kStatusOk) return status;
    SetLengthBytes(uint32_t(n), false);
    return kStatusOk;
}

// Differs from SetByteLength in three ways: a null holder stays null, 0 empties the holder, and
// the result is terminated. The buffer can still be replaced when it is shared or too small.
int32_t CHostString::SetByteLengthInPlace(int64_t n) {
    if (!m_text) return kStatusOk;
    if (n <= 0) {
        Empty();
        return kStatusOk;
    }
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    int32_t status = MakeOwn(uint32_t(n));
    if (status != kStatusOk) return status;
    SetLengthBytes(uint32_t(n), true);
    return kStatusOk;
}

int32_t CHostString::AssignWideAsAnsi(const char16_t* text, int64_t n, int codePage) {
    if (n == -1) n = TextLength(text);
    SourceCopy copy;
    // Empty below may free the buffer that the source lies in, so such a source is saved first.
    if (text && n > 0 && Overlaps(text)) {
        text = static_cast<const char16_t*>(copy.Take(text, size_t(n) * 2));
        if (!text) return kStatusNoMemory;
    }
    Empty();
    if (!text || n <= 0) return kStatusOk;
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    // The first call only counts the bytes, the second writes them. Because n is passed
    // explicitly, the count includes no terminator, and the buffer is asked for one byte more.
    int size = platform::WideToMultiByte(codePage, 0, text, int(n), nullptr, 0, nullptr, nullptr);
    if (size <= 0) return HOSTSTATUS_UNSUPPORTED;
    if (int64_t(size) + 1 > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    int32_t status = NewBuffer(uint32_t(size) + 1, uint32_t(size));
    if (status != kStatusOk) return status;
    int written = platform::WideToMultiByte(codePage, 0, text, int(n), static_cast<char*>(m_text), size,
                                            nullptr, nullptr);
    if (written <= 0) {
        // The new buffer has no valid length yet, so it is dropped rather than left in the holder.
        Empty();
        return HOSTSTATUS_UNSUPPORTED;
    }
    SetLengthBytes(uint32_t(written), true);
    return kStatusOk;
}

// Takes the single pass of DecodeOnce when the code page gives an upper bound for the result.
// Otherwise it counts first and converts second, like AssignWideAsAnsi.
int32_t CHostString::AssignAnsiAsWide(const char* text, int64_t n, int codePage) {
    if (n == -1) n = TextLength(text);
    const std::ptrdiff_t bound =
        text && n > 0 && n < int64_t(kHostStringMaxCount) ? platform::MultiByteToWideMaxUnits(codePage, size_t(n)) : -1;
    if (bound > 0) return DecodeOnce(text, int(n), codePage, uint32_t(bound));
    SourceCopy copy;
    if (text && n > 0 && Overlaps(text)) {
        text = static_cast<const char*>(copy.Take(text, size_t(n)));
        if (!text) return kStatusNoMemory;
    }
    Empty();
    if (!text || n <= 0) return kStatusOk;
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    int count = platform::MultiByteToWide(codePage, 0, text, int(n), nullptr, 0);
    if (count <= 0) return HOSTSTATUS_UNSUPPORTED;
    if (int64_t(count) + 1 > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    // For 5 units this asks for 12 bytes, of which 10 are to be filled.
    int32_t status = NewBuffer((uint32_t(count) + 1) * 2, uint32_t(count) * 2);
    if (status != kStatusOk) return status;
    int written = platform::MultiByteToWide(codePage, 0, text, int(n), static_cast<char16_t*>(m_text), count);
    if (written <= 0) {
        Empty();
        return HOSTSTATUS_UNSUPPORTED;
    }
    SetLengthBytes(uint32_t(written) * 2, true);
    return kStatusOk;
}

// Widens a leading ASCII run directly and leaves only the rest to the code-page conversion. For
// UTF-8 \"abc\" followed by a two-byte character, n is 5; with a run of 3, the rest gives 1 unit
// and the answer is 4. The target needs room for `bound` units; the caller sets the length and
// terminator.
[[gnu::always_inline]] inline int CHostString::DecodeInto(char16_t* target, const char* text, uint32_t n,
                                                            int codePage, uint32_t bound) {
    const size_t run = platform::WidenAsciiRun(reinterpret_cast<const unsigned char*>(text), n, target, bound);
    if (run == n) return int(n);
    const int rest = platform::MultiByteToWide(codePage, 0, text + run, int(n - run), target + run, int(bound - run));
    // A rest that cannot be converted makes the whole answer 0, although the run has already been
    // written.
    return rest > 0 ? int(run) + rest : 0;
}

// A conversion that cannot fail and gives at most `bound` units is done in
// one pass: into the holder's own buffer when nobody shares it and it has the
// room (as a fresh buffer would be: flags 0), else into a new buffer that
// replaces it. Failing allocation changes nothing.
int32_t CHostString::DecodeOnce(const char* text, int n, int codePage, uint32_t bound) {
    char16_t* target = nullptr;
    void* old = nullptr;
    // Decoding over its own source would destroy it, since each ASCII byte becomes two: writing
    // the second unit overwrites source bytes 2 and 3 before they are read. A source inside the
    // buffer therefore takes the other branch.
    if (m_text && LoadRefCount(m_text) < 2 && Header(m_text)->capacity >= bound * 2 && !Overlaps(text)) {
        target = static_cast<char16_t*>(m_text);
        Header(m_text)->flags = 0;
    } else {
        // The old buffer stays alive until the decoding is done, because the text may lie in it.
        // This replaces the SourceCopy that the two-pass way needs.
        old = m_text;
        m_text = nullptr;
        int32_t status = NewBuffer((bound + 1) * 2, bound * 2);
        if (status != kStatusOk) {
            m_text = old;
            return status;
        }
        target = static_cast<char16_t*>(m_text);
    }
    const int written = DecodeInto(target, text, uint32_t(n), codePage, bound);
    if (old) Release(old);
    if (written <= 0) {
        Empty();
        return HOSTSTATUS_UNSUPPORTED;
    }
    SetLengthBytes(uint32_t(written) * 2, true);
    return kStatusOk;
}

// Decodes straight into the buffer of a string value. The target is, in this order, the value's
// own buffer, the spare, or a new one. A count of -1 is not measured here; it is refused like any
// other count below 1.
int32_t CHostString::AssignAnsiAsWideInValue(CHostValue& value, const char* text, int64_t n, int codePage,
                                             CHostString& spare) {
    const std::ptrdiff_t maxUnits =
        text && n > 0 && n < int64_t(kHostStringMaxCount) ? platform::MultiByteToWideMaxUnits(codePage, size_t(n)) : -1;
    // Refused before anything is touched: the value and the spare are unchanged and the caller has
    // to convert some other way.
    if (maxUnits <= 0 || value.GetTypeCode() != HOSTTYPE_STRING) return HOSTSTATUS_UNSUPPORTED;
    const uint32_t bound = uint32_t(maxUnits);
    uint8_t* storage = value.GetStorageBytes();
    void* held = nullptr;
    // The value's storage is a byte array that holds the buffer pointer, so the pointer is copied
    // out and later back in with memcpy.
    std::memcpy(&held, storage, sizeof held);
    // A buffer that can take the text in place: nobody else holds it, it has
    // the room and the text does not lie in it.
    auto fits = [&](void* buffer) {
        // The lambda checks room and overlap, not the count. The value's buffer is checked through
        // heldOwn; the spare must be unshared by the rule that only a buffer held by nobody else
        // is put there.
        if (!buffer || Header(buffer)->capacity < bound * 2) return false;
        const char* b = static_cast<const char*>(buffer);
        return text + n <= b || text >= b + Header(buffer)->capacity + 2;
    };
    const bool heldOwn = held && LoadRefCount(held) < 2;
    void* target = nullptr;
    if (heldOwn && fits(held)) {
        target = held;
    } else if (fits(spare.m_text)) {
        // The spare's reference passes to the value, so the count stays the same and the spare is
        // free to take the replaced buffer below.
        target = spare.Detach();
    } else {
        CHostString fresh;
        const int32_t status = fresh.NewBuffer((bound + 1) * 2, bound * 2);
        if (status != kStatusOk) return status;
        target = fresh.Detach();
    }
    Header(target)->flags = 0;
    const int written = DecodeInto(static_cast<char16_t*>(target), text, uint32_t(n), codePage, bound);
    // A failed conversion gives length 0, so the value still ends up with a valid, terminated,
    // empty text, and the status reports the failure.
    const uint32_t bytes = written > 0 ? uint32_t(written) * 2 : 0;
    Header(target)->length = bytes;
    static_cast<char*>(target)[bytes] = 0;
    static_cast<char*>(target)[bytes + 1] = 0;
    // When the value's own buffer was too small or held the source, it moves to the empty spare
    // and can serve a later call without an allocation. A shared buffer only loses this value's
    // reference.
    if (target != held) {
        // The buffer replaced: kept as the spare when it is ours alone.
        if (heldOwn && spare.IsNull())
            spare.m_text = held;
        else if (held)
            Release(held);
        std::memcpy(storage, &target, sizeof target);
    }
    return written > 0 ? kStatusOk : HOSTSTATUS_UNSUPPORTED;
}

namespace {

// Converts n bytes of one code page to another through UTF-16; answers the
// new bytes (malloc'd, not terminated) and their count, or null.
char* RecodeThroughWide(const char* text, int n, int from, int to, int* outBytes) {
    int units = platform::MultiByteToWide(from, 0, text, n, nullptr, 0);
    if (units <= 0) return nullptr;
    std::unique_ptr<char16_t, decltype(&std::free)> wide(
        static_cast<char16_t*>(std::malloc(size_t(units) * 2)), &std::free);
    if (!wide) return nullptr;
    // The second pass must give exactly the counted number of units; any other answer counts as a
    // failure, and so it does for the bytes below.
    if (platform::MultiByteToWide(from, 0, text, n, wide.get(), units) != units) return nullptr;
    int bytes = platform::WideToMultiByte(to, 0, wide.get(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return nullptr;
    char* out = static_cast<char*>(std::malloc(size_t(bytes)));
    if (!out) return nullptr;
    if (platform::WideToMultiByte(to, 0, wide.get(), units, out, bytes, nullptr, nullptr) != bytes) {
        std::free(out);
        return nullptr;
    }
    *outBytes = bytes;
    return out;
}

}  // namespace

int32_t CHostString::AssignAnsiAsUtf8(const char* text, int64_t n, int codePage) {
    if (n == -1) n = TextLength(text);
    if (!text || n <= 0) {
        Empty();
        return kStatusOk;
    }
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    if (codePage == platform::CP_UTF8) {
        int64_t m = 0;  // UTF-8 input is copied up to its first NUL
        while (m < n && text[m]) ++m;
        if (m == 0) {
            Empty();
            return HOSTSTATUS_UNSUPPORTED;
        }
        // No copy or Empty is needed first: AssignBytes copes with a text that lies in this
        // holder's buffer.
        return AssignBytes(text, m);
    }
    int bytes = 0;
    std::unique_ptr<char, decltype(&std::free)> out(
        RecodeThroughWide(text, int(n), codePage, platform::CP_UTF8, &bytes), &std::free);
    // The result already stands in its own heap block, so the holder can be emptied even if the
    // text was part of it. A failed conversion leaves the holder empty.
    Empty();
    if (!out) return HOSTSTATUS_UNSUPPORTED;
    return AssignBytes(out.get(), bytes);
}

// Unlike the UTF-8 case of AssignAnsiAsUtf8, the direct copy here takes all n bytes and does not
// stop at a NUL.
int32_t CHostString::AssignUtf8AsAnsi(const char* text, int64_t n, int codePage) {
    if (n == -1) n = TextLength(text);
    if (!text || n <= 0) {
        Empty();
        return kStatusOk;
    }
    if (n > int64_t(kHostStringMaxCount)) return HOSTSTATUS_TOO_LONG;
    // Valid UTF-8 for a UTF-8 host is copied; invalid sequences are decoded
    // as U+FFFD on the road through UTF-16.
    if (codePage == platform::CP_UTF8 && platform::Utf8ValidPrefix(text, size_t(n)) == size_t(n))
        return AssignBytes(text, n);
    int bytes = 0;
    std::unique_ptr<char, decltype(&std::free)> out(
        RecodeThroughWide(text, int(n), platform::CP_UTF8, codePage, &bytes), &std::free);
    // Emptied only after the conversion has read the text, which may lie in this buffer.
    Empty();
    if (!out) return HOSTSTATUS_UNSUPPORTED;
    return AssignBytes(out.get(), bytes);
}
