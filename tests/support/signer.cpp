/*
 * Builds signed JSON documents with OpenSSL alone. A key is derived from a repeated seed byte, and
 * signing rebuilds the private key from that stored seed on each call, so no OpenSSL handle
 * outlives a function. Envelopes and key sets are then put together as text, with raw bytes
 * passing through the base64url encoder and key ids through the JSON quoter. An OpenSSL failure
 * aborts the process.
 */
#include "support/signer.h"

#include <openssl/evp.h>

#include <cstdlib>

namespace zorvane::testing {

std::string b64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::size_t i = 0;
  // Going through unsigned char keeps bytes from 0x80 up from sign-extending and setting bits that
  // belong to their neighbours.
  auto at = [&](std::size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[k])); };
  for (; i + 3 <= bytes.size(); i += 3) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8 | at(i + 2);
    for (int s = 18; s >= 0; s -= 6) out.push_back(kAlphabet[(v >> s) & 63]);
  }
  std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    // A lone byte fills one symbol and two bits of the next, the rest being zero: 0x01 gives v =
    // 0x010000, indexes 0 and 16, so "AQ".
    uint32_t v = at(i) << 16;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
  } else if (rest == 2) {
    uint32_t v = at(i) << 16 | at(i + 1) << 8;
    out.push_back(kAlphabet[v >> 18]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
  }
  return out;
}

TestKey make_key(std::string id, uint8_t seed_byte) {
  TestKey key;
  key.id = std::move(id);
  key.seed.assign(32, static_cast<char>(seed_byte));
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(key.seed.data()), 32);
  if (pkey == nullptr) std::abort();
  unsigned char pub[32];
  size_t len = sizeof pub;
  if (EVP_PKEY_get_raw_public_key(pkey, pub, &len) != 1 || len != 32) std::abort();
  EVP_PKEY_free(pkey);
  key.public_raw.assign(reinterpret_cast<const char*>(pub), 32);
  key.public_b64 = b64url(key.public_raw);
  return key;
}

std::string sign(const TestKey& key, std::string_view message) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(key.seed.data()), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (pkey == nullptr || ctx == nullptr) std::abort();
  unsigned char sig[64];
  size_t len = sizeof sig;
  // The digest is null because Ed25519 does its own hashing, which also means the message must go
  // in whole, in one call. len enters as the buffer size and leaves as the signature size.
  if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey) != 1 ||
      EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1) {
    std::abort();
  }
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return std::string(reinterpret_cast<const char*>(sig), len);
}

std::string quote(std::string_view text) {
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

// The signature covers the raw payload bytes, not their base64url text, and leaves key_id outside
// it.
std::string envelope(const TestKey& key, std::string_view payload) {
  return R"({"alg":"Ed25519","key_id":)" + quote(key.id) + R"(,"payload_b64":")" + b64url(payload) + R"(","sig":")" +
         b64url(sign(key, payload)) + R"("})";
}

namespace {

std::string list(std::initializer_list<const TestKey*> keys) {
  std::string out = "[";
  bool first = true;
  for (const TestKey* k : keys) {
    if (!first) out += ",";
    first = false;
    out += R"({"id":)" + quote(k->id) + R"(,"public":")" + k->public_b64 + R"("})";
  }
  return out + "]";
}

}  // namespace

std::string key_set(std::initializer_list<const TestKey*> policy, std::initializer_list<const TestKey*> release,
                    std::initializer_list<const TestKey*> update) {
  return R"({"policy_keys":)" + list(policy) + R"(,"release_keys":)" + list(release) + R"(,"update_keys":)" +
         list(update) + "}";
}

const TestKey& policy_key() {
  // Built on the first call and kept until exit, so references and pointers to it stay valid.
  static const TestKey k = make_key("P1", 0x11);
  return k;
}
const TestKey& release_key() {
  static const TestKey k = make_key("R1", 0x22);
  return k;
}
const TestKey& update_key() {
  static const TestKey k = make_key("U1", 0x33);
  return k;
}
std::string standard_keys() { return key_set({&policy_key()}, {&release_key()}, {&update_key()}); }

}  // namespace zorvane::testing
