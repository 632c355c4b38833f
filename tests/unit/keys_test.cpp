/*
 * Checks how pinned keys are read from JSON, decoded from URL-safe base64 and tested as Ed25519
 * points, mostly with tables of inputs and expected results. In these tables nullopt stands for a
 * refusal, so an empty but accepted result stays distinct from a failed one. The steps build on
 * one another: reading yields ordered lists of entries, lookup picks the entry for an id and
 * decodes its text to 32 bytes, and the point check judges those bytes. The point check is also
 * compared with a separate calculation in OpenSSL big numbers.
 */
#include "keys/keys.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/signer.h"

namespace zorvane::keys {
namespace {

using namespace std::string_literals;

// Depth 2 gives "[[]]" and depth 0 an empty string. Inside {"x":...} the object counts as a level
// too, so depth 126 makes 127 levels, which read accepts, and depth 127 makes 128, which it
// refuses.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A key set may be an object with named lists or an array whose positions mean policy, release and
// update keys. Lists left out are empty: [[],[entry]] gives the sizes 0, 1, 0. A fourth position
// fails, while an unknown object member is skipped.
TEST(PinnedKeysRead, AcceptsBothFormsAndRejectsWhatIsNotAKeySet) {
  struct Row {
    std::string text;
    // In the order policy, release, update, which the loop below relies on when it indexes them.
    std::optional<std::array<std::size_t, 3>> sizes;  // nullopt: the read fails
  };
  // The public value "b" is a lone base64 symbol, which cannot be decoded, yet read accepts the
  // entry: decoding is left to the lookup. The same entry twice in a list counts as two.
  const std::string entry = R"({"id":"a","public":"b"})";
  // The texts with members are raw literals, so \xFF reaches the parser as a backslash and three
  // characters, an invalid JSON escape, and not as one byte.
  const std::vector<Row> rows = {
      {"{}", {{0, 0, 0}}},
      {"[]", {{0, 0, 0}}},
      {" [ ] \n", {{0, 0, 0}}},
      {R"({"policy_keys":[],"release_keys":[],"update_keys":[]})", {{0, 0, 0}}},
      {R"({"update_keys":[)" + entry + "," + entry + "]}", {{0, 0, 2}}},
      {R"({"release_keys":[["a","b"]],"policy_keys":[)" + entry + "]}", {{1, 1, 0}}},
      {"[[" + entry + "]]", {{1, 0, 0}}},
      {"[[],[" + entry + "]]", {{0, 1, 0}}},
      {"[[],[],[" + entry + "]]", {{0, 0, 1}}},
      {"[[],[],[],[]]", std::nullopt},
      {"[null]", std::nullopt},
      {"[{}]", std::nullopt},
      // Lists must be arrays.
      {R"({"policy_keys":null})", std::nullopt},
      {R"({"policy_keys":{}})", std::nullopt},
      {R"({"release_keys":"a"})", std::nullopt},
      {R"({"update_keys":1})", std::nullopt},
      // A known list named twice fails, even with equal values.
      {R"({"policy_keys":[],"policy_keys":[]})", std::nullopt},
      {R"({"update_keys":[],"x":1,"update_keys":[]})", std::nullopt},
      // Other members are skipped whatever they hold, and may repeat.
      {R"({"x":{"policy_keys":null,"a":[1,[2,{"b":[]}]]},"x":5,"version":"2","policy_keys":[]})", {{0, 0, 0}}},
      {R"({"Policy_keys":null})", {{0, 0, 0}}},
      {R"({"x":)" + Nested(126) + "}", {{0, 0, 0}}},
      {R"({"x":)" + Nested(127) + "}", std::nullopt},
      // Not a key set at all.
      {"null", std::nullopt},
      {"5", std::nullopt},
      {R"("keys")", std::nullopt},
      {"true", std::nullopt},
      {"", std::nullopt},
      {"{} x", std::nullopt},
      {R"({"x":"\xFF"})", std::nullopt},
      {R"({"policy_keys":[])", std::nullopt},
  };
  for (const Row& row : rows) {
    // A fresh arena for each row, declared before the result so that it is destroyed after it.
    json::Arena arena;
    std::optional<PinnedKeys> keys = read(row.text, arena);
    // A mismatch must end the test, since *row.sizes below is valid only when both sides agree.
    // The message is cut to 80 characters because the nested rows are long.
    ASSERT_EQ(keys.has_value(), row.sizes.has_value()) << row.text.substr(0, 80);
    if (!keys) continue;
    EXPECT_EQ(keys->policy_keys.size(), (*row.sizes)[0]) << row.text;
    EXPECT_EQ(keys->release_keys.size(), (*row.sizes)[1]) << row.text;
    EXPECT_EQ(keys->update_keys.size(), (*row.sizes)[2]) << row.text;
  }
}

// The object form takes its members in any order; the array form takes id, public and an optional
// state by position. A null state reads as no state, but an empty string remains a state. Unknown
// object members are skipped, even when repeated.
TEST(PinnedKeysRead, ReadsKeyEntriesInObjectAndArrayForm) {
  struct Row {
    std::string entry;
    bool accepted;
    // The defaults let refused rows stop after two fields; the loop leaves those rows before it
    // compares these values.
    std::string id = {};
    std::string public_key = {};
    std::optional<std::string> state = {};
  };
  // The s suffix on "k\0" keeps the NUL in the expected id; a plain literal would convert to a
  // string that ends before it.
  const std::vector<Row> rows = {
      {R"({"id":"k","public":"pub"})", true, "k", "pub", std::nullopt},
      {R"({"public":"pub","state":"active","id":"k"})", true, "k", "pub", "active"},
      {R"({"id":"k","public":"pub","state":null})", true, "k", "pub", std::nullopt},
      {R"({"id":"","public":"","state":""})", true, "", "", ""},
      {R"({"id":"k\u0000","public":"p\/b"})", true, "k\0"s, "p/b", std::nullopt},
      {R"({"id":"k","public":"pub","note":{"id":1,"public":[null]},"note":1})", true, "k", "pub", std::nullopt},
      {R"(["k","pub"])", true, "k", "pub", std::nullopt},
      {R"(["k","pub","revoked"])", true, "k", "pub", "revoked"},
      {R"(["k","pub",null])", true, "k", "pub", std::nullopt},
      // Missing, mistyped or repeated known members.
      {R"({"id":"k"})", false},
      {R"({"public":"pub"})", false},
      {R"({})", false},
      {R"({"id":1,"public":"pub"})", false},
      {R"({"id":"k","public":null})", false},
      {R"({"id":null,"public":"pub"})", false},
      {R"({"id":"k","public":"pub","state":5})", false},
      {R"({"id":"k","public":"pub","state":true})", false},
      {R"({"id":"k","public":"pub","state":{}})", false},
      {R"({"id":"k","id":"k","public":"pub"})", false},
      {R"({"id":"k","public":"pub","public":"pub"})", false},
      {R"({"id":"k","public":"pub","state":null,"state":null})", false},
      {R"(["k"])", false},
      {R"([])", false},
      {R"(["k","pub","s","extra"])", false},
      {R"([1,"pub"])", false},
      {R"(["k",2])", false},
      {R"(["k","pub",3])", false},
      {R"("k")", false},
      {R"(null)", false},
      {R"(5)", false},
  };
  for (const Row& row : rows) {
    json::Arena arena;
    // The entry is the sole item of its list, so a bad one must fail the whole read and cannot
    // pass as a shorter list.
    const std::string text = R"({"release_keys":[)" + row.entry + "]}";
    std::optional<PinnedKeys> keys = read(text, arena);
    ASSERT_EQ(keys.has_value(), row.accepted) << row.entry;
    if (!keys) continue;
    ASSERT_EQ(keys->release_keys.size(), 1u) << row.entry;
    const PinnedKey& key = keys->release_keys[0];
    EXPECT_EQ(key.id, row.id) << row.entry;
    EXPECT_EQ(key.public_key, row.public_key) << row.entry;
    EXPECT_EQ(key.state.has_value(), row.state.has_value()) << row.entry;
    // The comparison above does not end the test on a mismatch, so both sides are checked before
    // they are dereferenced.
    if (key.state && row.state) {
      EXPECT_EQ(*key.state, *row.state) << row.entry;
    }
  }
}

// Order matters because lookup takes the first entry with a matching id. The id "a" appears twice,
// around an entry of the other form, so merging duplicates or grouping by form would show here.
TEST(PinnedKeysRead, KeepsListOrder) {
  json::Arena arena;
  std::optional<PinnedKeys> keys = read(R"([[["a","1"],{"id":"b","public":"2"},["a","3"]]])", arena);
  ASSERT_TRUE(keys.has_value());
  ASSERT_EQ(keys->policy_keys.size(), 3u);
  EXPECT_EQ(keys->policy_keys[0].public_key, "1");
  EXPECT_EQ(keys->policy_keys[1].id, "b");
  EXPECT_EQ(keys->policy_keys[2].public_key, "3");
}

// Two symbols carry 12 bits, one byte and 4 unused bits. Q is 16 and R is 17, so "QQ" leaves 0000
// and gives "A", while "QR" leaves 0001 and is refused. Padding may be absent, partial or full,
// but may not go beyond the end of the group of four.
TEST(Base64Url, DecodesWithOptionalPaddingAndZeroUnusedBits) {
  struct Row {
    std::string text;
    std::optional<std::string> bytes;
  };
  // In "-_8" the symbols are 62, 63 and 60, or 111110 111111 111100, which gives the bytes FB and
  // FF with two zero bits left over. Rows with a NUL need the s suffix to keep it.
  const std::vector<Row> rows = {
      {"", ""},
      {"QQ", "A"},
      {"QQ=", "A"},
      {"QQ==", "A"},
      {"QUI", "AB"},
      {"QUI=", "AB"},
      {"QUJD", "ABC"},
      {"QUJDRA", "ABCD"},
      {"QUJDRA==", "ABCD"},
      {"AAAA", "\0\0\0"s},
      {"-_8", "\xFB\xFF"},
      {"____", "\xFF\xFF\xFF"},
      // Unused low bits must be zero.
      {"QR", std::nullopt},
      {"QR==", std::nullopt},
      {"QUJ", std::nullopt},
      {"QUL=", std::nullopt},
      // A lone symbol, or padding where a group cannot end.
      {"Q", std::nullopt},
      {"Q=", std::nullopt},
      {"Q==", std::nullopt},
      {"QUJDR", std::nullopt},
      {"=", std::nullopt},
      {"==", std::nullopt},
      {"====", std::nullopt},
      {"QUJD=", std::nullopt},
      {"QUJD==", std::nullopt},
      {"QUI==", std::nullopt},
      {"QQ===", std::nullopt},
      {"QQ=A", std::nullopt},
      {"QQ==QQ==", std::nullopt},
      {"QQ==QQ", std::nullopt},
      {"Q=Q=", std::nullopt},
      {"=QQ", std::nullopt},
      // Outside the URL-safe alphabet.
      {"+/8", std::nullopt},
      {"-/8", std::nullopt},
      {"QQ ", std::nullopt},
      {" QQ", std::nullopt},
      {"QU JD", std::nullopt},
      {"QUJD\n", std::nullopt},
      {"QUJD\r\nQUJD", std::nullopt},
      {"QQ\0"s, std::nullopt},
      {"QUJ\xC3\xA9", std::nullopt},
      {"QUJ.", std::nullopt},
  };
  for (const Row& row : rows) {
    std::optional<std::string> got = b64_decode(row.text);
    // PrintToString escapes newlines and NUL bytes, which would be hard to see in a failure
    // message.
    EXPECT_EQ(got, row.bytes) << ::testing::PrintToString(row.text);
    // Old content shows that a successful decode replaces the string, unlike b64_encode_into,
    // which appends. What a failed decode leaves behind is not checked.
    std::string into = "stale";
    EXPECT_EQ(b64_decode_into(row.text, into), row.bytes.has_value()) << row.text;
    if (row.bytes) {
      EXPECT_EQ(into, *row.bytes) << row.text;
    }
  }
}

TEST(Base64Url, EncodesWithoutPaddingAndRoundTrips) {
  EXPECT_EQ(b64_encode(""), "");
  EXPECT_EQ(b64_encode("A"), "QQ");
  EXPECT_EQ(b64_encode("AB"), "QUI");
  EXPECT_EQ(b64_encode("ABC"), "QUJD");
  EXPECT_EQ(b64_encode("\xFB\xFF"), "-_8");
  std::string appended = "x";
  b64_encode_into("A", appended);
  EXPECT_EQ(appended, "xQQ");

  // Lengths 0 to 300 cover each remainder modulo 3 many times, and so each shape of the last
  // group.
  for (std::size_t n = 0; n <= 300; ++n) {
    std::string bytes;
    // 37 is odd, so i * 37 takes all 256 byte values before it repeats; inputs of 256 bytes or
    // more therefore contain every value. The n * 11 term varies the first byte between lengths.
    for (std::size_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>((i * 37 + n * 11) & 0xFF));
    const std::string text = b64_encode(bytes);
    // A last group of one byte takes 2 symbols and one of two bytes takes 3. For n = 5 this is 4 *
    // 1 + 3 = 7.
    const std::size_t expected = 4 * (n / 3) + (n % 3 == 1 ? 2 : 0) + (n % 3 == 2 ? 3 : 0);
    ASSERT_EQ(text.size(), expected) << n;
    // The set has no "=", so this also shows that no padding is written.
    EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << text;
    EXPECT_EQ(text, testing::b64url(bytes)) << n;
    EXPECT_EQ(b64_decode(text), bytes) << n;
  }
}

// Encodings of Ed25519 public keys, y little-endian with the sign of x on top.
// Points were worked out beforehand: y = 2 and y = 7 have no x; p + 1 reduces
// to y = 1, the identity; y = p reduces to 0, which has an x.
constexpr std::string_view kRfcTest1 = "11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo";
constexpr std::string_view kRfcTest2 = "PUAXw-hDiVqStwqnTRt-vJyYLM8uxJaMwM1V8Sr0Zgw";
// 43 symbols carry 258 bits: the 32 bytes and two unused bits. "AQ" starts with the byte 01, the
// low end of y.
constexpr std::string_view kIdentity = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
// The ending "AIA" makes the last byte 80, the sign bit alone.
constexpr std::string_view kIdentityWithSign = "AQAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA";
// p is 2^255 - 19, whose lowest byte is ED. "7v" starts with EE, "7f" below with ED and "7_" with
// EF, so these constants are p + 1, p and p + 2.
constexpr std::string_view kPPlusOne = "7v_______________________________________38";
constexpr std::string_view kYEqualsP = "7f_______________________________________38";
constexpr std::string_view kYTwo = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr std::string_view kYSeven = "BwAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
constexpr std::string_view kYTwoWithSign = "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAIA";
constexpr std::string_view kPPlusTwo = "7________________________________________38";

// Changes every occurrence. A text without the symbol comes back unchanged, so a row that expects
// a refusal needs an input that contains it.
std::string Replace(std::string_view text, char from, char to) {
  std::string out(text);
  for (char& c : out) {
    if (c == from) c = to;
  }
  return out;
}

// Rows give the candidate's point check: nullopt when there is no candidate.
TEST(KeyLookup, FirstEntryWithTheIdDecides) {
  const testing::TestKey key = testing::make_key("K1", 0x41);
  // Valid base64 of the wrong length, so the refusal comes from the byte count and not from the
  // decoding.
  const std::string short_key = testing::b64url(key.public_raw.substr(0, 31));
  const std::string long_key = testing::b64url(key.public_raw + "x");
  struct Row {
    const char* name;
    KeyList list;
    std::string id;
    std::optional<bool> point;
  };
  // The first entry with the id settles the result, with no fallback to a later one. If its text
  // does not decode to 32 bytes there is no candidate; if it does but fits no point, the candidate
  // is returned and fails the point check.
  const std::vector<Row> rows = {
      {"valid", {{"K1", key.public_b64, std::nullopt}}, "K1", true},
      {"empty list", {}, "K1", std::nullopt},
      {"31-byte first, valid second",
       {{"K1", short_key, std::nullopt}, {"K1", key.public_b64, std::nullopt}},
       "K1",
       std::nullopt},
      {"valid first, 31-byte second",
       {{"K1", key.public_b64, std::nullopt}, {"K1", short_key, std::nullopt}},
       "K1",
       true},
      {"undecodable first", {{"K1", "!", std::nullopt}, {"K1", key.public_b64, std::nullopt}}, "K1", std::nullopt},
      {"no point first", {{"K1", kYTwo, std::nullopt}, {"K1", key.public_b64, std::nullopt}}, "K1", false},
      {"other ids before", {{"K0", short_key, std::nullopt}, {"K1", key.public_b64, std::nullopt}}, "K1", true},
      {"case-sensitive", {{"K1", key.public_b64, std::nullopt}}, "k1", std::nullopt},
      {"prefix", {{"K1", key.public_b64, std::nullopt}}, "K", std::nullopt},
      {"longer", {{"K1", key.public_b64, std::nullopt}}, "K1 ", std::nullopt},
      {"empty id", {{"", key.public_b64, std::nullopt}}, "", true},
      {"state is never consulted", {{"K1", key.public_b64, "revoked"}}, "K1", true},
      {"33 bytes", {{"K1", long_key, std::nullopt}}, "K1", std::nullopt},
      {"0 bytes", {{"K1", "", std::nullopt}}, "K1", std::nullopt},
  };
  for (const Row& row : rows) {
    std::optional<DecodedKey> got = candidate(row.list, row.id);
    ASSERT_EQ(got.has_value(), row.point.has_value()) << row.name;
    if (!got) continue;
    EXPECT_EQ(decodes_to_point(got->bytes), *row.point) << row.name;
    // The row without a point holds another key's bytes, so the comparison applies to the others.
    if (*row.point) {
      EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), key.public_raw) << row.name;
    }
  }
}

