// The driver's item description: its operations by raw slot position, the
// two reference counts (also under concurrent host calls), definition, the
// compatibility test, type copying, adaptation to server columns,
// components, cloning and the identifying-key rule against the stand-in
// host's items of interface versions 8 and 9.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/SharedRef.h"
#include "records/ItemDescription.h"
#include "standin/HostItem.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CHostItem;
using standin::stHostItemDefinition;

// Calls operation `slot` of an object the way the host does: through the
// table at the start of the object.
template <class R, class... A>
R CallSlot(void* object, int slot, A... args) {
    using Fn = R (*)(void*, A...);
    // The first word of the object is read as the address of its operation table. That word
    // belongs to the interface only if the void pointer was made from an IItemDescription pointer,
    // which is why every caller casts to the interface first.
    void** table = *static_cast<void***>(object);
    // The object goes in as an ordinary first argument, so this relies on the platform passing the
    // hidden this pointer the same way. The parameter types are deduced from the call, so callers
    // write int32_t(-1) or a cast null pointer to give the operation the exact types it expects.
    return reinterpret_cast<Fn>(table[slot])(object, args...);
}

// Atomic because in the concurrent test the last release, and so the deletion, happens on a worker
// thread. Each test that reads it sets it to 0 first, since the value carries over between tests.
std::atomic<int> gDeletions{0};

// A description that counts its deletions.
class CCountedDescription final : public CItemDescription {
public:
    // Counts first, then destroys, then frees the storage only when bit 0 of the flags is set.
    // After the explicit destructor call no member may be touched; only the address is still used.
    void DeletingDestructor(uint32_t flags) override {
        ++gDeletions;
        this->~CCountedDescription();
        if (flags & 1) ::operator delete(static_cast<void*>(this));
    }
};

// Builds a description and returns it holding exactly one internal reference. The caller must
// either hand that reference to CSharedRef through Adopt or give it back with ReleaseInternal. An
// item defined with flags gets key index 0, one without gets -1.
CItemDescription* Define(const char16_t* name, int32_t type, int32_t size, uint16_t flags = 0,
                         int32_t integerDigits = 0, int32_t decimalDigits = 0) {
    auto* d = new CItemDescription;
    d->AddRefInternal();
    // EXPECT is used rather than ASSERT because a fatal assertion needs a function returning void,
    // and this one returns the description. A refused definition is reported, yet the object still
    // comes back to the caller.
    EXPECT_EQ(d->InitFromDefinition(name, u"T", name, 1, size, type, 0, flags ? 0 : -1, flags, integerDigits,
                                    decimalDigits),
              1);
    return d;
}

class ItemDescriptionTest : public tk::test::BoundHostTest {};

// ---- Positions ----

TEST_F(ItemDescriptionTest, OperationsSitAtTheirSlots) {
    // The composite starts with size 0, so the size of 10 expected below comes entirely from its
    // one component: text of 11 bytes less its terminator.
    const auto composite = CSharedRef<CItemDescription>::Adopt(Define(u"Key", ITEM_BINARY, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_UNIQUE_KEY));
    const auto part = CSharedRef<CItemDescription>::Adopt(Define(u"Part", ITEM_TEXT, 11));
    composite->AddComponent(part.Get());
    composite->SetLayout(100, 7);
    composite->SetSortDirection(true);
    composite->SetNotNull();
    composite->SetWritable(0);
    // The cast must come before the conversion to void*, because CallSlot can no longer adjust the
    // pointer and needs the address of the interface's own table pointer.
    void* o = static_cast<IItemDescription*>(composite.Get());

    // From here on each slot number is a fixed position in the table. Inserting, removing or
    // reordering a virtual operation in the interface shifts the later slots and makes these calls
    // reach the wrong operation.
    EXPECT_EQ(CallSlot<int32_t>(o, 0), 9);
    EXPECT_EQ(CallSlot<int32_t>(o, 1), 1);
    EXPECT_EQ(CallSlot<int64_t>(o, 2), -1);
    EXPECT_EQ(CallSlot<int64_t>(o, 3), -1);
    // The host count goes to 1 and back to 0 without destroying the object, because the handle
    // still holds the internal reference taken in Define.
    EXPECT_EQ(CallSlot<int32_t>(o, 5), 1);  // AddRef
    EXPECT_EQ(CallSlot<int32_t>(o, 6), 0);  // Release
    EXPECT_EQ(std::u16string(CallSlot<const char16_t*>(o, 7)), u"Key");
    EXPECT_EQ(CallSlot<int32_t>(o, 8), 1);
    EXPECT_EQ(CallSlot<int32_t>(o, 9), 10);            // grown by the component's 10 characters
    EXPECT_EQ(CallSlot<int64_t>(o, 10, int32_t(-1)), 10);  // a composite binary keeps its size
    EXPECT_EQ(CallSlot<int64_t>(o, 11), 10);
    EXPECT_EQ(CallSlot<int32_t>(o, 12), ITEM_BINARY);
    EXPECT_EQ(CallSlot<int32_t>(o, 14), 1);   // IsKey
    EXPECT_EQ(CallSlot<int32_t>(o, 15), 0);   // IsMemo
    EXPECT_EQ(CallSlot<int32_t>(o, 19), 0);   // IsText
    EXPECT_EQ(CallSlot<int32_t>(o, 21), 1);   // components
    EXPECT_EQ(CallSlot<int32_t>(o, 22), 0);   // IsPrimaryKey
    EXPECT_EQ(CallSlot<int32_t>(o, 23), 1);   // IsUniqueKey
    EXPECT_EQ(CallSlot<int32_t>(o, 24), 0);   // IsDuplicateKey
    EXPECT_EQ(CallSlot<int32_t>(o, 25), 1);   // IsCompositeKey
    EXPECT_EQ(CallSlot<int32_t>(o, 26, int32_t(-1)), 0);  // IsAscending
    EXPECT_EQ(CallSlot<int32_t>(o, 27, int32_t(-1)), 1);  // IsDescending
    // The position given to this slot counts from 1, so 1 is the only component and 2 answers
    // null. The returned pointer carries a host reference that the test must release, or the host
    // count would keep the part alive after its handle goes.
    auto* first = CallSlot<IItemDescription*>(o, 31, int32_t(1));
    EXPECT_EQ(first, static_cast<IItemDescription*>(part.Get()));
    EXPECT_EQ(part->GetHostCount(), 1) << "GetComponent adds a host reference";
    first->Release();
    EXPECT_EQ(CallSlot<IItemDescription*>(o, 31, int32_t(2)), nullptr);
    EXPECT_EQ(CallSlot<int64_t>(o, 32, int32_t(2)), 120);  // 2 x 10 + 100
    // The same layout pair gives both answers: element 2 lies at 2 x 10 + 100 = 120, and its index
    // is 2 + 7 = 9.
    EXPECT_EQ(CallSlot<int32_t>(o, 33, int32_t(2)), 9);
    EXPECT_EQ(CallSlot<CHostValue*>(o, 34), composite->GetDefaultValue());
    EXPECT_EQ(std::u16string(CallSlot<const char16_t*>(o, 42)), u"Key");
    EXPECT_EQ(std::u16string(CallSlot<const char16_t*>(o, 43)), u"T");
    EXPECT_EQ(CallSlot<int32_t>(o, 48), 0);  // IsWritable
    // Writes through the slot and reads back through the ordinary method, which shows that both
    // reach the same object. Slots 56 and 57 below are checked the same way.
    CallSlot<void>(o, 49, int32_t(1));       // SetWritable
    EXPECT_EQ(composite->IsWritable(), 1);
    EXPECT_EQ(CallSlot<int32_t>(o, 54), 0);  // IsNullable
    CallSlot<void>(o, 56, int32_t(12));
    CallSlot<void>(o, 57, int32_t(3));
    EXPECT_EQ(composite->GetIntegerDigits(), 12);
    EXPECT_EQ(composite->GetDecimalDigits(), 3);
    for (int slot : {38, 39, 44, 46, 50, 51, 52, 53}) EXPECT_EQ(CallSlot<int64_t>(o, slot), 0) << slot;
    CallSlot<void>(o, 4);
    CallSlot<void>(o, 45);
    CallSlot<void>(o, 47);
    // Closes the run by checking that all the calls above were balanced: no host reference is left
    // over and only the handle's internal one remains.
    EXPECT_EQ(composite->GetHostCount(), 0);
    EXPECT_EQ(composite->GetInternalCount(), 1);
}

