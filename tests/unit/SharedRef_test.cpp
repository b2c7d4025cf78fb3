// The reference holders: CSharedRef over the driver's counts (the internal
// count of a shared object, the single count of a CRefCounted) and CHostRef
// over an object's host-facing AddRef and Release. Each test follows the
// counts through adopting, retaining, copying, moving, detaching and leaving
// a scope by an exception.
#include "core/SharedRef.h"
#include "host/HostRef.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

class CTracked : public CSharedObject {
public:
    explicit CTracked(int& deleted) : m_deleted(deleted) {}
    // Deletions are counted rather than flagged, so a second run of the destructor would show as
    // 2.
    ~CTracked() override { ++m_deleted; }

private:
    int& m_deleted;
};

class CCountedTracked : public CRefCounted {
public:
    explicit CCountedTracked(int& deleted) : m_deleted(deleted) {}
    ~CCountedTracked() { ++m_deleted; }
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }

private:
    int& m_deleted;
};

// A host-counted object: the counts it sees through its two operations.
class CHostCounted {
public:
    // Nothing is deleted when the count reaches zero, so the object can live on the stack and be
    // inspected after its last release.
    int32_t AddRef() { return ++count; }
    int32_t Release() {
        ++releases;
        return --count;
    }
    // Starts at 1, the creator's own reference, which Adopt can take over without an AddRef.
    int32_t count = 1;
    int releases = 0;
};

}  // namespace

TEST(SharedRef, EachStepKeepsOneReferencePerHolder) {
    int deleted = 0;
    auto* object = new CTracked(deleted);
    object->AddInternalReference();  // the factory's reference
    {
        // Adopt takes over the reference added above, so the count stays at 1, whereas Retain
        // further down adds one of its own.
        CSharedRef<CTracked> first = CSharedRef<CTracked>::Adopt(object);
        EXPECT_EQ(object->GetInternalCount(), 1);
        CSharedRef<CTracked> copy = first;
        EXPECT_EQ(object->GetInternalCount(), 2);
        // A move passes the reference on and empties the source, so the count does not change.
        CSharedRef<CTracked> moved = std::move(copy);
        EXPECT_FALSE(copy);
        EXPECT_EQ(moved.Get(), object);
        EXPECT_EQ(object->GetInternalCount(), 2);
        CSharedRef<CTracked> retained = CSharedRef<CTracked>::Retain(object);
        EXPECT_EQ(object->GetInternalCount(), 3);
        // Three references become two: the one held by retained is released and the one from moved
        // takes its place. The holders are now first and retained.
        retained = std::move(moved);  // gives back the reference it had
        EXPECT_EQ(object->GetInternalCount(), 2);
        CSharedRef<CTracked>& same = retained;
        retained = same;  // self-assignment keeps it
        EXPECT_EQ(object->GetInternalCount(), 2);
        retained.Reset();
        // The second Reset finds an empty holder and must not release again, or the reference of
        // first would be lost.
        retained.Reset();
        EXPECT_EQ(object->GetInternalCount(), 1);
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 1) << "the last holder did not delete the object";
}

TEST(SharedRef, DetachHandsTheReferenceOverAndTheHostCountKeepsTheObject) {
    int deleted = 0;
    auto* object = new CTracked(deleted);
    object->AddHostReference();
    CTracked* handed = nullptr;
    {
        CSharedRef<CTracked> held = CSharedRef<CTracked>::Retain(object);
        CSharedRef<CTracked> other = CSharedRef<CTracked>::Retain(object);
        // Detach empties the holder without a release. Two references remain, the one now owned by
        // handed and the one in other, and the end of the scope gives back only the latter.
        handed = held.Detach();
        EXPECT_FALSE(held);
        EXPECT_EQ(object->GetInternalCount(), 2);
    }
    EXPECT_EQ(object->GetInternalCount(), 1);
    // Takes the internal count to zero, but the object lives until the host reference taken at the
    // start is released as well.
    ReleaseSharedObject(handed);
    EXPECT_EQ(deleted, 0) << "the host still holds the object";
    object->ReleaseHostReference();
    EXPECT_EQ(deleted, 1);
}

TEST(SharedRef, AnExceptionLeavingTheScopeGivesTheReferencesBack) {
    int sharedDeleted = 0;
    int countedDeleted = 0;
    auto* shared = new CTracked(sharedDeleted);
    auto* counted = new CCountedTracked(countedDeleted);
    // Brings the count from zero to one, so that Adopt has a reference to take over. The shared
    // object needs no such step, since Retain adds its own.
    counted->AddRef();
    CHostCounted host;
    try {
        CSharedRef<CTracked> a = CSharedRef<CTracked>::Retain(shared);
        CSharedRef<CCountedTracked> b = CSharedRef<CCountedTracked>::Adopt(counted);
        CHostRef<CHostCounted> c = CHostRef<CHostCounted>::Adopt(&host);
        // Unwinding destroys c, b and a in that order, and each gives back the one reference it
        // holds. After the catch only the counters and the host object may be read, because the
        // other two objects are gone.
        throw std::runtime_error("stop");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(sharedDeleted, 1);
    EXPECT_EQ(countedDeleted, 1);
    EXPECT_EQ(host.count, 0);
    EXPECT_EQ(host.releases, 1);
}

TEST(HostRef, CountsThroughTheObjectsOwnOperations) {
    CHostCounted first;
    CHostCounted second;
    {
        CHostRef<CHostCounted> held = CHostRef<CHostCounted>::Adopt(&first);
        EXPECT_EQ(first.count, 1);
        CHostRef<CHostCounted> copy = held;
        EXPECT_EQ(first.count, 2);
        // The temporary retains second, raising it from 1 to 2, and the move hands that reference
        // to copy.
        copy = CHostRef<CHostCounted>::Retain(&second);  // the copy's first reference goes back
        EXPECT_EQ(first.count, 1);
        EXPECT_EQ(second.count, 2);
        CHostRef<CHostCounted> empty = CHostRef<CHostCounted>::Adopt(nullptr);
        // The target holds null, so there is nothing to release, and second stays at 2.
        empty = std::move(copy);
        EXPECT_EQ(second.count, 2);
        // The detached reference is never given back, which leaves first at 1 with a single
        // release, the one from reassigning copy.
        EXPECT_EQ(held.Detach(), &first);
    }
    EXPECT_EQ(first.count, 1) << "a detached reference was given back";
    EXPECT_EQ(first.releases, 1);
    EXPECT_EQ(second.count, 1);
    EXPECT_EQ(second.releases, 1);
}
