// Host services for unit tests that call the driver's code directly.
//
// A unit test program links the driver's code statically. Before that code
// makes a host string or compares, maps or converts text, it must be bound to
// a host runtime, as the framework binds the loaded library. Call
//
//     ASSERT_TRUE(tk::test::BindInProcessHost());
//
// at the start of a test (or derive the fixture from tk::test::BoundHostTest).
// The first call loads the stand-in runtime module (tkhostrt.so) and runs the
// driver's own bInitLibrary, Execution 3985 (bind) and, when the runtime has
// them, bInitDVConvFromVM and bInitDVCalcFromVM, all in this process; later
// calls only answer whether the binding holds. The binding then lasts for the
// whole program: gHostLocaleService, gHostStringAllocator and gHostService9
// are set, and the value functions of host/HostFunctions.h when available.
//
// tk::test::Runtime() gives the runtime's controls (standin/runtime/
// RuntimeControl.h), e.g. Runtime().liveStrings() to check that a test freed
// every host string, or Runtime().failStringAllocations(1) to make the next
// allocation fail. LiveStringGuard checks the count around a scope.
#pragma once
#include <cstdint>

#include <gtest/gtest.h>

#include "host/ErrorContext.h"
#include "standin/runtime/RuntimeControl.h"
#include "standin/runtime/ValueConversion.h"

namespace tk::test {

// Binds the statically linked driver code to the stand-in runtime (once);
// true when the locale service and the string allocator are bound.
bool BindInProcessHost();
// Whether the runtime offered the conversion and calculation functions.
bool InProcessConversionsReady();
bool InProcessCalculationsReady();
// The runtime's controls, and its module handle; both bind first when needed.
const standin::stRuntimeControl& Runtime();
void* RuntimeModule();
// The runtime's value-function switches (standin/runtime/ValueConversion.h):
// the decimal comma, the live decimals, the number fast paths.
const standin::stValueControl& ValueControl();

// A fixture that binds in SetUp and fails the test when it cannot.
class BoundHostTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(BindInProcessHost()) << "cannot bind the stand-in runtime"; }
};

// A bound fixture for driver objects that convert values: the runtime must
// offer its value conversions, and mContext is an error context the objects
// report into, held from SetUp to TearDown. A fixture that releases objects
// of its own calls ConvertingHostTest::TearDown after them, so that the
// context goes last.
class ConvertingHostTest : public BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        ASSERT_TRUE(InProcessConversionsReady());
        mContext = new CErrorContext;
        mContext->AddRef();
    }
    void TearDown() override {
        if (mContext) mContext->Release();
        mContext = nullptr;
    }

    CErrorContext* mContext = nullptr;
};

// Expects, when it goes out of scope, as many live host strings as when it
// was made.
class LiveStringGuard {
public:
    LiveStringGuard() : mBefore(Runtime().liveStrings()) {}
    ~LiveStringGuard() { EXPECT_EQ(Runtime().liveStrings(), mBefore) << "host strings leaked"; }
    LiveStringGuard(const LiveStringGuard&) = delete;
    LiveStringGuard& operator=(const LiveStringGuard&) = delete;

private:
    int64_t mBefore;
};

}  // namespace tk::test
