// CDynArray and CPtrArray: the growth rule, storage fitting and refilling,
// and inserts, removals and overwrites checked against std::vector,
// including elements copied from the array's own storage.
#include "core/DynArray.h"
#include "core/PtrArray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// At 300 bytes an element, this is the large case of the growth rule, set against the 8-byte
// pointers in GrowthSteps.
struct stWide {
    char bytes[300];
};

// The capacities an array passes through while `n` elements are appended.
template <class Element>
std::vector<int32_t> CapacitiesWhileAppending(int32_t growBy, int n) {
    CDynArray array(int32_t(sizeof(Element)), growBy);
    Element element{};
    std::vector<int32_t> capacities;
    for (int i = 0; i < n; ++i) {
        array.Append(&element);
        // A capacity is recorded only when it differs from the last one, so appends that fit in
        // existing room add no entry: 120 appends with a step of 50 give 50, 100, 150.
        if (capacities.empty() || capacities.back() != array.GetCapacity()) capacities.push_back(array.GetCapacity());
    }
    return capacities;
}

}  // namespace

TEST(DynArray, GrowthSteps) {
    std::vector<int32_t> expected;
    // A full array of 100 still grows by one, to 101; the step of 20 starts from there, so 125
    // appends pass through 121 and end at 141.
    for (int32_t c = 1; c <= 101; ++c) expected.push_back(c);
    expected.push_back(121);
    expected.push_back(141);
    EXPECT_EQ(CapacitiesWhileAppending<void*>(1, 125), expected) << "8-byte elements: by 1, then by 20 past 100";

    auto wide = CapacitiesWhileAppending<stWide>(1, 110);
    EXPECT_EQ(wide.size(), 110u) << "300-byte elements keep growing by one";
    EXPECT_EQ(wide.back(), 110);

    EXPECT_EQ(CapacitiesWhileAppending<int32_t>(50, 120), (std::vector<int32_t>{50, 100, 150}));
    // A step below 1 would never make room; it grows by one.
    EXPECT_EQ(CapacitiesWhileAppending<int32_t>(0, 3), (std::vector<int32_t>{1, 2, 3}));
}

TEST(DynArray, FitToCountAndFill) {
    CDynArray array(4, 10);
    EXPECT_EQ(array.FitToCount(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
    int32_t value = 7;
    array.Append(&value);
    // The first append allocates a whole step of 10, which FitToCount then cuts to the one element
    // held.
    EXPECT_EQ(array.GetCapacity(), 10);
    EXPECT_EQ(array.FitToCount(), 1);
    EXPECT_EQ(array.GetCapacity(), 1);
    array.RemoveAt(0);
    EXPECT_EQ(array.FitToCount(), 0);
    EXPECT_EQ(array.GetData(), nullptr) << "an empty array frees its storage";
    array.Append(&value);
    ASSERT_NE(array.GetData(), nullptr) << "and allocates again";
    EXPECT_EQ(*static_cast<int32_t*>(array.ElementAt(0)), 7);

    int32_t fill = -3;
    // Fill replaces the contents instead of adding to them: the 7 is gone and the count is 5, not
    // 6.
    array.Fill(5, &fill);
    EXPECT_EQ(array.GetCount(), 5);
    EXPECT_EQ(array.GetCapacity(), 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(*static_cast<int32_t*>(array.ElementAt(i)), -3);
    // Refilled from one of its own elements, which the reallocation may move.
    *static_cast<int32_t*>(array.ElementAt(4)) = 11;
    array.InitFilled(200, array.ElementAt(4));
    EXPECT_EQ(array.GetCount(), 200);
    // Index 199 lies far beyond the five old elements, and only the source slot held 11, so this
    // shows the value survived the growth.
    EXPECT_EQ(*static_cast<int32_t*>(array.ElementAt(199)), 11);
    array.FreeStorage();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetCapacity(), 0);
}

// Random appends, inserts, overwrites and removals, some of them copying an
// element of the array itself, against a vector.
TEST(DynArray, EditsMatchAVector) {
    // The fixed seed repeats the same edits on each run, so the step number in a failure can be
    // reproduced.
    std::mt19937 random(42);
    CDynArray array(int32_t(sizeof(uint64_t)), 1);
    std::vector<uint64_t> model;
    for (int step = 0; step < 4000; ++step) {
        // Rolls 0-3 append, 4-6 insert, 7 overwrites and 8-9 remove. Additions outweigh removals,
        // so the array keeps growing; on an empty array rolls 7-9 do nothing.
        int roll = int(random() % 10);
        uint64_t value = random();
        int32_t count = array.GetCount();
        // The count is tested first because the next line takes a remainder by it.
        bool fromSelf = count > 0 && random() % 3 == 0;
        int32_t source = fromSelf ? int32_t(random() % count) : 0;
        // The expected value is taken before the edit. Inserting element 2 at index 0 moves it to
        // 3, yet the new slot must hold its old value.
        if (fromSelf) value = model[size_t(source)];
        const void* element = fromSelf ? array.ElementAt(source) : &value;
        if (roll < 4) {
            EXPECT_EQ(array.Append(element), count);
            model.push_back(value);
        } else if (roll < 7) {
            // The remainder by count + 1 lets the index equal the count, which inserts at the end.
            int32_t index = int32_t(random() % (count + 1));
            array.InsertAt(index, element);
            model.insert(model.begin() + index, value);
        } else if (roll < 8 && count > 0) {
            int32_t index = int32_t(random() % count);
            array.SetAt(index, element);
            model[size_t(index)] = value;
        } else if (count > 0) {
            int32_t index = int32_t(random() % count);
            array.RemoveAt(index);
            model.erase(model.begin() + index);
        }
        ASSERT_EQ(size_t(array.GetCount()), model.size());
        ASSERT_LE(array.GetCount(), array.GetCapacity());
        // An empty array may have no storage, so the bytes are compared only when there are some.
        if (!model.empty()) {
            ASSERT_EQ(std::memcmp(array.GetData(), model.data(), model.size() * sizeof(uint64_t)), 0)
                << "step " << step;
        }
    }
}

TEST(PtrArray, HoldsPointersNotTheirTargets) {
    int a = 1, b = 2, c = 3;
    CPtrArray array;
    array.Add(&a);
    array.Add(&c);
    array.InsertAt(1, &b);
    EXPECT_EQ(array.GetAt(0), &a);
    EXPECT_EQ(array.GetAt(1), &b);
    EXPECT_EQ(array.GetAt(2), &c);
    EXPECT_EQ(array.Find(&c), 2);
    // Null is an ordinary value to Find: absent here, found at 0 once SetAt stores it.
    EXPECT_EQ(array.Find(nullptr), -1);
    array.SetAt(0, nullptr);
    EXPECT_EQ(array.Find(nullptr), 0);
    // The targets are local variables, so removing the pointers must not free them; the array's
    // own storage does go.
    array.RemoveAll();
    EXPECT_EQ(array.GetCount(), 0);
    EXPECT_EQ(array.GetData(), nullptr);
}
