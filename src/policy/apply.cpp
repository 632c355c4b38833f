#include "policy/apply.h"

#include <optional>

#include "envelope/envelope.h"
#include "policy/rules.h"

namespace zorvane::policy {

namespace {

using json::Value;

// Whether a newer policy may replace the one in force.
std::optional<Code> replacement_refused(const ClientState& state, const Value& payload) {
  if (!state.policy || !committed(*state.policy)) return std::nullopt;
  // A release decides alone, even for a policy that is stronger anyway.
  if (const Value* release = payload.find("release")) {
    if (release_allows(*release, *state.policy)) return std::nullopt;
    return Code::release_too_early;
  }
  if (not_weaker(*state.policy, payload)) return std::nullopt;
  return Code::weaker_without_release;
}

}  // namespace

Result<ApplyOutcome, PolicyError> apply(const ClientState& state, const json::Value& envelope,
                                        const keys::PinnedKeys& keys, json::Arena& arena) {
  // A policy's lists are only ever compared and written back, so its rules
  // may stay text: a large policy then costs a value per rule.
  ZORVANE_TRY(verified, envelope::open(envelope, keys.policy_keys, "device_policy", arena, json::Tree::shallow));
  const Value& payload = verified.payload;

  // The binding comes before the number, so another device's policy reads as
  // a mismatch whatever its number.
  if (payload.string_member("device_id") != state.device_id ||
      payload.string_member("installation_id") != state.installation_id) {
    return fail(PolicyError{Code::device_mismatch});
  }
  std::optional<int64_t> seq = payload.i64_member("policy_seq");
  if (!seq) return fail(PolicyError{Code::unknown_type});

  if (*seq < state.highest_policy_seq) return fail(PolicyError{Code::rollback});
  if (*seq == state.highest_policy_seq) {
    // Only the signed bytes identify a replay; the same meaning written
    // differently is another policy.
    if (state.policy_bytes_b64 && *state.policy_bytes_b64 == verified.payload_b64) return ApplyOutcome{state, true};
    return fail(PolicyError{Code::conflicting_duplicate});
  }

  if (std::optional<Code> refused = replacement_refused(state, payload)) return fail(PolicyError{*refused});

  ClientState next;
  next.device_id = state.device_id;
  next.installation_id = state.installation_id;
  next.highest_policy_seq = *seq;
  next.policy = payload;
  next.policy_bytes_b64 = verified.payload_b64;
  return ApplyOutcome{next, false};
}

}  // namespace zorvane::policy
