// The base64url fields through the public header: "payload_b64" and "sig" of
// an envelope, a pinned key's "public" and the stored state's "policy_bytes".
// Each unused bit of a final group, bad symbols around the edges of the blocks
// a decoder may work in, and padding that the written state drops.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/builders.h"
#include "support/signer.h"
#include "zorvane.h"

namespace {

namespace zt = zorvane::testing;
using zt::Applied;
using zt::Err;
using zt::Policy;
using zt::StoredState;
using zt::Take;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr char kFresh[] = R"({"device_id":"dev-1","installation_id":"inst-1"})";

int SymbolValue(char c) { return static_cast<int>(std::string_view(kAlphabet).find(c)); }

// The text with `bit` of its last symbol's value set.
std::string WithBit(std::string text, int bit) {
  char& last = text.back();
  last = kAlphabet[SymbolValue(last) | (1 << bit)];
  return text;
}

std::string Padded(const std::string& text) { return text + std::string((4 - text.size() % 4) % 4, '='); }

std::string Envelope(const std::string& key_id, const std::string& payload_b64, const std::string& sig_b64) {
  return R"({"alg":"Ed25519","key_id":)" + zt::quote(key_id) + R"(,"payload_b64":")" + payload_b64 + R"(","sig":")" +
         sig_b64 + R"("})";
}

std::string Apply(const std::string& state, const std::string& envelope, const std::string& keys) {
  return Take(zorvane_policy_apply(state.c_str(), envelope.c_str(), keys.c_str()));
}

// A policy whose text is `size` bytes long or a little longer: the padding
// member is filled to reach the length exactly when the base allows it.
std::string PolicyOfSize(std::size_t size) {
  const std::string empty = Policy(1, {{"pad", R"("")"}});
  const std::size_t fill = size > empty.size() ? size - empty.size() : 0;
  std::string pad(fill + 2, 'p');
  pad.front() = '"';
  pad.back() = '"';
  return Policy(1, {{"pad", pad}});
}

std::string StateWithBytes(const std::string& payload, const std::string& policy_bytes) {
  return R"({"device_id":"dev-1","highest_policy_seq":1,"installation_id":"inst-1","policy":)" + payload +
         R"(,"policy_bytes":")" + policy_bytes + "\"}";
}

// A final group of two symbols leaves four bits unused, one of three leaves
// two; each of them set alone makes the text undecodable.
struct Tail {
  std::size_t bytes_mod_3;
  int unused_bits;
};
constexpr Tail kTails[] = {{1, 4}, {2, 2}};

TEST(Base64Fields, EachUnusedBitOfThePayloadAndTheSignature) {
  const std::string keys = zt::standard_keys();
  const zt::TestKey& key = zt::policy_key();
  for (const Tail& tail : kTails) {
    std::string payload = PolicyOfSize(200);
    while (payload.size() % 3 != tail.bytes_mod_3) payload = PolicyOfSize(payload.size() + 1);
    const std::string b64 = zt::b64url(payload);
    const std::string sig = zt::b64url(zt::sign(key, payload));
    ASSERT_EQ(Apply(kFresh, Envelope("P1", b64, sig), keys), Applied("applied", StoredState(1, payload)));
    // A 64-byte signature has a two-symbol tail; one byte more gives three.
    const std::string sig_text = tail.bytes_mod_3 == 1 ? sig : zt::b64url(zt::sign(key, payload) + "s");
    const std::string sig_verdict =
        tail.bytes_mod_3 == 1 ? Applied("applied", StoredState(1, payload)) : Err("bad_signature");
    ASSERT_EQ(Apply(kFresh, Envelope("P1", b64, sig_text), keys), sig_verdict);
    for (int bit = 0; bit < tail.unused_bits; ++bit) {
      SCOPED_TRACE("tail of " + std::to_string(tail.bytes_mod_3) + " bytes, bit " + std::to_string(bit));
      EXPECT_EQ(Apply(kFresh, Envelope("P1", WithBit(b64, bit), sig), keys), Err("bad_encoding"));
      EXPECT_EQ(Apply(kFresh, Envelope("P1", Padded(WithBit(b64, bit)), sig), keys), Err("bad_encoding"));
      EXPECT_EQ(Apply(kFresh, Envelope("P1", b64, WithBit(sig_text, bit)), keys), Err("bad_encoding"));
      EXPECT_EQ(Apply(kFresh, Envelope("P1", b64, Padded(WithBit(sig_text, bit))), keys), Err("bad_encoding"));
    }
  }
}