// Checks the two slots that create and destroy objects. The clone is made through an owner whose
// key count of 4 must turn up as the copy's key index, and the deleting destructor is called with
// bit 0 set so that it also frees the storage.
TEST_F(ItemDescriptionTest, DeletingDestructorAndCloneByPosition) {
    struct Owner final : IItemDescriptionOwner {
        int32_t GetKeyCount() override { return 4; }
        CItemDescription* NewItemDescription() override { return new CItemDescription; }
        int32_t AddComponentByName(CItemDescription*, const char16_t*) override { return 0; }
    } owner;
    const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"A", ITEM_INT32, 4));
    void* o = static_cast<IItemDescription*>(d.Get());
    // The clone arrives without any reference, so no release will destroy it; the test does so
    // itself through slot 55 at the end.
    auto* copy = CallSlot<IItemDescription*>(o, 58, static_cast<IItemDescriptionOwner*>(&owner), int32_t(0),
                                             static_cast<IItemDescription*>(nullptr));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy->GetName()), u"A");
    EXPECT_EQ(copy->GetKeyIndex(), 4);
    gDeletions = 0;
    // No reference is taken on this object either. The direct call through the table must destroy
    // it, and the counter proves that the derived override was reached.
    auto* counted = new CCountedDescription;
    CallSlot<void>(static_cast<IItemDescription*>(counted), 55, uint32_t(1));
    EXPECT_EQ(gDeletions, 1);
    CallSlot<void>(copy, 55, uint32_t(1));  // a clone with no references is simply destroyed
}

TEST_F(ItemDescriptionTest, StandInHostItemsAnswerAtTheSameSlots) {
    for (int32_t version : {8, 9}) {
        stHostItemDefinition def;
        def.version = version;
        def.name = u"Code";
        def.itemType = ITEM_INT32;
        def.elementSize = 4;
        def.flags = ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_COMPOSITE;
        // The item lives on the stack, so its Release may bring the count to 0 but must not free
        // it; it is called again right after.
        CHostItem item(def);
        void* o = static_cast<IItemDescription*>(&item);
        EXPECT_EQ(CallSlot<int32_t>(o, 0), version);
        EXPECT_EQ(std::u16string(CallSlot<const char16_t*>(o, 7)), u"Code");
        EXPECT_EQ(CallSlot<int32_t>(o, 12), ITEM_INT32);
        EXPECT_EQ(CallSlot<int32_t>(o, 23), 1);
        EXPECT_EQ(CallSlot<int32_t>(o, 25), 1);
        EXPECT_EQ(CallSlot<int32_t>(o, 5), 1);
        EXPECT_EQ(CallSlot<int32_t>(o, 6), 0);
        EXPECT_EQ(CallSlot<int32_t>(o, 54), version >= 9 ? 1 : 0);
        EXPECT_EQ(item.CallsPastVersion(), version >= 9 ? 0 : 1);
    }
}

// ---- Counts ----

TEST(ItemDescriptionCounts, DeletedExactlyWhenTheLastOfBothCountsGoes) {
    // Each step: +h / -h host, +i / -i internal. The object must be alive
    // after every step but the last.
    const std::vector<std::vector<std::string>> orders = {
        {"+i", "-i"},
        {"+h", "-h"},
        {"+i", "+h", "-h", "-i"},
        {"+i", "+h", "-i", "-h"},
        {"+h", "+i", "-h", "-i"},
        {"+h", "+h", "+i", "-h", "-i", "-h"},
        {"+i", "+i", "+h", "-i", "-h", "-i"},
    };
    // Each order starts from a new object with both counts at 0, which does not count as released.
    // In +i +h -i -h, for example, the host reference alone keeps the object alive after the third
    // step, and only the fourth deletes it.
    for (const auto& order : orders) {
        gDeletions = 0;
        auto* d = new CCountedDescription;
        for (size_t step = 0; step < order.size(); ++step) {
            const std::string& s = order[step];
            if (s == "+h") d->AddRef();
            if (s == "-h") d->Release();
            if (s == "+i") d->AddRefInternal();
            if (s == "-i") d->ReleaseInternal();
            // Only the global counter is read here, not the object, because after the last step
            // the object no longer exists.
            EXPECT_EQ(gDeletions, step + 1 == order.size() ? 1 : 0) << "after step " << step;
        }
    }
}

// A release with no matching reference must leave the count at 0 rather than take it below.
// Otherwise the AddRef that follows the first stray release would answer 0 instead of 1, and a
// later real reference would not keep the object alive.
TEST(ItemDescriptionCounts, StrayReleasesChangeNothingAndAnswerTheCountLeft) {
    gDeletions = 0;
    auto* d = new CCountedDescription;
    d->AddRefInternal();
    EXPECT_EQ(d->Release(), 0) << "no host reference to give back";
    EXPECT_EQ(d->AddRef(), 1);
    EXPECT_EQ(d->AddRef(), 2);
    EXPECT_EQ(d->Release(), 1);
    EXPECT_EQ(d->Release(), 0);
    // A second release at zero, now with the internal reference as the only owner. It must not be
    // taken for the release that ends the object's life.
    EXPECT_EQ(d->Release(), 0);
    EXPECT_EQ(gDeletions, 0) << "the driver still holds it";
    EXPECT_EQ(d->GetInternalCount(), 1);
    EXPECT_EQ(d->ReleaseInternal(), 0);
    EXPECT_EQ(gDeletions, 1);
    // The free helpers accept null and answer 0, so callers need not test the pointer first.
    EXPECT_EQ(AddRefDescription(nullptr), 0);
    EXPECT_EQ(ReleaseDescription(nullptr), 0);
}

