// The build entry's member readers: which JSON forms count as a signed 64-bit
// integer and as a non-empty string.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "json/json.h"
#include "update/update.h"

namespace zorvane::update {
namespace {

// Rows without a value expect the same code whether the member is absent, of another type or out
// of range. The limits are tested with the next integer on each side. The spelling decides and not
// the value, so 5.0, 5e0 and -0 are refused. When a name occurs twice, the last member counts.
TEST(UpdateFields, FieldI64AcceptsOnlyIntegerLiteralsInRange) {
  struct Case {
    const char* object;
    std::optional<int64_t> expected;
  } cases[] = {
      {R"({"m":0})", 0},
      {R"({"m":42})", 42},
      {R"({"m":-42})", -42},
      {R"({"m":9223372036854775807})", INT64_MAX},
      {R"({"m":-9223372036854775808})", INT64_MIN},
      {R"({"m":1,"m":2})", 2},
      {R"({"m":9223372036854775808})", std::nullopt},
      {R"({"m":18446744073709551615})", std::nullopt},
      {R"({"m":18446744073709551616})", std::nullopt},
      {R"({"m":-9223372036854775809})", std::nullopt},
      {R"({"m":5.0})", std::nullopt},
      {R"({"m":5e0})", std::nullopt},
      {R"({"m":-0})", std::nullopt},
      {R"({"m":"5"})", std::nullopt},
      {R"({"m":true})", std::nullopt},
      {R"({"m":null})", std::nullopt},
      {R"({"m":[5]})", std::nullopt},
      {R"({"M":5})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    // Declared before the value parsed into it, so that it is destroyed after that value.
    json::Arena arena;
    std::optional<json::Value> object = json::parse(c.object, arena);
    ASSERT_TRUE(object);
    auto got = field_i64(*object, "m");
    if (c.expected) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, *c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, Code::malformed_manifest);
    }
  }
}

TEST(UpdateFields, FieldStrAcceptsOnlyNonEmptyStrings) {
  struct Case {
    const char* object;
    std::optional<std::string> expected;
  } cases[] = {
      {R"({"m":"x"})", "x"},
      {R"({"m":" "})", " "},
      {R"({"m":"a\u0000b"})", std::string("a\0b", 3)},
      {R"({"m":"\u00e9\/"})", "\xC3\xA9/"},
      {R"({"m":"","m":"last"})", "last"},
      {R"({"m":"first","m":""})", std::nullopt},
      {R"({"m":""})", std::nullopt},
      {R"({"m":5})", std::nullopt},
      {R"({"m":null})", std::nullopt},
      {R"({"m":["x"]})", std::nullopt},
      {R"({"m":{}})", std::nullopt},
      {R"({"m ":"x"})", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.object);
    json::Arena arena;
    std::optional<json::Value> object = json::parse(c.object, arena);
    ASSERT_TRUE(object);
    auto got = field_str(*object, "m");
    if (c.expected) {
      ASSERT_TRUE(got);
      EXPECT_EQ(std::string(*got), *c.expected);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().code, Code::malformed_manifest);
    }
  }
}

// The array holds an object that does have the member, so this also shows that the readers do not
// search inside elements. They must report an error for a value that is not an object.
TEST(UpdateFields, NonObjectsHaveNoMembers) {
  json::Arena arena;
  std::optional<json::Value> list = json::parse(R"([{"m":1}])", arena);
  ASSERT_TRUE(list);
  EXPECT_FALSE(field_i64(*list, "m"));
  EXPECT_FALSE(field_str(*list, "m"));
}

}  // namespace
}  // namespace zorvane::update
