// The comparison rules between the policy in force and a newer one: JSON
// equality, list inclusion, ranks, the not-weaker test and the release test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"
#include "policy/multiset.h"
#include "policy/rules.h"

namespace zorvane::policy {
namespace {

// Parsed values point into their text, so the fixture keeps both alive.
// Policies are compared as shallow trees; every comparison must answer alike
// for whole ones. A shallow tree keeps the items of a document that is an
// array whole, so each text is read as a member, as a policy's lists are.
class Docs {
 public:
  explicit Docs(json::Tree tree = json::Tree::full) : tree_(tree) {}
  const json::Value& Parse(std::string text) {
    texts_.push_back(tree_ == json::Tree::shallow ? R"({"m":)" + text + "}" : std::move(text));
    std::optional<json::Value> v = json::parse(texts_.back(), arena_, json::kMaxDepth, tree_);
    EXPECT_TRUE(v) << texts_.back();
    if (v && tree_ == json::Tree::shallow) v = *v->find("m");
    values_.push_back(v.value_or(json::Value::null()));
    return values_.back();
  }
  // An absent member is spelled as the empty text.
  const json::Value* Optional(const std::string& text) { return text.empty() ? nullptr : &Parse(text); }

 private:
  json::Tree tree_;
  json::Arena arena_;
  std::deque<std::string> texts_;
  std::deque<json::Value> values_;
};

constexpr json::Tree kTrees[] = {json::Tree::full, json::Tree::shallow};
std::string TreeName(json::Tree tree) { return tree == json::Tree::full ? "whole trees" : "shallow trees"; }

// The rank as a signed decimal: the magnitude in four 32-bit limbs, divided
// by ten until nothing is left.
std::string Decimal(Rank r) {
  const bool negative = r.high < 0;
  uint64_t high = static_cast<uint64_t>(r.high);
  uint64_t low = r.low;
  if (negative) {
    low = ~low + 1;
    high = ~high + (low == 0 ? 1 : 0);
  }
  uint32_t limbs[4] = {static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high), static_cast<uint32_t>(low >> 32),
                       static_cast<uint32_t>(low)};
  std::string out;
  for (;;) {
    uint64_t remainder = 0;
    bool zero = true;
    for (uint32_t& limb : limbs) {
      const uint64_t part = (remainder << 32) | limb;
      limb = static_cast<uint32_t>(part / 10);
      remainder = part % 10;
      zero = zero && limb == 0;
    }
    out.insert(out.begin(), static_cast<char>('0' + remainder));
    if (zero) break;
  }
  return negative ? "-" + out : out;
}

// The order of two signed decimal integers written without leading zeros.
std::strong_ordering DecimalOrder(const std::string& a, const std::string& b) {
  const bool a_negative = a.starts_with('-');
  const bool b_negative = b.starts_with('-');
  if (a_negative != b_negative) return b_negative <=> a_negative;
  const std::strong_ordering magnitude = a.size() != b.size() ? a.size() <=> b.size() : a.compare(b) <=> 0;
  return a_negative ? 0 <=> magnitude : magnitude;
}

constexpr char kRankMaxText[] = "170141183460469231731687303715884105727";
constexpr char kRankMinText[] = "-170141183460469231731687303715884105728";

TEST(PolicyRules, JsonEqualityKeepsNumberKindsAndIgnoresMemberOrder) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"1", "1.0", false},
      {"1.0", "1e0", true},
      {"0.0", "-0.0", true},
      {"-0", "0.0", true},
      {"-0", "0", false},
      {"-1", "-1.0", false},
      {"10", "1e1", false},
      {"100e-2", "1.0", true},
      {"18446744073709551615", "18446744073709551616", false},
      {"18446744073709551616", "1.8446744073709552e19", true},
      {"9223372036854775807", "9223372036854775807", true},
      {"-9223372036854775808", "-9223372036854775808", true},
      {"0", "false", false},
      {"null", "false", false},
      {"null", "null", true},
      {"true", "true", true},
      {"true", "false", false},
      {R"("a")", R"("\u0061")", true},
      {R"("a")", R"("A")", false},
      {R"("é")", R"("\u00e9")", true},
      {R"("")", "null", false},
      {"[]", "{}", false},
      {"[1,2]", "[2,1]", false},
      {"[1,2]", "[1,2]", true},
      {"[1]", "[1,1]", false},
      {R"({"a":1,"b":[2]})", R"({"b":[2],"a":1})", true},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"({"a":1,"a":2})", R"({"a":2})", true},
      {R"({"a":1,"a":2})", R"({"a":1})", false},
      {R"({"a":{"x":1.0,"y":[]}})", R"({"a":{"y":[],"x":1e0}})", true},
      {R"({"a":1})", R"({"b":1})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    Docs docs;
    const json::Value& a = docs.Parse(c.a);
    const json::Value& b = docs.Parse(c.b);
    EXPECT_EQ(json::equal(a, b), c.equal);
    EXPECT_EQ(json::equal(b, a), c.equal);
    // Sorting relies on the order agreeing with equality and being antisymmetric.
    EXPECT_EQ(json::order(a, b) == 0, c.equal);
    EXPECT_EQ(json::order(a, b), -json::order(b, a));
    // Lists out of order are matched by hash, which must agree with equality.
    if (c.equal) {
      EXPECT_EQ(hash_value(a), hash_value(b));
    }
  }
}