// Lets the last host release race the last internal one. Each round starts 4 threads holding host
// references and 4 holding internal ones, so the final release may come from either kind, and
// exactly one of them must delete.
TEST(ItemDescriptionCounts, ConcurrentHostAndDriverReleasesDeleteExactlyOnce) {
    constexpr int kRounds = 300;
    constexpr int kThreads = 8;
    gDeletions = 0;
    for (int round = 0; round < kRounds; ++round) {
        auto* d = new CCountedDescription;
        // Half the threads hold host references, half internal ones; each
        // also churns its own kind of count before it lets go.
        for (int t = 0; t < kThreads; ++t) (t % 2 ? d->AddRef() : d->AddRefInternal());
        // Holds all the threads back until every one has been started, so that their releases
        // really overlap. The references were taken before this point, so no thread can bring a
        // count to zero on behalf of one that has not started.
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The pointer and the thread number are copied because t changes with the loop. The
            // gate is taken by reference, which holds because every thread is joined before the
            // round's scope ends.
            threads.emplace_back([d, t, &go] {
                while (!go.load()) std::this_thread::yield();
                // The thread still owns its first reference while it churns, so its kind of count
                // stays at 1 or more and the object cannot go away under it. Only the release
                // after the loop gives that reference up.
                for (int k = 0; k < 50; ++k) {
                    if (t % 2) {
                        d->AddRef();
                        d->Release();
                    } else {
                        d->AddRefInternal();
                        d->ReleaseInternal();
                    }
                }
                (t % 2 ? d->Release() : d->ReleaseInternal());
            });
        }
        go = true;
        for (auto& th : threads) th.join();
        // The counter runs on across rounds. A higher value than round + 1 means that an object
        // was deleted twice, a lower one that the last release deleted nothing.
        ASSERT_EQ(gDeletions, round + 1) << "round " << round;
    }
}

// ---- Definition ----

TEST_F(ItemDescriptionTest, InitFromDefinitionNormalisesTypesSizesAndDefaults) {
    // The first four fields are what is asked for, the rest what the description must answer after
    // normalising.
    struct Row {
        int32_t type, size, i, d;
        int32_t expectType, expectSize, expectI, expectD, expectAttributes;
    };
    // Type 0 becomes an empty text of 1 byte. A numeric with 2 or 11 + 2 digits is kept, while
    // totals of 0, 39 and 30 + 10 = 40 become an 8-byte real without digits. Memos take 8 bytes
    // whatever was asked, times keep only their decimal digits, and automatic identifiers get
    // attribute value 3.
    const Row rows[] = {
        {0, 40, 0, 0, ITEM_TEXT, 1, 0, 0, 0},
        {ITEM_NUMERIC, 12, 0, 0, ITEM_REAL64, 8, 0, 0, 0},
        {ITEM_NUMERIC, 12, 39, 0, ITEM_REAL64, 8, 0, 0, 0},
        {ITEM_NUMERIC, 12, 30, 10, ITEM_REAL64, 8, 0, 0, 0},
        {ITEM_NUMERIC, 3, 2, 0, ITEM_NUMERIC, 3, 2, 0, 0},
        {ITEM_NUMERIC, 6, 11, 2, ITEM_NUMERIC, 6, 11, 2, 0},
        {ITEM_TEXT_MEMO, 100, 0, 0, ITEM_TEXT_MEMO, 8, 0, 0, 0},
        {ITEM_BINARY_MEMO, 0, 0, 0, ITEM_BINARY_MEMO, 8, 0, 0, 0},
        {ITEM_UNICODE_MEMO, 3, 0, 0, ITEM_UNICODE_MEMO, 8, 0, 0, 0},
        {ITEM_TIME, 12, 4, 3, ITEM_TIME, 12, 0, 3, 0},
        {ITEM_DATETIME, 8, 4, 6, ITEM_DATETIME, 8, 0, 6, 0},
        {ITEM_INT32, 4, 5, 5, ITEM_INT32, 4, 0, 0, 0},
        {ITEM_AUTO_ID32, 4, 0, 0, ITEM_AUTO_ID32, 4, 0, 0, 3},
        {ITEM_AUTO_ID64, 8, 0, 0, ITEM_AUTO_ID64, 8, 0, 0, 3},
    };
    for (const Row& r : rows) {
        CItemDescription* d = new CItemDescription;
        d->AddRefInternal();
        ASSERT_EQ(d->InitFromDefinition(u"N", u"T", u"C", 1, r.size, r.type, 2, -1, 0, r.i, r.d), 1);
        EXPECT_EQ(d->GetItemType(), r.expectType) << "type " << r.type;
        EXPECT_EQ(d->GetElementSize(), r.expectSize) << "type " << r.type;
        EXPECT_EQ(d->GetIntegerDigits(), r.expectI) << "type " << r.type;
        EXPECT_EQ(d->GetDecimalDigits(), r.expectD) << "type " << r.type;
        EXPECT_EQ(d->GetColumnAttributes(), r.expectAttributes) << "type " << r.type;
        // The attribute value 3 of automatic identifiers makes them refuse NULL; the other rows
        // have no attributes and accept it.
        EXPECT_EQ(d->IsNullable(), r.expectAttributes ? 0 : 1);
        EXPECT_TRUE(d->GetDefaultValue()->IsNull());
        // The default must carry the host type of the normalised item type, not of the requested
        // one. A numeric turned into a real therefore needs a real default.
        EXPECT_EQ(d->GetDefaultValue()->GetTypeCode(), ItemTypeToHostType(d->GetItemType()));
        d->ReleaseInternal();
    }
}

TEST_F(ItemDescriptionTest, InitFromDefinitionRefusesWhatCannotBeAnItem) {
    // Adopt takes over a reference without adding one, and a new description has none, so the next
    // line supplies the one that the handle will release.
    const auto d = CSharedRef<CItemDescription>::Adopt(new CItemDescription);
    d->AddRefInternal();
    // A valid definition first, so that the refusals below have something to damage.
    ASSERT_EQ(d->InitFromDefinition(u"Kept", u"", u"", 1, 4, ITEM_INT32, 0, -1, 0, 0, 0), 1);
    // The accepted item types run from 1 to 31 without 8, with 0 read as text. These four probe
    // the hole, both ends and a value far outside. A negative size and an element count of 0 are
    // refused next.
    for (int32_t type : {8, 32, -1, 99}) EXPECT_EQ(d->InitFromDefinition(u"X", u"", u"", 1, 4, type, 0, -1, 0, 0, 0), 0);
    EXPECT_EQ(d->InitFromDefinition(u"X", u"", u"", 1, -4, ITEM_INT32, 0, -1, 0, 0, 0), 0);
    EXPECT_EQ(d->InitFromDefinition(u"X", u"", u"", 0, 4, ITEM_INT32, 0, -1, 0, 0, 0), 0);
    EXPECT_EQ(std::u16string(d->GetName()), u"Kept") << "a refused definition changes nothing";
    EXPECT_EQ(d->GetItemType(), ITEM_INT32);
}

TEST_F(ItemDescriptionTest, MaxLengthIsTheDataLengthWithoutTerminatorsOrPrefixes) {
    struct Row { int32_t type, size, count; bool composite; int64_t one, all; };
    // Text of 11 loses its terminator and gives 10, or 30 for three elements. Unicode text of 22
    // bytes is 11 characters less one. Binary of 12 loses a 2-byte prefix, except in a composite,
    // which has none. Fixed text keeps all 7, and text of 1 holds nothing but the terminator.
    const Row rows[] = {
        {ITEM_TEXT, 11, 3, false, 10, 30},         {ITEM_UNICODE_TEXT, 22, 1, false, 10, 10},
        {ITEM_UNICODE_TEXT, 22, 2, false, 10, 20}, {ITEM_BINARY, 12, 1, false, 10, 10},
        {ITEM_BINARY, 12, 1, true, 12, 12},        {ITEM_INT32, 4, 5, false, 4, 20},
        {ITEM_FIXED_TEXT, 7, 1, false, 7, 7},      {ITEM_TEXT, 1, 1, false, 0, 0},
    };
    for (const Row& r : rows) {
        const auto d = CSharedRef<CItemDescription>::Adopt(new CItemDescription);
        d->AddRefInternal();
        ASSERT_EQ(d->InitFromDefinition(u"N", u"", u"", r.count, r.size, r.type, 0, 0,
                                        r.composite ? ITEM_FLAG_COMPOSITE : 0, 0, 0),
                  1);
        // Argument 0 asks for one element and -1 for all of them together.
        EXPECT_EQ(d->GetMaxLength(0), r.one) << "type " << r.type << " size " << r.size;
        EXPECT_EQ(d->GetMaxLength(-1), r.all) << "type " << r.type << " size " << r.size;
        // The total counts raw bytes, terminators and prefixes included. The cast makes the
        // expected product a 64-bit one, like the answer.
        EXPECT_EQ(d->GetTotalSize(), int64_t(r.size) * r.count);
    }
}

