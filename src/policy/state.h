#pragma once
// The client state the host stores between calls: which signed policy is in
// force on this device, and the highest sequence number applied so far.

#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.h"

namespace zorvane::policy {

// Views point into the state text or the arena of the call that read or built
// the state; copying a ClientState copies the views, which is all one call needs.
struct ClientState {
  std::string_view device_id;
  std::string_view installation_id;
  int64_t highest_policy_seq = 0;
  std::optional<json::Value> policy;  // always an object when present
  // The exact signed payload bytes of the policy in force, held as their
  // canonical base64url text (unpadded): the form they are read and written
  // in, so a large state is never decoded and encoded again, and two such
  // texts are equal exactly when the bytes are.
  std::optional<std::string_view> policy_bytes_b64;
};

// Reads a state document in object or array form; nullopt on any deviation.
// One nesting level more than other documents is allowed, since the state
// wraps a payload that may itself use the full depth.
std::optional<ClientState> read_state(std::string_view text, json::Arena& arena);

// The same rules over an already parsed value.
std::optional<ClientState> read_state(const json::Value& doc);

// The state document with all five members; strings it needs live in `arena`.
json::Value write_state(const ClientState& state, json::Arena& arena);

}  // namespace zorvane::policy
