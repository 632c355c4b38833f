#include "envelope/envelope.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>
#include <iterator>
#include <optional>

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
  constexpr std::size_t kFastPathLimit = std::size_t{32} * 1024;
  if (message.size() <= kFastPathLimit && sodium_verify(key, message, sig)) return true;
  return openssl_verify(key, message, sig);
}

namespace {

// Each envelope failure as the code a family answers, in EnvelopeError's order.
constexpr Code kCodes[] = {Code::malformed_envelope, Code::unknown_key, Code::bad_encoding, Code::bad_signature,
                           Code::payload_not_json};
static_assert(std::size(kCodes) == static_cast<std::size_t>(EnvelopeError::payload_not_json) + 1);

Code code_of(EnvelopeError e) { return kCodes[static_cast<std::size_t>(e)]; }

}  // namespace

Result<VerifiedEnvelope, EnvelopeError> verify(const json::Value& envelope, const keys::KeyList& list,
                                               json::Arena& arena, json::Tree tree) {
  if (!envelope.is_object()) return fail(EnvelopeError::malformed_envelope);
  static constexpr std::string_view kNames[] = {"alg", "key_id", "payload_b64", "sig"};
  const json::Value* members[std::size(kNames)];
  json::find_each(envelope, kNames, members);
  for (const json::Value* m : members) {
    if (m == nullptr || !m->is_string()) return fail(EnvelopeError::malformed_envelope);
  }
  if (members[0]->as_string() != "Ed25519") return fail(EnvelopeError::malformed_envelope);
  const std::string_view key_id = members[1]->as_string();
  const std::string_view payload_b64 = members[2]->as_string();
  const std::string_view sig_b64 = members[3]->as_string();

  // The key decides "unknown_key" before any base64 text is looked at. Its
  // curve-point check is costly beside the rest of the call, and a signature
  // that verifies proves the point decodes, so the check runs only on the
  // paths that fail: each failure below asks first whether the key was usable.
  std::optional<keys::DecodedKey> key = keys::candidate(list, key_id);
  if (!key) return fail(EnvelopeError::unknown_key);
  auto unusable_or = [&](EnvelopeError e) {
    return fail(keys::decodes_to_point(key->bytes) ? e : EnvelopeError::unknown_key);
  };

  std::optional<std::string_view> payload = keys::b64_decode(payload_b64, arena);
  if (!payload) return unusable_or(EnvelopeError::bad_encoding);
  std::optional<std::string_view> sig = keys::b64_decode(sig_b64, arena);
  if (!sig) return unusable_or(EnvelopeError::bad_encoding);
  if (sig->size() != 64) return unusable_or(EnvelopeError::bad_signature);
  if (!ed25519_verify(key->bytes.data(), *payload, reinterpret_cast<const unsigned char*>(sig->data()))) {
    return unusable_or(EnvelopeError::bad_signature);
  }

  // Only a verified payload is ever read as JSON; its values point into the
  // decoded bytes, which live as long as the call's arena.
  std::optional<json::Value> value = json::parse(*payload, arena, json::kMaxDepth, tree);
  if (!value || !value->is_object()) return fail(EnvelopeError::payload_not_json);
  return VerifiedEnvelope{key_id, *payload, keys::b64_unpadded(payload_b64), *value};
}

bool has_header(const json::Value& payload, std::string_view type) {
  if (!payload.is_object() || payload.empty_object()) return false;
  static constexpr std::string_view kNames[] = {"type", "v"};
  const json::Value* members[std::size(kNames)];
  json::find_each(payload, kNames, members);
  return members[0] != nullptr && members[0]->is_string() && members[0]->as_string() == type && members[1] != nullptr &&
         members[1]->as_i64() == 1;
}

Result<VerifiedEnvelope, Code> open(const json::Value& envelope, const keys::KeyList& list, std::string_view type,
                                    json::Arena& arena, json::Tree tree) {
  Result<VerifiedEnvelope, EnvelopeError> verified = verify(envelope, list, arena, tree);
  if (!verified) return fail(code_of(verified.error()));
  if (!has_header(verified->payload, type)) return fail(Code::unknown_type);
  return verified.value();
}

}  // namespace zorvane::envelope