TEST_F(ItemDescriptionTest, KeyFlagsAndTypePredicates) {
    struct Row { uint16_t flags; int key, primary, unique, duplicate, composite, ascending; };
    // A primary key also answers as unique. A key with no direction flag counts as ascending,
    // while an item that is no key answers 0 for ascending too. The carried flags alone do not
    // make an item a key.
    const Row rows[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {ITEM_FLAG_PRIMARY_KEY, 1, 1, 1, 0, 0, 1},
        {ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING, 1, 0, 1, 0, 0, 1},
        {ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_DESCENDING, 1, 0, 0, 1, 0, 0},
        {ITEM_FLAG_COMPOSITE | ITEM_FLAG_DUPLICATE_KEY, 1, 0, 0, 1, 1, 1},
        {ITEM_FLAG_CARRIED_80 | ITEM_FLAG_CARRIED_20, 0, 0, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"K", ITEM_INT32, 4, r.flags));
        EXPECT_EQ(d->IsKey(), r.key) << std::hex << r.flags;
        EXPECT_EQ(d->IsPrimaryKey(), r.primary) << std::hex << r.flags;
        EXPECT_EQ(d->IsUniqueKey(), r.unique) << std::hex << r.flags;
        EXPECT_EQ(d->IsDuplicateKey(), r.duplicate) << std::hex << r.flags;
        EXPECT_EQ(d->IsCompositeKey(), r.composite) << std::hex << r.flags;
        EXPECT_EQ(d->IsAscending(-1), r.ascending) << std::hex << r.flags;
        EXPECT_EQ(d->TestFlag80(-1), (r.flags & 0x80) != 0);
        EXPECT_EQ(d->TestFlag40(-1), (r.flags & 0x40) != 0);
        EXPECT_EQ(d->TestFlag20(-1), (r.flags & 0x20) != 0);
    }
    const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"K", ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING));
    // Setting a direction must clear the opposite flag and leave the key kind alone, so the flags
    // return to their first value after the second call.
    d->SetSortDirection(true);
    EXPECT_EQ(d->GetFlags(), ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_DESCENDING);
    d->SetSortDirection(false);
    EXPECT_EQ(d->GetFlags(), ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING);

    // The type codes that count as numeric; the loop below checks each valid code against this
    // list, so a new item type has to be entered here if it is numeric.
    const int numeric[] = {1, 3, 4, 5, 6, 7, 9, 12, 13, 17, 19, 20, 22, 25, 27, 28, 31};
    for (int32_t t = 1; t <= 31; ++t) {
        if (t == 8) continue;
        // No digits are given, so ITEM_NUMERIC is turned into ITEM_REAL64 by its definition, and
        // its turn in the loop checks the answer of that type.
        const auto item = CSharedRef<CItemDescription>::Adopt(Define(u"T", t, 8));
        bool isNumeric = false;
        for (int n : numeric) isNumeric |= n == t;
        EXPECT_EQ(item->IsNumeric(), isNumeric ? 1 : 0) << t;
        EXPECT_EQ(item->IsMemo(), t == 15 || t == 18 || t == 30) << t;
        EXPECT_EQ(item->IsTextMemo(), t == 15 || t == 30) << t;
        EXPECT_EQ(item->IsBinaryMemo(), t == 18) << t;
        EXPECT_EQ(item->IsText(), t == 2) << t;
    }
}

// ---- Identifying keys against host items of both versions ----

TEST_F(ItemDescriptionTest, IdentifyingKeyFollowsTheInterfaceVersion) {
    struct Row { int32_t version; uint16_t flags; int32_t type; bool nullable; bool expected; };
    // In version 8 a unique key identifies a row only when its type is an automatic identifier,
    // and nullability plays no part. In version 9 it identifies one when it refuses NULL, whatever
    // the type, so the nullable automatic identifier fails there. A primary key passes in both
    // versions and a duplicate key in neither.
    const Row rows[] = {
        {8, ITEM_FLAG_UNIQUE_KEY, ITEM_AUTO_ID32, true, true},
        {8, ITEM_FLAG_UNIQUE_KEY, ITEM_AUTO_ID64, true, true},
        {8, ITEM_FLAG_UNIQUE_KEY, ITEM_INT32, false, false},
        {8, ITEM_FLAG_PRIMARY_KEY, ITEM_INT32, true, true},
        {8, ITEM_FLAG_DUPLICATE_KEY, ITEM_AUTO_ID32, false, false},
        {9, ITEM_FLAG_UNIQUE_KEY, ITEM_INT32, true, false},
        {9, ITEM_FLAG_UNIQUE_KEY, ITEM_INT32, false, true},
        {9, ITEM_FLAG_UNIQUE_KEY, ITEM_AUTO_ID32, true, false},
        {9, ITEM_FLAG_PRIMARY_KEY, ITEM_INT32, true, true},
        {9, ITEM_FLAG_DUPLICATE_KEY, ITEM_INT32, false, false},
        {9, 0, ITEM_INT32, false, false},
    };
    for (const Row& r : rows) {
        stHostItemDefinition def;
        def.version = r.version;
        def.name = u"K";
        def.itemType = r.type;
        def.flags = r.flags;
        def.nullable = r.nullable;
        CHostItem item(def);
        EXPECT_EQ(CItemDescription::IsIdentifyingKey(&item), r.expected)
            << "version " << r.version << " flags " << std::hex << r.flags << std::dec << " type " << r.type;
        EXPECT_EQ(item.CallsPastVersion(), 0) << "an old item is never asked past its version";
    }
    EXPECT_FALSE(CItemDescription::IsIdentifyingKey(nullptr));

    // The driver's own items answer as version 9, so for this unique key the outcome depends only
    // on whether NULL is accepted, and SetNotNull alone changes it.
    const auto own = CSharedRef<CItemDescription>::Adopt(Define(u"U", ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY));
    EXPECT_FALSE(own->IsIdentifyingKey()) << "a unique key that accepts NULL";
    own->SetNotNull();
    EXPECT_TRUE(own->IsIdentifyingKey());
}

// ---- Compatibility ----

