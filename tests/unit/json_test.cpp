#include "json/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::json {
namespace {

using namespace std::string_literals;

// Parses from an exactly sized heap copy so ASan flags any read past the end.
// The copy is kept alive with the arena, since strings may point into it.
class Reader {
 public:
  std::optional<Value> Parse(std::string_view text, int max_depth = kMaxDepth, Tree tree = Tree::full) {
    buffers_.push_back(std::make_unique<char[]>(text.size()));
    if (!text.empty()) std::memcpy(buffers_.back().get(), text.data(), text.size());
    return parse(std::string_view(buffers_.back().get(), text.size()), arena_, max_depth, tree);
  }
  Arena& arena() { return arena_; }

 private:
  Arena arena_;
  std::vector<std::unique_ptr<char[]>> buffers_;
};

std::string Nested(std::string_view open, std::string_view inner, std::string_view close, int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  out += inner;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

TEST(JsonNumbers, KindFollowsTheWrittenForm) {
  struct Row {
    std::string text;
    Kind kind;
    uint64_t u = 0;
    int64_t i = 0;
    double d = 0;
  };
  constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
  constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();
  const std::vector<Row> rows = {
      {"0", Kind::unsigned_int, 0},
      {"7", Kind::unsigned_int, 7},
      {"18446744073709551615", Kind::unsigned_int, kU64Max},
      {"-1", Kind::signed_int, 0, -1},
      {"-9223372036854775808", Kind::signed_int, 0, kI64Min},
      // Everything else is a double, also when it holds an integer value.
      {"-0", Kind::real, 0, 0, -0.0},
      {"1.0", Kind::real, 0, 0, 1.0},
      {"1e0", Kind::real, 0, 0, 1.0},
      {"1E+2", Kind::real, 0, 0, 100.0},
      {"-0.5e-1", Kind::real, 0, 0, -0.05},
      {"18446744073709551616", Kind::real, 0, 0, 18446744073709551616.0},
      {"-9223372036854775809", Kind::real, 0, 0, -9223372036854775809.0},
      {"1.7976931348623157e308", Kind::real, 0, 0, std::numeric_limits<double>::max()},
      {"17976931348623157" + std::string(292, '0'), Kind::real, 0, 0, std::numeric_limits<double>::max()},
      {"5e-324", Kind::real, 0, 0, std::numeric_limits<double>::denorm_min()},
      // Underflow reads as zero; a zero with any exponent is just zero.
      {"1e-400", Kind::real, 0, 0, 0.0},
      {"-1e-400", Kind::real, 0, 0, -0.0},
      {"123.456e-789", Kind::real, 0, 0, 0.0},
      {"0.0000000000000000000000001e-99999999999999999999", Kind::real, 0, 0, 0.0},
      {"0e400", Kind::real, 0, 0, 0.0},
  };
  for (const Row& row : rows) {
    Reader r;
    std::optional<Value> v = r.Parse(row.text);
    ASSERT_TRUE(v.has_value()) << row.text;
    ASSERT_EQ(v->kind(), row.kind) << row.text;
    if (row.kind == Kind::unsigned_int) {
      EXPECT_EQ(v->as_unsigned(), row.u) << row.text;
    }
    if (row.kind == Kind::signed_int) {
      EXPECT_EQ(v->as_signed(), row.i) << row.text;
    }
    if (row.kind == Kind::real) {
      EXPECT_EQ(v->as_real(), row.d) << row.text;
      EXPECT_EQ(std::signbit(v->as_real()), std::signbit(row.d)) << row.text;
    }
  }
}

TEST(JsonNumbers, MagnitudeTooLargeForADoubleFails) {
  // Integer digits too, once past the largest double: 309 digits above 1.797693134862315807e308.
  const std::string digits = "17976931348623159" + std::string(292, '0');
  for (std::string text : {"1e400"s, "-1e400"s, "1.8e308"s, digits, "-" + digits, "0.001e99999999999999999999"s}) {
    Reader r;
    EXPECT_FALSE(r.Parse(text).has_value()) << text;
    EXPECT_FALSE(r.Parse("[" + text + "]").has_value()) << text;
  }
}

TEST(JsonNumbers, OnlyIntegerLiteralsInTheSignedRangeAreI64) {
  struct Row {
    std::string text;
    std::optional<int64_t> expected;
  };
  const std::vector<Row> rows = {
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"1.0", std::nullopt},
      {"1e0", std::nullopt},
      {"-0", std::nullopt},
      {"\"1\"", std::nullopt},
      {"true", std::nullopt},
  };
  for (const Row& row : rows) {
    Reader r;
    std::optional<Value> v = r.Parse(row.text);
    ASSERT_TRUE(v.has_value()) << row.text;
    EXPECT_EQ(v->as_i64(), row.expected) << row.text;
  }
}

// What the reader takes beyond plain syntax: its whitespace, its UTF-8 rule
// and its control-character rule.
TEST(JsonReader, AcceptsOnlyOneValueInStrictText) {
  struct Row {
    std::string text;
    bool accepted;
  };
  const std::vector<Row> rows = {
      {"[]", true},
      {" \t\r\n[]\r\n \t", true},
      {"[] a", false},
      {"[]\n", true},
      {"[][]", false},
      {"", false},
      {" ", false},
      {"\xEF\xBB\xBF{}", false},  // byte order mark
      {"\f[]", false},
      {"[]\v", false},
      {"\xC2\xA0[]", false},  // no-break space
      {"[]\0"s, false},
      {"[\"a\0b\"]"s, false},
      {"[\"\x01\"]", false},
      {"[\"\x1f\"]", false},
      {"[\"\x7f\"]", true},
      {"[\"\t\"]", false},
      // UTF-8 inside strings: the shortest form only, no surrogates, nothing past U+10FFFF.
      {"\"\xC3\xA9\"", true},
      {"\"\xE2\x82\xAC\"", true},
      {"\"\xF0\x9F\x98\x80\"", true},
      {"\"\xF4\x8F\xBF\xBF\"", true},
      {"\"\xEF\xBF\xBF\"", true},
      {"\"\xC0\x80\"", false},
      {"\"\xC1\xBF\"", false},
      {"\"\xE0\x9F\xBF\"", false},
      {"\"\xF0\x8F\xBF\xBF\"", false},
      {"\"\xED\xA0\x80\"", false},
      {"\"\xED\xBF\xBF\"", false},
      {"\"\xF4\x90\x80\x80\"", false},
      {"\"\xF5\x80\x80\x80\"", false},
      {"\"\xFF\"", false},
      {"\"\x80\"", false},
      {"\"\xC3\"", false},
      {"\"\xE2\x82\"", false},
      {"\"\xC3\xA9", false},
      // Bytes above 0x7F outside strings are never JSON.
      {"[\xC3\xA9]", false},
      // Truncated tokens at the very end of the input.
      {"[1,", false},
      {"tru", false},
      {"nul", false},
      {"\"\\u12", false},
      {"\"\\", false},
      {"1e", false},
      {"-", false},
      {"{\"a\"", false},
      {"{\"a\":", false},
  };
  for (const Row& row : rows) {
    Reader r;
    EXPECT_EQ(r.Parse(row.text).has_value(), row.accepted) << ::testing::PrintToString(row.text);
  }
}

TEST(JsonReader, DecodesEscapesAndRejectsLoneSurrogates) {
  struct Row {
    std::string text;
    std::optional<std::string> decoded;
  };
  const std::vector<Row> rows = {
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0000")", "\0"s},
      {R"("a\u00e9b")",
       "a\xC3\xA9"
       "b"},
      {R"("\u20AC")", "\xE2\x82\xAC"},
      {R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
      {R"("\udbff\udfff")", "\xF4\x8F\xBF\xBF"},
      {R"("x\u0041\u0042y")", "xABy"},
      {R"("\ud800")", std::nullopt},
      {R"("\udc00")", std::nullopt},
      {R"("\ud800x")", std::nullopt},
      {R"("\ud800\u0041")", std::nullopt},
      {R"("\ud800\ud800")", std::nullopt},
      {R"("\udc00\ud800")", std::nullopt},
      {R"("\ud800\n")", std::nullopt},
      {R"("\ud800\udbff")", std::nullopt},
      {R"("\ud800\ue000")", std::nullopt},
      {R"("\ud800\uffff")", std::nullopt},
      {R"("\ud800\udc0g")", std::nullopt},
      {"\"\\ud800\xED\xB0\x80\"", std::nullopt},  // a raw low half after an escaped high half
      {R"("\x41")", std::nullopt},
      {R"("\U0041")", std::nullopt},
      {R"("\u004")", std::nullopt},
      {R"("\u00g1")", std::nullopt},
  };
  for (const Row& row : rows) {
    Reader r;
    std::optional<Value> v = r.Parse(row.text);
    ASSERT_EQ(v.has_value(), row.decoded.has_value()) << row.text;
    if (!v) continue;
    ASSERT_TRUE(v->is_string()) << row.text;
    EXPECT_EQ(v->as_string(), *row.decoded) << row.text;
  }
}

// The reader finds where strings end in windows of the text; every kind of
// byte it must stop at, at each position of a string that starts anywhere
// near a window's edge and runs into the first, second or third window after,
// with the text ending anywhere inside one. A string after it checks that the
// scan picks up again where it should.
TEST(JsonReader, StringsEndWhereverTheyFallInTheScan) {
  struct Kind {
    std::string bytes;                   // put into the string
    std::optional<std::string> decoded;  // what it reads as, or nothing when the text fails
  };
  const std::vector<Kind> kinds = {
      {"b", "b"},
      {"\x7f", "\x7f"},
      {"\"", std::nullopt},  // the string ends early, before bytes that are no JSON
      {"\x01", std::nullopt},
      {"\x1f", std::nullopt},
      {"\\n", "\n"},
      {"\\\"", "\""},
      {"\\u00e9", "\xC3\xA9"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\x80", std::nullopt},
      {"\xFF", std::nullopt},
      {"\xE2\x82", std::nullopt},
  };
  for (std::size_t lead : {0, 1, 62, 63, 127}) {
    const std::string head = std::string(lead, ' ') + "[\"";
    for (std::size_t length = 0; length <= 160; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        for (const Kind& k : kinds) {
          // A byte of each kind at each position, then the end of the text in
          // the string (or, for the first kind alone, after each of its bytes).
          const std::string before(at, 'a');
          const std::string after(length - at, 'z');
          const std::string text = head + before + k.bytes + after + "\",\"tail\"]";
          Reader r;
          const std::optional<Value> v = r.Parse(text);
          ASSERT_EQ(v.has_value(), k.decoded.has_value()) << lead << " " << length << " " << at << " " << k.bytes;
          if (v) {
            ASSERT_EQ(v->size(), 2u);
            ASSERT_EQ((*v)[0].as_string(), before + *k.decoded + after) << lead << " " << length << " " << at;
            ASSERT_EQ((*v)[0].known_plain(), k.bytes[0] != '\\') << lead << " " << length << " " << at;
            ASSERT_EQ((*v)[1].as_string(), "tail") << lead << " " << length << " " << at;
            ASSERT_EQ(v->has_source(), k.bytes[0] != '\\') << lead << " " << length << " " << at;
          }
        }
        Reader r;
        ASSERT_FALSE(r.Parse(head + std::string(at, 'a')).has_value()) << lead << " " << at;
        ASSERT_FALSE(r.Parse(head + std::string(at, 'a') + "\"").has_value()) << lead << " " << at;
        const std::optional<Value> alone = r.Parse(std::string(lead, ' ') + "\"" + std::string(at, 'a') + "\"");
        ASSERT_TRUE(alone.has_value() && alone->as_string() == std::string(at, 'a')) << lead << " " << at;
      }
    }
  }
}

// Objects that are items of arrays take a way of their own when they hold
// only plain strings in compact text; each row leaves it somewhere (or not at
// all) and must read as the same object does as a member, kept text and
// repeats included. Every text cut short fails.
TEST(JsonReader, ObjectsInArraysReadAsAnywhereElse) {
  const std::vector<std::string> objects = {
      R"({})",
      R"({ })",
      R"({"a":"b"})",
      R"({"":""})",
      R"({"action":"block","pattern":"*.blocked-site-1.example"})",
      R"({"a":"b","c":"d","e":"f"})",
      R"({"b":"x","a":"y"})",  // out of order
      R"({"a":"x","a":"y"})",  // repeated
      R"({"a":"x","b":"z","a":"y"})",
      R"({"a":1})",
      R"({"a":"b","c":1})",
      R"({"a":"b","c":{"d":"e"}})",
      R"({"a":"b","c":["d"]})",
      R"({"a":null,"b":"c"})",
      R"({ "a":"b"})",
      R"({"a" :"b"})",
      R"({"a": "b"})",
      R"({"a":"b" })",
      R"({"a":"b" ,"c":"d"})",
      R"({"a":"b", "c":"d"})",
      R"({"a\n":"b"})",
      R"({"a":"b\u00e9"})",
      "{\"\xC3\xA9\":\"\xE2\x82\xAC\"}",
      "{\"a\":\"\x01\"}",
      "{\"a\":\"\xC3\"}",
      R"({"a":"b",})",
      R"({"a":"b""c":"d"})",
      R"({"a":"b"]})",
      R"({"a","b"})",
      R"({"a\:"b"})",  // a name that ends at a byte other than its quote
      "{\"a\x01:\"b\"}",
      "{\"a\":\"b\x01,\"c\":\"d\"}",
      R"({"a":"b")",
  };
  for (const std::string& object : objects) {
    for (const std::string& around : {"[" + object + "]", "[\"x\"," + object + "," + object + "]"}) {
      Reader r;
      const std::optional<Value> in_array = r.Parse(around);
      const std::optional<Value> as_member = r.Parse("{\"k\":" + object + "}");
      ASSERT_EQ(in_array.has_value(), as_member.has_value()) << around;
      if (in_array) {
        const Value& item = (*in_array)[in_array->size() - 1];
        const Value& member = *as_member->find("k");
        EXPECT_TRUE(equal(item, member)) << around;
        EXPECT_EQ(item.has_source(), member.has_source()) << around;
        EXPECT_EQ(item.repeated("a"), member.repeated("a")) << around;
        EXPECT_EQ(write(item), write(member)) << around;
        EXPECT_EQ(in_array->has_source(), as_member->has_source()) << around;
      }
      for (std::size_t n = 0; n < around.size(); ++n) {
        ASSERT_FALSE(r.Parse(around.substr(0, n)).has_value()) << around.substr(0, n);
      }
    }
  }
}

