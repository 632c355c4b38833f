#pragma once
// Test keys from fixed seeds, and envelopes signed with them, so tests build
// real signed documents. Uses only OpenSSL, never the library under test.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zorvane::testing {

std::string b64url(std::string_view bytes);  // unpadded

struct TestKey {
  std::string id;
  std::string seed;        // 32 bytes
  std::string public_raw;  // 32 bytes
  std::string public_b64;
};

// The same seed byte always gives the same key.
TestKey make_key(std::string id, uint8_t seed_byte);

// 64-byte Ed25519 signature over the bytes.
std::string sign(const TestKey& key, std::string_view message);

// {"alg":"Ed25519","key_id":...,"payload_b64":...,"sig":...}
std::string envelope(const TestKey& key, std::string_view payload);

// A pinned key set in object form with the given keys in each list.
std::string key_set(std::initializer_list<const TestKey*> policy, std::initializer_list<const TestKey*> release,
                    std::initializer_list<const TestKey*> update);

// Keys every test shares: P1 for policies and attestations, R1 for releases,
// U1 for updates, pinned by `standard_keys`.
const TestKey& policy_key();
const TestKey& release_key();
const TestKey& update_key();
std::string standard_keys();

// A JSON string literal for the text (quotes and escapes added).
std::string quote(std::string_view text);

}  // namespace zorvane::testing
