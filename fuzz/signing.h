#pragma once
// Fixed Ed25519 keys and signed envelopes for the fuzz targets and the corpus
// generator. Signs with OpenSSL directly, so a fault in the library's own
// base64url or envelope code cannot hide itself by also being in the signer.

#include <openssl/evp.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace zorvane::fuzz {

inline std::string b64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve(bytes.size() / 3 * 4 + 3);
  auto at = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = at(i) << 16 | (rest == 2 ? at(i + 1) << 8 : 0);
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    if (rest == 2) out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

// A JSON string literal holding the text.
inline std::string quote(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(ch);
    } else if (c < 0x20) {
      out += "\\u00";
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    } else {
      out.push_back(ch);
    }
  }
  out.push_back('"');
  return out;
}

// An Ed25519 key made from a 32-byte seed of one repeated byte; immutable once
// built, so one instance per process can serve every input.
class SigningKey {
 public:
  SigningKey(std::string id, uint8_t seed_byte) : id_(std::move(id)) {
    unsigned char seed[32];
    for (unsigned char& b : seed) b = seed_byte;
    pkey_ = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed);
    unsigned char pub[32];
    size_t len = sizeof pub;
    if (pkey_ == nullptr || EVP_PKEY_get_raw_public_key(pkey_, pub, &len) != 1 || len != 32) std::abort();
    public_b64_ = b64url(std::string_view(reinterpret_cast<const char*>(pub), len));
  }
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;
  ~SigningKey() { EVP_PKEY_free(pkey_); }

  const std::string& id() const { return id_; }
  const std::string& public_b64() const { return public_b64_; }

  std::string sign(std::string_view message) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t len = sizeof sig;
    if (ctx == nullptr || EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey_) != 1 ||
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
      std::abort();
    }
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<const char*>(sig), len);
  }

  // {"alg":"Ed25519","key_id":...,"payload_b64":...,"sig":...}
  std::string envelope(std::string_view payload) const {
    return R"({"alg":"Ed25519","key_id":)" + quote(id_) + R"(,"payload_b64":")" + b64url(payload) + R"(","sig":")" +
           b64url(sign(payload)) + R"("})";
  }

  // [{"id":...,"public":...}]
  std::string pinned_list() const { return R"([{"id":)" + quote(id_) + R"(,"public":")" + public_b64_ + R"("}])"; }

 private:
  std::string id_;
  std::string public_b64_;
  EVP_PKEY* pkey_ = nullptr;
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
