#pragma once
// Every failure kind a call can answer. The texts live in one table in ffi.

#include <cstdint>

namespace zorvane {

enum class Code : uint8_t {
  invalid_envelope_json,
  invalid_keys,
  invalid_state,
  invalid_now,
  invalid_argument,
  malformed_envelope,
  unknown_key,
  bad_encoding,
  bad_signature,
  payload_not_json,
  unknown_type,
  device_mismatch,
  nonce_mismatch,
  malformed_attestation,
  rollback,
  conflicting_duplicate,
  weaker_without_release,
  release_too_early,
  malformed_certificate,
  not_effective_until,
  client_too_old,
  malformed_manifest,
  no_build_for_platform,
  not_newer,
  not_in_rollout,
  insecure_url,
  internal,
};

}  // namespace zorvane