TEST(JsonObjects, RepeatedNameKeepsItsLastValue) {
  Reader r;
  std::optional<Value> v = r.Parse(R"({"a":1,"b":2,"a":3,"c":{"x":1},"a":4,"\u0062":5})");
  ASSERT_TRUE(v.has_value());
  ASSERT_TRUE(v->find("a") && v->find("b") && v->find("c"));
  EXPECT_EQ(v->find("a")->as_unsigned(), 4u);
  EXPECT_EQ(v->find("b")->as_unsigned(), 5u);  // the escaped name is the same name
  EXPECT_TRUE(v->repeated("a"));
  EXPECT_TRUE(v->repeated("b"));
  EXPECT_FALSE(v->repeated("c"));
  EXPECT_FALSE(v->repeated("d"));
  EXPECT_EQ(v->find("d"), nullptr);

  std::vector<std::string> names;
  std::vector<uint64_t> numbers;
  for (const Member& m : v->members()) {
    names.emplace_back(m.name);
    numbers.push_back(m.value.is_number() ? m.value.as_unsigned() : 0);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(numbers, (std::vector<uint64_t>{4, 5, 0}));
  EXPECT_EQ(write(*v), R"({"a":4,"b":5,"c":{"x":1}})");
}

TEST(JsonObjects, RepeatsAtEitherEndAndNowhere) {
  struct Row {
    std::string text;
    std::string written;
    std::vector<std::string> repeated;
  };
  std::vector<Row> rows = {
      {R"({"a":1,"a":2})", R"({"a":2})", {"a"}},
      {R"({"z":1,"a":0,"z":2})", R"({"a":0,"z":2})", {"z"}},
      {R"({"a":1,"a":2,"a":3,"b":0,"b":1})", R"({"a":3,"b":1})", {"a", "b"}},
      {R"({"a":[1],"a":null})", R"({"a":null})", {"a"}},
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})", {}},
      {R"({})", R"({})", {}},
  };
  // Small and large objects are sorted by different means; both keep written order among repeats.
  for (int count : {12, 40}) {
    Row row{"{", "{", {"m05"}};
    for (int i = count - 1; i >= 0; --i)
      row.text += "\"m" + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\":" + std::to_string(i) + ",";
    row.text += R"("m05":"first","m05":"last"})";
    for (int i = 0; i < count; ++i) {
      row.written += "\"m" + std::string(i < 10 ? "0" : "") + std::to_string(i) +
                     "\":" + (i == 5 ? "\"last\"" : std::to_string(i));
      row.written += i + 1 < count ? "," : "}";
    }
    rows.push_back(row);
  }
  for (const Row& row : rows) {
    Reader r;
    std::optional<Value> v = r.Parse(row.text);
    ASSERT_TRUE(v.has_value()) << row.text;
    EXPECT_EQ(write(*v), row.written) << row.text;
    for (const Member& m : v->members()) {
      bool expected = std::find(row.repeated.begin(), row.repeated.end(), m.name) != row.repeated.end();
      EXPECT_EQ(v->repeated(m.name), expected) << row.text << " " << m.name;
    }
  }
}