TEST(Base64Fields, EachUnusedBitOfAPinnedKey) {
  // 32 bytes end in a group of three symbols.
  const zt::TestKey& key = zt::policy_key();
  const std::string payload = Policy(1, {});
  const std::string envelope = zt::envelope(key, payload);
  const auto keys_with = [](const std::string& public_b64) {
    return R"({"policy_keys":[{"id":"P1","public":")" + public_b64 + R"("}]})";
  };
  ASSERT_EQ(Apply(kFresh, envelope, keys_with(key.public_b64)), Applied("applied", StoredState(1, payload)));
  ASSERT_EQ(Apply(kFresh, envelope, keys_with(Padded(key.public_b64))), Applied("applied", StoredState(1, payload)));
  for (int bit = 0; bit < 2; ++bit) {
    SCOPED_TRACE("bit " + std::to_string(bit));
    EXPECT_EQ(Apply(kFresh, envelope, keys_with(WithBit(key.public_b64, bit))), Err("unknown_key"));
    EXPECT_EQ(Apply(kFresh, envelope, keys_with(Padded(WithBit(key.public_b64, bit)))), Err("unknown_key"));
  }
}

TEST(Base64Fields, EachUnusedBitOfTheStoredPolicyBytes) {
  const std::string keys = zt::standard_keys();
  for (const Tail& tail : kTails) {
    std::string payload = PolicyOfSize(120);
    while (payload.size() % 3 != tail.bytes_mod_3) payload = PolicyOfSize(payload.size() + 1);
    const std::string envelope = zt::envelope(zt::policy_key(), payload);
    const std::string b64 = zt::b64url(payload);
    // The same bytes stored again: a replay, answered with the state as stored.
    ASSERT_EQ(Apply(StateWithBytes(payload, b64), envelope, keys), Applied("ignored", StoredState(1, payload)));
    for (int bit = 0; bit < tail.unused_bits; ++bit) {
      SCOPED_TRACE("tail of " + std::to_string(tail.bytes_mod_3) + " bytes, bit " + std::to_string(bit));
      EXPECT_EQ(Apply(StateWithBytes(payload, WithBit(b64, bit)), envelope, keys), Err("invalid_state"));
      EXPECT_EQ(Apply(StateWithBytes(payload, Padded(WithBit(b64, bit))), envelope, keys), Err("invalid_state"));
    }
  }
}

// Offsets where a decoder working in blocks of 16, 32 or 64 symbols, or in
// the 4096-symbol blocks of the validator, changes from one block to the next.
std::vector<std::size_t> BlockEdges() {
  std::vector<std::size_t> edges = {16, 32, 48, 64, 128, 192};
  for (std::size_t k = 1; k <= 3; ++k) edges.push_back(4096 * k);
  return edges;
}

struct Flaw {
  std::size_t at;
  std::string text;  // replaces the symbols from `at` on
};

std::vector<Flaw> FlawsAroundEdges() {
  std::vector<Flaw> flaws;
  for (std::size_t edge : BlockEdges()) {
    for (std::size_t at : {edge - 2, edge - 1, edge, edge + 1}) {
      for (const char* text : {"=", "+", "/", "*", " ", "\\u0041"}) flaws.push_back({at, text});
      // Padding after a symbol whose unused bits are zero, so that the part
      // before it would end a valid text: "=" closes a group of three, "=="
      // one of two.
      flaws.push_back({at - 1, "A="});
      flaws.push_back({at - 1, "A=="});
    }
  }
  return flaws;
}

std::string WithFlaw(std::string text, const Flaw& f) {
  // An escape is one character of the string it reads as.
  const std::size_t width = f.text == "\\u0041" || f.text.size() == 1 ? 1 : f.text.size();
  text.replace(f.at, width, f.text);
  return text;
}

TEST(Base64Fields, LongTextsRefuseFlawsAtEveryBlockEdge) {
  const std::string keys = zt::standard_keys();
  // Three full 4096-symbol blocks and a part of a fourth.
  const std::string payload = PolicyOfSize(3 * 3072 + 900);
  const std::string b64 = zt::b64url(payload);
  ASSERT_GT(b64.size(), 3u * 4096 + 4);
  const std::string sig = zt::b64url(zt::sign(zt::policy_key(), payload));
  const std::string envelope = Envelope("P1", b64, sig);
  ASSERT_EQ(Apply(kFresh, envelope, keys), Applied("applied", StoredState(1, payload)));
  ASSERT_EQ(Apply(StateWithBytes(payload, b64), envelope, keys), Applied("ignored", StoredState(1, payload)));
  for (const Flaw& f : FlawsAroundEdges()) {
    SCOPED_TRACE("\"" + f.text + "\" at " + std::to_string(f.at));
    const std::string flawed = WithFlaw(b64, f);
    // "\u0041" reads as "A": a symbol, so only the other flaws must fail.
    const bool plain_symbol = f.text == "\\u0041";
    if (plain_symbol) {
      std::string as_read = b64;
      as_read[f.at] = 'A';
      if (as_read == b64) continue;
      const std::string reread = Apply(StateWithBytes(payload, flawed), envelope, keys);
      EXPECT_EQ(reread, Err("conflicting_duplicate"));
      continue;
    }
    EXPECT_EQ(Apply(kFresh, Envelope("P1", flawed, sig), keys), Err("bad_encoding"));
    EXPECT_EQ(Apply(StateWithBytes(payload, flawed), envelope, keys), Err("invalid_state"));
  }
}