TEST(PolicyRules, Committed) {
  struct Case {
    const char* policy;
    bool committed;
  } cases[] = {
      {R"({"kind":"commitment","commitment_id":"c"})", true},
      {R"({"kind":"commitment","commitment_id":""})", true},
      {R"({"kind":"commit\u006dent","commitment_id":"c","other":1})", true},
      {R"({"kind":"commitment","commitment_id":7})", false},
      {R"({"kind":"commitment","commitment_id":null})", false},
      {R"({"kind":"commitment","commitment_id":["c"]})", false},
      {R"({"kind":"commitment"})", false},
      {R"({"kind":"Commitment","commitment_id":"c"})", false},
      {R"({"kind":"commitment ","commitment_id":"c"})", false},
      {R"({"kind":["commitment"],"commitment_id":"c"})", false},
      {R"({"commitment_id":"c"})", false},
      {R"({"kind":"plain","commitment_id":"c"})", false},
      {R"({})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.policy);
    Docs docs;
    EXPECT_EQ(committed(docs.Parse(c.policy)), c.committed);
  }
}

TEST(PolicyRules, SubsetIsMultisetInclusion) {
  struct Case {
    std::string a;  // "" for an absent member
    std::string b;
    bool contained;
  };
  const std::string deep = std::string(120, '[') + "1" + std::string(120, ']');
  const std::vector<Case> cases = {
      {"", "", true},
      {"", "[1]", true},
      {"[]", "", true},
      {R"("ads")", "", true},
      {"5", "[]", true},
      {R"({"a":1})", "[]", true},
      {"[1]", "", false},
      {"[1]", R"("1")", false},
      {"[1]", R"({"0":1})", false},
      {"[1]", "[]", false},
      {R"(["a","a"])", R"(["a"])", false},
      {R"(["a"])", R"(["a","a"])", true},
      {R"(["a","b"])", R"(["b","a"])", true},
      {R"(["a","b","a"])", R"(["b","a","c","a"])", true},
      {R"(["a","b","a"])", R"(["b","a","c","b"])", false},
      {"[1]", "[1.0]", false},
      {"[1.0]", "[1e0]", true},
      {"[-0.0]", "[0.0]", true},
      {"[-0]", "[0]", false},
      {"[null]", "[false]", false},
      {"[null,null]", "[null,null]", true},
      {R"([{"a":1,"b":2}])", R"([{"b":2,"a":1}])", true},
      {R"([{"a":1,"b":2}])", R"([{"a":1}])", false},
      {R"([[1,2]])", R"([[2,1]])", false},
      {R"([[1,2],{"x":[null]}])", R"([{"x":[null]},"z",[1,2]])", true},
      // Out of order, so matched by hash: strings that differ only by
      // trailing NUL bytes, around the lengths held whole in a key.
      {R"(["b","a\u0000"])", R"(["a","b"])", false},
      {R"(["b","a"])", R"(["a\u0000","b"])", false},
      {R"(["b",""])", R"(["\u0000","b"])", false},
      {R"(["b","fifteen-bytes-x\u0000"])", R"(["fifteen-bytes-x","b"])", false},
      {R"(["b","fourteen-bytes\u0000"])", R"(["fourteen-bytes","b"])", false},
      {R"(["b","fourteen-bytes\u0000"])", R"(["fourteen-bytes\u0000","b"])", true},
      // In order, so compared in place by the walk: arrays and objects that
      // differ only past a shared beginning, or in a value.
      {"[[1,2]]", "[[1,2,3]]", false},
      {"[[1,2,3]]", "[[1,2]]", false},
      {R"([{"a":1}])", R"([{"a":2}])", false},
      {R"([{"a":[1]}])", R"([{"a":[1],"b":null}])", false},
      {"[" + deep + "]", "[0," + deep + "]", true},
      {"[" + deep + "]", "[[" + deep + "]]", false},
      // Containers read without whitespace, escapes, doubles or names out of
      // order compare by their texts; equal ones written otherwise must still
      // meet them, in order and out of it.
      {R"([{"a":1,"b":2},"y","z"])", R"(["z",{"b":2,"a":1},"y"])", true},
      {R"([{"b":2,"a":1},"y","z"])", R"(["z",{"a":1,"b":2},"y"])", true},
      {R"([[1,2],"y","z"])", R"(["z",[1, 2],"y"])", true},
      {R"([[1, 2],"y","z"])", R"(["z",[1,2],"y"])", true},
      {R"([{"a":"x"},"y","z"])", R"(["z",{"a":"\u0078"},"y"])", true},
      {R"([{"a":[1,{"b":"x"}]},"y","z"])", R"(["z",{"a":[1,{"b":"x","b":"x"}]},"y"])", true},
      {R"([{"a":1},"y","z"])", R"(["z" , {"a":1},"y"])", true},
      {R"([{"a":1}])", R"([ {"a":1} ])", true},
      {R"([[1.0],"y","z"])", R"(["z",[1e0],"y"])", true},
      {R"([[],{},"z"])", R"(["z",{},[]])", true},
      {R"([[],"y","z"])", R"(["z",{},"y"])", false},
      // Equal but for one byte deep inside, or texts of one length that differ.
      {R"([{"a":[1,{"b":"xyz"}]}])", R"([{"a":[1,{"b":"xyw"}]}])", false},
      {R"([{"a":[1,{"b":"xyz"}]},"y","z"])", R"(["z",{"a":[1,{"b":"xyw"}]},"y"])", false},
      {R"([{"a":12},"y","z"])", R"(["z",{"a":21},"y"])", false},
      {R"([[12],"y","z"])", R"(["z",[21],"y"])", false},
      {R"([["a"]])", R"([{"a":1}])", false},
      // A kept text that begins another.
      {R"([[1,2],"y","z"])", R"(["z",[1,2,3],"y"])", false},
      {R"([{"a":1},"y","z"])", R"(["z",{"a":1,"b":2},"y"])", false},
      // Runs of elements settled by one compare of two kept lists' texts: it
      // must stop before an element whose text goes on in the other list.
      {R"(["ab","c"])", R"(["ab","cd"])", false},
      {R"(["ab","c"])", R"(["ab","c","d"])", true},
      {R"(["x",1])", R"(["x",12])", false},
      {R"(["x",1,"y"])", R"(["x",10,"y"])", false},
      {R"(["x",1])", R"(["x",1,2])", true},
      {R"(["x",true,[1]])", R"(["x",true,[1],[]])", true},
      {R"(["x",[1]])", R"(["x",[12]])", false},
      {R"(["x",{"a":1}])", R"(["x",{"a":1}])", true},
      {R"([{"a":1},"x"])", R"([{"a":1},"x","y"])", true},
      {R"([{"a":1},"x"])", R"([{"a":1},"xy"])", false},
      {R"(["a","a"])", R"(["a","b","c"])", false},
      {R"([{"a":1},{"a":1},"z"])", R"(["z",{"a":1},{"b":1},"y"])", false},
      {R"([{"a":1},{"a":1},"z"])", R"(["z",{"a":1},{"b":1},{"a":1}])", true},
      {R"([{"a":1},{"a":1},"z"])", R"(["z",{"a":1},{"b":1},{"a" : 1}])", true},
      // Objects of plain strings alone, which a shallow tree holds as text,
      // against equal ones written otherwise, in order and out of it.
      {R"([{"a":"x","b":"y"}])", R"([{"a":"x","b":"y"}])", true},
      {R"([{"a":"x","b":"y"}])", R"([{"b":"y","a":"x"}])", true},
      {R"([{"a":"x","b":"y"},"z"])", R"(["z",{"b":"y","a":"x"}])", true},
      {R"([{"a":"x","b":"y"},"z"])", R"(["z",{"a":"x", "b":"y"}])", true},
      {R"([{"a":"x"}])", R"([{"a" :"x"}])", true},
      {R"([{"a":"x"},"z"])", R"(["z",{"a":"x","a":"x"}])", true},
      {R"([{"a":"x"},"z"])", R"(["z",{"a":"y","a":"x"}])", true},
      {R"([{"a":"x"},"z"])", R"(["z",{"a":"x","a":"y"}])", false},
      {R"([{"a":"x"}])", R"([{"a":"x","b":""}])", false},
      {R"([{"a":"x","b":""}])", R"([{"a":"x"}])", false},
      {R"([{"a":"x"},"z"])", R"(["z",{"a":"xy"}])", false},
      {R"([{"a":"x"},"z"])", R"(["z",{"b":"x"}])", false},
      {R"([{"a":"x"},"z"])", R"(["z",{"a":1}])", false},
      // Quotes alone delimit its strings: commas, colons and braces inside.
      {R"([{"a,b":"c:d","e":"}{"},"z"])", R"(["z",{"e":"}{","a,b":"c:d"}])", true},
      {R"([{"a,b":"c:d","e":"}{"},"z"])", R"(["z",{"e":"}{","a,b":"c:e"}])", false},
      {R"([{"a":"x"},{"a":"x"},"z"])", R"(["z",{"a":"x"},{"a" : "x"}])", true},
      {R"([{"a":"x"},{"a":"x"},"z"])", R"(["z",{"a":"x"},{"b":"x"}])", false},
      {R"([{"k":[{"a":"x"}]}])", R"([{"k":[{"a" : "x"}]}])", true},
      {R"([{"k":[{"a":"x"}]},"z"])", R"(["z",{"k":[{"a" : "x"}]}])", true},
      {R"([{"k":[{"a":"x"}]},"z"])", R"(["z",{"k":[{"a" : "y"}]}])", false},
  };
  for (json::Tree tree : kTrees) {
    for (const Case& c : cases) {
      SCOPED_TRACE(TreeName(tree) + ": " + c.a + " in " + c.b);
      Docs docs(tree);
      EXPECT_EQ(subset(docs.Optional(c.a), docs.Optional(c.b)), c.contained);
    }
  }
}

// Sorted and merged, a list this long compares at once; compared pairwise it
// would take billions of comparisons.
TEST(PolicyRules, SubsetOfLongLists) {
  constexpr int kCount = 100000;
  std::string old_list = "[";
  std::string new_list = "[";
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) old_list += ",";
    old_list += "\"category-" + std::to_string(i) + "\"";
    new_list += "\"category-" + std::to_string(kCount - 1 - i) + "\",";
  }
  old_list += "]";
  const std::string missing_last = new_list.substr(0, new_list.rfind(",\"category-0\"")) + "]";
  new_list += R"({"extra":1}])";
  Docs docs;
  const json::Value& old_v = docs.Parse(old_list);
  EXPECT_TRUE(subset(&old_v, &docs.Parse(new_list)));
  EXPECT_FALSE(subset(&old_v, &docs.Parse(missing_last)));
  EXPECT_FALSE(subset(&docs.Parse(new_list), &old_v));
}

