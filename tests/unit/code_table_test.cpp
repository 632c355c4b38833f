// codes.json, which the build writes from the rows of the code table for the
// bindings, says row for row what the compiled table says.

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/code.h"
#include "json/json.h"

namespace zorvane {
namespace {

std::string ReadCodesJson() {
  const std::string path = std::string(ZORVANE_CONFORMANCE_DIR) + "/codes.json";
  std::ifstream in(path, std::ios::binary);
  // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. After a
  // failed open the iterators give an empty text, and the caller's check of the parsed document
  // stops the test.
  EXPECT_TRUE(in) << "cannot read " << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Bit n of the mask stands for kExportNames[n], so a mask of 5 (binary 101) gives entries 0 and 2,
// in that order. Bits past the end of the table add no name.
std::vector<std::string_view> ExportNames(Exports exports) {
  std::vector<std::string_view> out;
  for (std::size_t bit = 0; bit < std::size(kExportNames); ++bit) {
    if ((exports & (1U << bit)) != 0) out.push_back(kExportNames[bit]);
  }
  return out;
}

TEST(CodeTable, CodesJsonHoldsEveryRowAsCompiled) {
  const std::string text = ReadCodesJson();
  json::Arena arena;
  std::optional<json::Value> doc = json::parse(text, arena);
  ASSERT_TRUE(doc && doc->is_object());
  const json::Value* codes = doc->find("codes");
  ASSERT_TRUE(codes && codes->is_array());
  // Fatal, since the loop uses one index for both lists and a shorter JSON array would be read
  // past its end.
  ASSERT_EQ(codes->size(), std::size(kCodes));
  for (std::size_t i = 0; i < std::size(kCodes); ++i) {
    const CodeRow& row = kCodes[i];
    const json::Value& entry = (*codes)[i];
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(entry.string_member("code"), std::optional<std::string_view>(row.text));
    EXPECT_EQ(entry.string_member("meaning"), std::optional<std::string_view>(row.meaning));

    const json::Value* exports = entry.find("exports");
    ASSERT_TRUE(exports && exports->is_array());
    std::vector<std::string_view> names;
    for (const json::Value& name : *exports) names.push_back(name.as_string());
    // Comparing vectors makes order count too: the JSON must list the names by rising bit.
    EXPECT_EQ(names, ExportNames(row.exports));

    const json::Value* member = entry.find("member");
    // The key must be present even for a row without a member, where its value is an explicit
    // null.
    ASSERT_TRUE(member);
    if (row.member.name.empty()) {
      EXPECT_TRUE(member->is_null());
    } else {
      ASSERT_TRUE(member->is_object());
      EXPECT_EQ(member->string_member("name"), std::optional<std::string_view>(row.member.name));
      const std::string_view type = row.member.type == MemberType::string ? "string" : "integer";
      EXPECT_EQ(member->string_member("type"), std::optional<std::string_view>(type));
    }
  }
}

}  // namespace
}  // namespace zorvane
