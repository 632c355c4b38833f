// The public JSON parsing suite, run from ZORVANE_VECTORS_DIR: y_ files must
// read, n_ files must fail, and i_ files get the answer our reader's rules give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "support/files.h"
#include "support/vectors.h"

namespace zorvane::json {
namespace {

const std::string kSuiteDir = std::string(ZORVANE_VECTORS_DIR) + "/json-test-suite/test_parsing";

struct SuiteFile {
  std::string name;
  std::string bytes;
};

// Every file whose name starts with `prefix`, sorted by name.
std::vector<SuiteFile> LoadSuite(std::string_view prefix) {
  std::vector<SuiteFile> files;
  for (std::string& name : test::files_in(kSuiteDir)) {
    if (!name.starts_with(prefix) || !name.ends_with(".json")) continue;
    std::ifstream in(test::join_path(kSuiteDir, name), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    files.push_back({std::move(name), std::move(bytes)});
  }
  std::sort(files.begin(), files.end(), [](const SuiteFile& a, const SuiteFile& b) { return a.name < b.name; });
  return files;
}

// Reads the file bytes from an exactly sized heap block, so ASan flags a read
// past the end; the whole file is read, NUL bytes included.
bool ReadsExact(std::string_view bytes) {
  auto buffer = std::make_unique<char[]>(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer.get(), bytes.data(), bytes.size());
  Arena arena;
  return parse(std::string_view(buffer.get(), bytes.size()), arena).has_value();
}

class JsonSuite : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::is_folder(kSuiteDir)) {
      ZORVANE_SKIP_WITHOUT_VECTORS("JSON parsing suite not found at "
                                   << kSuiteDir
                                   << "; set the CMake variable ZORVANE_VECTORS_DIR to the vectors folder");
    }
  }
};

TEST_F(JsonSuite, AcceptsEveryYFile) {
  const std::vector<SuiteFile> files = LoadSuite("y_");
  ASSERT_FALSE(files.empty());
  for (const SuiteFile& f : files) {
    EXPECT_TRUE(ReadsExact(f.bytes)) << f.name;
  }
}

TEST_F(JsonSuite, RejectsEveryNFile) {
  const std::vector<SuiteFile> files = LoadSuite("n_");
  ASSERT_FALSE(files.empty());
  for (const SuiteFile& f : files) {
    EXPECT_FALSE(ReadsExact(f.bytes)) << f.name;
  }
}

// The implementation-defined cases. Numbers: only a magnitude too large for a
// double fails, underflow reads as zero and long integers become doubles.
// Strings: strict UTF-8 and no lone surrogate escapes. No BOM, depth 127.
enum Outcome { kAccepted, kRejected };
const std::map<std::string, Outcome>& ImplementationDefined() {
  static const std::map<std::string, Outcome> kTable = {
      {"i_number_double_huge_neg_exp.json", kAccepted},
      {"i_number_huge_exp.json", kRejected},
      {"i_number_neg_int_huge_exp.json", kRejected},
      {"i_number_pos_double_huge_exp.json", kRejected},
      {"i_number_real_neg_overflow.json", kRejected},
      {"i_number_real_pos_overflow.json", kRejected},
      {"i_number_real_underflow.json", kAccepted},
      {"i_number_too_big_neg_int.json", kAccepted},
      {"i_number_too_big_pos_int.json", kAccepted},
      {"i_number_very_big_negative_int.json", kAccepted},
      {"i_object_key_lone_2nd_surrogate.json", kRejected},
      {"i_string_1st_surrogate_but_2nd_missing.json", kRejected},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", kRejected},
      {"i_string_UTF-16LE_with_BOM.json", kRejected},
      {"i_string_UTF-8_invalid_sequence.json", kRejected},
      {"i_string_UTF8_surrogate_U+D800.json", kRejected},
      {"i_string_incomplete_surrogate_and_escape_valid.json", kRejected},
      {"i_string_incomplete_surrogate_pair.json", kRejected},
      {"i_string_incomplete_surrogates_escape_valid.json", kRejected},
      {"i_string_invalid_lonely_surrogate.json", kRejected},
      {"i_string_invalid_surrogate.json", kRejected},
      {"i_string_invalid_utf-8.json", kRejected},
      {"i_string_inverted_surrogates_U+1D11E.json", kRejected},
      {"i_string_iso_latin_1.json", kRejected},
      {"i_string_lone_second_surrogate.json", kRejected},
      {"i_string_lone_utf8_continuation_byte.json", kRejected},
      {"i_string_not_in_unicode_range.json", kRejected},
      {"i_string_overlong_sequence_2_bytes.json", kRejected},
      {"i_string_overlong_sequence_6_bytes.json", kRejected},
      {"i_string_overlong_sequence_6_bytes_null.json", kRejected},
      {"i_string_truncated-utf-8.json", kRejected},
      {"i_string_utf16BE_no_BOM.json", kRejected},
      {"i_string_utf16LE_no_BOM.json", kRejected},
      {"i_structure_500_nested_arrays.json", kRejected},
      {"i_structure_UTF-8_BOM_empty_object.json", kRejected},
  };
  return kTable;
}

TEST_F(JsonSuite, GivesEachIFileItsDecidedOutcome) {
  const std::vector<SuiteFile> files = LoadSuite("i_");
  const auto& table = ImplementationDefined();
  std::vector<std::string> seen;
  for (const SuiteFile& f : files) {
    auto row = table.find(f.name);
    if (row == table.end()) {
      ADD_FAILURE() << f.name << " has no decided outcome; add it to the table";
      continue;
    }
    seen.push_back(f.name);
    EXPECT_EQ(ReadsExact(f.bytes), row->second == kAccepted) << f.name;
  }
  // A renamed or missing file would otherwise silently shrink the coverage.
  for (const auto& [name, outcome] : table) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), name), seen.end()) << name << " is missing from the suite";
  }
}

// Reading, writing and reading again must give the same text: the writer's
// output is within what the reader accepts, and nothing shifts on the way.
TEST_F(JsonSuite, WrittenTextOfEachYFileReadsBackToTheSameText) {
  for (const SuiteFile& f : LoadSuite("y_")) {
    Arena arena;
    std::optional<Value> first = parse(f.bytes, arena);
    ASSERT_TRUE(first.has_value()) << f.name;
    const std::string once = write(*first);
    std::optional<Value> second = parse(once, arena);
    ASSERT_TRUE(second.has_value()) << f.name << ": " << once;
    EXPECT_EQ(write(*second), once) << f.name;
    EXPECT_TRUE(equal(*first, *second)) << f.name;
  }
}

}  // namespace
}  // namespace zorvane::json
