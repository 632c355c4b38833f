#pragma once
// Fixed Ed25519 keys and signed envelopes for the fuzz targets and the corpus
// generator. The test suite's signer uses OpenSSL directly, so a fault in the
// library's own base64url or envelope code cannot hide itself in the signer.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "support/signer.h"

namespace zorvane::fuzz {

using testing::b64url;
using testing::quote;

// One of the test suite's keys, made from a fixed seed; immutable once built,
// so one instance per process serves every input.
class SigningKey {
 public:
  SigningKey(std::string id, uint8_t seed_byte) : key_(testing::make_key(std::move(id), seed_byte)) {}

  const std::string& id() const { return key_.id; }
  const std::string& public_b64() const { return key_.public_b64; }
  std::string sign(std::string_view message) const { return testing::sign(key_, message); }
  // {"alg":"Ed25519","key_id":...,"payload_b64":...,"sig":...}
  std::string envelope(std::string_view payload) const { return testing::envelope(key_, payload); }
  // [{"id":...,"public":...}]
  std::string pinned_list() const {
    return R"([{"id":)" + quote(key_.id) + R"(,"public":")" + key_.public_b64 + R"("}])";
  }

 private:
  testing::TestKey key_;
};

// The same ids and seeds as the test suite's keys, so seeds read alike there.
inline const SigningKey& policy_key() {
  static const SigningKey key("P1", 0x11);
  return key;
}
inline const SigningKey& release_key() {
  static const SigningKey key("R1", 0x22);
  return key;
}
inline const SigningKey& update_key() {
  static const SigningKey key("U1", 0x33);
  return key;
}

// Each family's key pinned in its own list only.
inline std::string keys_with_policy() { return R"({"policy_keys":)" + policy_key().pinned_list() + "}"; }
inline std::string keys_with_release() { return R"({"release_keys":)" + release_key().pinned_list() + "}"; }
inline std::string keys_with_update() { return R"({"update_keys":)" + update_key().pinned_list() + "}"; }
inline std::string standard_keys() {
  return R"({"policy_keys":)" + policy_key().pinned_list() + R"(,"release_keys":)" + release_key().pinned_list() +
         R"(,"update_keys":)" + update_key().pinned_list() + "}";
}

}  // namespace zorvane::fuzz
