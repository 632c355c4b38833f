#include "envelope/envelope.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <cstring>

namespace zorvane::envelope {

bool ed25519_verify(const unsigned char key[32], std::string_view message, const unsigned char sig[64]) {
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

  std::optional<keys::DecodedKey> key = keys::lookup(list, key_id->as_string());
  if (!key) return fail(EnvelopeError::unknown_key);

  std::string payload;
  if (!keys::b64_decode_into(payload_b64->as_string(), payload)) return fail(EnvelopeError::bad_encoding);
  std::string sig;
  if (!keys::b64_decode_into(sig_b64->as_string(), sig)) return fail(EnvelopeError::bad_encoding);
  if (sig.size() != 64) return fail(EnvelopeError::bad_signature);
  if (!ed25519_verify(key->bytes.data(), payload, reinterpret_cast<const unsigned char*>(sig.data()))) {
    return fail(EnvelopeError::bad_signature);
  }

  // Only a verified payload is ever read as JSON. Its values point into the
  // arena's copy of the bytes, which lives as long as the call.
  std::string_view bytes = arena.copy(payload);
  std::optional<json::Value> value = json::parse(bytes, arena);
  if (!value || !value->is_object()) return fail(EnvelopeError::payload_not_json);
  return VerifiedEnvelope{key_id->as_string(), bytes, *value};
}

}  // namespace zorvane::envelope

namespace zorvane::envelope {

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
