// Device policy payloads, signed with the pinned policy key, applied to a
// fuzzed client state. Input: the state text, a NUL byte, then the payload
// bytes (which may hold further NULs).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "inputs.h"
#include "invariants.h"
#include "json/json.h"
#include "keys/keys.h"
#include "signing.h"
#include "zorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::fuzz;
  static const std::string keys = keys_with_policy();
  auto [state_text, payload] = split_once(std::string_view(reinterpret_cast<const char*>(data), size));
  CText state(state_text);
  CText envelope(policy_key().envelope(payload));
  Verdict v = check_result(Export::policy, zorvane_policy_apply(state.get(), envelope.get(), keys.c_str()));
  if (v.error == "invalid_state") return 0;
  check_signed_payload(v, payload);
  if (v.ok) {
    // Applied or replayed, the state in force now holds exactly these bytes.
    zorvane::json::Arena arena;
    std::optional<zorvane::json::Value> s = zorvane::json::parse(v.state, arena, zorvane::json::kMaxDepth + 1);
    const zorvane::json::Value* bytes = s->find("policy_bytes");
    std::optional<std::string> decoded =
        bytes->is_string() ? zorvane::keys::b64_decode(bytes->as_string()) : std::nullopt;
    if (!decoded || *decoded != payload) violated("state does not hold the signed payload bytes", v.state);
  }
  check_policy_replay(v, envelope.get(), keys.c_str());
  return 0;
}
