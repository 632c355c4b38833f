#pragma once
// Update manifests: one build per platform under a staged rollout.

#include <cstdint>
#include <string_view>

#include "common/code.h"
#include "common/result.h"
#include "json/json.h"
#include "keys/keys.h"

namespace zorvane::update {

struct VerifiedUpdate {
  std::string_view key_id;
  std::string_view platform;
  int64_t build;
  std::string_view name;
  std::string_view url;
  std::string_view sha256;
  int64_t size;
};

struct UpdateError {
  Code code;
  int64_t build = 0;  // set for not_newer
};

// A member that is an integer literal in the signed 64-bit range.
Result<int64_t, UpdateError> field_i64(const json::Value& object, std::string_view name);
// A member that is a non-empty string.
Result<std::string_view, UpdateError> field_str(const json::Value& object, std::string_view name);

// Checks the envelope against `update_keys` only, then the manifest and the
// entry for `platform`.
Result<VerifiedUpdate, UpdateError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                           std::string_view platform, int64_t current_build, uint32_t rollout_bucket,
                                           json::Arena& arena);

}  // namespace zorvane::update