// Names compare as unsigned bytes, a prefix first: é (C3 A9) sorts after
// U+007F, and "ab" between "a" and "b".
TEST(JsonObjects, TypedMembersAnswerOnlyForTheirKind) {
  struct Row {
    const char* doc;
    std::optional<std::string> text;
    std::optional<int64_t> i64;
  };
  const Row rows[] = {
      {R"({"m":"x"})", "x", std::nullopt},
      {R"({"m":""})", "", std::nullopt},
      {R"({"m":"a\u0000b"})", "a\0b"s, std::nullopt},
      {R"({"m":"5"})", "5", std::nullopt},
      {R"({"m":5})", std::nullopt, 5},
      {R"({"m":-5})", std::nullopt, -5},
      {R"({"m":9223372036854775807})", std::nullopt, INT64_MAX},
      {R"({"m":9223372036854775808})", std::nullopt, std::nullopt},
      {R"({"m":5.0})", std::nullopt, std::nullopt},
      {R"({"m":-0})", std::nullopt, std::nullopt},
      {R"({"m":null})", std::nullopt, std::nullopt},
      {R"({"m":true})", std::nullopt, std::nullopt},
      {R"({"m":["x"]})", std::nullopt, std::nullopt},
      {R"({"m":{"m":"x"}})", std::nullopt, std::nullopt},
      {R"({"m":"x","m":7})", std::nullopt, 7},
      {R"({"m":7,"m":"x"})", "x", std::nullopt},
      {R"({"M":"x","m ":1})", std::nullopt, std::nullopt},
      {R"(["m","x"])", std::nullopt, std::nullopt},
      {R"("m")", std::nullopt, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.doc);
    Reader r;
    std::optional<Value> v = r.Parse(row.doc);
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->string_member("m"), row.text);
    EXPECT_EQ(v->i64_member("m"), row.i64);
    // A parsed member is read only when it is a string, and fails when the parser does.
    int calls = 0;
    auto length_if_short = [&](std::string_view t) -> std::optional<std::size_t> {
      ++calls;
      if (t.size() > 1) return std::nullopt;
      return t.size();
    };
    const std::optional<std::size_t> parsed = v->string_member_as("m", length_if_short);
    EXPECT_EQ(calls, row.text ? 1 : 0);
    EXPECT_EQ(parsed, row.text && row.text->size() <= 1 ? std::optional<std::size_t>(row.text->size()) : std::nullopt);
  }
}

