#pragma once
// What every result document of a verifying export must satisfy, whatever the
// input. A breach prints the document and traps, so libFuzzer records the
// input as a crash.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "keys/keys.h"
#include "zorvane.h"

namespace zorvane::fuzz {

enum class Export : uint8_t { policy, release, update, attestation };

[[noreturn]] inline void violated(const char* what, std::string_view text) {
  std::fprintf(stderr, "invariant violated: %s\ndocument: %.*s\n", what, static_cast<int>(text.size()), text.data());
  __builtin_trap();
}

// The closed vocabulary, spelled here independently of the library's own table
// so that a misspelt code there is caught.
inline constexpr std::string_view kCodes[] = {
    "invalid_envelope_json", "invalid_keys",           "invalid_state",
    "invalid_now",           "invalid_argument",       "malformed_envelope",
    "unknown_key",           "bad_encoding",           "bad_signature",
    "payload_not_json",      "unknown_type",           "device_mismatch",
    "nonce_mismatch",        "malformed_attestation",  "rollback",
    "conflicting_duplicate", "weaker_without_release", "release_too_early",
    "malformed_certificate", "not_effective_until",    "client_too_old",
    "malformed_manifest",    "no_build_for_platform",  "not_newer",
    "not_in_rollout",        "insecure_url",           "internal",
};
static_assert(std::size(kCodes) == 27);

// Codes every verifying export may answer.
inline constexpr std::string_view kSharedCodes[] = {
    "invalid_envelope_json", "invalid_keys",     "malformed_envelope", "unknown_key", "bad_encoding",
    "bad_signature",         "payload_not_json", "unknown_type",       "internal",
};

inline bool answers(Export e, std::string_view code) {
  for (std::string_view c : kSharedCodes) {
    if (c == code) return true;
  }
  auto in = [&](std::initializer_list<std::string_view> list) {
    for (std::string_view c : list) {
      if (c == code) return true;
    }
    return false;
  };
  switch (e) {
    case Export::policy:
      return in({"invalid_state", "device_mismatch", "rollback", "conflicting_duplicate", "weaker_without_release",
                 "release_too_early"});
    case Export::release: return in({"invalid_now", "malformed_certificate", "not_effective_until", "client_too_old"});
    case Export::update:
      return in({"invalid_argument", "malformed_manifest", "no_build_for_platform", "not_newer", "not_in_rollout",
                 "insecure_url"});
    case Export::attestation:
      return in({"invalid_argument", "device_mismatch", "nonce_mismatch", "malformed_attestation"});
  }
  return false;
}

inline bool in_vocabulary(std::string_view code) {
  for (std::string_view c : kCodes) {
    if (c == code) return true;
  }
  return false;
}

// The verdict, copied out of the document before it is freed.
struct Verdict {
  bool ok = false;
  std::string error;             // on failure
  std::string outcome;           // policy success
  std::string state;             // policy success: the state object as written
  std::string key_id;            // release and update success
  std::optional<int64_t> build;  // update success and not_newer
};

namespace detail {

inline bool is_integer(const json::Value& v) {
  return v.kind() == json::Kind::unsigned_int || v.kind() == json::Kind::signed_int;
}

// The written form of an instant: 20 characters ending in Z, or empty.
inline bool instant_text(const json::Value& v) {
  if (!v.is_string()) return false;
  std::string_view s = v.as_string();
  return s.empty() || (s.size() == 20 && s[4] == '-' && s[10] == 'T' && s[19] == 'Z');
}

inline bool lower_hex64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Exactly these member names, each once.
inline bool has_exactly(const json::Value& doc, std::initializer_list<std::string_view> names) {
  std::size_t n = 0;
  for (const json::Member& m : doc.members()) {
    ++n;
    bool known = false;
    for (std::string_view name : names) known = known || name == m.name;
    if (!known || doc.repeated(m.name)) return false;
  }
  return n == names.size();
}

inline void check_state(const json::Value& state, std::string_view text) {
  if (!state.is_object() ||
      !has_exactly(state, {"device_id", "highest_policy_seq", "installation_id", "policy", "policy_bytes"})) {
    violated("state object does not have its five members", text);
  }
  const json::Value* seq = state.find("highest_policy_seq");
  if (!state.find("device_id")->is_string() || !state.find("installation_id")->is_string() || !seq->as_i64()) {
    violated("state member of the wrong type", text);
  }
  const json::Value* policy = state.find("policy");
  const json::Value* bytes = state.find("policy_bytes");
  if (!(policy->is_null() || policy->is_object())) violated("state policy is neither null nor an object", text);
  if (bytes->is_null()) return;
  if (!bytes->is_string()) violated("state policy_bytes is neither null nor a string", text);
  std::optional<std::string> decoded = keys::b64_decode(bytes->as_string());
  if (!decoded || keys::b64_encode(*decoded) != bytes->as_string()) {
    violated("state policy_bytes is not unpadded base64url", text);
  }
}

inline void check_success(Export e, const json::Value& doc, std::string_view text, Verdict& v) {
  auto str = [&](const char* name) { return doc.find(name) != nullptr && doc.find(name)->is_string(); };
  switch (e) {
    case Export::policy: {
      if (!has_exactly(doc, {"ok", "outcome", "state"}) || !str("outcome")) violated("policy success members", text);
      v.outcome = std::string(doc.find("outcome")->as_string());
      if (v.outcome != "applied" && v.outcome != "ignored") violated("policy outcome", text);
      const json::Value& state = *doc.find("state");
      check_state(state, text);
      v.state = json::write(state);
      return;
    }
    case Export::release: {
      if (!has_exactly(doc, {"effective_at", "key_id", "minimum_client_version", "ok", "reason"})) {
        violated("release success members", text);
      }
      std::optional<int64_t> min = doc.find("minimum_client_version")->as_i64();
      if (!instant_text(*doc.find("effective_at")) || !str("key_id") || !str("reason") || !min || *min < 1) {
        violated("release success member of the wrong form", text);
      }
      v.key_id = std::string(doc.find("key_id")->as_string());
      return;
    }
    case Export::update: {
      if (!has_exactly(doc, {"build", "key_id", "name", "ok", "platform", "sha256", "size", "url"})) {
        violated("update success members", text);
      }
      std::optional<int64_t> build = doc.find("build")->as_i64();
      std::optional<int64_t> size = doc.find("size")->as_i64();
      if (!build || *build < 1 || !size || *size < 1 || !str("key_id") || !str("name") || !str("platform") ||
          !str("sha256") || !str("url") || doc.find("name")->as_string().empty() ||
          !lower_hex64(doc.find("sha256")->as_string()) || !doc.find("url")->as_string().starts_with("https://")) {
        violated("update success member of the wrong form", text);
      }
      v.key_id = std::string(doc.find("key_id")->as_string());
      v.build = build;
      return;
    }
    case Export::attestation: {
      if (!has_exactly(doc, {"commitment_id", "commitment_status", "ok", "policy_seq", "server_time"})) {
        violated("attestation success members", text);
      }
      const json::Value& id = *doc.find("commitment_id");
      if (!(id.is_null() || id.is_string()) || !str("commitment_status") || !doc.find("policy_seq")->as_i64() ||
          !instant_text(*doc.find("server_time"))) {
        violated("attestation success member of the wrong form", text);
      }
      return;
    }
  }
}

inline void check_failure(Export e, const json::Value& doc, std::string_view text, Verdict& v) {
  const json::Value* error = doc.find("error");
  if (error == nullptr || !error->is_string()) violated("failure without an error string", text);
  v.error = std::string(error->as_string());
  if (!in_vocabulary(v.error)) violated("error code outside the vocabulary", text);
  if (!answers(e, v.error)) violated("error code this export never answers", text);
  if (v.error == "not_effective_until") {
    if (!has_exactly(doc, {"effective_at", "error", "ok"}) || !instant_text(*doc.find("effective_at"))) {
      violated("not_effective_until without its effective_at", text);
    }
  } else if (v.error == "client_too_old") {
    if (!has_exactly(doc, {"error", "minimum_client_version", "ok"}) ||
        !is_integer(*doc.find("minimum_client_version"))) {
      violated("client_too_old without its minimum_client_version", text);
    }
  } else if (v.error == "not_newer") {
    if (!has_exactly(doc, {"build", "error", "ok"}) || !is_integer(*doc.find("build"))) {
      violated("not_newer without its build", text);
    }
    v.build = doc.find("build")->as_i64();
  } else if (!has_exactly(doc, {"error", "ok"})) {
    violated("failure document with members beyond error and ok", text);
  }
}

}  // namespace detail

// Checks the document an export returned and frees it.
inline Verdict check_result(Export e, char* result) {
  if (result == nullptr) violated("null result", "");
  std::string text(result);
  zorvane_string_free(result);

  Verdict v;
  // The one document written outside the usual order.
  if (text == R"({"ok":false,"error":"internal"})") {
    v.error = "internal";
    return v;
  }
  json::Arena arena;
  // A policy result nests the payload two levels down: result, then state.
  std::optional<json::Value> doc = json::parse(text, arena, json::kMaxDepth + 2);
  if (!doc) violated("result is not JSON", text);
  if (!doc->is_object()) violated("result is not an object", text);
  // Compact, members sorted, no repeats: writing the parsed document again
  // must give back the very same text.
  if (json::write(*doc) != text) violated("result is not in its compact sorted form", text);
  const json::Value* ok = doc->find("ok");
  if (ok == nullptr || !ok->is_bool()) violated("result without an ok boolean", text);
  v.ok = ok->as_bool();
  if (v.ok) {
    detail::check_success(e, *doc, text, v);
  } else {
    detail::check_failure(e, *doc, text, v);
  }
  return v;
}

// A state that zorvane_policy_apply handed out, passed back with the same
// envelope and keys, is the replay of what was just applied: it must be read,
// answered as "ignored" and returned unchanged.
inline void check_policy_replay(const Verdict& v, const char* envelope, const char* keys) {
  if (!v.ok) return;
  Verdict again = check_result(Export::policy, zorvane_policy_apply(v.state.c_str(), envelope, keys));
  if (!again.ok) {
    std::string what = "returned state passed back fails with " + again.error;
    violated(what.c_str(), v.state);
  }
  if (again.outcome != "ignored") violated("returned state passed back is not a replay", v.state);
  if (again.state != v.state) violated("replay changed the state", again.state);
}

// A payload signed by the pinned key of its family gets past the frame and
// the signature check, and is refused as "payload_not_json" exactly when it is
// not one JSON object.
inline void check_signed_payload(const Verdict& v, std::string_view payload) {
  if (v.ok) return;
  for (std::string_view code : {"invalid_envelope_json", "invalid_keys", "invalid_now", "invalid_argument",
                                "malformed_envelope", "unknown_key", "bad_encoding", "bad_signature", "internal"}) {
    if (v.error == code) violated("a correctly signed envelope is refused before its payload", v.error);
  }
  json::Arena arena;
  std::optional<json::Value> doc = json::parse(payload, arena);
  bool object = doc && doc->is_object();
  if (object == (v.error == "payload_not_json")) violated("payload_not_json disagrees with the JSON reader", v.error);
}

}  // namespace zorvane::fuzz