TEST(KeyLookup, DecodesThePublicKeyByTheBase64AndPointRules) {
  struct Row {
    std::string name;
    std::string public_key;
    std::optional<bool> point;  // nullopt: no candidate
  };
  // The 43rd symbol of the first key is "o", 101000, and "p" is 101001: the 32 bytes are the same
  // and just an unused bit differs. One "=" fills the last group of four; a second exceeds it.
  const std::vector<Row> rows = {
      {"43 symbols", std::string(kRfcTest1), true},
      {"43 symbols and one =", std::string(kRfcTest1) + "=", true},
      {"43 symbols and two =", std::string(kRfcTest1) + "==", std::nullopt},
      {"/ in place of _", Replace(kRfcTest1, '_', '/'), std::nullopt},
      {"+ in place of -", Replace(kRfcTest2, '-', '+'), std::nullopt},
      {"unused bits set in the 43rd symbol", std::string(kRfcTest1.substr(0, 42)) + "p", std::nullopt},
      {"unused bits set, padded", std::string(kRfcTest2.substr(0, 42)) + "x=", std::nullopt},
      {"identity", std::string(kIdentity), true},
      // Two encodings a strict decoder would refuse are accepted.
      {"x = 0 with the sign bit set", std::string(kIdentityWithSign), true},
      {"y = p + 1, not reduced", std::string(kPPlusOne), true},
      {"y = p, not reduced", std::string(kYEqualsP), true},
      {"y = 2 has no x", std::string(kYTwo), false},
      {"y = 7 has no x", std::string(kYSeven), false},
      {"y = 2 with the sign bit", std::string(kYTwoWithSign), false},
      {"y = p + 2 reduces to 2", std::string(kPPlusTwo), false},
  };
  for (const Row& row : rows) {
    const KeyList list = {{"K", row.public_key, std::nullopt}};
    std::optional<DecodedKey> got = candidate(list, "K");
    ASSERT_EQ(got.has_value(), row.point.has_value()) << row.name;
    if (!got) continue;
    EXPECT_EQ(decodes_to_point(got->bytes), *row.point) << row.name;
    // The key keeps the bytes as pinned, non-canonical encodings included.
    std::optional<std::string> raw = b64_decode(row.public_key);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(std::string(got->bytes.begin(), got->bytes.end()), *raw) << row.name;
  }
}

