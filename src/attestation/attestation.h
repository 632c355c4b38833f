#pragma once
// Time attestations: the service's time, a policy sequence number and a
// commitment's status, bound to this device and to the host's nonce.

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/code.h"
#include "common/result.h"
#include "json/json.h"
#include "keys/keys.h"
#include "timestamp/timestamp.h"

namespace zorvane::attestation {

struct VerifiedAttestation {
  std::string_view key_id;
  timestamp::Timestamp server_time;
  int64_t policy_seq;
  std::optional<std::string_view> commitment_id;
  std::string_view commitment_status;
};

struct AttestationError {
  Code code;
};

// Checks the envelope against `policy_keys` only, then the payload rules.
Result<VerifiedAttestation, AttestationError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                                     std::string_view device_id, std::string_view nonce,
                                                     json::Arena& arena);

}  // namespace zorvane::attestation
