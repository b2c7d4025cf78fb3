// A test suite that talks to the driver as the host does: one stand-in host
// (standin/StandInHost.h) started for the whole suite, the built library
// loaded through its exports, with the value classes of this program bound
// to the stand-in runtime first (tests/support/InProcessHost.h). Derive the
// fixture from it and reach the host through Host().
#pragma once

#include <gtest/gtest.h>

#include "standin/StandInHost.h"
#include "tests/support/InProcessHost.h"

namespace tk::test {

class StandInHostSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(BindInProcessHost());
        Instance() = new standin::CStandInHost();
        ASSERT_TRUE(Instance()->Start()) << Instance()->Error();
    }
    static void TearDownTestSuite() {
        delete Instance();
        Instance() = nullptr;
    }
    void SetUp() override { ASSERT_NE(Instance(), nullptr); }
    static standin::CStandInHost& Host() { return *Instance(); }
    // For fixtures whose own SetUp replaces this one's.
    static bool HasHost() { return Instance() != nullptr; }

private:
    static standin::CStandInHost*& Instance() {
        static standin::CStandInHost* host = nullptr;
        return host;
    }
};

}  // namespace tk::test
