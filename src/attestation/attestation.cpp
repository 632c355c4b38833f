/*
 * Turns a signed time attestation into its checked fields. The envelope's signature and header are
 * settled first, so the device, nonce and time rules only ever read signed bytes.
 */
#include "attestation/attestation.h"

#include "envelope/envelope.h"

namespace zorvane::attestation {

Result<VerifiedAttestation, AttestationError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                                     std::string_view device_id, std::string_view nonce,
                                                     json::Arena& arena) {
  // A failure here returns at once, its Code wrapped into an AttestationError.
  ZORVANE_TRY(verified, envelope::open(envelope, keys.policy_keys, "time_attestation", arena));
  const json::Value& p = verified.payload;
  // An absent or non-string member compares unequal to every text, so leaving out "device_id"
  // answers device_mismatch even when the caller passes an empty one.
  if (p.string_member("device_id") != device_id) return fail(AttestationError{Code::device_mismatch});
  if (p.string_member("nonce") != nonce) return fail(AttestationError{Code::nonce_mismatch});

  std::optional<timestamp::Timestamp> server_time = p.string_member_as("server_time", timestamp::parse);
  if (!server_time) return fail(AttestationError{Code::malformed_attestation});
  std::optional<int64_t> policy_seq = p.i64_member("policy_seq");
  if (!policy_seq) return fail(AttestationError{Code::malformed_attestation});

  // The optional members never fail: a wrong type counts as absent.
  return VerifiedAttestation{verified.key_id, *server_time, *policy_seq, p.string_member("commitment_id"),
                             p.string_member("commitment_status").value_or("none")};
}

}  // namespace zorvane::attestation