// The rule as written: each element of `a` takes the first unused equal
// element of `b`.
bool PlainSubset(const json::Value& a, const json::Value& b) {
  std::vector<bool> used(b.size(), false);
  for (const json::Value& x : a) {
    std::size_t j = 0;
    while (j < b.size() && (used[j] || !json::equal(x, b[j]))) ++j;
    if (j == b.size()) return false;
    used[j] = true;
  }
  return true;
}

// Long lists in the old order, which the walk compares by runs of their
// texts: elements put in among the old ones or swapped, a one-byte change deep
// inside one element, a number that grows a digit, an element taken out.
TEST(PolicyRules, SubsetOfLongListsInOrder) {
  std::vector<std::string> items;
  for (int i = 0; i < 1200; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 6) {
      case 0: items.push_back(R"({"action":"block","pattern":"*.site-)" + n + R"(.example"})"); break;
      case 1: items.push_back("\"category-" + n + "\""); break;
      case 2: items.push_back(n); break;
      case 3: items.push_back("[" + n + R"(,{"k":[true,null]}])"); break;
      case 4: items.push_back(i % 12 == 4 ? "[]" : "{}"); break;
      default: items.push_back("\"" + n + "\""); break;
    }
  }
  const auto text = [](const std::vector<std::string>& list) {
    std::string t = "[";
    for (std::size_t i = 0; i < list.size(); ++i) t += (i ? "," : "") + list[i];
    return t + "]";
  };
  const auto with = [&](std::size_t at, const std::string& item) {
    std::vector<std::string> list = items;
    list[at] = item;
    return list;
  };
  std::vector<std::string> extended = items;
  for (std::size_t at : {std::size_t{1199}, std::size_t{800}, std::size_t{400}, std::size_t{0}}) {
    extended.insert(extended.begin() + static_cast<std::ptrdiff_t>(at), R"({"extra":[1,2]})");
  }
  extended.push_back(R"("last")");
  std::vector<std::string> swapped = items;
  std::swap(swapped[600], swapped[601]);
  std::vector<std::string> dropped = extended;
  dropped.erase(dropped.begin() + 700);
  dropped.push_back(R"("another")");
  struct Case {
    const char* what;
    std::vector<std::string> new_items;
    bool contained;
  };
  const std::vector<Case> cases = {
      {"the same", items, true},
      {"extended", extended, true},
      {"two swapped", swapped, true},
      {"one byte deep inside", with(600, R"({"action":"block","pattern":"*.site-600.examplf"})"), false},
      {"one byte of a string", with(601, R"("category-602")"), false},
      {"a digit more", with(602, "6020"), false},
      {"an item of a nested list", with(603, R"([603,{"k":[true,false]}])"), false},
      {"an empty one", with(604, "{}"), false},
      {"the last one", with(1199, R"("1198")"), false},
      {"one taken out", dropped, false},
  };
  for (json::Tree tree : kTrees) {
    Docs docs(tree);
    const json::Value& old_list = docs.Parse(text(items));
    for (const Case& c : cases) {
      SCOPED_TRACE(TreeName(tree) + ": " + c.what);
      const json::Value& new_list = docs.Parse(text(c.new_items));
      EXPECT_EQ(PlainSubset(old_list, new_list), c.contained);
      EXPECT_EQ(subset(&old_list, &new_list), c.contained);
    }
  }
}