TEST_F(ItemDescriptionTest, CanHoldByTypeSizeAndDigits) {
    // Rows may leave the digits out; aggregate initialisation then sets both to 0.
    struct Side { int32_t type, size, i, d; };
    struct Row { Side target, source; bool ansi; bool expected; };
    // The rows come in opposite pairs because the relation has a direction: INT32 holds INT16 but
    // not the reverse. Numeric targets need room on both sides of the point: for currency, 28 and
    // 5 digits pass while 27 and 5 or 30 and 4 fail. With the ANSI mark a Unicode source counts
    // half its bytes, so 22 / 2 = 11 fits text of 11 and 24 / 2 = 12 does not.
    const Row rows[] = {
        {{ITEM_INT32, 4}, {ITEM_INT16, 2}, false, true},
        {{ITEM_INT16, 2}, {ITEM_INT32, 4}, false, false},
        {{ITEM_INT32, 4}, {ITEM_REAL64, 8}, false, false},
        {{ITEM_REAL64, 8}, {ITEM_REAL32, 4}, false, true},
        {{ITEM_REAL32, 4}, {ITEM_REAL64, 8}, false, false},
        {{ITEM_DATE, 9}, {ITEM_DATETIME, 8}, false, true},
        {{ITEM_DATETIME, 8}, {ITEM_DATE, 9}, false, true},
        {{ITEM_UNICODE_TEXT, 10}, {ITEM_TEXT, 6}, false, true},
        {{ITEM_UNICODE_TEXT, 10}, {ITEM_TEXT, 21}, false, false},
        {{ITEM_NUMERIC, 5, 8, 2}, {ITEM_INT32, 4}, false, true},
        {{ITEM_NUMERIC, 5, 7, 2}, {ITEM_INT32, 4}, false, false},
        {{ITEM_NUMERIC, 16, 27, 5}, {ITEM_CURRENCY, 10}, false, false},
        {{ITEM_NUMERIC, 16, 28, 5}, {ITEM_CURRENCY, 10}, false, true},
        {{ITEM_NUMERIC, 16, 30, 4}, {ITEM_CURRENCY, 10}, false, false},
        {{ITEM_NUMERIC, 6, 10, 2}, {ITEM_NUMERIC, 6, 9, 2}, false, true},
        {{ITEM_NUMERIC, 6, 10, 2}, {ITEM_NUMERIC, 6, 9, 3}, false, false},
        {{ITEM_CURRENCY, 10}, {ITEM_INT64, 8}, false, true},
        {{ITEM_INT64, 8}, {ITEM_CURRENCY, 10}, false, false},
        {{ITEM_UINT8, 1}, {ITEM_INT8, 1}, false, true},
        {{ITEM_TEXT, 11}, {ITEM_TEXT, 12}, false, false},
        {{ITEM_TEXT, 11}, {ITEM_TEXT, 11}, false, true},
        {{ITEM_TEXT, 11}, {ITEM_UNICODE_TEXT, 22}, false, false},
        {{ITEM_TEXT, 11}, {ITEM_UNICODE_TEXT, 22}, true, true},
        {{ITEM_TEXT, 11}, {ITEM_UNICODE_TEXT, 24}, true, false},
        {{ITEM_TEXT_MEMO, 8}, {ITEM_UNICODE_MEMO, 8}, true, true},
        {{ITEM_TEXT_MEMO, 8}, {ITEM_UNICODE_MEMO, 8}, false, false},
        {{ITEM_TEXT_MEMO, 8}, {ITEM_FIXED_TEXT, 30}, false, true},
        {{ITEM_UNICODE_MEMO, 8}, {ITEM_UNICODE_TEXT, 30}, false, true},
        {{ITEM_BINARY_MEMO, 8}, {ITEM_BINARY, 30}, false, true},
        {{ITEM_BINARY_MEMO, 8}, {ITEM_TEXT, 30}, false, false},
        {{ITEM_TIME, 10}, {ITEM_DATETIME, 8}, false, true},
        {{ITEM_BOOLEAN, 1}, {ITEM_INT8, 1}, false, false},
        {{ITEM_INT32, 4}, {ITEM_BOOLEAN, 1}, false, true},
    };
    for (const Row& r : rows) {
        const auto t = CSharedRef<CItemDescription>::Adopt(Define(u"T", r.target.type, r.target.size, 0, r.target.i, r.target.d));
        const auto s = CSharedRef<CItemDescription>::Adopt(Define(u"S", r.source.type, r.source.size, 0, r.source.i, r.source.d));
        // The target is the object asked and the source the argument; swapping them would turn
        // round most of the expectations about sizes.
        EXPECT_EQ(t->CanHold(s.Get(), r.ansi), r.expected)
            << "target " << r.target.type << "/" << r.target.size << " source " << r.source.type << "/"
            << r.source.size << (r.ansi ? " as ANSI" : "");
    }
}

// ---- Copying ----

TEST_F(ItemDescriptionTest, CopyTypeFromTakesTypeSizeDigitsAndRetypesTheDefault) {
    // Declared before the descriptions, so it is destroyed after them, once they have given back
    // their strings.
    tk::test::LiveStringGuard strings;
    const auto auto64 = CSharedRef<CItemDescription>::Adopt(Define(u"Id", ITEM_AUTO_ID64, 8));
    auto64->SetNativeType(8);
    auto64->SetExtraText3(u"third");
    const auto auto32 = CSharedRef<CItemDescription>::Adopt(Define(u"Id32", ITEM_AUTO_ID32, 4));

    const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"V", ITEM_TEXT, 21));
    // A full copy takes the native type and extra texts along, yet turns the automatic identifier
    // into the plain integer of the same width, since the target is not the column that numbers
    // itself.
    d->CopyFrom(*auto64);
    EXPECT_EQ(d->GetItemType(), ITEM_INT64) << "an automatic identifier on 8 bytes copies as a signed 64-bit";
    EXPECT_EQ(d->GetElementSize(), 8);
    EXPECT_EQ(d->GetNativeType(), 8);
    EXPECT_EQ(std::u16string(d->GetExtraText3()), u"third");
    EXPECT_EQ(d->GetDefaultValue()->GetTypeCode(), HOSTTYPE_INT64);
    EXPECT_TRUE(d->GetDefaultValue()->IsNull()) << "a NULL default stays NULL";
    d->CopyFrom(*auto32);
    EXPECT_EQ(d->GetItemType(), ITEM_INT32);
    // The second argument asks to keep automatic identifiers as they are, where the full copy
    // above turned the same source into INT32.
    d->CopyTypeFrom(auto32.Get(), true);
    EXPECT_EQ(d->GetItemType(), ITEM_AUTO_ID32) << "kept";
    EXPECT_EQ(d->GetNativeType(), 0) << "cleared by a type copy";

    const auto numeric = CSharedRef<CItemDescription>::Adopt(Define(u"N", ITEM_NUMERIC, 9, 0, 18, 2));
    const auto time = CSharedRef<CItemDescription>::Adopt(Define(u"Tm", ITEM_TIME, 10, 0, 0, 3));
    // This pair of copies shows that digits depend on the source type: numeric sets both counts,
    // time replaces only the decimal digits, and the 64-bit identifier copied afterwards clears
    // both.
    d->CopyTypeFrom(numeric.Get(), false);
    EXPECT_EQ(d->GetIntegerDigits(), 18);
    EXPECT_EQ(d->GetDecimalDigits(), 2);
    d->CopyTypeFrom(time.Get(), false);
    EXPECT_EQ(d->GetIntegerDigits(), 18) << "time keeps the integer digits";
    EXPECT_EQ(d->GetDecimalDigits(), 3);
    d->CopyTypeFrom(auto64.Get(), false);
    EXPECT_EQ(d->GetIntegerDigits(), 0);
    EXPECT_EQ(d->GetDecimalDigits(), 0);
    // Source and target are the same object, so a copy that released its text before reading the
    // source's would lose it.
    d->CopyTypeFrom(d.Get(), false);  // from itself
    EXPECT_EQ(std::u16string(d->GetExtraText3()), u"third");
}

