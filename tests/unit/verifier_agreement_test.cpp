// The fast verifier may only ever accept what the rule accepts: whatever
// libsodium takes, OpenSSL takes too, and the combined check answers exactly
// as OpenSSL alone on every case we have.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "envelope/envelope.h"
#include "json/json.h"
#include "support/signer.h"
#include "support/vectors.h"

namespace zorvane::envelope {
namespace {

// Turns each pair of hex digits into one byte. Either case works: 'A' | 0x20 is 'a', which gives
// 10. The input must consist of hex digits, as nothing checks them, and an odd last digit is
// dropped.
std::string Hex(std::string_view hex) {
  auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
  return out;
}

struct Case {
  std::string key, message, sig, label;
};

// The pointer carries no length and is valid only while s lives unchanged.
const unsigned char* Bytes(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// The agreement is one-sided for libsodium: it may refuse what OpenSSL accepts, and then
// ed25519_verify must still give OpenSSL's answer.
void ExpectAgreement(const std::vector<Case>& cases) {
  std::size_t fast_accepts = 0;
  for (const Case& c : cases) {
    // The verifiers get bare pointers for key and signature, so a shorter string would be read
    // past its end. Such a case is passed over and not counted as a failure.
    if (c.key.size() != 32 || c.sig.size() != 64) continue;
    const bool slow = openssl_verify(Bytes(c.key), c.message, Bytes(c.sig));
    const bool fast = sodium_verify(Bytes(c.key), c.message, Bytes(c.sig));
    if (fast) ++fast_accepts;
    EXPECT_TRUE(!fast || slow) << "libsodium accepts what OpenSSL refuses: " << c.label;
    EXPECT_EQ(ed25519_verify(Bytes(c.key), c.message, Bytes(c.sig)), slow) << c.label;
  }
  // If libsodium refused everything, the implication checked above would hold without proving
  // anything.
  EXPECT_GT(fast_accepts, 0u) << "the fast path was never taken";
}

// The group order L, little-endian.
const std::string kOrder = Hex("edd3f55c1a631258d69cf7a2def9de1400000000000000000000000000000010");

// Adds L to S, the 32 bytes after R. L times the base point is the identity, so S + L satisfies
// the same equation as S, and only the rule that S must be below L rules it out. A valid S is
// below L, so the sum fits in the 32 bytes and no carry is left over.
std::string AddOrderToS(std::string sig) {
  unsigned carry = 0;
  for (int i = 0; i < 32; ++i) {
    unsigned sum = static_cast<unsigned char>(sig[32 + i]) + static_cast<unsigned char>(kOrder[i]) + carry;
    // For example 0xf0 + 0xed is 0x1dd: 0xdd is stored and 1 carries into the next higher byte.
    sig[32 + i] = static_cast<char>(sum & 0xFF);
    carry = sum >> 8;
  }
  return sig;
}

TEST(VerifierAgreement, GeneratedSignaturesAndEdges) {
  std::vector<Case> cases;
  for (int seed = 1; seed <= 64; ++seed) {
    const testing::TestKey key = testing::make_key("k", static_cast<uint8_t>(seed));
    const std::string message(static_cast<std::size_t>(seed * 7), static_cast<char>('a' + seed % 26));
    const std::string sig = testing::sign(key, message);
    cases.push_back({key.public_raw, message, sig, "valid " + std::to_string(seed)});
    cases.push_back({key.public_raw, message + "x", sig, "other message " + std::to_string(seed)});
    cases.push_back({key.public_raw, message, AddOrderToS(sig), "S + L " + std::to_string(seed)});
    std::string flipped = sig;
    // Changes one bit of R and leaves S as it was.
    flipped[0] = static_cast<char>(flipped[0] ^ 1);
    cases.push_back({key.public_raw, message, flipped, "R flipped " + std::to_string(seed)});
  }
  // Small-order keys (the identity, canonical and not) with R the identity and S zero.
  const std::string identity = Hex("0100000000000000000000000000000000000000000000000000000000000000");
  const std::string identity_p1 = Hex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f");
  const std::string zero_s(32, '\0');
  for (const std::string& k : {identity, identity_p1}) {
    // With key and R both the identity and S zero, the verification equation holds for any
    // message, so the answer depends on whether a verifier refuses such keys or encodings.
    cases.push_back({k, "anything", identity + zero_s, "small-order key"});
  }
  ExpectAgreement(cases);
}

TEST(VerifierAgreement, WycheproofSuite) {
  const std::string path = std::string(ZORVANE_VECTORS_DIR) + "/wycheproof/ed25519_test.json";
  std::ifstream in(path, std::ios::binary);
  if (!in)
    ZORVANE_SKIP_WITHOUT_VECTORS("Ed25519 suite not found at " << path
                                                               << "; set the CMake variable ZORVANE_VECTORS_DIR");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  json::Arena arena;
  auto doc = json::parse(text, arena);
  ASSERT_TRUE(doc && doc->find("testGroups"));
  std::vector<Case> cases;
  for (const json::Value& group : *doc->find("testGroups")) {
    const std::string key = Hex(group.find("publicKey")->find("pk")->as_string());
    // The suite's own verdict is not read, because the test asks for agreement with OpenSSL and
    // not with the suite; tcId serves only to name a failing case.
    for (const json::Value& t : *group.find("tests")) {
      cases.push_back({key, Hex(t.find("msg")->as_string()), Hex(t.find("sig")->as_string()),
                       "tcId " + std::to_string(t.find("tcId")->as_unsigned())});
    }
  }
  ExpectAgreement(cases);
}

}  // namespace
}  // namespace zorvane::envelope
