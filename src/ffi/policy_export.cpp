#include <cstring>
#include <optional>
#include <string_view>

#include "ffi/ffi.h"
#include "policy/apply.h"
#include "policy/state.h"
#include "zorvane.h"

namespace zorvane::ffi {
namespace {

json::Value policy_call(const char* state_text, const char* envelope_text, const char* keys_text, json::Arena& arena) {
  // The state is read first, so a call with every argument bad answers "invalid_state".
  if (state_text == nullptr) return error(arena, Code::invalid_state);
  std::optional<policy::ClientState> state = policy::read_state(std::string_view(state_text), arena);
  if (!state) return error(arena, Code::invalid_state);
  auto envelope = parse(envelope_text, arena);
  if (!envelope) return error(arena, Code::invalid_envelope_json);
  auto keys = parse_keys(keys_text, arena);
  if (!keys) return error(arena, Code::invalid_keys);

  auto result = policy::apply(*state, *envelope, *keys, arena);
  if (!result) return error(arena, result.error().code);
  return json::make_object(arena, {
                                      {"ok", json::Value::boolean(true)},
                                      {"outcome", json::Value::string(result->ignored ? "ignored" : "applied")},
                                      {"state", policy::write_state(result->state, arena)},
                                  });
}

}  // namespace
}  // namespace zorvane::ffi

extern "C" ZORVANE_API char* zorvane_policy_apply(const char* state, const char* envelope, const char* keys) noexcept {
  zorvane::json::Arena arena;
  zorvane::json::Value document = zorvane::ffi::policy_call(state, envelope, keys, arena);
  // A new state holds the policy twice, as an object and as base64url text,
  // which together take about twice the envelope's length.
  std::size_t hint = envelope != nullptr ? 2 * std::strlen(envelope) : 0;
  return zorvane::ffi::to_c(document, hint);
}