TEST(JsonObjects, MembersFollowTheByteOrderOfTheirNames) {
  Reader r;
  std::optional<Value> v = r.Parse(
      "{\"\xC3\xA9\":1,\"b\":2,\"\x7f\":3,\"ab\":4,\"\":5,\"a\":6,\"A\":8,\"\xF0\x9F\x98\x80\":9,\"a\\u0000\":10,"
      "\"\xC3\xA9z\":11}");
  ASSERT_TRUE(v.has_value());
  std::vector<std::string> names;
  for (const Member& m : v->members()) names.emplace_back(m.name);
  const std::vector<std::string> expected = {
      "", "A", "a", "a\0"s, "ab", "b", "\x7f", "\xC3\xA9", "\xC3\xA9z", "\xF0\x9F\x98\x80",
  };
  EXPECT_EQ(names, expected);
  for (const std::string& name : expected) EXPECT_NE(v->find(name), nullptr) << ::testing::PrintToString(name);
  EXPECT_EQ(v->find("\xC3"), nullptr);
  EXPECT_EQ(v->find("a\0b"s), nullptr);
  EXPECT_EQ(write(*v),
            "{\"\":5,\"A\":8,\"a\":6,\"a\\u0000\":10,\"ab\":4,\"b\":2,\"\x7f\":3,\"\xC3\xA9\":1,\"\xC3\xA9z\":11,"
            "\"\xF0\x9F\x98\x80\":9}");
}

TEST(JsonObjects, MakeObjectSortsAndLetsTheLaterMemberWin) {
  Arena arena;
  Value v = make_object(arena, {{"ok", Value::boolean(false)},
                                {"\xC3\xA9", Value::null()},
                                {"error", Value::string("x")},
                                {"ok", Value::boolean(true)}});
  EXPECT_EQ(write(v), "{\"error\":\"x\",\"ok\":true,\"\xC3\xA9\":null}");
  EXPECT_FALSE(v.repeated("ok"));
}

TEST(JsonWriter, EscapesExactlyTheRequiredCharacters) {
  std::string all_controls;
  for (int c = 0; c < 0x20; ++c) all_controls.push_back(static_cast<char>(c));
  struct Row {
    std::string value;
    std::string written;
  };
  const std::vector<Row> rows = {
      {"", R"("")"},
      {"\"\\", R"("\"\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {all_controls,
       R"("\u0000\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
       R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f")"},
      // Solidus, DEL and non-ASCII are written as they are.
      {"/\x7f\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"/\x7f\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"a\nb\x1f/\xC3\xA9", "\"a\\nb\\u001f/\xC3\xA9\""},
      {"long run of plain text before one \" and after", R"("long run of plain text before one \" and after")"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(write(Value::string(row.value)), row.written) << ::testing::PrintToString(row.value);
    // The written string reads back to the same bytes.
    Reader r;
    std::optional<Value> back = r.Parse(row.written);
    ASSERT_TRUE(back.has_value()) << row.written;
    EXPECT_EQ(back->as_string(), row.value);
  }
}

// The scanners look at blocks of sixteen and eight bytes before single ones;
// a byte that matters must be found at any offset, in strings of any length.
TEST(JsonWriter, FindsSpecialBytesAtEveryOffset) {
  struct Row {
    std::string byte;
    std::string escaped;
  };
  const std::vector<Row> rows = {
      {"\0"s, "\\u0000"}, {"\x1f", "\\u001f"}, {"\"", "\\\""},   {"\\", "\\\\"},
      {"\n", "\\n"},      {" ", " "},          {"\x7f", "\x7f"}, {"\xC3\xA9", "\xC3\xA9"},
  };
  for (std::size_t length : {1, 7, 8, 15, 16, 17, 31, 33, 47}) {
    for (std::size_t at = 0; at < length; ++at) {
      // `middle` at offset `at` of a string of `length` units, optionally quoted.
      auto around = [&](std::string_view middle, bool quoted) {
        std::string t = quoted ? "\"" : "";
        t.append(at, 'x');
        t.append(middle);
        t.append(length - at - 1, 'y');
        if (quoted) t.push_back('"');
        return t;
      };
      for (const Row& row : rows) {
        const std::string value = around(row.byte, false);
        const std::string written = around(row.escaped, true);
        ASSERT_EQ(write(Value::string(value)), written)
            << length << " " << at << " " << ::testing::PrintToString(row.byte);
        Reader r;
        std::optional<Value> back = r.Parse(written);
        ASSERT_TRUE(back.has_value()) << written;
        ASSERT_EQ(back->as_string(), value);
        // Read back with or without escapes, the string is written the same way.
        ASSERT_EQ(write(*back), written);
      }
      // Raw control bytes and broken UTF-8 fail wherever they sit.
      for (const std::string& bad : {"\x01"s, "\x1f"s, "\xFF"s, "\xC3"s}) {
        Reader r;
        ASSERT_FALSE(r.Parse(around(bad, true)).has_value())
            << length << " " << at << " " << ::testing::PrintToString(bad);
      }
    }
  }
}

TEST(JsonWriter, WritesIntegersInPlainDecimal) {
  EXPECT_EQ(write(Value::unsigned_int(0)), "0");
  EXPECT_EQ(write(Value::unsigned_int(UINT64_MAX)), "18446744073709551615");
  EXPECT_EQ(write(Value::signed_int(-1)), "-1");
  EXPECT_EQ(write(Value::signed_int(INT64_MIN)), "-9223372036854775808");
  EXPECT_EQ(write(Value::integer(INT64_MAX)), "9223372036854775807");
  EXPECT_EQ(Value::integer(5).kind(), Kind::unsigned_int);
  EXPECT_EQ(Value::integer(-5).kind(), Kind::signed_int);
  EXPECT_EQ(write(Value::null()), "null");
  EXPECT_EQ(write(Value::boolean(true)), "true");
  EXPECT_EQ(write(Value::boolean(false)), "false");
}

// The fewest significant digits any decimal needs to read back as `d`, found
// by trying each precision of printf's exponent form.
int FewestDigits(double d) {
  for (int digits = 1; digits < 17; ++digits) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, d);
    if (std::strtod(buf, nullptr) == d) return digits;
  }
  return 17;
}

