// Lifetimes: the two counts of CSharedObject, the single count of
// CRefCounted with its positional deleting destructor, the shared-object and
// host-interface arrays that own references (released last first).
#include "core/HostInterfaceArray.h"
#include "core/PtrArray.h"
#include "core/RefCounted.h"
#include "core/SharedObject.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Records its id in a log when it is destroyed.
class CTracked : public CSharedObject {
public:
    // The log is held by reference and written in the destructor, so each test declares it before
    // the objects and arrays that may still be released at the end of the scope.
    CTracked(std::vector<int>& log, int id) : m_log(log), m_id(id) {}
    ~CTracked() override { m_log.push_back(m_id); }

private:
    std::vector<int>& m_log;
    int m_id;
};

class CCountedTracked : public CRefCounted {
public:
    explicit CCountedTracked(std::vector<int>& log) : m_log(log) {}
    ~CCountedTracked() { m_log.push_back(1); }
    // Destruction starts from this virtual method: here the object is known by its derived type,
    // so DestroyRefCounted is handed a CCountedTracked and the destructor above runs.
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }

private:
    std::vector<int>& m_log;
};

}  // namespace

// Each row: the order in which the two counts are taken and given back, and
// after which release (1-based) the object must be gone.
TEST(SharedObject, DeletedWhenTheLastOfBothCountsGoes) {
    struct Case {
        const char* steps;  // i/h: take an internal/host reference; I/H: give one back
        // The index counts from zero: in "hhHiIH" the host count goes 1, 2, 1, the internal count
        // 1, 0, and only the H at index 5 leaves both at zero.
        int deletedAfter;   // index into steps of the release that deletes; -1 never
    } cases[] = {
        {"iI", 1},
        {"hH", 1},
        {"ihIH", 3},      // the host still holds it when the driver lets go
        {"ihHI", 3},      // the driver still holds it when the host lets go
        {"iiI", -1},
        {"hhHiIH", 5},
        {"iIhH", 1},      // deleted at the first release; later steps never run
    };
    for (const Case& c : cases) {
        std::vector<int> log;
        // A new object starts with both counts at zero, so each reference in a row comes from its
        // own steps.
        auto* object = new CTracked(log, 1);
        int deletedAt = -1;
        // The loop must stop at the first deletion, because the pointer dangles from then on. In
        // "iIhH" it ends after index 1 and the h never touches the object.
        for (int i = 0; c.steps[i] && deletedAt < 0; ++i) {
            switch (c.steps[i]) {
                case 'i': RetainElement(object); break;
                case 'h': object->AddHostReference(); break;
                case 'I': ReleaseSharedObject(object); break;
                case 'H': object->ReleaseHostReference(); break;
            }
            // The log outlives the object, so it can tell of the deletion without reading freed
            // memory.
            if (!log.empty()) deletedAt = i;
        }
        EXPECT_EQ(deletedAt, c.deletedAfter) << c.steps;
        // An empty log means the object is still alive, as after "iiI" with one internal reference
        // left, and the test has to free it itself.
        if (log.empty()) delete object;
    }
}