// Deleter for unique_ptr. Freeing the context also frees the numbers taken from it with
// BN_CTX_get, so those are not freed one by one.
struct BnCtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};

// Whether some x satisfies the curve equation for the key's y (low 255 bits,
// taken modulo p), by Euler's criterion on (y^2 - 1)(d y^2 + 1), with d
// worked out here from its definition -121665/121666.
bool HasX(const std::array<unsigned char, 32>& key) {
  unsigned char le[32];
  std::copy(key.begin(), key.end(), le);
  // Bit 255 is the sign of x and not part of y.
  le[31] &= 0x7F;
  std::unique_ptr<BN_CTX, BnCtxFree> ctx(BN_CTX_new());
  // Must come before the first BN_CTX_get; BN_CTX_end then takes back all numbers handed out
  // since.
  BN_CTX_start(ctx.get());
  BIGNUM* p = BN_CTX_get(ctx.get());
  BIGNUM* d = BN_CTX_get(ctx.get());
  BIGNUM* t = BN_CTX_get(ctx.get());
  BIGNUM* y2 = BN_CTX_get(ctx.get());
  BIGNUM* u = BN_CTX_get(ctx.get());
  BIGNUM* v = BN_CTX_get(ctx.get());
  BIGNUM* e = BN_CTX_get(ctx.get());
  // Numbers from BN_CTX_get start at zero, so setting bit 255 gives 2^255, and subtracting 19
  // gives p. The checks here are EXPECT because ASSERT cannot be used in a function that returns a
  // value.
  EXPECT_TRUE(BN_set_bit(p, 255) && BN_sub_word(p, 19));
  EXPECT_TRUE(BN_set_word(t, 121666) && BN_mod_inverse(t, t, p, ctx.get()));
  // t holds the inverse of 121666, so this computes 121665/121666 and negates it as p - d.
  EXPECT_TRUE(BN_set_word(d, 121665) && BN_mod_mul(d, d, t, p, ctx.get()) && BN_sub(d, p, d));
  EXPECT_TRUE(BN_lebin2bn(le, 32, t) && BN_nnmod(t, t, p, ctx.get()) && BN_mod_sqr(y2, t, p, ctx.get()));
  EXPECT_TRUE(BN_mod_sub(u, y2, BN_value_one(), p, ctx.get()));
  EXPECT_TRUE(BN_mod_mul(v, d, y2, p, ctx.get()) && BN_mod_add(v, v, BN_value_one(), p, ctx.get()));
  // The curve gives x^2 = u / v. The product u * v equals (u / v) * v^2, so it is a square exactly
  // when u / v is, and no inverse is needed.
  EXPECT_TRUE(BN_mod_mul(u, u, v, p, ctx.get()));
  // e becomes (p - 1) / 2. Raising to it gives 1 for a nonzero square and p - 1 for a non-square.
  EXPECT_TRUE(BN_copy(e, p) && BN_sub_word(e, 1) && BN_rshift1(e, e));
  EXPECT_TRUE(BN_mod_exp(t, u, e, p, ctx.get()));
  // Zero needs its own test, since its power is 0 and not 1. With y = 1, u is 0 and x = 0 fits.
  const bool has_x = BN_is_zero(u) || BN_is_one(t);
  BN_CTX_end(ctx.get());
  return has_x;
}