// Digits in a written number, leaving out sign, point, exponent and the zeros
// that only place the point.
int DigitsOf(std::string_view text) {
  const std::string_view mantissa = text.substr(0, text.find_first_of("eE"));
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return 1;
  const std::string_view digits = mantissa.substr(first, mantissa.find_last_of("123456789") - first + 1);
  return static_cast<int>(digits.size() - std::count(digits.begin(), digits.end(), '.'));
}

// A double must come back as the same double, and as a double: never an
// integer literal, or the kind would change on the next read. It takes the
// fewest significant digits, then the shorter of the plain and exponent forms.
TEST(JsonWriter, WritesDoublesShortestAndNeverAsIntegers) {
  struct Row {
    std::string read;     // the number as a document spells it
    std::string written;  // the exact text the writer gives
  };
  const std::vector<Row> rows = {
      {"1.0", "1.0"},
      {"-0.0", "-0.0"},
      {"0e5", "0.0"},
      {"-2e0", "-2.0"},
      {"100.0", "100.0"},
      {"0.1", "0.1"},
      {"-0.3333333333333333", "-0.3333333333333333"},
      {"5e-324", "5e-324"},
      {"2.2250738585072014e-308", "2.2250738585072014e-308"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"1e300", "1e+300"},
      // Whole numbers up to 2^53 are exact in plain form.
      {"9007199254740991.0", "9007199254740991.0"},
      {"9007199254740992.0", "9007199254740992.0"},
      {"9007199254740993.0", "9007199254740992.0"},
      {"1e16", "1e+16"},
      {"1e21", "1e+21"},
      {"1e22", "1e+22"},
      {"1e23", "1e+23"},
      // Past 2^53 the plain form would spell out every digit of the exact value.
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"36893488147419103232", "3.6893488147419103e+19"},
      {"4611686018427387904.0", "4.611686018427388e+18"},
      {"1.2345678901234567e18", "1.2345678901234568e+18"},
      {"123456789012345680000.0", "1.2345678901234568e+20"},
      {"1152921504606846976.0", "1.152921504606847e+18"},
      // One significant digit more than the exponent form, which has a point too.
      {"36028797018963968.0", "3.602879701896397e+16"},
      {"72057594037927936.0", "7.205759403792794e+16"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.read);
    Reader r;
    std::optional<Value> in = r.Parse(row.read);
    ASSERT_TRUE(in && in->kind() == Kind::real);
    const std::string text = write(*in);
    EXPECT_EQ(text, row.written);
    EXPECT_EQ(DigitsOf(text), FewestDigits(in->as_real())) << text;
    std::optional<Value> back = r.Parse(text);
    ASSERT_TRUE(back.has_value()) << text;
    ASSERT_EQ(back->kind(), Kind::real) << text;
    const double want = in->as_real();
    const double got = back->as_real();
    EXPECT_EQ(std::memcmp(&want, &got, sizeof got), 0) << text;
  }
}

TEST(JsonWriter, ReadWriteReadGivesTheSameText) {
  const std::vector<std::string> texts = {
      R"( { "b" : [ 1 , -2 , 3.5 , -0 , 1e2 , 18446744073709551616 ] , "a" : { "y" : null , "x" : true } } )",
      R"([["\u00e9\u0000\/\"",{}],[],"",false,0.1,-9223372036854775808,18446744073709551615])",
      R"({"k":"v","k":{"z":[1.0,1e0,1E0,10e-1]}})",
      R"("\ud83d\ude00\u001f\u007f")",
      "[1e-400,-1e-400,5e-324,1.7976931348623157e308]",
  };
  for (const std::string& text : texts) {
    Reader r;
    std::optional<Value> first = r.Parse(text);
    ASSERT_TRUE(first.has_value()) << text;
    const std::string once = write(*first);
    EXPECT_EQ(once.find_first_of(" \n\t\r"), std::string::npos) << once;
    std::optional<Value> second = r.Parse(once);
    ASSERT_TRUE(second.has_value()) << once;
    EXPECT_EQ(write(*second), once);
    EXPECT_TRUE(equal(*first, *second)) << once;
  }
}

// The same value rebuilt item by item, so the writer cannot copy any text the
// reader kept; text-only objects are expanded on the way.
Value Expanded(const Value& kept, Arena& arena) {
  const Value v = expand(kept, arena);
  if (v.is_array()) {
    Value* items = arena.allocate<Value>(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) items[i] = Expanded(v[i], arena);
    return Value::array(items, v.size());
  }
  if (!v.is_object()) return v;
  std::vector<Member> members;
  for (const Member& m : v.members()) members.push_back({m.name, Expanded(m.value, arena)});
  Member* ms = arena.allocate<Member>(members.size());
  std::copy(members.begin(), members.end(), ms);
  return Value::object(ms, members.size());
}

