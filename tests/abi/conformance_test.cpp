// Runs every case of tests/vectors/conformance through the C ABI and compares
// the returned text byte for byte with the expected one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/files.h"
#include "zorvane.h"

namespace {

// This file's folder is tests/abi.
std::string vectors_dir() {
  // The folder is derived from the path the compiler was given: "x/tests/abi/conformance_test.cpp"
  // loses its file name, then "abi", and becomes "x/tests/vectors/conformance". That path must
  // therefore contain both folder names and, if relative, resolve from the directory the test runs
  // in.
  const std::string here = __FILE__;
  const std::string abi = here.substr(0, here.find_last_of("/\\"));
  return abi.substr(0, abi.find_last_of("/\\")) + "/vectors/conformance";
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Just enough JSON for the vector files: no doubles, integers kept exact.
struct Json {
  enum class Kind { null, boolean, integer, string, array, object };
  // value() relies on this default: for the word null it only consumes the text and leaves the
  // kind alone.
  Kind kind = Kind::null;
  bool flag = false;
  bool negative = false;
  // Sign and magnitude are kept apart so that the reader can hold any 64-bit value, signed or
  // unsigned. Whether it fits is decided later by int64() or Args::u32().
  uint64_t magnitude = 0;
  std::string text;
  std::vector<Json> items;
  // Object members as parallel lists (a pair of an incomplete type is not allowed).
  std::vector<std::string> names;
  // names[i] belongs to values[i], so both lists must grow together, as object() makes them do.
  std::vector<Json> values;

  // The first of several equal names wins. Other kinds have empty lists and give nullptr, so
  // callers may search before checking the kind. The pointer is good only while this Json is alive
  // and unchanged.
  const Json* find(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return &values[i];
    }
    return nullptr;
  }
  std::optional<int64_t> int64() const {
    if (kind != Kind::integer) return std::nullopt;
    if (!negative) {
      if (magnitude > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      return static_cast<int64_t>(magnitude);
    }
    if (magnitude > static_cast<uint64_t>(INT64_MAX) + 1) return std::nullopt;
    // The detour avoids negating 2^63, which int64_t can't hold. For the lowest value the
    // magnitude is 2^63; less one it is INT64_MAX, negated -INT64_MAX, and less one again
    // INT64_MIN. Zero is split off so that magnitude - 1 doesn't wrap.
    return magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
  }
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Only white space may follow the single top-level value. A failure in a nested call leaves pos_
  // wherever it stopped, since the whole document is then given up.
  std::optional<Json> document() {
    Json out;
    if (!value(out, 0)) return std::nullopt;
    skip_space();
    if (pos_ != text_.size()) return std::nullopt;
    return out;
  }

 private:
  void skip_space() {
    while (pos_ < text_.size() &&
           (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }
  bool literal(std::string_view word) {
    // Near the end substr returns a shorter piece, which simply doesn't match. The position moves
    // only on a match, which lets callers try "}" first and "," next.
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }
  bool value(Json& out, int depth) {
    // Each array or object adds one level of recursion, so this bounds the stack that a deeply
    // nested file can use.
    if (depth > 64) return false;
    skip_space();
    if (pos_ >= text_.size()) return false;
    char c = text_[pos_];
    if (c == '{') return object(out, depth);
    if (c == '[') return array(out, depth);
    if (c == '"') {
      out.kind = Json::Kind::string;
      return string(out.text);
    }
    if (c == 't' || c == 'f') {
      out.kind = Json::Kind::boolean;
      out.flag = c == 't';
      return literal(c == 't' ? "true" : "false");
    }
    if (c == 'n') return literal("null");
    // Any other character ends up here too, and integer() refuses it because it finds no digit.
    return integer(out);
  }
  bool object(Json& out, int depth) {
    out.kind = Json::Kind::object;
    ++pos_;
    skip_space();
    // The empty object is handled before the loop because the loop insists on a name. For the same
    // reason a comma right before the closing brace is an error.
    if (pos_ < text_.size() && text_[pos_] == '}') return ++pos_, true;
    while (true) {
      skip_space();
      std::string name;
      if (pos_ >= text_.size() || text_[pos_] != '"' || !string(name)) return false;
      skip_space();
      if (!literal(":")) return false;
      Json member;
      if (!value(member, depth + 1)) return false;
      out.names.push_back(std::move(name));
      out.values.push_back(std::move(member));
      skip_space();
      if (literal("}")) return true;
      if (!literal(",")) return false;
    }
  }
  bool array(Json& out, int depth) {
    out.kind = Json::Kind::array;
    ++pos_;
    skip_space();
    if (pos_ < text_.size() && text_[pos_] == ']') return ++pos_, true;
    while (true) {
      Json item;
      if (!value(item, depth + 1)) return false;
      out.items.push_back(std::move(item));
      skip_space();
      if (literal("]")) return true;
      if (!literal(",")) return false;
    }
  }
  bool hex4(uint32_t& out) {
    // One check covers all four digits, so the loop can index without testing the end again.
    if (pos_ + 4 > text_.size()) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      int digit = hex_digit(text_[pos_++]);
      if (digit < 0) return false;
      out = out << 4 | static_cast<uint32_t>(digit);
    }
    return true;
  }
  // Expects a code point up to 0x10FFFF that is no surrogate, which string() ensures. For U+00E9
  // the two-byte branch gives 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
  static void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  bool string(std::string& out) {
    // Steps over the opening quote, which each caller has already seen at this position.
    ++pos_;
    while (pos_ < text_.size()) {
      char c = text_[pos_++];
      if (c == '"') return true;
      if (c != '\\') {
        // Raw bytes are copied unchecked, so control characters and broken UTF-8 in a vector file
        // reach the export as written.
        out.push_back(c);
        continue;
      }
      if (pos_ >= text_.size()) return false;
      char e = text_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          uint32_t cp = 0;
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp < 0xDC00) {
            uint32_t low = 0;
            // A high surrogate counts only together with an escaped low one. D83D DE00 gives
            // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
          }
          append_utf8(out, cp);
          break;
        }
        default: return false;
      }
    }
    return false;
  }
  bool integer(Json& out) {
    out.kind = Json::Kind::integer;
    out.negative = literal("-");
    std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
      auto digit = static_cast<uint64_t>(text_[pos_] - '0');
      // Tests for overflow before multiplying. With 1844674407370955161 read so far, a 5 still
      // fits and gives UINT64_MAX, while a 6 lowers the limit to 1844674407370955160 and is
      // refused.
      if (out.magnitude > (UINT64_MAX - digit) / 10) return false;
      out.magnitude = out.magnitude * 10 + digit;
      ++pos_;
    }
    // A lone minus sign fails here. For 1.5 the scan succeeds with 1 and leaves ".5" behind, which
    // the caller then rejects.
    return pos_ > start;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// One case's arguments, read by name; every problem with the vector itself is
// collected so that a typo in a file fails loudly instead of passing.
class Args {
 public:
  explicit Args(const Json& args) : args_(args) {}