// Every generated key decodes; the same keys with y moved a little, and small
// y values, decode exactly when some x fits, so about half of them must not.
TEST(KeyLookup, DecodesEveryGeneratedKeyAndNoYWithoutAnX) {
  std::vector<std::array<unsigned char, 32>> others;
  for (int seed = 0; seed < 64; ++seed) {
    // The seeds run from 1 to 253 in steps of 4, so each fits a byte and none repeats.
    const testing::TestKey key = testing::make_key("K", static_cast<uint8_t>(seed * 4 + 1));
    std::array<unsigned char, 32> bytes;
    std::copy(key.public_raw.begin(), key.public_raw.end(), bytes.begin());
    EXPECT_TRUE(HasX(bytes)) << key.public_b64;
    EXPECT_TRUE(decodes_to_point(bytes)) << key.public_b64;
    for (unsigned char step = 1; step <= 3; ++step) {
      std::array<unsigned char, 32> moved = bytes;
      // Wraps within the lowest byte without a carry: FE + 3 becomes 01. Steps of 1 to 3 cannot
      // give back the original.
      moved[0] = static_cast<unsigned char>(moved[0] + step);
      others.push_back(moved);
    }
  }
  for (unsigned char y = 0; y < 64; ++y) {
    std::array<unsigned char, 32> small{};
    small[0] = y;
    others.push_back(small);
    small[31] = 0x80;  // the sign of x changes nothing
    others.push_back(small);
  }
  std::size_t without_x = 0;
  for (const std::array<unsigned char, 32>& key : others) {
    const bool has_x = HasX(key);
    without_x += has_x ? 0 : 1;
    EXPECT_EQ(decodes_to_point(key), has_x) << b64_encode(std::string(key.begin(), key.end()));
  }
  // There are 64 * 3 + 64 * 2 = 320 others, so more than 80 must lack an x. Otherwise the loop
  // above could pass while hardly testing a refusal.
  EXPECT_GT(without_x, others.size() / 4);
}

}  // namespace
}  // namespace zorvane::keys
