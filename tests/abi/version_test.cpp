// The version macros a host compiles against agree with the library it loads.

#include <gtest/gtest.h>

#include <string>

#include "zorvane.h"

namespace {

TEST(Version, HeaderMacrosMatchTheLibrary) {
  EXPECT_STREQ(zorvane_version(), ZORVANE_VERSION_STRING);
  std::string joined = std::to_string(ZORVANE_VERSION_MAJOR) + "." + std::to_string(ZORVANE_VERSION_MINOR) + "." +
                       std::to_string(ZORVANE_VERSION_PATCH);
  EXPECT_EQ(joined, ZORVANE_VERSION_STRING);
}

}  // namespace