  // A JSON null and a missing name both return nothing, but only the missing one is recorded as a
  // problem, since null is how a vector asks for a null pointer. An object such as {"hex":"ff"}
  // supplies bytes that need not be valid UTF-8.
  std::optional<std::string> text(std::string_view name) {
    const Json* v = take(name);
    if (v == nullptr || v->kind == Json::Kind::null) return std::nullopt;
    if (v->kind == Json::Kind::string) return v->text;
    const Json* hex = v->find("hex");
    if (v->kind == Json::Kind::object && hex != nullptr && hex->kind == Json::Kind::string) {
      if (auto bytes = from_hex(hex->text)) return bytes;
    }
    problems_ += "argument " + std::string(name) + " is not a text; ";
    return std::nullopt;
  }
  int64_t i64(std::string_view name) {
    const Json* v = take(name);
    if (v != nullptr) {
      if (auto n = v->int64()) return *n;
    }
    problems_ += "argument " + std::string(name) + " is not a signed 64-bit integer; ";
    return 0;
  }
  uint32_t u32(std::string_view name) {
    const Json* v = take(name);
    if (v != nullptr && v->kind == Json::Kind::integer && !v->negative && v->magnitude <= UINT32_MAX) {
      return static_cast<uint32_t>(v->magnitude);
    }
    problems_ += "argument " + std::string(name) + " is not an unsigned 32-bit integer; ";
    return 0;
  }
  // Whatever went wrong, unused arguments included.
  std::string problems() const {
    // Meaningful only after run(), because names count as used once they have been read.
    std::string out = problems_;
    for (const std::string& name : args_.names) {
      if (!used_.contains(name)) out += "unknown argument " + name + "; ";
    }
    return out;
  }

 private:
  const Json* take(std::string_view name) {
    used_.insert(std::string(name));
    const Json* v = args_.find(name);
    if (v == nullptr) problems_ += "missing argument " + std::string(name) + "; ";
    return v;
  }
  static std::optional<std::string> from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      int byte = 0;
      for (char c : hex.substr(i, 2)) {
        int digit = hex_digit(c);
        if (digit < 0) return std::nullopt;
        byte = byte * 16 + digit;
      }
      out.push_back(static_cast<char>(byte));
    }
    return out;
  }

  const Json& args_;
  std::set<std::string, std::less<>> used_;
  std::string problems_;
};

// The pointer belongs to the optional, so that must stay alive through the call, as the locals in
// run() do.
const char* ptr(const std::optional<std::string>& text) { return text ? text->c_str() : nullptr; }

std::string take_result(char* result) {
  // A null result becomes a visible mismatch instead of a crash. Otherwise the text is copied
  // before it is freed.
  if (result == nullptr) return "<null pointer>";
  std::string out(result);
  zorvane_string_free(result);
  return out;
}

