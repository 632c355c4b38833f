#include "attestation/attestation.h"

#include "envelope/envelope.h"

namespace zorvane::attestation {

namespace {

bool string_equals(const json::Value* v, std::string_view expected) {
  return v != nullptr && v->is_string() && v->as_string() == expected;
}

}  // namespace

Result<VerifiedAttestation, AttestationError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                                     std::string_view device_id, std::string_view nonce,
                                                     json::Arena& arena) {
  auto verified = envelope::verify(envelope, keys.policy_keys, arena);
  if (!verified) return fail(AttestationError{envelope::code_of(verified.error())});
  const json::Value& p = verified->payload;
  if (!envelope::has_header(p, "time_attestation")) return fail(AttestationError{Code::unknown_type});
  if (!string_equals(p.find("device_id"), device_id)) return fail(AttestationError{Code::device_mismatch});
  if (!string_equals(p.find("nonce"), nonce)) return fail(AttestationError{Code::nonce_mismatch});

  const json::Value* time = p.find("server_time");
  std::optional<timestamp::Timestamp> server_time;
  if (time != nullptr && time->is_string()) server_time = timestamp::parse(time->as_string());
  if (!server_time) return fail(AttestationError{Code::malformed_attestation});
  const json::Value* seq = p.find("policy_seq");
  std::optional<int64_t> policy_seq = seq != nullptr ? seq->as_i64() : std::nullopt;
  if (!policy_seq) return fail(AttestationError{Code::malformed_attestation});

  VerifiedAttestation out{verified->key_id, *server_time, *policy_seq, std::nullopt, "none"};
  // The optional members never fail: a wrong type counts as absent.
  if (const json::Value* id = p.find("commitment_id"); id != nullptr && id->is_string()) {
    out.commitment_id = id->as_string();
  }
  if (const json::Value* status = p.find("commitment_status"); status != nullptr && status->is_string()) {
    out.commitment_status = status->as_string();
  }
  return out;
}

}  // namespace zorvane::attestation