// The writer copies a container's text only where writing it afresh gives the
// same bytes: each row says whether the outer container qualifies, and every
// row must be written as its expanded value is.
TEST(JsonWriter, CopiesOnlyTextItWouldWriteAlike) {
  struct Row {
    std::string text;
    bool copied;
  };
  const std::vector<Row> rows = {
      {R"({"a":[1,-2,"x",true,false,null],"b":{"c":{}},"d":[]})", true},
      {"[\"\xC3\xA9\x7F\",\"\",0,-9223372036854775808,18446744073709551615]", true},
      {R"({"":1,"a":2,"ab":3,"b":4})", true},
      {R"({"a": 1})", false},
      {"[1,\t2]", false},
      {"[1\n,2]", false},
      {"[1,2\r]", false},
      {R"({"a" :1})", false},
      {R"(["\/"])", false},
      {R"(["\u0041"])", false},
      {R"(["\n"])", false},
      {R"({"\u0061":1})", false},
      {"[1.0]", false},
      {"[1e2]", false},
      {"[-0]", false},
      {"[18446744073709551616]", false},
      {"[1e-400]", false},
      {R"({"b":1,"a":2})", false},
      {R"({"a":1,"a":2})", false},
      {R"({"a":1,"b":2,"a":3})", false},
      {R"({"b":1,"c":2,"d":3,"e":4,"f":5,"g":6,"h":7,"i":8,"j":9,"k":10,"l":11,"m":12,"n":13,"o":14,"p":15,"q":16,"a":17})",
       false},
      {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"q":17})",
       true},
      {R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,"l":12,"m":13,"n":14,"o":15,"p":16,"p":17})",
       false},
      {R"([[1],[2.5]])", false},
      {R"({"a":{"x":1},"b":{"y":[1, 2]}})", false},
      {R"({"a":{"y":1,"x":2}})", false},
      {R"([{"x":1,"x":2}])", false},
  };
  for (const Row& row : rows) {
    Reader r;
    std::optional<Value> v = r.Parse(row.text);
    ASSERT_TRUE(v.has_value()) << row.text;
    EXPECT_EQ(v->has_source(), row.copied) << row.text;
    EXPECT_EQ(write(*v), write(Expanded(*v, r.arena()))) << row.text;
    if (row.copied) {
      EXPECT_EQ(write(*v), row.text);
    }
  }
  // A break inside one member leaves its siblings copied.
  Reader r;
  std::optional<Value> v = r.Parse(R"({"a":{"x":1},"b":{"y":[1, 2]},"c":[[3]]})");
  ASSERT_TRUE(v.has_value());
  EXPECT_TRUE(v->find("a")->has_source());
  EXPECT_FALSE(v->find("b")->has_source());
  EXPECT_TRUE(v->find("c")->has_source());
  EXPECT_TRUE((*v->find("c"))[0].has_source());
  EXPECT_EQ(write(*v), R"({"a":{"x":1},"b":{"y":[1,2]},"c":[[3]]})");

  // An array long enough to keep its items where the reader put them keeps
  // its text as well, and is copied by the same rule.
  const std::size_t n = kLargeBlock / sizeof(Value) + 3;
  for (const bool spaced : {false, true}) {
    std::string list = "[";
    for (std::size_t i = 0; i < n; ++i) {
      if (i != 0) list += ',';
      list += static_cast<char>('0' + i % 10);
    }
    if (spaced) list.insert(list.size() - 2, " ");
    const std::string text = R"({"a":)" + list + R"(],"b":[)" + list + "]]}";
    Reader big;
    std::optional<Value> doc = big.Parse(text);
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->find("a")->size(), n);
    EXPECT_EQ(doc->find("a")->has_source(), !spaced);
    EXPECT_EQ((*doc->find("b"))[0].has_source(), !spaced);
    EXPECT_EQ(write(*doc), write(Expanded(*doc, big.arena())));
  }
}

int TextOnlyCount(const Value& v) {
  if (v.text_only()) return 1;
  int n = 0;
  if (v.is_array()) {
    for (const Value& item : v) n += TextOnlyCount(item);
  }
  for (const Member& m : v.members()) n += TextOnlyCount(m.value);
  return n;
}