// The answer of one case as text (a number in decimal for the clamp), or
// nothing when the export is unknown.
std::optional<std::string> run(std::string_view name, Args& a) {
  // This result is copied but not released, unlike the texts that go through take_result.
  if (name == "zorvane_version") return std::string(zorvane_version());
  if (name == "zorvane_clamp_offline_runtime") {
    int64_t seconds = a.i64("seconds");
    return std::to_string(zorvane_clamp_offline_runtime(seconds));
  }
  // Arguments are read into locals first so that a missing one is reported
  // whatever the compiler's evaluation order.
  if (name == "zorvane_policy_apply") {
    auto state = a.text("state");
    auto envelope = a.text("envelope");
    auto keys = a.text("keys");
    return take_result(zorvane_policy_apply(ptr(state), ptr(envelope), ptr(keys)));
  }
  if (name == "zorvane_release_verify") {
    auto envelope = a.text("envelope");
    auto keys = a.text("keys");
    auto now = a.text("now");
    uint32_t client_version = a.u32("client_version");
    return take_result(zorvane_release_verify(ptr(envelope), ptr(keys), ptr(now), client_version));
  }
  if (name == "zorvane_update_verify") {
    auto envelope = a.text("envelope");
    auto keys = a.text("keys");
    auto platform = a.text("platform");
    int64_t current_build = a.i64("current_build");
    uint32_t rollout_bucket = a.u32("rollout_bucket");
    return take_result(zorvane_update_verify(ptr(envelope), ptr(keys), ptr(platform), current_build, rollout_bucket));
  }
  if (name == "zorvane_attestation_verify") {
    auto envelope = a.text("envelope");
    auto keys = a.text("keys");
    auto device_id = a.text("device_id");
    auto nonce = a.text("nonce");
    return take_result(zorvane_attestation_verify(ptr(envelope), ptr(keys), ptr(device_id), ptr(nonce)));
  }
  return std::nullopt;
}

std::optional<Json> load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream buffer;
  buffer << in.rdbuf();
  // The reader only views the text. The temporary lasts until document() returns, and the
  // resulting Json owns its strings.
  return Reader(buffer.str()).document();
}

std::vector<std::string> vector_files() {
  std::vector<std::string> out;
  for (std::string& name : zorvane::test::files_in(vectors_dir())) {
    if (name.ends_with(".json")) out.push_back(std::move(name));
  }
  return out;
}

class ConformanceFile : public ::testing::TestWithParam<std::string> {};

TEST_P(ConformanceFile, EveryCaseGivesTheExpectedText) {
  std::optional<Json> file = load(zorvane::test::join_path(vectors_dir(), GetParam()));
  ASSERT_TRUE(file.has_value()) << "cannot read " << GetParam();
  const Json* cases = file->find("cases");
  ASSERT_TRUE(cases != nullptr && cases->kind == Json::Kind::array && !cases->items.empty());
  for (const Json& c : cases->items) {
    const Json* name = c.find("name");
    const Json* exported = c.find("export");
    const Json* args = c.find("args");
    const Json* expected = c.find("expected");
    // A malformed case ends the test for the whole file, whereas a wrong answer further down lets
    // the remaining cases run.
    ASSERT_TRUE(name && exported && args && expected && exported->kind == Json::Kind::string &&
                args->kind == Json::Kind::object)
        << "malformed case in " << GetParam();
    SCOPED_TRACE(name->text);
    // An integer is turned into decimal text because run() reports the clamp that way. The last
    // alternative is a text that is meant to match no answer.
    std::string want = expected->kind == Json::Kind::string ? expected->text
                       : expected->int64()                  ? std::to_string(*expected->int64())
                                                            : "<bad expected value>";
    // Each case gets its own Args, so names used by one case can't excuse unknown ones in the
    // next.
    Args a(*args);
    std::optional<std::string> got = run(exported->text, a);
    EXPECT_TRUE(got.has_value()) << "unknown export " << exported->text;
    EXPECT_EQ(a.problems(), "");
    if (got) {
      EXPECT_EQ(*got, want);
    }
  }
}

std::string file_stem(const ::testing::TestParamInfo<std::string>& info) {
  // GoogleTest accepts only letters, digits and underscores in these names, so the extension has
  // to go and the rest of each file name must keep to that set.
  return info.param.substr(0, info.param.rfind('.'));
}

INSTANTIATE_TEST_SUITE_P(Vectors, ConformanceFile, ::testing::ValuesIn(vector_files()), file_stem);

// Guards against a moved folder silently running nothing.
TEST(Conformance, EveryExportHasVectors) {
  std::set<std::string> seen;
  for (const std::string& file : vector_files()) {
    std::optional<Json> doc = load(zorvane::test::join_path(vectors_dir(), file));
    ASSERT_TRUE(doc.has_value()) << file;
    const Json* cases = doc->find("cases");
    ASSERT_NE(cases, nullptr) << file;
    for (const Json& c : cases->items) {
      if (const Json* e = c.find("export")) seen.insert(e->text);
    }
  }
  // The sets must be equal, so an export without vectors fails and so does a name not listed here.
  // An empty folder gives an empty set and fails as well.
  EXPECT_EQ(seen, (std::set<std::string>{"zorvane_attestation_verify", "zorvane_clamp_offline_runtime",
                                         "zorvane_policy_apply", "zorvane_release_verify", "zorvane_update_verify",
                                         "zorvane_version"}));
}

}  // namespace