// Hashes that agree with equality but make unequal values collide: every
// value alike, strings by their length, or two given strings alike and the
// rest as usual. Inclusion must come out the same as with the real hash.
uint64_t OneHash(const json::Value&) { return 7; }
uint64_t LengthHash(const json::Value& v) { return v.is_string() ? v.as_string().size() : 7; }
uint64_t RedIsBlue(const json::Value& v) {
  if (v.is_string() && (v.as_string() == "red" || v.as_string() == "blue")) return 7;
  return hash_value(v);
}

TEST(PolicyRules, SubsetWhenHashesCollide) {
  // Strings with "red" in the middle, and the same without it reversed: short
  // lists, and lists whose tables outgrow the core's cache.
  const auto many = [](int n) {
    std::string t;
    for (int i = 0; i < n; ++i) t += (i ? ",\"s-" : "\"s-") + std::to_string(i) + (i == n / 2 ? "\",\"red\"" : "\"");
    return t;
  };
  const auto many_reversed = [](int n) {
    std::string t;
    for (int i = n - 1; i >= 0; --i) t += ",\"s-" + std::to_string(i) + "\"";
    return t;
  };
  struct Case {
    std::string a;
    std::string b;
    bool contained;
  };
  const std::vector<Case> cases = {
      // Different values with one hash, in both lists.
      {R"(["ab"])", R"(["cd"])", false},
      {R"(["ab","cd"])", R"(["cd","ab"])", true},
      {R"(["ab","cd"])", R"(["ab","ab"])", false},
      {R"(["ab","cd"])", R"(["ab","ef","cd"])", true},
      {R"(["ab","x"])", R"(["x","cd","ef"])", false},
      // Among repeats.
      {R"(["ab","ab","cd"])", R"(["ab","cd","cd"])", false},
      {R"(["ab","cd","ab"])", R"(["cd","ab","ef","ab"])", true},
      {R"(["ab","ab"])", R"(["cd","ab","ef","ab"])", true},
      {R"(["ab","ab","ab"])", R"(["ab","cd","ab","ef"])", false},
      // Other kinds: the number kinds, -0.0, members in another order.
      {"[1]", "[1.0]", false},
      {"[1.0,2]", "[2,1e0]", true},
      {"[-0.0,0]", "[0,0.0]", true},
      {"[null,false]", "[false,true]", false},
      {R"([{"a":1,"b":2},[1]])", R"([[1],{"b":2,"a":1}])", true},
      {R"([{"a":1},[1]])", R"([[1],{"a":2}])", false},
      {R"([{"a":"x","b":"y"},[1]])", R"([[1],{"b":"y","a":"x"}])", true},
      {R"([{"a":"x"},{"a":"y"}])", R"([{"a":"y"},{"a" : "x"}])", true},
      {R"([{"a":"x"},{"a":"y"}])", R"([{"a":"y"},{"a" : "z"}])", false},
  };
  // Past many pairs that compare equal, one that does not: "red" meets "blue"
  // first, with or without a "red" after it. The hashes that make every
  // string collide would take too long for the long lists' exact matching.
  std::vector<Case> long_cases;
  for (int n : {200, 50000}) {
    long_cases.push_back({"[" + many(n) + "]", R"(["blue")" + many_reversed(n) + "]", false});
    long_cases.push_back({"[" + many(n) + "]", R"(["blue")" + many_reversed(n) + R"(,"red"])", true});
    long_cases.push_back({"[" + many(n) + "]", R"(["red")" + many_reversed(n) + R"(,"blue"])", true});
    long_cases.push_back({"[" + many(n) + "]", R"(["red")" + many_reversed(n - 1) + R"(,"blue"])", false});
    // Among repeats: "s-7" held twice.
    long_cases.push_back({"[" + many(n) + R"(,"s-7"])", R"(["blue")" + many_reversed(n) + R"(,"red"])", false});
    long_cases.push_back(
        {"[" + many(n) + R"(,"s-7"])", R"(["blue")" + many_reversed(n) + R"(,"red","s-7","x"])", true});
  }
  for (json::Tree tree : kTrees) {
    for (const Case& c : cases) {
      SCOPED_TRACE(TreeName(tree) + ": " + c.a.substr(0, 40) + " in " + c.b.substr(0, 40));
      Docs docs(tree);
      const json::Value& a = docs.Parse(c.a);
      const json::Value& b = docs.Parse(c.b);
      ASSERT_EQ(PlainSubset(a, b), c.contained);
      EXPECT_EQ(subset(&a, &b), c.contained);
      for (uint64_t (*hash)(const json::Value&) : {OneHash, LengthHash, RedIsBlue}) {
        EXPECT_EQ(includes_hashed(a.begin(), a.size(), b.begin(), b.size(), hash), c.contained);
      }
    }
  }
  for (const Case& c : long_cases) {
    Docs docs;
    const json::Value& a = docs.Parse(c.a);
    const json::Value& b = docs.Parse(c.b);
    SCOPED_TRACE(std::to_string(a.size()) + " elements in " + c.b.substr(0, 20) + "..." + c.b.substr(c.b.size() - 20));
    EXPECT_EQ(subset(&a, &b), c.contained);
    EXPECT_EQ(includes_hashed(a.begin(), a.size(), b.begin(), b.size(), RedIsBlue), c.contained);
  }
}