// Valid texts whose length, or whose padding, ends just before, on or after an
// edge: each is read whole, and the state keeps it without its padding.
TEST(Base64Fields, LongTextsOfEveryLengthAroundABlockEdge) {
  const std::string keys = zt::standard_keys();
  for (std::size_t edge : BlockEdges()) {
    for (std::size_t symbols = edge - 5; symbols <= edge + 5; ++symbols) {
      if (symbols % 4 == 1) continue;  // no byte count encodes to this length
      const std::size_t bytes = symbols / 4 * 3 + (symbols % 4 == 0 ? 0 : symbols % 4 - 1);
      SCOPED_TRACE(std::to_string(symbols) + " symbols");
      const std::string payload = PolicyOfSize(bytes);
      const std::string envelope = zt::envelope(zt::policy_key(), payload);
      if (payload.size() != bytes) {
        // Shorter than any policy: other bytes than the envelope's, so a
        // state that reads meets a conflict.
        const std::string b64 = zt::b64url(std::string(bytes, '\xA5'));
        ASSERT_EQ(b64.size(), symbols);
        for (const std::string& stored : {b64, Padded(b64)}) {
          EXPECT_EQ(Apply(StateWithBytes(payload, stored), envelope, keys), Err("conflicting_duplicate"));
        }
        EXPECT_EQ(Apply(StateWithBytes(payload, Padded(b64) + "="), envelope, keys), Err("invalid_state"));
        continue;
      }
      const std::string b64 = zt::b64url(payload);
      ASSERT_EQ(b64.size(), symbols);
      for (const std::string& stored : {b64, Padded(b64)}) {
        EXPECT_EQ(Apply(StateWithBytes(payload, stored), envelope, keys), Applied("ignored", StoredState(1, payload)));
        EXPECT_EQ(Apply(kFresh, Envelope("P1", stored, zt::b64url(zt::sign(zt::policy_key(), payload))), keys),
                  Applied("applied", StoredState(1, payload)));
      }
      // One more "=" than the padding needs.
      const std::string over = Padded(b64) + "=";
      EXPECT_EQ(Apply(StateWithBytes(payload, over), envelope, keys), Err("invalid_state"));
    }
  }
}

// The envelope's text may carry "=" padding; the signed bytes are what count,
// so the written state holds their unpadded text, and either text replays.
TEST(Base64Fields, APaddedPayloadIsStoredUnpaddedAndReplays) {
  const std::string keys = zt::standard_keys();
  for (std::size_t pad : {1u, 2u}) {
    SCOPED_TRACE(std::to_string(pad) + " padding symbols");
    std::string payload = PolicyOfSize(100);
    while (Padded(zt::b64url(payload)).size() - zt::b64url(payload).size() != pad) {
      payload = PolicyOfSize(payload.size() + 1);
    }
    const std::string b64 = zt::b64url(payload);
    const std::string sig = zt::b64url(zt::sign(zt::policy_key(), payload));
    const std::string padded = Envelope("P1", Padded(b64), sig);
    const std::string plain = Envelope("P1", b64, sig);
    const std::string stored = StoredState(1, payload);
    const std::string first = Apply(kFresh, padded, keys);
    ASSERT_EQ(first, Applied("applied", stored));
    const std::string state = zt::StateOf(first);
    EXPECT_EQ(Apply(state, padded, keys), Applied("ignored", stored));
    EXPECT_EQ(Apply(state, plain, keys), Applied("ignored", stored));
    // A state stored with the padded text reads as the same bytes.
    EXPECT_EQ(Apply(StateWithBytes(payload, Padded(b64)), plain, keys), Applied("ignored", stored));
    // Other bytes under the same number are a conflict, padded or not.
    const std::string other = Policy(1, {{"x", "1"}});
    EXPECT_EQ(
        Apply(state, Envelope("P1", Padded(zt::b64url(other)), zt::b64url(zt::sign(zt::policy_key(), other))), keys),
        Err("conflicting_duplicate"));
  }
}

}  // namespace