TEST_F(ItemDescriptionTest, DefaultValuesConvertToTheItemsHostType) {
    if (!tk::test::InProcessConversionsReady()) GTEST_SKIP() << "the runtime offers no conversions";
    tk::test::LiveStringGuard strings;
    const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"V", ITEM_INT32, 4));
    CHostValue text;
    text.SetWideText(u"42");
    // Results below 100 mean that the value was accepted and those from 100 up that it was
    // refused, so the tests compare with that bound instead of a single code.
    EXPECT_LT(d->SetDefaultValue(text), 100);
    EXPECT_EQ(d->GetDefaultValue()->GetTypeCode(), HOSTTYPE_INT32);
    int32_t stored = 0;
    // Copies the bytes out instead of casting the pointer, which keeps the read free of alignment
    // and aliasing rules.
    std::memcpy(&stored, d->GetDefaultValue()->GetStorageBytes(), 4);
    EXPECT_EQ(stored, 42);

    CHostValue bad;
    bad.SetWideText(u"not a number");
    EXPECT_GE(d->SetDefaultValue(bad), 100);
    std::memcpy(&stored, d->GetDefaultValue()->GetStorageBytes(), 4);
    EXPECT_EQ(stored, 42) << "a refused default keeps the previous one";

    CHostValue nullText;
    nullText.SetWideText(u"x");
    // The text under the flag is no number and could not be converted. A result of 0 therefore
    // shows that NULL is recognised before any conversion, and the default still takes the item's
    // own host type.
    nullText.SetNullFlag();
    EXPECT_EQ(d->SetDefaultValue(nullText), 0);
    EXPECT_TRUE(d->GetDefaultValue()->IsNull());
    EXPECT_EQ(d->GetDefaultValue()->GetTypeCode(), HOSTTYPE_INT32);

    // Re-typing: 42 becomes text; text that is no date becomes an empty date.
    EXPECT_LT(d->SetDefaultValue(text), 100);
    // The default was just set to 42 again because the step before left it NULL, which would give
    // the conversion to text nothing to show.
    d->SetType(ITEM_TEXT);
    ASSERT_EQ(d->GetDefaultValue()->GetTypeCode(), HOSTTYPE_ANSI_STRING);
    const char* ansi = nullptr;
    ASSERT_EQ(d->GetDefaultValue()->GetAnsiText(&ansi), 0);
    EXPECT_STREQ(ansi, "42");
    const auto word = CSharedRef<CItemDescription>::Adopt(Define(u"W", ITEM_TEXT, 11));
    CHostValue hello;
    hello.SetWideText(u"hello");
    EXPECT_LT(word->SetDefaultValue(hello), 100);
    // The word cannot become a date. The item must still end up with a default of its new host
    // type, so the old value is dropped for an empty one.
    word->SetType(ITEM_DATETIME);
    EXPECT_EQ(word->GetDefaultValue()->GetTypeCode(), HOSTTYPE_DATETIME);
    EXPECT_FALSE(word->GetDefaultValue()->IsNull()) << "a failed re-typing gives an empty value, not NULL";
}

TEST_F(ItemDescriptionTest, CopyFromDefinitionRebuildsKeyFlagsFromTheHostItem) {
    struct Row { uint16_t hostFlags; bool unique; uint16_t expected; };
    // With the unique argument false a primary or unique key becomes a duplicate key. Ascending is
    // filled in unless the host item says descending, the flags 0x80, 0x40 and 0x20 pass through,
    // and the composite flag is dropped. A primary key that stays unique gains the unique flag as
    // well.
    const Row rows[] = {
        {ITEM_FLAG_PRIMARY_KEY, true, ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING},
        {ITEM_FLAG_PRIMARY_KEY, false, ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING},
        {ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_DESCENDING, true, ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_DESCENDING},
        {ITEM_FLAG_UNIQUE_KEY, false, ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING},
        {ITEM_FLAG_DUPLICATE_KEY | 0x80 | 0x20, true, ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING | 0x80 | 0x20},
        {ITEM_FLAG_COMPOSITE | ITEM_FLAG_UNIQUE_KEY | 0x40, true, ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING | 0x40},
    };
    for (const Row& r : rows) {
        stHostItemDefinition def;
        def.name = u"HostName";
        def.itemType = ITEM_AUTO_ID32;
        def.elementSize = 4;
        def.flags = r.hostFlags;
        def.sqlColumnName = u"col";
        def.sqlTableName = u"tab";
        def.extraText1 = u"one";
        def.extraText2 = u"two";
        CHostItem host(def);
        // The description starts with its own name and a text type, so the checks below can tell
        // what is replaced, namely type, flags, SQL names and extra texts, from what stays, namely
        // the name.
        const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"Own", ITEM_TEXT, 11));
        EXPECT_EQ(d->CopyFromDefinition(&host, r.unique, 5), 1);
        EXPECT_EQ(d->GetFlags(), r.expected) << std::hex << r.hostFlags << (r.unique ? " unique" : "");
        EXPECT_EQ(d->GetKeyIndex(), 5);
        EXPECT_EQ(d->GetItemType(), r.unique ? ITEM_AUTO_ID32 : ITEM_INT32) << "automatic identifiers kept with u";
        EXPECT_EQ(std::u16string(d->GetName()), u"Own");
        EXPECT_EQ(std::u16string(d->GetSqlColumnName()), u"col");
        EXPECT_EQ(std::u16string(d->GetSqlTableName()), u"tab");
        EXPECT_EQ(std::u16string(d->GetExtraText1()), u"one");
        EXPECT_EQ(std::u16string(d->GetExtraText2()), u"two");
    }
    // A host item that is not a key leaves the flags and the key index alone.
    stHostItemDefinition plain;
    // The type is still taken over from this item, and the key index of 9 passed below must be
    // ignored in favour of the 0 that Define gave.
    plain.itemType = ITEM_INT16;
    plain.elementSize = 2;
    CHostItem host(plain);
    const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"Own", ITEM_TEXT, 11, ITEM_FLAG_DUPLICATE_KEY));
    d->CopyFromDefinition(&host, true, 9);
    EXPECT_EQ(d->GetFlags(), ITEM_FLAG_DUPLICATE_KEY);
    EXPECT_EQ(d->GetKeyIndex(), 0);
    EXPECT_EQ(d->GetItemType(), ITEM_INT16);
}

// ---- Server columns of queries ----