// Long lists of every kind of value, most of them held several times, each
// value written one way in the old list and any equal way in the new one. The
// new list holds the old one's elements reordered, with others among them;
// with one copy of a repeated element taken out (and another value put in its
// place, so the lengths stay) it no longer contains the old list.
TEST(PolicyRules, SubsetOfReorderedLongListsWithRepeats) {
  // Each entry's spellings are equal values; the entries differ from each other.
  std::vector<std::vector<std::string>> pool = {
      {"1"},
      {"1.0", "1e0", "10e-1"},
      {"0.0", "-0.0", "0e5", "-0"},
      {"0"},
      {"-1"},
      {"-1.0", "-1e0"},
      {"18446744073709551615"},
      {"-9223372036854775808"},
      {"1.5", "15e-1"},
      {"null"},
      {"true"},
      {"false"},
      {"[]"},
      {"{}"},
      {R"([1,"a"])", R"([1,"\u0061"])"},
      {R"(["a",1])"},
      {R"({"a":1,"b":[2]})", R"({"b":[2],"a":1})", R"({"b":[2],"a":0,"a":1})"},
      {R"({"a":1})"},
      {R"([{"x":[1.0,0.0]}])", R"([{"x":[1e0,-0.0]}])"},
      {R"({"action":"block","pattern":"*.example"})", R"({"pattern":"*.example","action":"block"})",
       R"({"action": "block","pattern":"*.example"})", R"({"action":"bl\u006fck","pattern":"*.example"})"},
      {R"({"action":"allow","pattern":"*.example"})", R"({"pattern":"*.example","action":"allow"})"},
      {R"("")"},
  };
  for (int i = 0; i < 400; ++i) {
    const std::string n = std::to_string(i);
    pool.push_back({"\"category-" + n + "\"", "\"\\u0063ategory-" + n + "\""});
  }
  // Strings of every length around the word sizes the hash reads.
  for (std::size_t len = 1; len <= 24; ++len) pool.push_back({"\"" + std::string(len, 'q') + "\""});

  std::mt19937 rng(20261225);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::vector<std::size_t> old_ids;  // indexes into the pool
  for (int i = 0; i < 1500; ++i) old_ids.push_back(pick(pool.size()));
  std::vector<std::size_t> counts(pool.size(), 0);
  for (std::size_t id : old_ids) ++counts[id];
  const std::size_t repeated =
      *std::find_if(old_ids.begin(), old_ids.end(), [&](std::size_t id) { return counts[id] > 1; });
  // A value the old list lacks.
  const std::size_t absent = pool.size();
  pool.push_back({R"("not-in-the-old-list")"});

  const auto text = [&](const std::vector<std::size_t>& ids, bool any_spelling) {
    std::string t = "[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const std::vector<std::string>& spellings = pool[ids[i]];
      t += (i ? "," : "") + spellings[any_spelling ? pick(spellings.size()) : 0];
    }
    return t + "]";
  };
  const auto with_extras = [&](std::vector<std::size_t> ids) {
    // Never another copy of `repeated`, whose count the short lists test.
    for (int i = 0; i < 300; ++i) {
      std::size_t id = pick(absent);
      if (id == repeated) continue;
      ids.insert(ids.begin() + static_cast<std::ptrdiff_t>(pick(ids.size() + 1)), id);
    }
    return ids;
  };
  std::vector<std::size_t> reversed(old_ids.rbegin(), old_ids.rend());
  std::vector<std::size_t> shuffled = old_ids;
  std::shuffle(shuffled.begin(), shuffled.end(), rng);
  // The first half backwards, dealt in turn with the second half forwards.
  std::vector<std::size_t> interleaved;
  const std::size_t half = old_ids.size() / 2;
  for (std::size_t i = 0; i < half || half + i < old_ids.size(); ++i) {
    if (i < half) interleaved.push_back(old_ids[half - 1 - i]);
    if (half + i < old_ids.size()) interleaved.push_back(old_ids[half + i]);
  }
  struct Case {
    const char* what;
    std::vector<std::size_t> new_ids;
  };
  const std::vector<Case> cases = {
      {"reversed", reversed},
      {"shuffled", shuffled},
      {"interleaved", interleaved},
      {"reversed among others", with_extras(reversed)},
      {"shuffled among others", with_extras(shuffled)},
      {"interleaved among others", with_extras(interleaved)},
  };
  for (json::Tree tree : kTrees) {
    Docs docs(tree);
    const json::Value* old_list = &docs.Parse(text(old_ids, false));
    for (const Case& c : cases) {
      SCOPED_TRACE(TreeName(tree) + ": " + c.what);
      const json::Value& whole = docs.Parse(text(c.new_ids, true));
      EXPECT_TRUE(PlainSubset(*old_list, whole));
      EXPECT_TRUE(subset(old_list, &whole));
      EXPECT_TRUE(includes_hashed(old_list->begin(), old_list->size(), whole.begin(), whole.size(), LengthHash));
      EXPECT_EQ(subset(&whole, old_list), PlainSubset(whole, *old_list)) << "the other way round";
      // One copy fewer of an element held more than once, the length kept.
      std::vector<std::size_t> short_ids = c.new_ids;
      *std::find(short_ids.begin(), short_ids.end(), repeated) = absent;
      const json::Value& one_short = docs.Parse(text(short_ids, true));
      EXPECT_FALSE(PlainSubset(*old_list, one_short));
      EXPECT_FALSE(subset(old_list, &one_short));
      EXPECT_FALSE(
          includes_hashed(old_list->begin(), old_list->size(), one_short.begin(), one_short.size(), LengthHash));
    }
  }
}

