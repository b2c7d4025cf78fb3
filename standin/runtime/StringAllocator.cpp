// The stand-in string allocator's operations.
#include "standin/runtime/StringAllocator.h"

#include <cstdlib>
#include <cstring>

namespace standin {

namespace {

// Hands out malloc blocks of a header, the text and two spare bytes, and puts the address of the
// text, not of the block, in the caller's holder. Reallocate and Free step back from that address
// to the header. The live count changes in Allocate and Free only, and planned failures are used
// up by Allocate and Reallocate through TakeFailure.
constexpr int32_t kStatusOutOfMemory = 100;
constexpr int32_t kStatusTooLong = 108;
// Room for the largest wide host string, in bytes.
constexpr uint64_t kLargestCapacity = 2ull * kHostStringMaxCount;

// The two extra bytes leave room for a UTF-16 NUL beyond the capacity.
size_t BlockSize(uint32_t capacity) { return sizeof(stHostStringHeader) + size_t{capacity} + 2; }

char16_t* TextOf(stHostStringHeader* header) { return reinterpret_cast<char16_t*>(header + 1); }

}  // namespace

bool CStandInStringAllocator::TakeFailure() {
    int32_t left = mFailures.load();
    while (left > 0) {
        // A failed exchange reloads `left`, so concurrent callers use up one failure each.
        if (mFailures.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}

int32_t CStandInStringAllocator::Allocate(void** holder, uint32_t capacity, uint32_t) {
    if (holder == nullptr) return kStatusOutOfMemory;
    if (capacity > kLargestCapacity) return kStatusTooLong;
    if (TakeFailure()) return kStatusOutOfMemory;
    auto* header = static_cast<stHostStringHeader*>(std::malloc(BlockSize(capacity)));
    if (header == nullptr) return kStatusOutOfMemory;
    header->flags = 0;
    header->refCount = 1;
    header->capacity = capacity;
    header->length = 0;
    std::memset(TextOf(header), 0, 2);
    *holder = TextOf(header);
    mLive.fetch_add(1);
    return 0;
}

int32_t CStandInStringAllocator::Reallocate(void** holder, uint32_t capacity) {
    if (holder == nullptr || *holder == nullptr) return kStatusOutOfMemory;
    if (capacity > kLargestCapacity) return kStatusTooLong;
    stHostStringHeader* header = HostStringHeaderOf(*holder);
    // A block that is large enough stays as it is and uses up no planned failure.
    if (capacity <= header->capacity) return 0;
    if (TakeFailure()) return kStatusOutOfMemory;
    // When realloc fails, the old block stays valid and the holder still points at it.
    auto* grown = static_cast<stHostStringHeader*>(std::realloc(header, BlockSize(capacity)));
    if (grown == nullptr) return kStatusOutOfMemory;
    grown->capacity = capacity;
    *holder = TextOf(grown);
    return 0;
}

void CStandInStringAllocator::Free(void* text) {
    if (text == nullptr) return;
    std::free(HostStringHeaderOf(text));
    mLive.fetch_sub(1);
}

}  // namespace standin
