#include "envelope/envelope.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>

namespace zorvane::envelope {

bool openssl_verify(const unsigned char key[32], std::string_view message, const unsigned char sig[64]) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key, 32);
  if (pkey == nullptr) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (ctx == nullptr) std::abort();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, sig, 64, reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

bool sodium_verify(const unsigned char key[32], std::string_view message, const unsigned char sig[64]) {
  // One-time set-up of the dependency, safe from any number of threads.
  static const bool ready = sodium_init() >= 0;
  if (!ready) return false;
  return crypto_sign_verify_detached(sig, reinterpret_cast<const unsigned char*>(message.data()), message.size(),
                                     key) == 0;
}

bool ed25519_verify(const unsigned char key[32], std::string_view message, const unsigned char sig[64]) {
  // libsodium is stricter than the rule (it refuses small-order and
  // non-canonical keys and R values) but checks the same equation, so what it
  // accepts the rule accepts; every signature it refuses goes to OpenSSL. It
  // starts faster but hashes slower, so long messages go to OpenSSL alone.
  constexpr std::size_t kFastPathLimit = 32 * 1024;
  if (message.size() <= kFastPathLimit && sodium_verify(key, message, sig)) return true;
  return openssl_verify(key, message, sig);
}

namespace {

const json::Value* string_member(const json::Value& obj, std::string_view name) {
  const json::Value* v = obj.find(name);
  return v != nullptr && v->is_string() ? v : nullptr;
}

}  // namespace

Result<VerifiedEnvelope, EnvelopeError> verify(const json::Value& envelope, const keys::KeyList& list,
                                               json::Arena& arena) {
  if (!envelope.is_object()) return fail(EnvelopeError::malformed_envelope);
  const json::Value* alg = string_member(envelope, "alg");
  if (alg == nullptr || alg->as_string() != "Ed25519") return fail(EnvelopeError::malformed_envelope);
  const json::Value* key_id = string_member(envelope, "key_id");
  const json::Value* payload_b64 = string_member(envelope, "payload_b64");
  const json::Value* sig_b64 = string_member(envelope, "sig");
  if (key_id == nullptr || payload_b64 == nullptr || sig_b64 == nullptr) return fail(EnvelopeError::malformed_envelope);

  // Lookup decides "unknown_key" before any base64 text is looked at. Its
  // curve-point check is costly beside the rest of the call, and a signature
  // that verifies proves the point decodes, so the check runs only on the
  // paths that fail: each failure below asks first whether the key was usable.
  std::optional<keys::DecodedKey> key = keys::candidate(list, key_id->as_string());
  if (!key) return fail(EnvelopeError::unknown_key);
  auto unusable_or = [&](EnvelopeError e) {
    return fail(keys::decodes_to_point(key->bytes) ? e : EnvelopeError::unknown_key);
  };

  std::optional<std::string_view> payload = keys::b64_decode(payload_b64->as_string(), arena);
  if (!payload) return unusable_or(EnvelopeError::bad_encoding);
  std::optional<std::string_view> sig = keys::b64_decode(sig_b64->as_string(), arena);
  if (!sig) return unusable_or(EnvelopeError::bad_encoding);
  if (sig->size() != 64) return unusable_or(EnvelopeError::bad_signature);
  if (!ed25519_verify(key->bytes.data(), *payload, reinterpret_cast<const unsigned char*>(sig->data()))) {
    return unusable_or(EnvelopeError::bad_signature);
  }

  // Only a verified payload is ever read as JSON; its values point into the
  // decoded bytes, which live as long as the call's arena.
  std::optional<json::Value> value = json::parse(*payload, arena);
  if (!value || !value->is_object()) return fail(EnvelopeError::payload_not_json);
  return VerifiedEnvelope{key_id->as_string(), *payload, keys::b64_unpadded(payload_b64->as_string()), *value};
}

bool has_header(const json::Value& payload, std::string_view type) {
  if (!payload.is_object() || payload.empty_object()) return false;
  const json::Value* t = payload.find("type");
  const json::Value* v = payload.find("v");
  if (t == nullptr || !t->is_string() || t->as_string() != type) return false;
  if (v == nullptr) return false;
  std::optional<int64_t> version = v->as_i64();
  return version && *version == 1;
}

}  // namespace zorvane::envelope
