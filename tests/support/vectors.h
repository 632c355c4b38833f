#pragma once
// The public suites live outside the repository, under ZORVANE_VECTORS_DIR. A
// checkout without them skips those tests; a build configured with
// ZORVANE_REQUIRE_VECTORS=ON, as CI is, fails them instead.

#include <gtest/gtest.h>

#ifndef ZORVANE_REQUIRE_VECTORS
#define ZORVANE_REQUIRE_VECTORS 0
#endif

// Ends the test: a skip, or a failure when the suites are required.
#define ZORVANE_SKIP_WITHOUT_VECTORS(message)                            \
  do {                                                                   \
    if (ZORVANE_REQUIRE_VECTORS) {                                       \
      FAIL() << message << " (required: ZORVANE_REQUIRE_VECTORS is ON)"; \
    } else {                                                             \
      GTEST_SKIP() << message;                                           \
    }                                                                    \
  } while (false)
