#include <cstddef>
#include <optional>
#include <string_view>

#include "ffi/ffi.h"
#include "policy/apply.h"
#include "policy/state.h"
#include "zorvane.h"

namespace zorvane::ffi {
namespace {

// `envelope_size` gets the envelope's length once it is measured, so the
// result's buffer is sized without a second pass over a large text.
json::Value policy_call(const char* state_text, const char* envelope_text, const char* keys_text, json::Arena& arena,
                        std::size_t& envelope_size) {
  // The state is read first, so a call with every argument bad answers "invalid_state".
  if (state_text == nullptr) return error(arena, Code::invalid_state);
  std::optional<policy::ClientState> state = policy::read_state(std::string_view(state_text), arena);
  if (!state) return error(arena, Code::invalid_state);
  if (envelope_text == nullptr) return error(arena, Code::invalid_envelope_json);
  const std::string_view envelope_view(envelope_text);
  envelope_size = envelope_view.size();
  auto envelope = json::parse(envelope_view, arena);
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
  std::size_t envelope_size = 0;
  zorvane::json::Value document = zorvane::ffi::policy_call(state, envelope, keys, arena, envelope_size);
  // A new state holds the policy twice, as an object and as base64url text,
  // which together take about twice the envelope's length.
  return zorvane::ffi::to_c(document, 2 * envelope_size);
}
