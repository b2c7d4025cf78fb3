// The stand-in host bringing the built driver up and down in the framework's
// order, as the shell's demo does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "standin/StandInHost.h"

namespace {

TEST(StandInHostTest, StartsBindsNegotiatesAndStops) {
    standin::CStandInHost host;
    std::vector<std::string> steps;
    bool allOk = true;
    host.SetObserver([&](const std::string& step, bool ok) {
        steps.push_back(step);
        allOk = allOk && ok;
    });
    ASSERT_TRUE(host.Start()) << host.Error();
    EXPECT_EQ(host.DriverVersion7(), 30u);
    EXPECT_EQ(host.DriverVersion28(), 30u);
    EXPECT_TRUE(host.ConversionsReady());
    EXPECT_TRUE(host.CalculationsReady());
    host.Runtime().Control().reset();
    host.Stop();
    EXPECT_TRUE(allOk);
    EXPECT_FALSE(host.IsStarted());
    EXPECT_EQ(steps.size(), 12u);
    EXPECT_EQ(steps.back(), "unload the runtime module");
}

TEST(StandInHostTest, ReleasedDriverDoesNotTellTheRuntimeAgain) {
    standin::CStandInHost host;
    ASSERT_TRUE(host.Start()) << host.Error();
    const standin::stRuntimeControl& control = host.Runtime().Control();
    control.reset();
    // Keep a second load of the runtime so its counters outlive the stop.
    standin::CHostRuntime keep;
    ASSERT_TRUE(keep.Load());
    host.Stop();
    EXPECT_EQ(keep.Control().driverGoneCount(), 0);
    EXPECT_EQ(keep.Control().liveStrings(), 0);
}

TEST(StandInHostTest, MissingDriverFailsCleanly) {
    standin::CStandInHost host;
    EXPECT_FALSE(host.Start("/nonexistent/tk180msql64.so"));
    EXPECT_NE(host.Error().find("load the driver"), std::string::npos);
    EXPECT_FALSE(host.IsStarted());
    EXPECT_FALSE(host.Runtime().IsLoaded());
}

}  // namespace
