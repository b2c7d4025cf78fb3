// The stand-in runtime's string allocator (service 13): buffers laid out as
// the host's (stHostStringHeader before the text), taken from malloc, and
// counted while alive so tests can check that every host string was freed.
// A test can make the next allocations fail to exercise error paths.
#pragma once
#include <atomic>

#include "host/interfaces/HostStringAllocator.h"

namespace standin {

class CStandInStringAllocator final : public IHostStringAllocator {
public:
    int32_t Reserved0() override { return 0; }
    int32_t Allocate(void** holder, uint32_t capacity, uint32_t copyCount) override;
    int32_t Reallocate(void** holder, uint32_t capacity) override;
    void Free(void* text) override;

    // Buffers allocated and not yet freed.
    int64_t LiveBuffers() const { return mLive.load(); }
    // The next `count` Allocate or Reallocate calls fail with status 100.
    void FailNext(int32_t count) { mFailures.store(count); }

private:
    bool TakeFailure();

    std::atomic<int64_t> mLive{0};
    std::atomic<int32_t> mFailures{0};
};

}  // namespace standin
