// Result: the side that was not chosen is never read, and ZORVANE_TRY forwards
// a failure unchanged.

#include "common/result.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvane {
namespace {

struct Error {
  int code;
  int detail = 0;
};

Result<int, Error> half(int n) {
  if (n % 2 != 0) return fail(Error{n, 7});
  return n / 2;
}

// Halves twice; a failure of either step comes back as it was.
Result<std::string, Error> quarter(int n) {
  ZORVANE_TRY(h, half(n));
  ZORVANE_TRY(q, half(h));
  return std::to_string(q);
}

TEST(Result, TryForwardsTheFirstFailureAndBindsValues) {
  struct Row {
    int n;
    const char* value;  // nullptr: fails with `failed`
    int failed;
  } rows[] = {{8, "2", 0}, {0, "0", 0}, {3, nullptr, 3}, {6, nullptr, 3}, {-12, "-3", 0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.n);
    Result<std::string, Error> r = quarter(row.n);
    ASSERT_EQ(r.ok(), row.value != nullptr);
    if (r) {
      EXPECT_EQ(*r, row.value);
    } else {
      EXPECT_EQ(r.error().code, row.failed);
      EXPECT_EQ(r.error().detail, 7);
    }
  }
}

TEST(Result, AFailureConvertsIntoAnErrorStructByItsFirstMember) {
  Result<int, Error> r = fail(5);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, 5);
  EXPECT_EQ(r.error().detail, 0);
}

// Death tests need child processes, which WASI has none of.
#if GTEST_HAS_DEATH_TEST
TEST(ResultDeathTest, TakingTheWrongSideStopsTheProcess) {
  const Result<int, Error> failure = fail(Error{1});
  const Result<int, Error> success = 1;
  EXPECT_DEATH((void)failure.value(), "");
  EXPECT_DEATH((void)*failure, "");
  EXPECT_DEATH((void)failure.operator->(), "");
  EXPECT_DEATH((void)success.error(), "");
  using R = Result<int, Error>;
  EXPECT_DEATH((void)R(fail(Error{1})).value(), "");
  EXPECT_DEATH((void)R(1).error(), "");
}
#endif

}  // namespace
}  // namespace zorvane
