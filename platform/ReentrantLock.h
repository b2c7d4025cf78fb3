// The re-entrant lock: one thread may enter it again while it holds it. The
// driver's process-wide lock is one of these; its life-cycle "create" and
// "delete" are logical states, so the mutex itself lives as long as the
// library and an init after a termination still has a working lock.
//
// As a critical section: the holder's thread and its depth beside a plain
// mutex, so that entering again is a compare and a count and only the first
// entry and the last leave touch the mutex. Only the holder writes the owner;
// another thread reading it sees some other thread or none, never itself.
// Every member is constant-initialised, so a lock defined at namespace scope
// is ready before any dynamic initialiser runs (constinit at the driver's).
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace platform {

class ReentrantLock {
public:
    void Enter() {
        const uintptr_t self = Self();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return;
        }
        mMutex.lock();
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
        CountEntry();
    }
    bool TryEnter() {
        const uintptr_t self = Self();
        if (mOwner.load(std::memory_order_relaxed) == self) {
            ++mDepth;
            return true;
        }
        if (!mMutex.try_lock()) return false;
        mOwner.store(self, std::memory_order_relaxed);
        mDepth = 1;
        CountEntry();
        return true;
    }
    void Leave() {
        if (--mDepth > 0) return;
        mOwner.store(0, std::memory_order_relaxed);
        mMutex.unlock();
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
    // The calling thread; never 0 for a running thread.
    static uintptr_t Self() { return uintptr_t(pthread_self()); }
    // Only the holder writes the count, so a plain increment does.
    void CountEntry() { mEntries.store(mEntries.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed); }

    std::mutex mMutex;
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