// A shallow tree holds as text exactly the objects in nested arrays that are
// compact, of plain string members alone, their names rising: each way of
// falling short keeps the object whole. Either way the value, its order and
// its text are the whole tree's, and expanding gives back its members.
TEST(JsonReader, ShallowTreesHoldListedObjectsOfStringsAsText) {
  struct Row {
    std::string text;
    int text_only;
  };
  const std::vector<Row> rows = {
      {R"({"l":[{"a":"x"}]})", 1},
      {R"({"l":[{"a":"x","b":"","c":"z"}]})", 1},
      {R"({"l":[{"a,b":"c:d","e":"}{","f":"[1]"}]})", 1},
      {R"({"l":[{"a":"x"},{"a":"x"},"s",1,{"b":"y"},[],{}]})", 3},
      {R"({"l":[[{"a":"x"}],{"k":[{"a":"x"},{"a":1}]},{"k":{"a":"x"}}]})", 2},
      {R"({"k":[{"a":"x"}],"m":{"a":"x"}})", 1},
      {R"({"k":{"a":"x"}})", 0},
      // The items of a document that is an array stay whole; deeper lists do not.
      {R"([{"a":"x"},[{"a":"x"}],{"k":[{"a":"x"}]}])", 2},
      {R"({"l":[{}]})", 0},
      {R"({"l":[{"a":1}]})", 0},
      {R"({"l":[{"a":"x","b":null}]})", 0},
      {R"({"l":[{"a":{"b":"x"}}]})", 0},
      {R"({"l":[{"a":["x"]}]})", 0},
      {R"({"l":[{"a":"x","a":"x"}]})", 0},
      {R"({"l":[{"b":"x","a":"y"}]})", 0},
      {R"({"l":[{"ab":"x","a":"y"}]})", 0},
      {R"({"l":[{ "a":"x"}]})", 0},
      {R"({"l":[{"a" :"x"}]})", 0},
      {R"({"l":[{"a": "x"}]})", 0},
      {R"({"l":[{"a":"x" }]})", 0},
      {R"({"l":[{"a":"x", "b":"y"}]})", 0},
      {R"({"l":[{"a":"x" ,"b":"y"}]})", 0},
      {R"({"l":[{"a":"\u0078"}]})", 0},
      {R"({"l":[{"\u0061":"x"}]})", 0},
      {"{\"l\":[{\"a\":\"\xC3\xA9\"}]}", 0},
      {"{\"l\":[{\"\xC3\xA9\":\"x\"}]}", 0},
      {R"({"l":[{"a":"x"} ,{"a":"x"} ]})", 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    Reader r;
    std::optional<Value> whole = r.Parse(row.text);
    std::optional<Value> shallow = r.Parse(row.text, kMaxDepth, Tree::shallow);
    ASSERT_TRUE(whole && shallow);
    EXPECT_EQ(TextOnlyCount(*whole), 0);
    EXPECT_EQ(TextOnlyCount(*shallow), row.text_only);
    EXPECT_EQ(write(*shallow), write(*whole));
    EXPECT_TRUE(equal(*shallow, *whole));
    EXPECT_EQ(order(*shallow, *whole), 0);
    EXPECT_EQ(order(*whole, *shallow), 0);
    EXPECT_EQ(write(Expanded(*shallow, r.arena())), write(*whole));
  }
  // Unequal values order alike whichever kind of tree holds them.
  Reader r;
  const Value a = *r.Parse(R"({"l":[{"a":"x","b":"y"}]})", kMaxDepth, Tree::shallow);
  const Value b = *r.Parse(R"({"l":[{"a":"x","b":"z"}]})", kMaxDepth, Tree::shallow);
  const Value b_whole = *r.Parse(R"({"l":[{"b":"z","a":"x"}]})");
  ASSERT_EQ(TextOnlyCount(a) + TextOnlyCount(b) + TextOnlyCount(b_whole), 2);
  EXPECT_LT(order(a, b), 0);
  EXPECT_LT(order(a, b_whole), 0);
  EXPECT_GT(order(b_whole, a), 0);
  EXPECT_EQ(order(b, b_whole), 0);
}

TEST(JsonEquality, KeepsNumberKindsApart) {
  struct Row {
    std::string a;
    std::string b;
    bool equal;
  };
  const std::vector<Row> rows = {
      {"1", "1.0", false},
      {"1.0", "1e0", true},
      {"0.0", "-0.0", true},
      {"-0", "0", false},
      {"-1", "-1.0", false},
      {"18446744073709551616", "1.8446744073709552e19", true},
      {"\"1\"", "1", false},
      {"[1,2]", "[2,1]", false},
      {"[1]", "[1,1]", false},
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {R"({"a":1,"a":2})", R"({"a":2})", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"({"a":null})", R"({"b":null})", false},
      {"null", "false", false},
      {"\"\xC3\xA9\"", "\"\\u00e9\"", true},
  };
  for (const Row& row : rows) {
    Reader r;
    std::optional<Value> a = r.Parse(row.a);
    std::optional<Value> b = r.Parse(row.b);
    ASSERT_TRUE(a && b) << row.a << " " << row.b;
    EXPECT_EQ(equal(*a, *b), row.equal) << row.a << " vs " << row.b;
    EXPECT_EQ(equal(*b, *a), row.equal) << row.b << " vs " << row.a;
    EXPECT_EQ(order(*a, *b) == 0, row.equal) << row.a << " vs " << row.b;
    EXPECT_EQ(order(*a, *b), -order(*b, *a)) << row.a << " vs " << row.b;
  }
}

TEST(JsonDepth, AllowsExactly127NestedArraysAndObjects) {
  struct Row {
    std::string text;
    bool accepted;
  };
  const std::vector<Row> rows = {
      {Nested("[", "", "]", 127), true},
      {Nested("[", "", "]", 128), false},
      {Nested("[", "1", "]", 127), true},
      {Nested("{\"a\":", "{}", "}", 126), true},
      {Nested("{\"a\":", "{}", "}", 127), false},
      {Nested("[{\"a\":", "0", "}]", 63), true},   // 126 levels
      {Nested("[{\"a\":", "[]", "}]", 63), true},  // 127 levels
      {Nested("[{\"a\":", "{}", "}]", 63), true},
      {Nested("[{\"a\":", "[[]]", "}]", 63), false},   // 128 levels
      {Nested("[", "{\"a\":\"b\"}", "]", 126), true},  // objects of strings in arrays are read apart
      {Nested("[", "{\"a\":\"b\"}", "]", 127), false},
      // Depth counts nesting, not how many containers there are.
      {Nested("[", Nested("[", "", "]", 126) + "," + Nested("[", "", "]", 126), "]", 1), true},
      {Nested("[", Nested("[", "", "]", 126) + "," + Nested("[", "", "]", 127), "]", 1), false},
  };
  for (const Row& row : rows) {
    Reader r;
    EXPECT_EQ(r.Parse(row.text).has_value(), row.accepted)
        << row.text.substr(0, 40) << "... (" << row.text.size() << " bytes)";
  }
}

TEST(JsonDepth, DeepInputFailsWithoutExhaustingTheStack) {
  for (const std::string& text : {Nested("[", "", "]", 100000), std::string(100000, '['),
                                  Nested("{\"a\":", "0", "}", 100000), Nested("[{\"\":", "0", "}]", 50000)}) {
    Reader r;
    EXPECT_FALSE(r.Parse(text).has_value());
  }
}

TEST(JsonDepth, HonoursASmallerLimit) {
  Reader r;
  EXPECT_TRUE(r.Parse("[[1]]", 2).has_value());
  EXPECT_FALSE(r.Parse("[[[1]]]", 2).has_value());
  EXPECT_TRUE(r.Parse("1", 0).has_value());
  EXPECT_FALSE(r.Parse("[]", 0).has_value());
}

TEST(JsonUtf8, ValidatesTextOutsideTheReader) {
  EXPECT_TRUE(valid_utf8(""));
  EXPECT_TRUE(valid_utf8("plain ascii text longer than eight bytes"));
  EXPECT_TRUE(valid_utf8("\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"));
  EXPECT_TRUE(valid_utf8("\0"s));
  for (std::string bad : {"\xE9", "abcdefgh\xE9", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82",
                          "\xF8\x88\x80\x80\x80", "\x80", "abcdefg\xC3"}) {
    EXPECT_FALSE(valid_utf8(bad)) << ::testing::PrintToString(bad);
  }
}

// Arrays long enough to keep their items in the reader's own block must
// leave the values around them intact.
TEST(JsonReader, VeryLongArraysKeepTheirNeighbours) {
  const std::size_t n = kLargeBlock / sizeof(Value) + 3;
  auto numbers = [](std::size_t count, std::size_t from) {
    std::string t = "[";
    for (std::size_t i = 0; i < count; ++i) {
      if (i) t += ',';
      t += std::to_string(from + i);
    }
    return t + "]";
  };
  const std::string text = "[1,\"two\"," + numbers(n, 0) + ",{\"a\":" + numbers(n, 7) + "},3," + numbers(5, 9) + "]";
  Reader reader;
  auto v = reader.Parse(text);
  ASSERT_TRUE(v);
  ASSERT_EQ(v->size(), 6u);
  EXPECT_EQ((*v)[0].as_unsigned(), 1u);
  EXPECT_EQ((*v)[1].as_string(), "two");
  const Value& first = (*v)[2];
  ASSERT_EQ(first.size(), n);
  EXPECT_EQ(first[0].as_unsigned(), 0u);
  EXPECT_EQ(first[n - 1].as_unsigned(), n - 1);
  const Value* second = (*v)[3].find("a");
  ASSERT_NE(second, nullptr);
  ASSERT_EQ(second->size(), n);
  EXPECT_EQ((*second)[0].as_unsigned(), 7u);
  EXPECT_EQ((*second)[n - 1].as_unsigned(), n + 6);
  EXPECT_EQ((*v)[4].as_unsigned(), 3u);
  ASSERT_EQ((*v)[5].size(), 5u);
  EXPECT_EQ((*v)[5][4].as_unsigned(), 13u);
  EXPECT_EQ(write(*v), text);
}

// The arena's pieces never overlap and each is aligned for its type, through
// the block inside the arena, the heap blocks that double after it, a request
// larger than the next block, the mapped blocks that follow the heap's small
// ones and a request large enough for mapped pages of its own.
TEST(JsonArena, PiecesStayApartAndAligned) {
  enum Type { kChar, kValue, kMember };
  struct Request {
    Type type;
    std::size_t count;
  };
  const std::size_t large = kLargeBlock / sizeof(Value) + 1;
  const Request requests[] = {
      {kChar, 1},    {kValue, 3},      {kChar, 7},     {kMember, 2},    {kChar, 2000},  {kValue, 1},
      {kChar, 3},    {kValue, 0},      {kMember, 300}, {kChar, 5},      {kValue, 1},    {kChar, 9000},
      {kMember, 1},  {kValue, 100000}, {kChar, 1},     {kValue, large}, {kChar, 11},    {kValue, 2},
      {kMember, 40}, {kChar, 1},       {kValue, 5000}, {kMember, 5000}, {kChar, 70000}, {kValue, 1},
  };
  struct Piece {
    unsigned char* p;
    std::size_t bytes;
  };
  Arena arena;
  std::vector<Piece> pieces;
  for (const Request& r : requests) {
    Piece piece{};
    std::size_t align = 1;
    switch (r.type) {
      case kChar: piece = {reinterpret_cast<unsigned char*>(arena.allocate<char>(r.count)), r.count}; break;
      case kValue:
        piece = {reinterpret_cast<unsigned char*>(arena.allocate<Value>(r.count)), r.count * sizeof(Value)};
        align = alignof(Value);
        break;
      case kMember:
        piece = {reinterpret_cast<unsigned char*>(arena.allocate<Member>(r.count)), r.count * sizeof(Member)};
        align = alignof(Member);
        break;
    }
    ASSERT_NE(piece.p, nullptr) << "request " << pieces.size();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(piece.p) % align, 0u) << "request " << pieces.size();
    std::memset(piece.p, static_cast<int>(pieces.size() + 1), piece.bytes);
    pieces.push_back(piece);
  }
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const auto mark = static_cast<unsigned char>(i + 1);
    const std::size_t wrong = static_cast<std::size_t>(
        std::count_if(pieces[i].p, pieces[i].p + pieces[i].bytes, [&](unsigned char c) { return c != mark; }));
    EXPECT_EQ(wrong, 0u) << "request " << i << " was overwritten";
  }
}

