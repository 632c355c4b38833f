#pragma once
// The signed envelope every document arrives in, and its verification: the
// only place that checks a signature.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/code.h"
#include "common/result.h"
#include "json/json.h"
#include "keys/keys.h"

namespace zorvane::envelope {

// In the order in which their checks run.
enum class EnvelopeError : uint8_t { malformed_envelope, unknown_key, bad_encoding, bad_signature, payload_not_json };

struct VerifiedEnvelope {
  std::string_view key_id;
  std::string_view payload_bytes;  // the exact signed bytes, owned by the arena
  std::string_view payload_b64;    // their canonical base64url text, unpadded
  json::Value payload;             // always an object
};

// Plain Ed25519 over the message, cofactorless, S below the group order, R
// compared byte for byte, no small-order rejection.
bool ed25519_verify(const unsigned char key[32], std::string_view message, const unsigned char sig[64]);

// The two verifiers behind it, for tests that compare them.
bool openssl_verify(const unsigned char key[32], std::string_view message, const unsigned char sig[64]);
bool sodium_verify(const unsigned char key[32], std::string_view message, const unsigned char sig[64]);

Result<VerifiedEnvelope, EnvelopeError> verify(const json::Value& envelope, const keys::KeyList& list,
                                               json::Arena& arena, json::Tree tree = json::Tree::full);

// The header every family shares: a non-empty payload whose "type" is the
// family's kind and whose "v" is the integer 1.
bool has_header(const json::Value& payload, std::string_view type);

// How every family starts: the envelope verified against `list`, then the
// payload's header checked for `type` ("unknown_type" when it differs).
// Failures come as the codes the family answers.
Result<VerifiedEnvelope, Code> open(const json::Value& envelope, const keys::KeyList& list, std::string_view type,
                                    json::Arena& arena, json::Tree tree = json::Tree::full);

}  // namespace zorvane::envelope
