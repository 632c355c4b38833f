#include "policy/state.h"

#include <iterator>
#include <string>

#include "keys/keys.h"

namespace zorvane::policy {

namespace {

using json::Value;

constexpr std::string_view kMemberNames[] = {"device_id", "installation_id", "highest_policy_seq", "policy",
                                             "policy_bytes"};

// One reader per member, in the element order of the array form. Each takes
// the member's value, which is present.
bool read_device_id(const Value& v, ClientState& s) {
  if (!v.is_string()) return false;
  s.device_id = v.as_string();
  return true;
}

bool read_installation_id(const Value& v, ClientState& s) {
  if (!v.is_string()) return false;
  s.installation_id = v.as_string();
  return true;
}

bool read_seq(const Value& v, ClientState& s) {
  std::optional<int64_t> seq = v.as_i64();
  if (!seq) return false;
  s.highest_policy_seq = *seq;
  return true;
}

bool read_policy(const Value& v, ClientState& s) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  s.policy = v;
  return true;
}

bool read_policy_bytes(const Value& v, ClientState& s) {
  if (v.is_null()) return true;
  if (!v.is_string() || !keys::b64_valid(v.as_string())) return false;
  // Decoding demands zero unused bits, so the text without its padding is
  // exactly what encoding the bytes would give.
  s.policy_bytes_b64 = keys::b64_unpadded(v.as_string());
  return true;
}

using MemberReader = bool (*)(const Value&, ClientState&);
constexpr MemberReader kReaders[] = {read_device_id, read_installation_id, read_seq, read_policy, read_policy_bytes};
static_assert(std::size(kReaders) == std::size(kMemberNames));

std::optional<ClientState> read_object(const Value& doc) {
  for (std::string_view name : kMemberNames) {
    if (doc.repeated(name)) return std::nullopt;
  }
  ClientState s;
  for (std::size_t i = 0; i < std::size(kMemberNames); ++i) {
    const Value* v = doc.find(kMemberNames[i]);
    if (v != nullptr && !kReaders[i](*v, s)) return std::nullopt;
  }
  if (doc.find("device_id") == nullptr) return std::nullopt;
  if (doc.find("installation_id") == nullptr) return std::nullopt;
  return s;
}

std::optional<ClientState> read_array(const Value& doc) {
  // The two identifiers are required; trailing members may be left off.
  if (doc.size() < 2 || doc.size() > std::size(kReaders)) return std::nullopt;
  ClientState s;
  for (std::size_t i = 0; i < doc.size(); ++i) {
    if (!kReaders[i](doc[i], s)) return std::nullopt;
  }
  return s;
}

}  // namespace

std::optional<ClientState> read_state(const json::Value& doc) {
  if (doc.is_object()) return read_object(doc);
  if (doc.is_array()) return read_array(doc);
  return std::nullopt;
}

std::optional<ClientState> read_state(std::string_view text, json::Arena& arena) {
  // Every state the library writes must read back: its "policy" is a payload
  // that may already nest to the limit, one level below the state itself.
  // Shallow, as the policy's lists are only compared and written back.
  std::optional<Value> doc = json::parse(text, arena, json::kMaxDepth + 1, json::Tree::shallow);
  if (!doc) return std::nullopt;
  return read_state(*doc);
}

json::Value write_state(const ClientState& state, json::Arena& arena) {
  // The text is checked base64url, which never needs escapes.
  Value bytes = state.policy_bytes_b64 ? Value::plain_string(*state.policy_bytes_b64) : Value::null();
  return json::make_object(arena, {
                                      {"device_id", Value::string(state.device_id)},
                                      {"highest_policy_seq", Value::integer(state.highest_policy_seq)},
                                      {"installation_id", Value::string(state.installation_id)},
                                      {"policy", state.policy ? *state.policy : Value::null()},
                                      {"policy_bytes", bytes},
                                  });
}

}  // namespace zorvane::policy