// Large texts live in mapped pages and small ones in malloc blocks; the
// freeing side knows only the block size the text's header holds, so every
// way of reaching a length must end in the block that size implies (ASan and
// valgrind catch a mismatch). The header and the NUL count toward the size.
TEST(JsonBuffer, ReleasedTextsAreFreedByTheSizeTheyCarry) {
  struct Case {
    const char* name;
    std::size_t reserve;
    std::size_t length;
  };
  const Case cases[] = {
      {"small", 0, 100},
      {"empty", 0, 0},
      {"small after a large reservation", 3 * kLargeBlock, 100},
      {"one byte short of large with its header and NUL", 0, kLargeBlock - kTextHeader - 2},
      {"large by exactly its NUL", 0, kLargeBlock - kTextHeader - 1},
      {"large by its header alone", 0, kLargeBlock - 1},
      {"grown past the large size", 0, kLargeBlock + 12345},
      {"large after a larger reservation", 4 * kLargeBlock, 2 * kLargeBlock + 7},
      {"large, grown beyond its reservation", kLargeBlock, 3 * kLargeBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string expected(c.length, 'x');
    for (std::size_t i = 0; i < c.length; i += 4093) expected[i] = static_cast<char>('a' + i % 26);
    Buffer buffer;
    buffer.reserve(c.reserve);
    for (std::size_t at = 0; at < c.length; at += 1000) buffer.append(std::string_view(expected).substr(at, 1000));
    char* text = buffer.release();
    ASSERT_EQ(std::strlen(text), c.length);
    EXPECT_EQ(std::memcmp(text, expected.data(), c.length), 0);
    free_c_text(text);

    char* copy = c_text(expected);
    EXPECT_EQ(std::string_view(copy), expected);
    free_c_text(copy);
  }
  free_c_text(nullptr);
}

// The NUL a result must never carry is found wherever it lands: in a short
// append before the first look, at either side of a run's edge, inside a long
// append's runs or its last partial one, or pushed last of all.
TEST(JsonBuffer, FindsANulWhereverItWasWritten) {
  constexpr std::size_t kRun = Buffer::kCheckedRun;
  struct Case {
    const char* name;
    std::size_t piece;  // bytes per append; 0 for single pushes
    std::size_t length;
    std::size_t nul_at;  // length for none
  };
  const Case cases[] = {
      {"none, short appends", 100, 3 * kRun + 5, 3 * kRun + 5},
      {"none, one long append", 3 * kRun + 5, 3 * kRun + 5, 3 * kRun + 5},
      {"first byte", 100, 2 * kRun, 0},
      {"short text never looked at before the end", 10, 50, 49},
      {"last byte before a run's edge", 100, 2 * kRun, kRun - 1},
      {"first byte past a run's edge", 100, 2 * kRun, kRun},
      {"in the tail after the last look", 100, 2 * kRun + 50, 2 * kRun + 40},
      {"inside a long append's first run", 3 * kRun, 3 * kRun, 17},
      {"inside a long append's last partial run", 3 * kRun + 9, 3 * kRun + 9, 3 * kRun + 8},
      {"long append after short ones", 2 * kRun, 4 * kRun, 4 * kRun - 1},
      {"short appends not yet looked at when a long one comes", 2 * kRun, 4 * kRun, 2 * kRun - 50},
      {"pushed last", 0, 1000, 999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text(c.length, 'x');
    if (c.nul_at < c.length) text[c.nul_at] = '\0';
    Buffer buffer;
    if (c.piece == 0) {
      for (char ch : text) buffer.push_back(ch);
    } else {
      // A long piece after short ones starts where the short ones end.
      std::size_t at = 0;
      if (c.piece < c.length && c.piece >= kRun) {
        for (; at < c.length - c.piece; at += 100) buffer.append(std::string_view(text).substr(at, 100));
      }
      for (; at < c.length; at += c.piece) buffer.append(std::string_view(text).substr(at, c.piece));
    }
    EXPECT_EQ(buffer.view(), text);
    EXPECT_EQ(buffer.holds_nul(), c.nul_at < c.length);
    free_c_text(buffer.release());
  }
}

// Zeroed blocks of every kind (heap, and mapped whether or not the build's
// blocks come zeroed from the system) read as zeros in full, also where the
// block of the same size before was written and released, and release by the
// rule of their size.
TEST(JsonBuffer, ZeroedBlocksAreZeroThroughout) {
  for (const std::size_t bytes :
       {std::size_t{1}, std::size_t{4096} + 3, kLargeBlock - 1, kLargeBlock, kLargeBlock + 4097}) {
    SCOPED_TRACE(bytes);
    for (int round = 0; round < 2; ++round) {
      char* p = zeroed_storage(bytes);
      EXPECT_EQ(std::count(p, p + bytes, '\0'), static_cast<std::ptrdiff_t>(bytes)) << "round " << round;
      std::memset(p, 0x5A, bytes);
      release_storage(p, bytes);
    }
  }
}

}  // namespace
}  // namespace zorvane::json