TEST(SharedObject, ReleasesBelowZeroDoNothing) {
    std::vector<int> log;
    auto* object = new CTracked(log, 1);
    ReleaseSharedObject(nullptr);
    ReleaseSharedObject(object);  // internal count already 0
    // A return of 0 does not by itself mean that the object was deleted; here the count was at
    // zero before the call.
    EXPECT_EQ(object->ReleaseHostReference(), 0);
    EXPECT_TRUE(log.empty()) << "an object nobody held was deleted by a stray release";
    EXPECT_EQ(object->GetInternalCount(), 0);
    EXPECT_EQ(object->GetHostCount(), 0);
    object->AddHostReference();
    object->AddHostReference();
    EXPECT_EQ(object->ReleaseHostReference(), 1);
    RetainElement(object);
    // The internal count falls to zero while one host reference is left, so the object stays. The
    // host release two lines on is the one that deletes it, and the pointer must not be used after
    // that.
    EXPECT_EQ(object->ReleaseInternalReference(), 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(object->ReleaseHostReference(), 0);
    EXPECT_EQ(log, std::vector<int>{1});
}

TEST(SharedObject, CopyStartsWithoutReferences) {
    std::vector<int> log;
    // Both objects are local variables, so no count may be released down to zero here: that would
    // call delete on the stack.
    CTracked original(log, 1);
    original.AddHostReference();
    RetainElement(&original);
    // The original holds one reference of each kind, so a plain member-by-member copy would show
    // up as 1 and 1.
    CTracked copy(original);
    EXPECT_EQ(copy.GetInternalCount(), 0);
    EXPECT_EQ(copy.GetHostCount(), 0);
    EXPECT_EQ(copy.GetSharedKind(), 0);
}

TEST(RefCounted, ReleaseDestroysThroughTheDerivedDestructor) {
    std::vector<int> log;
    auto* object = new CCountedTracked(log);
    object->AddRef();
    object->AddRef();
    EXPECT_EQ(object->Release(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(object->Release(), 0);
    EXPECT_EQ(log, std::vector<int>{1});
}

// The two slots that another module reaches by position.
TEST(RefCounted, DeletingDestructorAndReleaseSitInSlotsZeroAndOne) {
    std::vector<int> log;
    auto* object = new CCountedTracked(log);
    object->AddRef();
    object->AddRef();
    void* const* table;
    // Reads the table pointer from the start of the object and calls its entries as plain
    // functions with the object as first argument. C++ does not promise this layout; it rests on
    // the calling rules of common 64-bit platforms.
    std::memcpy(&table, static_cast<CRefCounted*>(object), sizeof table);
    auto release = reinterpret_cast<int32_t (*)(CRefCounted*)>(table[1]);
    EXPECT_EQ(release(object), 1);
    auto destroy = reinterpret_cast<void (*)(CRefCounted*, uint32_t)>(table[0]);
    // One reference is still counted at this point; the slot destroys the object all the same, so
    // the pointer is dead afterwards.
    destroy(object, kDeleteFreeMemory);
    EXPECT_EQ(log, std::vector<int>{1});
}

TEST(SharedObjectArray, ReleasesItsElementsLastFirst) {
    std::vector<int> log;
    auto* survivor = new CTracked(log, 2);
    survivor->AddHostReference();
    {
        CSharedObjectArray array;
        for (int id = 1; id <= 4; ++id) {
            CSharedObject* object = id == 2 ? survivor : new CTracked(log, id);
            // Add takes over the caller's reference instead of adding one, so each element is
            // retained first. That is why the survivor's internal count is 1 and not 2 below.
            RetainElement(object);
            array.Add(object);
        }
        EXPECT_EQ(array.GetCount(), 4);
        EXPECT_EQ(array.GetAt(1), survivor);
        EXPECT_EQ(survivor->GetInternalCount(), 1);
    }
    EXPECT_EQ(log, (std::vector<int>{4, 3, 1})) << "element 2 is still held by the host";
    EXPECT_EQ(survivor->GetInternalCount(), 0);
    // Leaving the scope took the internal count to zero without a deletion; this last host
    // reference is what ends element 2.
    survivor->ReleaseHostReference();
    EXPECT_EQ(log, (std::vector<int>{4, 3, 1, 2}));
}

TEST(SharedObjectArray, RemoveSetAndDetachKeepTheCountsRight) {
    std::vector<int> log;
    CSharedObjectArray array;
    for (int id = 1; id <= 3; ++id) {
        auto* object = new CTracked(log, id);
        RetainElement(object);
        array.Add(object);
    }
    // The array held the only reference to element 1, so it is deleted at once, and elements 2 and
    // 3 move down to indexes 0 and 1.
    array.RemoveAt(0);
    EXPECT_EQ(log, std::vector<int>{1});
    EXPECT_EQ(array.GetCount(), 2);

    // Setting an element over itself keeps exactly one reference.
    CSharedObject* second = array.GetAt(0);
    // SetAt takes over the reference it is passed and gives back the one the slot held: the count
    // goes from 1 to 2 here and back to 1.
    RetainElement(second);
    array.SetAt(0, second);
    EXPECT_EQ(second->GetInternalCount(), 1);

    auto* replacement = new CTracked(log, 9);
    RetainElement(replacement);
    array.SetAt(0, replacement);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));

    // Index 1 is element 3. It leaves the array without a release, so it has to be released by
    // hand at the end.
    CSharedObject* detached = array.Detach(1);
    EXPECT_EQ(array.GetCount(), 1);
    EXPECT_EQ(detached->GetInternalCount(), 1) << "the reference goes to the caller";
    // Only element 9 is left to release; the storage goes too, which is why the capacity is
    // expected to be 0.
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 9}));
    ReleaseSharedObject(detached);
    EXPECT_EQ(log, (std::vector<int>{1, 2, 9, 3}));
}

TEST(CountedSharedObjectArray, TheLastReferenceEmptiesAndDestroysIt) {
    std::vector<int> log;
    auto* array = new CCountedSharedObjectArray(50);
    EXPECT_EQ(array->GetRefCount(), 0);
    EXPECT_EQ(array->GetGrowBy(), 50);
    for (int id = 1; id <= 3; ++id) {
        auto* object = new CTracked(log, id);
        RetainElement(object);
        array->Add(object);
    }
    // The array itself starts with a count of zero, so two references are taken before the first
    // release may return 1.
    array->AddRef();
    array->AddRef();
    EXPECT_EQ(array->Release(), 1);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(array->Release(), 0);
    EXPECT_EQ(log, (std::vector<int>{3, 2, 1}));
}

namespace {
// The release function gets only the element and no context, so its log has to be global, and each
// part of the test clears it first.
std::vector<intptr_t> gReleasedHostObjects;
void ReleaseHostObject(void* element) { gReleasedHostObjects.push_back(reinterpret_cast<intptr_t>(element)); }
// The pointers are mere numbers and must never be dereferenced; ReleaseHostObject only turns them
// back into integers.
void* HostObject(intptr_t n) { return reinterpret_cast<void*>(n); }
}  // namespace

TEST(HostInterfaceArray, ReleasesEachElementThroughItsRelease) {
    gReleasedHostObjects.clear();
    {
        CHostInterfaceArray array(ReleaseHostObject, 10);
        for (intptr_t n = 1; n <= 4; ++n) array.Add(HostObject(n));
        array.Add(nullptr);  // a null element is never released
        // Releases 2 immediately and closes the gap, leaving 1, 3, 4 and null. The destructor then
        // skips the null and releases 4, 3, 1.
        array.RemoveAt(1);
        EXPECT_EQ(gReleasedHostObjects, std::vector<intptr_t>{2});
        EXPECT_EQ(array.GetAt(1), HostObject(3));
    }
    EXPECT_EQ(gReleasedHostObjects, (std::vector<intptr_t>{2, 4, 3, 1}));

    gReleasedHostObjects.clear();
    auto* counted = new CCountedHostInterfaceArray(ReleaseHostObject);
    counted->Add(HostObject(7));
    counted->Add(HostObject(8));
    // The count starts at zero, so this is the only reference, and the Release below destroys the
    // array with its two elements.
    counted->AddRef();
    EXPECT_EQ(counted->Release(), 0);
    EXPECT_EQ(gReleasedHostObjects, (std::vector<intptr_t>{8, 7}));
}