TEST(PolicyRules, OrdinalRanksEveryValue) {
  struct Case {
    std::string value;  // "" for an absent member
    std::string rank;
  };
  const std::vector<Case> cases = {
      {"", "0"},
      {"null", "0"},
      {"0", "0"},
      {"-5", "-5"},
      {"4", "4"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      // Above the signed range an integer ranks as the double nearest to it.
      {"9223372036854775808", "9223372036854775808"},
      {"9223372036854777856", "9223372036854777856"},
      {"9223372036854776833", "9223372036854777856"},
      {"9223372036854776832", "9223372036854775808"},
      {"18446744073709549568", "18446744073709549568"},
      {"18446744073709550592", "18446744073709551616"},
      {"18446744073709551615", "18446744073709551616"},
      {"18446744073709551616", "18446744073709551616"},
      {"-9223372036854775809", "-9223372036854775808"},
      // Either side of 2^53, where doubles stop holding every integer.
      {"9007199254740993", "9007199254740993"},
      {"-9007199254740993", "-9007199254740993"},
      {"9007199254740993.0", "9007199254740992"},
      {"-9007199254740993.0", "-9007199254740992"},
      {"9007199254740995.0", "9007199254740996"},
      {"-9007199254740991.5", "-9007199254740992"},
      {"4503599627370495.5", "4503599627370495"},
      {"-4503599627370495.5", "-4503599627370495"},
      // Either side of 2^63 and 2^64 as doubles, and past both words' boundary.
      {"9223372036854775807.0", "9223372036854775808"},
      {"-9223372036854775808.0", "-9223372036854775808"},
      {"-9223372036854777856.0", "-9223372036854777856"},
      {"18446744073709551616.0", "18446744073709551616"},
      {"-18446744073709551616.0", "-18446744073709551616"},
      {"-18446744073709555712", "-18446744073709555712"},
      {"-18446744073709549568.0", "-18446744073709549568"},
      {"-3.6893488147419103e19", "-36893488147419103232"},
      {"-5.5340232221128655e19", "-55340232221128654848"},
      {"1.2676506002282294e30", "1267650600228229401496703205376"},
      {"-1.2676506002282294e30", "-1267650600228229401496703205376"},
      {"3.9", "3"},
      {"-3.9", "-3"},
      {"2.9", "2"},
      {"-2.9", "-2"},
      {"0.5", "0"},
      {"-0.5", "0"},
      {"-0", "0"},
      {"-0.0", "0"},
      {"4.0", "4"},
      {"1e0", "1"},
      {"1e-400", "0"},
      {"1e20", "100000000000000000000"},
      {"-1e20", "-100000000000000000000"},
      {"1.7014118346046923e38", kRankMaxText},
      {"1.7014118346046921e38", "170141183460469212842221372237303250944"},
      {"-1.7014118346046923e38", kRankMinText},
      {"-1.7014118346046925e38", kRankMinText},
      {"1e300", kRankMaxText},
      {"-1e300", kRankMinText},
      {"-1.7014118346046921e38", "-170141183460469212842221372237303250944"},
      {"1.7976931348623157e308", kRankMaxText},
      {"-1.7976931348623157e308", kRankMinText},
      {"5e-324", "0"},
      {"-5e-324", "0"},
      {"true", kRankMaxText},
      {"false", kRankMaxText},
      {R"("")", kRankMaxText},
      {R"("5")", kRankMaxText},
      {"[]", kRankMaxText},
      {"[1]", kRankMaxText},
      {"{}", kRankMaxText},
  };
  Docs docs;
  std::vector<Rank> ranks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ranks.push_back(ordinal(docs.Optional(c.value)));
    EXPECT_EQ(Decimal(ranks.back()), c.rank);
  }
  EXPECT_EQ(Decimal(kRankMax), kRankMaxText);
  EXPECT_EQ(Decimal(kRankMin), kRankMinText);
  // Ranks compare as the integers they spell, across kinds and signs.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (std::size_t j = 0; j < cases.size(); ++j) {
      EXPECT_EQ(ranks[i] <=> ranks[j], DecimalOrder(cases[i].rank, cases[j].rank))
          << cases[i].value << " vs " << cases[j].value;
    }
  }
}

#ifdef __SIZEOF_INT128__
// The ranking as one native 128-bit integer, where the compiler has one: the
// two words must spell the same integer for every value.
__int128 WideOrdinal(const json::Value& v) {
  constexpr __int128 kMax = static_cast<__int128>((static_cast<unsigned __int128>(1) << 127) - 1);
  switch (v.kind()) {
    case json::Kind::null: return 0;
    case json::Kind::signed_int: return v.as_signed();
    case json::Kind::unsigned_int: {
      const uint64_t u = v.as_unsigned();
      if (u <= static_cast<uint64_t>(INT64_MAX)) return u;
      return static_cast<__int128>(static_cast<double>(u));
    }
    case json::Kind::real: {
      const double d = v.as_real();
      if (d >= 0x1p127) return kMax;
      if (d < -0x1p127) return -kMax - 1;
      return static_cast<__int128>(d);
    }
    default: return kMax;
  }
}

__int128 Wide(Rank r) {
  return static_cast<__int128>((static_cast<unsigned __int128>(static_cast<uint64_t>(r.high)) << 64) | r.low);
}

TEST(PolicyRules, OrdinalAgreesWithNativeWideIntegers) {
  std::mt19937_64 random(20260101);
  // Doubles from every binade the clamp reaches and a little past it, with
  // random mantissas, whole values and halves; integers of both kinds.
  const auto any_value = [&random]() {
    switch (random() % 5) {
      case 0: return json::Value::signed_int(static_cast<int64_t>(random()));
      case 1: return json::Value::unsigned_int(random() | (random() % 2) << 63);
      case 2: return json::Value::unsigned_int(random() >> (random() % 64));
      default: {
        const int exponent = static_cast<int>(random() % 140) - 6;
        double d = std::ldexp(static_cast<double>(random() >> 11) * 0x1p-53 + 1, exponent);
        if (random() % 4 == 0) d = std::floor(d) + (random() % 2 ? 0.5 : 0);
        if (random() % 8 == 0) d = std::nextafter(std::ldexp(1.0, exponent), random() % 2 ? 0.0 : 1e300);
        return json::Value::real(random() % 2 ? -d : d);
      }
    }
  };
  json::Value previous = json::Value::null();
  for (int i = 0; i < 200000; ++i) {
    const json::Value v = any_value();
    const Rank r = ordinal(&v);
    const Rank p = ordinal(&previous);
    ASSERT_TRUE(Wide(r) == WideOrdinal(v)) << Decimal(r) << " kind " << static_cast<int>(v.kind());
    ASSERT_EQ(r <=> p, Wide(r) <=> Wide(p)) << Decimal(r) << " vs " << Decimal(p);
    previous = v;
  }
}
#endif

// A commitment in force, and a replacement built from it by changing members.
constexpr char kOldCommitment[] = R"({"type":"device_policy","kind":"commitment","commitment_id":"c-1",)"
                                  R"("locked_until":"2030-01-01T00:00:00Z","categories":["ads","adult"],)"
                                  R"("custom_rules":[{"block":"a.example"}],"blocklist_version":4,)"
                                  R"("offline_release_runtime_seconds":86400})";

// The members the rules read, as written in kOldCommitment, in the order of
// the checks; a row replaces some of them (an empty text drops the member).
struct Members {
  std::string kind = R"("commitment")";
  std::string commitment_id = R"("c-1")";
  std::string locked_until = R"("2030-01-01T00:00:00Z")";
  std::string categories = R"(["ads","adult"])";
  std::string custom_rules = R"([{"block":"a.example"}])";
  std::string blocklist_version = "4";
  std::string offline_release_runtime_seconds = "86400";