TEST_F(ItemDescriptionTest, AdaptToServerColumn) {
    struct Row {
        int32_t type, size, i, d;
        stSelectItemFacts facts;
        int32_t expectType, expectSize, expectI, expectD;
    };
    // Expression facts 39 and 95 turn Unicode text of 42 bytes into narrow text of 42 / 2 = 21 but
    // leave an INT32 alone. Kept pairs ignore the reported size of 99, so text of 11 stays 11.
    // Memo results are 8 bytes whatever size is reported, and the unlisted code 99 falls back to a
    // text memo.
    const Row rows[] = {
        {ITEM_INT32, 4, 0, 0, {1, 0, 0, 20}, ITEM_INT32, 4, 0, 0},          // code 0: names only
        {ITEM_NUMERIC, 6, 10, 2, {1, 41, 0, 20}, ITEM_NUMERIC, 6, 10, 2},   // code 41 likewise
        {ITEM_UNICODE_TEXT, 42, 0, 0, {1, 39, 95, 0}, ITEM_TEXT, 21, 0, 0}, // narrow-text expression
        {ITEM_UNICODE_MEMO, 8, 0, 0, {1, 40, 96, 0}, ITEM_TEXT_MEMO, 8, 0, 0},
        {ITEM_INT32, 4, 0, 0, {1, 39, 95, 50}, ITEM_INT32, 4, 0, 0},
        {ITEM_TEXT, 11, 0, 0, {1, 29, 0, 99}, ITEM_TEXT, 11, 0, 0},         // the kept pairs
        {ITEM_UNICODE_TEXT, 22, 0, 0, {1, 40, 0, 99}, ITEM_UNICODE_TEXT, 22, 0, 0},
        {ITEM_BINARY, 12, 0, 0, {1, 30, 0, 99}, ITEM_BINARY, 12, 0, 0},
        {ITEM_TEXT, 11, 0, 0, {1, 40, 0, 99}, ITEM_UNICODE_MEMO, 8, 0, 0},
        {ITEM_TEXT, 11, 0, 0, {1, 5, 0, 4}, ITEM_INT32, 4, 0, 0},
        {ITEM_NUMERIC, 6, 10, 2, {1, 7, 0, 8}, ITEM_REAL64, 8, 0, 0},       // digits cleared
        {ITEM_TEXT, 11, 0, 0, {1, 18, 0, 3}, ITEM_BINARY_MEMO, 8, 0, 0},    // memo slots hold a marker
        {ITEM_TEXT, 11, 0, 0, {1, 99, 0, 3}, ITEM_TEXT_MEMO, 8, 0, 0},
    };
    for (const Row& r : rows) {
        const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"Expr", r.type, r.size, 0, r.i, r.d));
        // Plants names that must disappear. After the call the column name is the item's own name
        // and the table name is empty, even in the rows where the type stays untouched.
        d->SetSqlNames(u"table", u"column");
        d->AdaptToServerColumn(r.facts);
        const char* where = "row";
        EXPECT_EQ(d->GetItemType(), r.expectType) << where << " type " << r.type << " code " << r.facts.statementType;
        EXPECT_EQ(d->GetElementSize(), r.expectSize) << " type " << r.type << " code " << r.facts.statementType;
        EXPECT_EQ(d->GetIntegerDigits(), r.expectI);
        EXPECT_EQ(d->GetDecimalDigits(), r.expectD);
        EXPECT_EQ(std::u16string(d->GetSqlColumnName()), u"Expr");
        EXPECT_EQ(std::u16string(d->GetSqlTableName()), u"");
        EXPECT_EQ(d->GetCalculatedMark(), 1);
    }
}

// ---- Components ----

TEST_F(ItemDescriptionTest, CompositeKeySizeIsTheSumOfItsComponentsDataLengths) {
    const auto composite = CSharedRef<CItemDescription>::Adopt(Define(u"K", ITEM_BINARY, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_DUPLICATE_KEY));
    const auto text = CSharedRef<CItemDescription>::Adopt(Define(u"A", ITEM_TEXT, 11));
    const auto wide = CSharedRef<CItemDescription>::Adopt(Define(u"B", ITEM_UNICODE_TEXT, 22));
    const auto binary = CSharedRef<CItemDescription>::Adopt(Define(u"C", ITEM_BINARY, 12));
    const auto number = CSharedRef<CItemDescription>::Adopt(Define(u"D", ITEM_INT32, 4));
    // The sum is in bytes of data, not characters: the Unicode part of 22 bytes adds 20, although
    // its maximum length is 10 characters. The binary part leaves out its 2-byte prefix and the
    // integer counts in full.
    for (CItemDescription* c : {text.Get(), wide.Get(), binary.Get(), number.Get()}) composite->AddComponent(c);
    EXPECT_EQ(composite->GetElementSize(), 10 + 20 + 10 + 4);
    EXPECT_EQ(composite->GetComponentCount(), 4);
    // One reference belongs to the handle and one to the composite.
    EXPECT_EQ(text->GetInternalCount(), 2);
    // ComponentAt counts from 0, unlike the interface operation at slot 31, which counts from 1.
    EXPECT_EQ(composite->ComponentAt(3), number.Get());

    // Not a composite: components are listed but the size stays.
    const auto plain = CSharedRef<CItemDescription>::Adopt(Define(u"P", ITEM_BINARY, 12));
    plain->AddComponent(text.Get());
    EXPECT_EQ(plain->GetElementSize(), 12);
}

TEST_F(ItemDescriptionTest, DestructionReleasesComponents) {
    gDeletions = 0;
    // Built by hand because Define creates the plain class, whose deletion would not be counted.
    auto* part = new CCountedDescription;
    part->AddRefInternal();
    part->InitFromDefinition(u"Part", u"", u"", 1, 5, ITEM_TEXT, 0, -1, 0, 0, 0);
    auto* composite = Define(u"K", ITEM_BINARY, 0, ITEM_FLAG_COMPOSITE);
    composite->AddComponent(part);
    // Gives up the test's own reference. From here the part lives only through the composite,
    // until the host reference is added two steps later.
    part->ReleaseInternal();
    EXPECT_EQ(gDeletions, 0) << "the composite holds it";
    part->AddRef();
    // This was the composite's only reference, so it is destroyed and releases its part. The
    // part's internal count drops to 0, but the host count of 1 keeps it until the final Release.
    composite->ReleaseInternal();
    EXPECT_EQ(gDeletions, 0) << "the host holds it";
    part->Release();
    EXPECT_EQ(gDeletions, 1);
}

// ---- Cloning ----

// A file description as far as Clone needs one: its items by name and a key
// count.
struct CTestOwner final : IItemDescriptionOwner {
    // Borrowed pointers: the owner takes no references, so the handles of the items must outlive
    // any clone made through it.
    std::vector<CItemDescription*> items;
    int32_t keys = 3;
    bool factoryFails = false;
    // Counts the component names that found no item, so a test can tell a complete clone from one
    // with gaps.
    int32_t missingNames = 0;
    int32_t GetKeyCount() override { return keys; }
    // Hands out a description without references, or null to play a factory that fails.
    CItemDescription* NewItemDescription() override { return factoryFails ? nullptr : new CItemDescription; }
    // Adds the first item whose name matches exactly. AddComponent takes an internal reference and
    // grows the size of a composite, so a clone that copied the size beforehand must not count its
    // components again.
    int32_t AddComponentByName(CItemDescription* composite, const char16_t* name) override {
        for (CItemDescription* item : items)
            if (std::u16string(item->GetName()) == name) {
                composite->AddComponent(item);
                return 1;
            }
        ++missingNames;
        return 0;
    }
};

