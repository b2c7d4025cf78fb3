// The re-entrant lock: one thread may enter it again while it holds it. The
// driver's process-wide lock is one of these; its life-cycle "create" and
// "delete" are logical states, so the mutex itself lives as long as the
// library and an init after a termination still has a working lock.
#pragma once
#include <mutex>

namespace platform {

class ReentrantLock {
public:
    void Enter() { mMutex.lock(); }
    bool TryEnter() { return mMutex.try_lock(); }
    void Leave() { mMutex.unlock(); }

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

private:
    std::recursive_mutex mMutex;
    bool mCreated = false;
    int mCreations = 0;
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