  std::string Text() const {
    std::string out = R"({"type":"device_policy","policy_seq":9)";
    const auto add = [&](const char* name, const std::string& value) {
      if (!value.empty()) out += std::string(",\"") + name + "\":" + value;
    };
    add("kind", kind);
    add("commitment_id", commitment_id);
    add("locked_until", locked_until);
    add("categories", categories);
    add("custom_rules", custom_rules);
    add("blocklist_version", blocklist_version);
    add("offline_release_runtime_seconds", offline_release_runtime_seconds);
    return out + "}";
  }
};

TEST(PolicyRules, NotWeakerAgainstOneCommitment) {
  struct Case {
    const char* what;
    Members next;
    bool not_weaker;
  };
  const auto with = [](auto change) {
    Members m;
    change(m);
    return m;
  };
  const std::string deep = std::string(125, '[') + std::string(125, ']');
  const std::vector<Case> cases = {
      {"unchanged", Members{}, true},
      {"kind dropped", with([](Members& m) { m.kind = ""; }), false},
      {"kind of another case", with([](Members& m) { m.kind = R"("Commitment")"; }), false},
      {"kind not a string", with([](Members& m) { m.kind = R"(["commitment"])"; }), false},
      {"other commitment", with([](Members& m) { m.commitment_id = R"("c-2")"; }), false},
      {"commitment id dropped", with([](Members& m) { m.commitment_id = ""; }), false},
      {"commitment id a number", with([](Members& m) { m.commitment_id = "1"; }), false},
      {"lock one second earlier", with([](Members& m) { m.locked_until = R"("2029-12-31T23:59:59Z")"; }), false},
      {"lock a nanosecond earlier", with([](Members& m) { m.locked_until = R"("2029-12-31T23:59:59.999999999Z")"; }),
       false},
      {"lock extended", with([](Members& m) { m.locked_until = R"("2030-01-01T00:00:01Z")"; }), true},
      {"same instant, other offset", with([](Members& m) { m.locked_until = R"("2030-01-01T01:00:00+01:00")"; }), true},
      {"earlier through the offset", with([](Members& m) { m.locked_until = R"("2030-01-01T00:30:00+01:00")"; }),
       false},
      {"lock dropped", with([](Members& m) { m.locked_until = ""; }), false},
      {"lock not a string", with([](Members& m) { m.locked_until = "1893456000"; }), false},
      {"lock unreadable", with([](Members& m) { m.locked_until = R"("2030-01-01")"; }), false},
      {"category dropped", with([](Members& m) { m.categories = R"(["adult"])"; }), false},
      {"categories dropped", with([](Members& m) { m.categories = ""; }), false},
      {"categories not a list", with([](Members& m) { m.categories = R"("ads,adult")"; }), false},
      {"categories added and reordered",
       with([](Members& m) { m.categories = R"(["gambling","adult","ads",)" + std::string("[") + "]]"; }), true},
      {"categories nested deep", with([](Members& m) {
         m.categories = R"(["adult","ads",)" + std::string(125, '[') + std::string(125, ']') + "]";
       }),
       true},
      {"rule dropped", with([](Members& m) { m.custom_rules = "[]"; }), false},
      {"rule respelled", with([](Members& m) { m.custom_rules = R"([{"block":"a.example","why":null}])"; }), false},
      {"rule added", with([](Members& m) { m.custom_rules = R"([{"block":"b.example"},{"block":"a.example"}])"; }),
       true},
      {"version lowered", with([](Members& m) { m.blocklist_version = "3"; }), false},
      {"version raised", with([](Members& m) { m.blocklist_version = "5"; }), true},
      {"version as 4.0", with([](Members& m) { m.blocklist_version = "4.0"; }), true},
      {"version as 4.9", with([](Members& m) { m.blocklist_version = "4.9"; }), true},
      {"version as 3.99", with([](Members& m) { m.blocklist_version = "3.99"; }), false},
      {"version dropped", with([](Members& m) { m.blocklist_version = ""; }), false},
      {"version null", with([](Members& m) { m.blocklist_version = "null"; }), false},
      {"version a string", with([](Members& m) { m.blocklist_version = R"("1")"; }), true},
      {"version true", with([](Members& m) { m.blocklist_version = "true"; }), true},
      {"version a deep list", with([&](Members& m) { m.blocklist_version = deep; }), true},
      {"version huge", with([](Members& m) { m.blocklist_version = "18446744073709551615"; }), true},
      {"version -1e300", with([](Members& m) { m.blocklist_version = "-1e300"; }), false},
      {"runtime lowered", with([](Members& m) { m.offline_release_runtime_seconds = "86399"; }), false},
      {"runtime raised", with([](Members& m) { m.offline_release_runtime_seconds = "2592000"; }), true},
      {"runtime dropped", with([](Members& m) { m.offline_release_runtime_seconds = ""; }), false},
      {"runtime as a double", with([](Members& m) { m.offline_release_runtime_seconds = "8.64e4"; }), true},
      {"runtime an object", with([](Members& m) { m.offline_release_runtime_seconds = "{}"; }), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Docs docs;
    EXPECT_EQ(not_weaker(docs.Parse(kOldCommitment), docs.Parse(c.next.Text())), c.not_weaker);
  }
}

// Rows where the old commitment differs from kOldCommitment.
TEST(PolicyRules, NotWeakerFromOtherCommitments) {
  struct Case {
    const char* what;
    Members old_policy;
    Members next;
    bool not_weaker;
  };
  const auto with = [](auto change) {
    Members m;
    change(m);
    return m;
  };
  const std::vector<Case> cases = {
      {"no lock on either side", with([](Members& m) { m.locked_until = ""; }),
       with([](Members& m) { m.locked_until = ""; }), true},
      {"lock of another type on both sides", with([](Members& m) { m.locked_until = "5"; }),
       with([](Members& m) { m.locked_until = "null"; }), true},
      {"lock added", with([](Members& m) { m.locked_until = ""; }), Members{}, false},
      {"old lock unreadable", with([](Members& m) { m.locked_until = R"("soon")"; }), Members{}, false},
      {"old version a string", with([](Members& m) { m.blocklist_version = R"("4")"; }),
       with([](Members& m) { m.blocklist_version = "1000"; }), false},
      {"old version a string, new an array", with([](Members& m) { m.blocklist_version = R"("4")"; }),
       with([](Members& m) { m.blocklist_version = "[]"; }), true},
      {"old version above the signed range", with([](Members& m) { m.blocklist_version = "18446744073709551615"; }),
       with([](Members& m) { m.blocklist_version = "1.8446744073709552e19"; }), true},
      {"old version above the signed range, new just below its double",
       with([](Members& m) { m.blocklist_version = "18446744073709551615"; }),
       with([](Members& m) { m.blocklist_version = "18446744073709549568"; }), false},
      {"old categories twice", with([](Members& m) { m.categories = R"(["ads","ads"])"; }),
       with([](Members& m) { m.categories = R"(["ads"])"; }), false},
      {"old categories not a list", with([](Members& m) { m.categories = R"({"ads":true})"; }),
       with([](Members& m) { m.categories = ""; }), true},
      {"empty commitment id kept", with([](Members& m) { m.commitment_id = R"("")"; }),
       with([](Members& m) { m.commitment_id = R"("")"; }), true},
      {"the failing kind decides before the lists", with([](Members& m) { m.categories = R"(["ads"])"; }),
       with([](Members& m) {
         m.kind = R"("plain")";
         m.categories = R"(["ads","more"])";
       }),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Docs docs;
    EXPECT_EQ(not_weaker(docs.Parse(c.old_policy.Text()), docs.Parse(c.next.Text())), c.not_weaker);
  }
}

// An element the old list holds twice needs two equal elements in the new
// list, even where the new list is as long or longer. The first lists keep
// the old order, so the in-order pass decides; the others do not, so the
// sorted merge does. Each runs against both lists the rules compare.
TEST(PolicyRules, RepeatedElementsCountInEveryComparedList) {
  struct Case {
    const char* what;
    std::string old_list;
    std::string new_list;
    bool contained;
  };
  const std::vector<Case> cases = {
      // In old order.
      {"twice, then once beside another", R"(["a","a"])", R"(["a","b"])", false},
      {"twice, then once in a longer list", R"(["a","a"])", R"(["a","b","c"])", false},
      {"twice among others", R"(["a","a","b"])", R"(["a","b","c"])", false},
      {"twice, kept twice", R"(["a","a"])", R"(["a","x","a"])", true},
      {"objects twice", R"([{"block":"a"},{"block":"a"}])", R"([{"block":"a"},{"block":"b"}])", false},
      {"numbers twice", "[1,1]", "[1,2]", false},
      {"equal doubles written apart", "[1.0,1e0]", "[1.0,2.0]", false},
      // Out of old order.
      {"sorted: twice, then once beside others", R"(["b","a","a"])", R"(["a","b","c"])", false},
      {"sorted: twice, then once in a longer list", R"(["b","a","a"])", R"(["c","a","b","d"])", false},
      {"sorted: twice, kept twice", R"(["b","a","a"])", R"(["a","c","b","a"])", true},
      {"sorted: objects twice", R"([{"block":"b"},{"block":"a"},{"block":"a"}])",
       R"([{"block":"a"},{"block":"b"},{"block":"c"}])", false},
      {"sorted: numbers twice", "[2,1,1]", "[1,2,3]", false},
      {"sorted: equal doubles written apart", "[2.0,1.0,1e0]", "[1.0,2.0,3.0]", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.old_list + " then " + c.new_list);
    Docs docs(json::Tree::shallow);
    EXPECT_EQ(subset(&docs.Parse(c.old_list), &docs.Parse(c.new_list)), c.contained);
    for (std::string Members::*list : {&Members::categories, &Members::custom_rules}) {
      Members old_policy;
      Members next;
      old_policy.*list = c.old_list;
      next.*list = c.new_list;
      EXPECT_EQ(not_weaker(docs.Parse(old_policy.Text()), docs.Parse(next.Text())), c.contained)
          << (list == &Members::categories ? "categories" : "custom_rules");
    }
  }
}

TEST(PolicyRules, ReleaseAllows) {
  struct Case {
    const char* release;
    const char* old_policy;
    bool allows;
  };
  constexpr char kLocked[] = R"({"kind":"commitment","commitment_id":"c","locked_until":"2030-01-01T00:00:00Z"})";
  constexpr char kUnlocked[] = R"({"kind":"commitment","commitment_id":"c"})";
  constexpr char kBadLock[] = R"({"kind":"commitment","commitment_id":"c","locked_until":"2030-01-01T00:00:00"})";
  const Case cases[] = {
      {R"({"reason":"service_shutdown"})", kLocked, true},
      {R"({"reason":"service_shutdown","server_time":"2000-01-01T00:00:00Z"})", kLocked, true},
      {R"({"reason":"terminated_exceptionally"})", kLocked, true},
      {R"({"reason":"terminated_exceptionally"})", kUnlocked, true},
      {R"({"reason":"expired","server_time":"2030-01-01T00:00:00Z"})", kLocked, true},
      {R"({"reason":"expired","server_time":"2030-01-01T02:00:00+02:00"})", kLocked, true},
      {R"({"reason":"expired","server_time":"2031-06-01T00:00:00Z"})", kLocked, true},
      {R"({"reason":"expired","server_time":"2029-12-31T23:59:59Z"})", kLocked, false},
      {R"({"reason":"expired","server_time":"2030-01-01T00:59:59+01:00"})", kLocked, false},
      {R"({"reason":"expired"})", kLocked, false},
      {R"({"reason":"expired","server_time":null})", kLocked, false},
      {R"({"reason":"expired","server_time":1893456000})", kLocked, false},
      {R"({"reason":"expired","server_time":"tomorrow"})", kLocked, false},
      {R"({"reason":"expired","server_time":"2031-01-01T00:00:00Z"})", kUnlocked, false},
      {R"({"reason":"expired","server_time":"2031-01-01T00:00:00Z"})", kBadLock, false},
      {R"({"reason":"Expired","server_time":"2031-01-01T00:00:00Z"})", kLocked, false},
      {R"({"reason":"Service_shutdown"})", kLocked, false},
      {R"({"reason":"service_shutdown "})", kLocked, false},
      {R"({"reason":["service_shutdown"]})", kLocked, false},
      {R"({"reason":null})", kLocked, false},
      {R"({"server_time":"2031-01-01T00:00:00Z"})", kLocked, false},
      {R"({})", kLocked, false},
      {R"("service_shutdown")", kLocked, false},
      {R"("expired")", kLocked, false},
      {R"(["service_shutdown"])", kLocked, false},
      {"null", kLocked, false},
      {"true", kLocked, false},
      {"1", kLocked, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.release) + " against " + c.old_policy);
    Docs docs;
    EXPECT_EQ(release_allows(docs.Parse(c.release), docs.Parse(c.old_policy)), c.allows);
  }
}

}  // namespace
}  // namespace zorvane::policy
