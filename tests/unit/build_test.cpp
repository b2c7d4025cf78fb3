// The build itself: the driver's code links into a test program.
#include <gtest/gtest.h>

TEST(Build, LinksDriverCode) { SUCCEED(); }
