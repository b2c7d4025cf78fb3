// The re-entrant lock: one thread may enter it again while it holds it. The
// driver's process-wide lock is one of these; its life-cycle "create" and
// "delete" are logical states, so the lock itself lives as long as the
// library and an init after a termination still has a working lock.
//
// As a critical section: the holder's thread and its depth beside a lock
// word (0 free, 1 held), so that entering again is a compare and a count and
// only the first entry and the last leave touch the word. An entry without
// contention is one compare-and-swap and a leave one plain store and a read
// of the count of sleeping threads: no second locked operation, which would
// cost as much again as the whole rest of a short host operation. A thread
// that finds the word held counts itself, then has every thread of the
// process pass a full memory barrier (the kernel's membarrier) before it
// looks at the word again and sleeps on it (platform/ReentrantLock.cpp):
// a leave that read the count before that barrier has its store seen by the
// sleeper's look, one that read it after sees the sleeper and wakes one.
// Sleeps are timed as well, so that a wake could be late but never lost.
// Only the holder writes the owner; another thread reading it sees some other
// thread or none, never itself. Every member is constant-initialised, so a
// lock defined at namespace scope is ready before any dynamic initialiser
// runs (constinit at the driver's). Under ThreadSanitizer the word's
// operations are announced as a mutex's, so that its lock-order checks see
// the lock as they saw a mutex.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#if defined(__SANITIZE_THREAD__)
#define TK_LOCK_ANNOUNCED 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TK_LOCK_ANNOUNCED 1
#endif
#endif
#if defined(TK_LOCK_ANNOUNCED)
#include <sanitizer/tsan_interface.h>
#endif

namespace platform {

class ReentrantLock {
public:
    void Enter() {
        const uintptr_t self = Self();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return;
        }
        Announce(kBeforeLock);
        uint32_t free = kFree;
        if (!mWord.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed))
            WaitForWord();
        Announce(kAfterLock);
        Take(self);
    }
    bool TryEnter() {
        const uintptr_t self = Self();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return true;
        }
        Announce(kBeforeTry);
        uint32_t free = kFree;
        if (!mWord.compare_exchange_strong(free, kHeld, std::memory_order_acquire, std::memory_order_relaxed)) {
            Announce(kAfterTryFailed);
            return false;
        }
        Announce(kAfterTry);
        Take(self);
        return true;
    }
    void Leave() {
        if (--mDepth > 0) return;
        mOwner.store(0, std::memory_order_relaxed);
        Announce(kBeforeUnlock);
        mWord.store(kFree, std::memory_order_release);
        // The sleepers' count is read after the store in program order; the
        // processor may still read it first, which the sleepers' barrier
        // covers (see above).
        std::atomic_signal_fence(std::memory_order_seq_cst);
        if (mSleepers.load(std::memory_order_relaxed) != 0) WakeOne();
        Announce(kAfterUnlock);
    }

    // BasicLockable, so std::lock_guard and std::unique_lock work too.
    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

    // The logical state of the life cycle: created by library start,
    // deleted by termination. Entering does not depend on it.
    void MarkCreated() { mCreated = true; ++mCreations; }
    void MarkDeleted() { mCreated = false; }
    bool IsCreated() const { return mCreated; }
    int CreationCount() const { return mCreations; }

    // How many times a thread has entered the lock from outside (entering
    // again is not counted): while a holder reads the same count, no other
    // entry, and so no other operation under the lock, has come between.
    uint64_t EntryCount() const { return mEntries.load(std::memory_order_relaxed); }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;

    // The calling thread; never 0 for a running thread.
    static uintptr_t Self() { return uintptr_t(pthread_self()); }
    void Take(uintptr_t self) {
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
        // Only the holder writes the count, so a plain increment does.
        mEntries.store(mEntries.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // The contended entry: a short spin, then counted among the sleepers
    // until the word is taken (platform/ReentrantLock.cpp).
    void WaitForWord();
    // Wakes one sleeper on the word.
    void WakeOne();

    enum eAnnouncement { kBeforeLock, kAfterLock, kBeforeTry, kAfterTry, kAfterTryFailed, kBeforeUnlock, kAfterUnlock };
    void Announce(eAnnouncement what) {
#if defined(TK_LOCK_ANNOUNCED)
        void* const lock = &mWord;
        const unsigned init = __tsan_mutex_linker_init;
        switch (what) {
        case kBeforeLock: __tsan_mutex_pre_lock(lock, init); break;
        case kAfterLock: __tsan_mutex_post_lock(lock, init, 0); break;
        case kBeforeTry: __tsan_mutex_pre_lock(lock, init | __tsan_mutex_try_lock); break;
        case kAfterTry: __tsan_mutex_post_lock(lock, init | __tsan_mutex_try_lock, 0); break;
        case kAfterTryFailed:
            __tsan_mutex_post_lock(lock, init | __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0);
            break;
        case kBeforeUnlock: __tsan_mutex_pre_unlock(lock, 0); break;
        case kAfterUnlock: __tsan_mutex_post_unlock(lock, 0); break;
        }
#else
        (void)what;
#endif
    }

    std::atomic<uint32_t> mWord{kFree};
    std::atomic<uint32_t> mSleepers{0};  // threads in WaitForWord past their spin
    std::atomic<uintptr_t> mOwner{0};
    int mDepth = 0;  // entries of the owner; read and written only by it
    bool mCreated = false;
    int mCreations = 0;
    std::atomic<uint64_t> mEntries{0};
};

// Holds a lock for a scope; leaves it on every path, exceptions included.
class ReentrantLockGuard {
public:
    explicit ReentrantLockGuard(ReentrantLock& lock) : mLock(lock) { mLock.Enter(); }
    ~ReentrantLockGuard() { mLock.Leave(); }
    ReentrantLockGuard(const ReentrantLockGuard&) = delete;
    ReentrantLockGuard& operator=(const ReentrantLockGuard&) = delete;

private:
    ReentrantLock& mLock;
};

}  // namespace platform
