/*
 * Checks that the library reports its version as exactly 0.1.0.
 */
#include <gtest/gtest.h>
#include "zorvane.h"
TEST(Smoke, Version) { EXPECT_STREQ(zorvane_version(), "0.1.0"); }
