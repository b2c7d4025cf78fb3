// The contended side of the re-entrant lock (platform/ReentrantLock.h): the
// sleep on the lock word and the wake of a sleeper, through the word's
// futex, and the barrier over every thread of the process that lets a leave
// do without a locked operation.
#include "platform/ReentrantLock.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace platform {

namespace {

// How long a sleeper sleeps before it looks at the word again even without a
// wake: a wake is never missed while the barrier works, and a late one costs
// at most this much where it does not.
constexpr long kSleepNanoseconds = 1000000;

long Futex(std::atomic<uint32_t>& word, int operation, uint32_t value, const timespec* timeout) {
    return syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), operation, value, timeout, nullptr, 0);
}

// Every running thread of the process passes a full memory barrier before
// this returns (registered for at the first use; registering again is
// harmless). False where the kernel refuses: the timed sleeps then stand in.
bool BarrierOverThreads() {
    if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return true;
    return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0 &&
           syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0;
}

}  // namespace

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex is the lock word itself");

void ReentrantLock::WaitForWord() {
    for (uint32_t spins = 0; spins < 64; ++spins) {
        uint32_t free = kFree;
        if (mWord.load(std::memory_order_relaxed) == kFree &&
            mWord.compare_exchange_weak(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    mSleepers.fetch_add(1, std::memory_order_seq_cst);
    BarrierOverThreads();
    for (;;) {
        uint32_t free = kFree;
        if (mWord.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) break;
        const timespec timeout{0, kSleepNanoseconds};
        // Sleeps only while the word is still held; a wake, a timeout or an
        // interruption all lead to the next look.
        Futex(mWord, FUTEX_WAIT_PRIVATE, kHeld, &timeout);
    }
    mSleepers.fetch_sub(1, std::memory_order_relaxed);
}

void ReentrantLock::WakeOne() { Futex(mWord, FUTEX_WAKE_PRIVATE, 1, nullptr); }

}  // namespace platform
