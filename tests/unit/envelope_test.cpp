/*
 * Tests signed envelopes from the bottom up: first the raw Ed25519 check, then envelope::verify,
 * then the header check on a payload. The Ed25519 tests go through one length-checked wrapper and
 * use fixed vectors, edge-case points and an external suite. The envelope tests build JSON text
 * from a correctly signed set of members, change one or more of them, parse the text and compare
 * the outcome with the expected error. Because verify reports a single error, inputs with several
 * faults pin the order of its checks. The payload object comes from the arena handed to verify, so
 * each test keeps that arena alive while it reads the result.
 */
#include "envelope/envelope.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/signer.h"
#include "support/vectors.h"

namespace zorvane::envelope {
namespace {

using namespace std::literals;
using testing::TestKey;

// Decodes two digits per byte, high nibble first. The input must be valid hex: other characters
// are not detected, and a last odd digit is dropped. An empty text gives an empty string, which
// the first RFC vector needs for its message.
std::string Hex(std::string_view hex) {
  // Setting bit 0x20 folds upper case to lower: 'F' is 0x46, becomes 0x66 ('f'), and 0x66 - 'a' +
  // 10 is 15. Digits take the first branch, as they sort below the letters.
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  }
  return out;
}

const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// ed25519_verify gets the key and signature as bare pointers without lengths, so the sizes must be
// checked here or a short string would be read past its end. A wrong length therefore counts as a
// failed verification, which the suite's odd-length signatures rely on.
bool Verify(const std::string& key, std::string_view message, const std::string& sig) {
  if (key.size() != 32 || sig.size() != 64) return false;
  return ed25519_verify(Bytes(key), message, Bytes(sig));
}

// The group order L, little-endian.
const std::string kGroupOrder = Hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// S + L, little-endian: the same point equation, but S out of range.
std::string AddGroupOrder(std::string sig) {
  const std::string& order = kGroupOrder;
  // Adds byte by byte from the least significant end, as both numbers are little-endian. If the
  // lowest byte of S is 0x20, then 0x20 + 0xed = 0x10d: 0x0d is stored and 1 is carried. For S
  // below L the sum is below 2L, whose top byte is about 0x20, so no carry is left after byte 31.
  unsigned carry = 0;
  for (std::size_t i = 0; i < 32; ++i) {
    // S is the second half of the signature, hence the offset of 32; R in the first half stays as
    // it was. The casts to unsigned char matter where char is signed: 0xed would otherwise enter
    // the sum as a negative number.
    unsigned sum = static_cast<unsigned char>(sig[32 + i]) + static_cast<unsigned char>(order[i]) + carry;
    sig[32 + i] = static_cast<char>(sum & 0xFF);
    carry = sum >> 8;
  }
  return sig;
}

TEST(Ed25519, PassesTheRfc8032Vectors) {
  struct Row {
    const char* name;
    const char* public_key;
    const char* message;
    const char* signature;
  };
  const std::vector<Row> rows = {
      {"TEST 1", "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"TEST 2", "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"TEST 3", "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025", "af82",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
      {"TEST SHA(abc)", "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f",
       "dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
       "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704"},
  };
  for (const Row& row : rows) {
    const std::string key = Hex(row.public_key);
    const std::string message = Hex(row.message);
    const std::string sig = Hex(row.signature);
    EXPECT_TRUE(Verify(key, message, sig)) << row.name;
    // The signature covers the whole message, so one byte more must break it. For the first vector
    // this also tells an empty message from a one-byte one.
    EXPECT_FALSE(Verify(key, message + "x", sig)) << row.name;
    EXPECT_FALSE(Verify(key, message, AddGroupOrder(sig))) << row.name;
    // The first and last byte of each half: 0 and 31 lie in R, 32 and 63 in S.
    for (std::size_t byte : {0u, 31u, 32u, 63u}) {
      std::string bad = sig;
      // Flips only the lowest bit, the smallest change that byte can have. The copy is made anew
      // for each position, so the changes do not add up.
      bad[byte] = static_cast<char>(bad[byte] ^ 0x01);
      EXPECT_FALSE(Verify(key, message, bad)) << row.name << " byte " << byte;
    }
  }
}

// The identity point in its canonical form, with the sign bit, and as y = p + 1.
const std::string kIdentity = Hex("0100000000000000000000000000000000000000000000000000000000000000");
// The top bit of the last byte holds the sign of x. The identity has x = 0, so this differs from
// kIdentity only in its bytes and not in the point it means.
const std::string kIdentitySigned = Hex("0100000000000000000000000000000000000000000000000000000000000080");
// The prime p is 2^255 - 19, in little-endian ed ff .. ff 7f. Adding 1 gives ee ff .. ff 7f, which
// is y = 1 modulo p but not in reduced form.
const std::string kIdentityPPlusOne = Hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
const std::string kZero(32, '\0');

// The rows show that the key and R are treated differently: the unreduced and signed forms of the
// identity are accepted as a key, yet the same bytes are refused as R. Tightening key decoding or
// loosening the comparison of R would change a verdict here.
TEST(Ed25519, KeepsTheCofactorlessRuleAtItsEdges) {
  struct Row {
    const char* name;
    std::string key;
    std::string sig;
    bool valid;
  };
  const std::vector<Row> rows = {
      // A small-order key is not refused: [0]B - [k]A is the identity for any message.
      {"identity key, R identity, S 0", kIdentity, kIdentity + kZero, true},
      {"identity key as y = p + 1", kIdentityPPlusOne, kIdentity + kZero, true},
      {"identity key with the sign bit", kIdentitySigned, kIdentity + kZero, true},
      // [L]B is the identity too, but S must be below L.
      {"S equal to L", kIdentity, kIdentity + kGroupOrder, false},
      // R is compared as bytes with the canonical encoding.
      {"R identity as y = p + 1", kIdentity, kIdentityPPlusOne + kZero, false},
      {"R identity with the sign bit", kIdentity, kIdentitySigned + kZero, false},
      {"R not a point", kIdentity, Hex("0200000000000000000000000000000000000000000000000000000000000000") + kZero,
       false},
  };
  for (const Row& row : rows) {
    // The factor k is a hash that includes the message, so it differs between the two. With the
    // identity as key, [k]A stays the identity and the verdict must be the same for both.
    for (std::string_view message : {""sv, "payload"sv}) {
      EXPECT_EQ(Verify(row.key, message, row.sig), row.valid) << row.name << " over '" << message << "'";
    }
  }
}

TEST(Ed25519, RejectsSPlusLOfAValidSignature) {
  const TestKey key = testing::make_key("K", 0x42);
  const std::string sig = testing::sign(key, "message");
  // Shows first that the unchanged signature verifies, so that the refusal on the next line can
  // only come from the added L.
  EXPECT_TRUE(Verify(key.public_raw, "message", sig));
  EXPECT_FALSE(Verify(key.public_raw, "message", AddGroupOrder(sig)));
}

// The public Ed25519 suite: every valid/invalid verdict must match. A
// signature of another length than 64 bytes never verifies.
TEST(Ed25519, AgreesWithTheWycheproofSuite) {
  const std::string path = std::string(ZORVANE_VECTORS_DIR) + "/wycheproof/ed25519_test.json";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ZORVANE_SKIP_WITHOUT_VECTORS("Ed25519 suite not found at "
                                 << path << "; set the CMake variable ZORVANE_VECTORS_DIR to the vectors folder");
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json::Arena arena;
  std::optional<json::Value> doc = json::parse(text, arena);
  ASSERT_TRUE(doc && doc->is_object()) << "the suite file is not JSON";
  const json::Value* groups = doc->find("testGroups");
  ASSERT_TRUE(groups && groups->is_array());
  // Counts the cases really run, to be compared at the end with the number the suite file
  // declares. Without it, an empty group list would pass without testing anything.
  std::size_t count = 0;
  for (const json::Value& group : *groups) {
    const json::Value* public_key = group.find("publicKey");
    ASSERT_TRUE(public_key && public_key->find("pk"));
    // The key is given once per group and used for all of that group's cases.
    const std::string key = Hex(public_key->find("pk")->as_string());
    const json::Value* tests = group.find("tests");
    ASSERT_TRUE(tests && tests->is_array());
    for (const json::Value& t : *tests) {
      const json::Value* id = t.find("tcId");
      const json::Value* msg = t.find("msg");
      const json::Value* sig = t.find("sig");
      const json::Value* result = t.find("result");
      ASSERT_TRUE(id && msg && sig && result);
      const std::string_view verdict = result->as_string();
      // The comparison below treats whatever is not "valid" as a refusal, so a third kind of
      // verdict must stop the test here instead of being counted as invalid.
      ASSERT_TRUE(verdict == "valid" || verdict == "invalid") << "tcId " << id->as_unsigned() << ": " << verdict;
      const json::Value* comment = t.find("comment");
      EXPECT_EQ(Verify(key, Hex(msg->as_string()), Hex(sig->as_string())), verdict == "valid")
          << "tcId " << id->as_unsigned() << " (" << (comment ? comment->as_string() : "") << ")";
      ++count;
    }
  }
  const json::Value* declared = doc->find("numberOfTests");
  ASSERT_TRUE(declared && declared->as_i64());
  EXPECT_EQ(count, static_cast<std::size_t>(*declared->as_i64()));
}

// ---------------------------------------------------------------------------
// envelope::verify

// The members of an envelope as raw JSON texts; an empty text leaves it out.
struct Parts {
  // The value carries its own JSON quotes, as Text() copies it unchanged. That lets a row put a
  // number, null or an array in the place of a string; the text "" leaves the member out, while
  // "\"\"" gives an empty JSON string.
  std::string alg = R"("Ed25519")";
  std::string key_id;
  std::string payload_b64;
  std::string sig;
  std::string extra;  // raw members appended as they are

  std::string Text() const {
    std::string out = "{";
    auto add = [&](std::string_view name, const std::string& value) {
      if (value.empty()) return;
      // The length is 1 while only the opening brace is there, so the first member present gets no
      // comma, whichever one it is.
      if (out.size() > 1) out += ",";
      out += "\"" + std::string(name) + "\":" + value;
    };
    add("alg", alg);
    add("key_id", key_id);
    add("payload_b64", payload_b64);
    add("sig", sig);
    // Comes last on purpose: a member repeated in extra stands after the one written above, which
    // is how the rows test that the last "alg" decides. The text is not checked and must be valid
    // JSON members without a leading comma.
    if (!extra.empty()) out += (out.size() > 1 ? "," : "") + extra;
    return out + "}";
  }
};

std::string Q(std::string_view s) { return testing::quote(s); }

// Signs the raw payload bytes, not their base64url text, and does not look at what they contain.
// Rows can thus carry a correct signature over something that is not JSON and reach the last check
// of verify.
Parts Signed(const TestKey& key, std::string_view payload) {
  Parts p;
  p.key_id = Q(key.id);
  p.payload_b64 = Q(testing::b64url(payload));
  p.sig = Q(testing::b64url(testing::sign(key, payload)));
  return p;
}

// Takes the parts by value, so the shared starting envelope is not changed by a row. The signature
// is not made again: a row that replaces payload_b64 keeps the signature over the old bytes unless
// it sets sig too.
template <class F>
Parts With(Parts p, F change) {
  change(p);
  return p;
}

class EnvelopeVerify : public ::testing::Test {
 protected:
  // P1 and P2 are policy keys; R1 is pinned only in the release list. NP is
  // pinned too, but its 32 bytes (y = 2) are no curve point.
  const TestKey& p1_ = testing::policy_key();
  const TestKey p2_ = testing::make_key("P2", 0x55);
  const TestKey& r1_ = testing::release_key();
  // Must stay below p1_ and p2_, since members are initialised in the order of their declaration
  // and this list reads both. r1_ is left out so that its signatures meet an unknown key.
  const keys::KeyList policy_keys_ = {{p1_.id, p1_.public_b64, std::nullopt},
                                      {p2_.id, p2_.public_b64, "retired"},
                                      {"NP", "AgAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", std::nullopt}};
};

constexpr std::string_view kPayload = R"({"type":"device_policy","v":1})";

// The numbered groups follow the order of the checks, and each row names the one error expected.
// Rows with two faults fix the order between groups: an unknown key together with an undecodable
// payload must give unknown_key, so the key is looked up before anything is decoded. When adding a
// check, place its rows by the step at which it should fail.
TEST_F(EnvelopeVerify, RunsItsChecksInOrder) {
  using E = EnvelopeError;
  const Parts good = Signed(p1_, kPayload);
  struct Row {
    std::string name;
    std::string envelope;
    std::optional<E> error;  // nullopt: verifies
  };
  const std::vector<Row> rows = {
      {"signed", good.Text(), std::nullopt},
      // 1. An object.
      {"null", "null", E::malformed_envelope},
      {"number", "5", E::malformed_envelope},
      {"array", "[]", E::malformed_envelope},
      {"array of the envelope", "[" + good.Text() + "]", E::malformed_envelope},
      {"string", R"("Ed25519")", E::malformed_envelope},
      {"empty object", "{}", E::malformed_envelope},
      // 2. "alg", exactly.
      {"alg lower case", With(good, [](Parts& p) { p.alg = R"("ed25519")"; }).Text(), E::malformed_envelope},
      {"alg other", With(good, [](Parts& p) { p.alg = R"("EdDSA")"; }).Text(), E::malformed_envelope},
      {"alg padded", With(good, [](Parts& p) { p.alg = R"(" Ed25519")"; }).Text(), E::malformed_envelope},
      {"alg with NUL", With(good, [](Parts& p) { p.alg = R"("Ed25519\u0000")"; }).Text(), E::malformed_envelope},
      {"alg number", With(good, [](Parts& p) { p.alg = "1"; }).Text(), E::malformed_envelope},
      {"alg null", With(good, [](Parts& p) { p.alg = "null"; }).Text(), E::malformed_envelope},
      {"alg missing", With(good, [](Parts& p) { p.alg = ""; }).Text(), E::malformed_envelope},
      {"alg wrong and sig missing",
       With(good,
            [](Parts& p) {
              p.alg = R"("ed25519")";
              p.sig = "";
            })
           .Text(),
       E::malformed_envelope},
      {"alg repeated, last Ed25519",
       With(good,
            [](Parts& p) {
              // Text() writes this "alg" first and the one from extra last. The envelope verifies,
              // so a repeated member is no error in itself and the last value is the one read.
              p.alg = R"("x")";
              p.extra = R"("alg":"Ed25519")";
            })
           .Text(),
       std::nullopt},
      {"alg repeated, last other", With(good, [](Parts& p) { p.extra = R"("alg":"x")"; }).Text(),
       E::malformed_envelope},
      {"alg escaped", With(good, [](Parts& p) { p.alg = R"("Ed\u0032\u0035519")"; }).Text(), std::nullopt},
      // 3. key_id, payload_b64, sig: present strings, contents not looked at.
      {"key_id number", With(good, [](Parts& p) { p.key_id = "1"; }).Text(), E::malformed_envelope},
      {"key_id missing", With(good, [](Parts& p) { p.key_id = ""; }).Text(), E::malformed_envelope},
      {"key_id empty string", With(good, [](Parts& p) { p.key_id = R"("")"; }).Text(), E::unknown_key},
      {"payload_b64 missing", With(good, [](Parts& p) { p.payload_b64 = ""; }).Text(), E::malformed_envelope},
      {"payload_b64 array", With(good, [](Parts& p) { p.payload_b64 = "[]"; }).Text(), E::malformed_envelope},
      {"sig missing", With(good, [](Parts& p) { p.sig = ""; }).Text(), E::malformed_envelope},
      {"sig null", With(good, [](Parts& p) { p.sig = "null"; }).Text(), E::malformed_envelope},
      {"sig missing, key unknown",
       With(good,
            [](Parts& p) {
              // Either fault alone has its own error, malformed_envelope for the missing member
              // and unknown_key for the name. Getting the first shows that all members are checked
              // before the key is looked up.
              p.sig = "";
              p.key_id = R"("nope")";
            })
           .Text(),
       E::malformed_envelope},
      {"extra members", With(good, [](Parts& p) { p.extra = R"("x":[1,{"y":null}],"key":"P2")"; }).Text(),
       std::nullopt},
      // 4. The key, from this list only.
      {"unknown key", With(good, [](Parts& p) { p.key_id = R"("P3")"; }).Text(), E::unknown_key},
      {"key id case", With(good, [](Parts& p) { p.key_id = R"("p1")"; }).Text(), E::unknown_key},
      {"key only in another list", Signed(r1_, kPayload).Text(), E::unknown_key},
      {"unknown key before bad texts",
       With(good,
            [](Parts& p) {
              // The only row with faults in the key, the payload and the signature at once. Both
              // texts would give bad_encoding if they were decoded before the lookup.
              p.key_id = R"("P3")";
              p.payload_b64 = R"("!")";
              p.sig = R"("!")";
            })
           .Text(),
       E::unknown_key},
      // A key that is no point is unknown, whichever later check fails first.
      {"no point, payload bad",
       With(good,
            [](Parts& p) {
              // The '+' belongs to the standard base64 alphabet and not to base64url, so this
              // payload alone would give bad_encoding. The id is in the list, so unknown_key here
              // comes from the key's bytes and not from its name.
              p.key_id = R"("NP")";
              p.payload_b64 = R"("e30+")";
            })
           .Text(),
       E::unknown_key},
      {"no point, sig bad",
       With(good,
            [](Parts& p) {
              p.key_id = R"("NP")";
              p.sig = R"("a b")";
            })
           .Text(),
       E::unknown_key},
      {"no point, sig 63 bytes",
       With(good,
            [&](Parts& p) {
              // The first 63 bytes of a real signature, so its length is the only thing wrong with
              // it. With a usable key the same text gives bad_signature, as a later row shows.
              p.key_id = R"("NP")";
              p.sig = Q(testing::b64url(testing::sign(p1_, kPayload).substr(0, 63)));
            })
           .Text(),
       E::unknown_key},
      {"no point, sig by another key", With(good, [](Parts& p) { p.key_id = R"("NP")"; }).Text(), E::unknown_key},
      {"no point, sig missing",
       With(good,
            [](Parts& p) {
              // The check for the members comes before the key in this case too, so the missing
              // "sig" decides.
              p.key_id = R"("NP")";
              p.sig = "";
            })
           .Text(),
       E::malformed_envelope},
      // 5, 6. base64url, the payload first.
      {"payload with +", With(good, [](Parts& p) { p.payload_b64 = R"("e30+")"; }).Text(), E::bad_encoding},
      {"payload with /", With(good, [](Parts& p) { p.payload_b64 = R"("e3/9")"; }).Text(), E::bad_encoding},
      {"payload and sig bad",
       With(good,
            [](Parts& p) {
              p.payload_b64 = R"("e30+")";
              p.sig = R"("?")";
            })
           .Text(),
       E::bad_encoding},
      {"sig bad", With(good, [](Parts& p) { p.sig = R"("a b")"; }).Text(), E::bad_encoding},
      {"sig unused bits", With(good, [](Parts& p) { p.sig = R"("QR")"; }).Text(), E::bad_encoding},
      {"payload bad, sig short",
       With(good,
            [&](Parts& p) {
              // A single base64 character carries 6 bits, too few for a byte, so it cannot be
              // decoded. The short signature would give bad_signature, which must not be reached
              // before the payload is decoded.
              p.payload_b64 = R"("Q")";
              p.sig = Q(testing::b64url(testing::sign(p1_, kPayload).substr(0, 63)));
            })
           .Text(),
       E::bad_encoding},
      {"payload padded", With(Signed(p1_, "{}"), [](Parts& p) { p.payload_b64 = R"("e30=")"; }).Text(), std::nullopt},
      {"sig padded", With(Signed(p1_, "{}"), [](Parts& p) { p.sig.insert(p.sig.size() - 1, "=="); }).Text(),
       std::nullopt},
      // 7, 8. 64 bytes that verify over the decoded payload bytes.
      {"sig 63 bytes",
       With(good, [&](Parts& p) { p.sig = Q(testing::b64url(testing::sign(p1_, kPayload).substr(0, 63))); }).Text(),
       E::bad_signature},
      {"sig 65 bytes",
       With(good, [&](Parts& p) { p.sig = Q(testing::b64url(testing::sign(p1_, kPayload) + "\0"s)); }).Text(),
       E::bad_signature},
      {"sig empty", With(good, [](Parts& p) { p.sig = R"("")"; }).Text(), E::bad_signature},
      {"sig over the base64 text",
       With(good, [&](Parts& p) { p.sig = Q(testing::b64url(testing::sign(p1_, testing::b64url(kPayload)))); }).Text(),
       E::bad_signature},
      {"sig S + L",
       With(good, [&](Parts& p) { p.sig = Q(testing::b64url(AddGroupOrder(testing::sign(p1_, kPayload)))); }).Text(),
       E::bad_signature},
      {"sig by another key", With(Signed(p2_, kPayload), [](Parts& p) { p.key_id = R"("P1")"; }).Text(),
       E::bad_signature},
      {"forged payload that is not JSON", With(good, [](Parts& p) { p.payload_b64 = Q(testing::b64url("{")); }).Text(),
       E::bad_signature},
      // 9. The payload is one JSON object.
      {"payload array", Signed(p1_, "[]").Text(), E::payload_not_json},
      {"payload number", Signed(p1_, "5").Text(), E::payload_not_json},
      {"payload empty", Signed(p1_, "").Text(), E::payload_not_json},
      {"payload with stray character", Signed(p1_, "{} x").Text(), E::payload_not_json},
      {"payload with NUL after", Signed(p1_, "{}\0"s).Text(), E::payload_not_json},
      {"payload with NUL in string", Signed(p1_, "{\"a\":\"\0\"}"s).Text(), E::payload_not_json},
      {"payload invalid UTF-8", Signed(p1_, "{\"a\":\"\xFF\"}").Text(), E::payload_not_json},
      {"payload overlong UTF-8", Signed(p1_, "{\"a\":\"\xC0\xAF\"}").Text(), E::payload_not_json},
      {"payload with BOM", Signed(p1_, "\xEF\xBB\xBF{}").Text(), E::payload_not_json},
      {"payload too deep", Signed(p1_, "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}").Text(),
       E::payload_not_json},
      {"payload 127 deep", Signed(p1_, "{\"a\":" + std::string(126, '[') + std::string(126, ']') + "}").Text(),
       std::nullopt},
      {"payload too large a number", Signed(p1_, R"({"a":1e400})").Text(), E::payload_not_json},
      {"payload followed by a line feed", Signed(p1_, "{}\n").Text(), std::nullopt},
      {"payload with whitespace around", Signed(p1_, " \t{ }\r\n").Text(), std::nullopt},
      {"payload with repeated member", Signed(p1_, R"({"a":1,"a":2})").Text(), std::nullopt},
  };
  for (const Row& row : rows) {
    // A new arena for each row keeps the parsed values of one row apart from the next. It is
    // declared before the values and so outlives them.
    json::Arena arena;
    std::optional<json::Value> envelope = json::parse(row.envelope, arena);
    // The rows test verify and not the parser, so every envelope text has to be valid JSON,
    // including those that are not objects. A row that fails here is a mistake in the table.
    ASSERT_TRUE(envelope.has_value()) << row.name << ": " << row.envelope;
    auto result = verify(*envelope, policy_keys_, arena);
    if (row.error) {
      // Fatal, because the next line reads the error, which a successful result does not have.
      ASSERT_FALSE(result.ok()) << row.name;
      EXPECT_EQ(result.error(), *row.error) << row.name;
    } else {
      EXPECT_TRUE(result.ok()) << row.name << ": error " << (result.ok() ? -1 : static_cast<int>(result.error()));
    }
  }
}

TEST_F(EnvelopeVerify, YieldsTheKeyIdTheExactBytesAndTheObject) {
  // Leading space, a trailing line feed and a repeated "v" are all things that parsing and writing
  // again would lose. They make the signed bytes differ visibly from the text of the parsed
  // object.
  const std::string payload = " {\"v\":1,\"type\":\"device_policy\",\"v\":2}\n";
  const std::string text = Signed(p1_, payload).Text();
  json::Arena arena;
  std::optional<json::Value> envelope = json::parse(text, arena);
  ASSERT_TRUE(envelope.has_value());
  auto result = verify(*envelope, policy_keys_, arena);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->key_id, "P1");
  // The bytes come back as they were signed, with the whitespace and both "v" members, and not as
  // rebuilt from the object.
  EXPECT_EQ(result->payload_bytes, payload);
  ASSERT_TRUE(result->payload.is_object());
  // The object holds one "v" with the last value, 2, although the bytes above contain 1 as well.
  EXPECT_EQ(json::write(result->payload), R"({"type":"device_policy","v":2})");
  // The repetition can still be asked for after parsing, even though the written text no longer
  // shows it.
  EXPECT_TRUE(result->payload.repeated("v"));
}

TEST_F(EnvelopeVerify, TriesOnlyTheKeyTheEnvelopeNames) {
  // The same key pinned under two ids: the result names the one asked for.
  const keys::KeyList twice = {{"A", p1_.public_b64, std::nullopt}, {"B", p1_.public_b64, std::nullopt}};
  for (std::string_view id : {"A", "B"}) {
    json::Arena arena;
    // The signature covers the payload alone, so the key id can be swapped without signing again.
    // Both ids carry the same public key, and only the name in the result can tell which entry was
    // used.
    const std::string text = With(Signed(p1_, kPayload), [&](Parts& p) { p.key_id = Q(id); }).Text();
    auto result = verify(*json::parse(text, arena), twice, arena);
    ASSERT_TRUE(result.ok()) << id;
    EXPECT_EQ(result->key_id, id);
  }
  // Signed by P1 but naming P2: P1 would verify, yet only P2 is tried.
  json::Arena arena;
  const std::string text = With(Signed(p1_, kPayload), [](Parts& p) { p.key_id = R"("P2")"; }).Text();
  auto result = verify(*json::parse(text, arena), policy_keys_, arena);
  ASSERT_FALSE(result.ok());
  // bad_signature and not unknown_key: P2 was found and tried, so the "retired" mark on its entry
  // does not hide it from the lookup.
  EXPECT_EQ(result.error(), EnvelopeError::bad_signature);
}

// The kind must match exactly, so another case or a trailing space fails. The version is judged by
// how the number is written as well as by its value: 1.0 and 1e0 equal 1 but are refused. Of a
// repeated "v" the last counts, so 1 then 1 passes and 1 then 2 does not. Other members are
// ignored.
TEST(EnvelopeHeader, NeedsTheKindAndTheIntegerVersionOne) {
  struct Row {
    std::string payload;
    bool ok;
  };
  const std::vector<Row> rows = {
      {R"({"type":"client_update","v":1})", true},
      {R"({"v":1,"type":"client_update","builds":{}})", true},
      {R"({"type":"client_update","v":1,"v":1})", true},
      {R"({})", false},
      {R"({"type":"client_update"})", false},
      {R"({"v":1})", false},
      {R"({"type":"Client_update","v":1})", false},
      {R"({"type":"client_update ","v":1})", false},
      {R"({"type":"device_policy","v":1})", false},
      {R"({"type":1,"v":1})", false},
      {R"({"type":"client_update","v":1.0})", false},
      {R"({"type":"client_update","v":1e0})", false},
      {R"({"type":"client_update","v":"1"})", false},
      {R"({"type":"client_update","v":true})", false},
      {R"({"type":"client_update","v":2})", false},
      {R"({"type":"client_update","v":0})", false},
      {R"({"type":"client_update","v":-1})", false},
      {R"({"type":"client_update","v":null})", false},
      {R"({"type":"client_update","v":1,"v":2})", false},
      {R"(["client_update",1])", false},
  };
  for (const Row& row : rows) {
    json::Arena arena;
    std::optional<json::Value> payload = json::parse(row.payload, arena);
    ASSERT_TRUE(payload.has_value()) << row.payload;
    // Works on a parsed value without any signature, and gives a plain false for an array instead
    // of needing an object.
    EXPECT_EQ(has_header(*payload, "client_update"), row.ok) << row.payload;
  }
}

}  // namespace
}  // namespace zorvane::envelope
