/*
 * Verifies a release envelope against pinned keys, a time and a client version, and answers with a
 * JSON document as a C text. The exported function owns the arena and the string for the formatted
 * time, lends both to release_call, and has to_c write the document while they are still alive.
 * Bad arguments and failed checks come back as documents with "ok" false.
 */
#include <string>

#include "ffi/ffi.h"
#include "release/release.h"
#include "zorvane.h"

namespace zorvane::ffi {
namespace {

json::Value release_call(const char* envelope_text, const char* keys_text, const char* now_text,
                         uint32_t client_version, json::Arena& arena, std::string& time_text) {
  // Arguments are checked in a fixed order and the first bad one decides the code, so a bad
  // envelope hides bad keys.
  auto envelope = parse(envelope_text, arena);
  if (!envelope) return error(arena, Code::invalid_envelope_json);
  auto keys = parse_keys(keys_text, arena);
  if (!keys) return error(arena, Code::invalid_keys);
  auto now_plain = plain_text(now_text);
  // A null text, invalid UTF-8 and an unparsable time all end as invalid_now.
  std::optional<timestamp::Timestamp> now = now_plain ? timestamp::parse(*now_plain) : std::nullopt;
  if (!now) return error(arena, Code::invalid_now);

  // Widened from 32 bits, so the version is never read as negative.
  auto result = release::verify(*envelope, *keys, *now, static_cast<int64_t>(client_version), arena);
  if (!result) {
    const release::ReleaseError& e = result.error();
    if (e.code == Code::not_effective_until) {
      // Value::string keeps only a pointer to the characters, so the time is stored in the
      // caller's string; a local one would be gone before to_c reads it.
      time_text = timestamp::format(e.effective_at);
      return error(arena, e.code, {"effective_at", json::Value::string(time_text)});
    }
    if (e.code == Code::client_too_old) {
      return error(arena, e.code, {"minimum_client_version", json::Value::integer(e.minimum_client_version)});
    }
    return error(arena, e.code);
  }
  const release::VerifiedRelease& r = *result;
  time_text = timestamp::format(r.effective_at);
  return json::make_object(arena, {
                                      {"effective_at", json::Value::string(time_text)},
                                      {"key_id", json::Value::string(r.key_id)},
                                      {"minimum_client_version", json::Value::integer(r.minimum_client_version)},
                                      {"ok", json::Value::boolean(true)},
                                      {"reason", json::Value::string(r.reason)},
                                  });
}

}  // namespace
}  // namespace zorvane::ffi

extern "C" ZORVANE_API char* zorvane_release_verify(const char* envelope, const char* keys, const char* now,
                                                    uint32_t client_version) noexcept {
  zorvane::json::Arena arena;
  std::string time_text;
  return zorvane::ffi::to_c(zorvane::ffi::release_call(envelope, keys, now, client_version, arena, time_text));
}