TEST_F(ItemDescriptionTest, CloneCopiesEveryFieldForTheNewOwner) {
    tk::test::LiveStringGuard strings;
    // Every field set from here on differs from its starting value, so a field that Clone forgets
    // shows up as a mismatch. A new field of the description needs a line both here and in the
    // checks.
    const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"Name", ITEM_NUMERIC, 9, ITEM_FLAG_UNIQUE_KEY | 0x40, 18, 2));
    d->SetSqlNames(u"tab", u"col");
    d->SetExtraText3(u"x3");
    d->SetSourceText(u"a+b");
    d->SetNativeType(246);
    d->SetCalculatedMark(1);
    d->SetNotNull();
    d->SetLayout(40, 6);
    d->SetColumnNumber(4);
    CTestOwner owner;
    owner.keys = 7;
    const auto copy = CSharedRef<CItemDescription>::Adopt(d->Clone(&owner, 0, nullptr));
    ASSERT_NE(copy.Get(), nullptr);
    // A clone comes without references, and Adopt adds none, so this supplies the one that the
    // handle gives back at the end.
    copy->AddRefInternal();
    EXPECT_EQ(std::u16string(copy->GetName()), u"Name");
    EXPECT_EQ(std::u16string(copy->GetSqlTableName()), u"tab");
    EXPECT_EQ(std::u16string(copy->GetSqlColumnName()), u"col");
    EXPECT_EQ(std::u16string(copy->GetExtraText3()), u"x3");
    EXPECT_EQ(std::u16string(copy->GetSourceText().GetText()), u"a+b");
    EXPECT_EQ(copy->GetNativeType(), 246);
    EXPECT_EQ(copy->GetCalculatedMark(), 1);
    EXPECT_EQ(copy->GetColumnAttributes(), ITEM_ATTRIBUTE_NOT_NULL);
    EXPECT_EQ(copy->GetValueOffsetField(), 40);
    EXPECT_EQ(copy->GetFirstElementIndex(), 6);
    EXPECT_EQ(copy->GetColumnNumber(), 4);
    EXPECT_EQ(copy->GetItemType(), ITEM_NUMERIC);
    EXPECT_EQ(copy->GetElementSize(), 9);
    EXPECT_EQ(copy->GetIntegerDigits(), 18);
    EXPECT_EQ(copy->GetDecimalDigits(), 2);
    EXPECT_EQ(copy->GetFlags(), ITEM_FLAG_UNIQUE_KEY | 0x40);
    EXPECT_EQ(copy->GetKeyIndex(), 7) << "the new owner's key count";
    EXPECT_TRUE(copy->GetDefaultValue()->IsNull());
    EXPECT_EQ(copy->GetDefaultValue()->GetTypeCode(), HOSTTYPE_NUMERIC);

    // A clone needs both an owner and a description from its factory; without either the answer is
    // null.
    owner.factoryFails = true;
    EXPECT_EQ(d->Clone(&owner, 0, nullptr), nullptr);
    EXPECT_EQ(d->Clone(nullptr, 0, nullptr), nullptr);
}

TEST_F(ItemDescriptionTest, CloneFlags) {
    struct Row { int32_t type; int32_t size; uint16_t flags; int32_t cloneFlags; int32_t expectType; uint16_t expectFlags; };
    // Clone flag 1 makes an ascending duplicate key of an item that is no key yet, but passes over
    // memos and leaves an existing key as it was. Clone flag 2 turns dates and date-times into
    // text; without it a date stays a date.
    const Row rows[] = {
        {ITEM_TEXT_MEMO, 8, 0, 1, ITEM_TEXT_MEMO, 0},
        {ITEM_UNICODE_MEMO, 8, 0, 1, ITEM_UNICODE_MEMO, 0},
        {ITEM_INT32, 4, 0, 1, ITEM_INT32, ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING},
        {ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY, 1, ITEM_INT32, ITEM_FLAG_UNIQUE_KEY},
        {ITEM_INT32, 4, 0, 0, ITEM_INT32, 0},
        {ITEM_DATE, 9, 0, 2, ITEM_TEXT, 0},
        {ITEM_DATETIME, 8, 0, 2, ITEM_TEXT, 0},
        {ITEM_DATE, 9, 0, 0, ITEM_DATE, 0},
    };
    CTestOwner owner;
    for (const Row& r : rows) {
        const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"V", r.type, r.size, r.flags));
        const auto copy = CSharedRef<CItemDescription>::Adopt(d->Clone(&owner, r.cloneFlags, nullptr));
        copy->AddRefInternal();
        EXPECT_EQ(copy->GetItemType(), r.expectType) << r.type << " flags " << r.cloneFlags;
        EXPECT_EQ(copy->GetFlags(), r.expectFlags) << r.type << " flags " << r.cloneFlags;
        if (r.cloneFlags & 2 && r.expectType == ITEM_TEXT) {
            // The text made from a date gets the C string type and an empty value, although the
            // source's default was NULL.
            EXPECT_EQ(copy->GetDefaultValue()->GetTypeCode(), HOSTTYPE_ANSI_CSTRING);
            EXPECT_FALSE(copy->GetDefaultValue()->IsNull()) << "an empty text";
        }
    }
}

TEST_F(ItemDescriptionTest, CloneOfACompositeFindsItsComponentsInTheNewOwnerAndKeepsItsSize) {
    const auto a = CSharedRef<CItemDescription>::Adopt(Define(u"A", ITEM_TEXT, 11));
    const auto b = CSharedRef<CItemDescription>::Adopt(Define(u"B", ITEM_INT32, 4));
    const auto composite = CSharedRef<CItemDescription>::Adopt(Define(u"K", ITEM_BINARY, 0, ITEM_FLAG_COMPOSITE | ITEM_FLAG_UNIQUE_KEY));
    composite->AddComponent(a.Get());
    composite->AddComponent(b.Get());
    ASSERT_EQ(composite->GetElementSize(), 14);

    // A second set of items under the same names. The clone must refer to these, which the checks
    // tell apart by address, since name and type are equal.
    const auto a2 = CSharedRef<CItemDescription>::Adopt(Define(u"A", ITEM_TEXT, 11));
    const auto b2 = CSharedRef<CItemDescription>::Adopt(Define(u"B", ITEM_INT32, 4));
    CTestOwner owner;
    owner.items = {a2.Get(), b2.Get()};
    const auto copy = CSharedRef<CItemDescription>::Adopt(composite->Clone(&owner, 0, nullptr));
    copy->AddRefInternal();
    EXPECT_EQ(copy->GetComponentCount(), 2);
    EXPECT_EQ(copy->ComponentAt(0), a2.Get()) << "the new owner's item";
    EXPECT_EQ(copy->ComponentAt(1), b2.Get());
    // The copy takes over the size of 14 and then adds its components by name. If that grew the
    // size again, the result would be 14 + 10 + 4 = 28.
    EXPECT_EQ(copy->GetElementSize(), 14) << "not grown a second time";
    EXPECT_EQ(owner.missingNames, 0);
}

}  // namespace

namespace {

// A connection as far as GetAlternateType asks one.
struct CAlternateTypeConnection {
    // Answered unchanged by AlternateTypeAllowed; a value of 1 makes GetAlternateType return 0.
    int32_t allowed = 0;
    int32_t AlternateTypeAllowed() const { return allowed; }
};

// An alternate type is given only when the item has a native type and the connection does not
// allow alternates. Native type 0 gives 0, native type 8 gives the item's own type, and allowing
// it brings the answer back to 0.
TEST_F(ItemDescriptionTest, AlternateTypeOnlyForServerColumnsTheConnectionDoesNotAllow) {
    const auto d = CSharedRef<CItemDescription>::Adopt(Define(u"V", ITEM_INT64, 8));
    CAlternateTypeConnection connection;
    EXPECT_EQ(d->GetAlternateType(&connection), 0) << "no native type";
    d->SetNativeType(8);
    EXPECT_EQ(d->GetAlternateType(&connection), ITEM_INT64);
    // A missing connection counts as one that does not allow it. The cast gives the null pointer
    // the connection's type, which a bare nullptr would not carry.
    EXPECT_EQ(d->GetAlternateType(static_cast<CAlternateTypeConnection*>(nullptr)), ITEM_INT64);
    connection.allowed = 1;
    EXPECT_EQ(d->GetAlternateType(&connection), 0);
    EXPECT_EQ(d->GetValueType(), HOSTTYPE_INT64);
    EXPECT_EQ(d->GetDefaultValueType(), HOSTTYPE_INT64);
}

}  // namespace
