#pragma once
// Release certificates: in effect from an instant, for clients from a version on.

#include <cstdint>
#include <string_view>

#include "common/code.h"
#include "common/result.h"
#include "json/json.h"
#include "keys/keys.h"
#include "timestamp/timestamp.h"

namespace zorvane::release {

struct VerifiedRelease {
  std::string_view key_id;
  timestamp::Timestamp effective_at;
  int64_t minimum_client_version;
  std::string_view reason;
};

struct ReleaseError {
  Code code;
  // Set for not_effective_until and client_too_old, the two codes that carry a fact.
  timestamp::Timestamp effective_at{};
  int64_t minimum_client_version = 0;
};

// Checks the envelope against `release_keys` only, then the certificate.
Result<VerifiedRelease, ReleaseError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                             const timestamp::Timestamp& now, int64_t client_version,
                                             json::Arena& arena);

}  // namespace zorvane::release
