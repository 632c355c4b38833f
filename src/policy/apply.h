#pragma once
// Application of a signed device policy to the client state: authentic, for
// this device and installation, newer than anything applied, and, while a
// commitment is in force, no weaker unless a release ends it.

#include "common/code.h"
#include "common/result.h"
#include "json/json.h"
#include "keys/keys.h"
#include "policy/state.h"

namespace zorvane::policy {

struct ApplyOutcome {
  ClientState state;  // the state the host is to store
  bool ignored;       // a replay of the policy in force
};

struct PolicyError {
  Code code;
};

// Checks the envelope against `policy_keys` only, then the policy against the
// state. The outcome's views point into the inputs and `arena`.
Result<ApplyOutcome, PolicyError> apply(const ClientState& state, const json::Value& envelope,
                                        const keys::PinnedKeys& keys, json::Arena& arena);

}  // namespace zorvane::policy
