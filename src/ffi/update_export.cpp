/*
 * Verifies an update envelope for one platform, current build and rollout bucket, and returns the
 * outcome as a JSON text the host owns. update_call turns the C texts into values, stops at the
 * first bad one, and maps what update::verify answers to a success or failure document. That
 * document may point into the arena, so the exported function keeps the arena alive until to_c has
 * written it.
 */
#include "ffi/ffi.h"
#include "update/update.h"
#include "zorvane.h"

namespace zorvane::ffi {
namespace {

json::Value update_call(const char* envelope_text, const char* keys_text, const char* platform_text,
                        int64_t current_build, uint32_t rollout_bucket, json::Arena& arena) {
  auto envelope = parse(envelope_text, arena);
  if (!envelope) return error(arena, Code::invalid_envelope_json);
  auto keys = parse_keys(keys_text, arena);
  if (!keys) return error(arena, Code::invalid_keys);
  // The platform is a bare text, not JSON. Null and invalid UTF-8 both answer invalid_argument,
  // while an empty text goes on to update::verify.
  auto platform = plain_text(platform_text);
  if (!platform) return error(arena, Code::invalid_argument);

  auto result = update::verify(*envelope, *keys, *platform, current_build, rollout_bucket, arena);
  if (!result) {
    const update::UpdateError& e = result.error();
    // A not_newer failure also reports the build from the error; the other codes go out alone.
    if (e.code == Code::not_newer) return error(arena, e.code, {"build", json::Value::integer(e.build)});
    return error(arena, e.code);
  }
  const update::VerifiedUpdate& u = *result;
  return json::make_object(arena, {
                                      {"build", json::Value::integer(u.build)},
                                      {"key_id", json::Value::string(u.key_id)},
                                      {"name", json::Value::string(u.name)},
                                      {"ok", json::Value::boolean(true)},
                                      {"platform", json::Value::string(u.platform)},
                                      {"sha256", json::Value::string(u.sha256)},
                                      {"size", json::Value::integer(u.size)},
                                      {"url", json::Value::string(u.url)},
                                  });
}

}  // namespace
}  // namespace zorvane::ffi

extern "C" ZORVANE_API char* zorvane_update_verify(const char* envelope, const char* keys, const char* platform,
                                                   int64_t current_build, uint32_t rollout_bucket) noexcept {
  zorvane::json::Arena arena;
  return zorvane::ffi::to_c(zorvane::ffi::update_call(envelope, keys, platform, current_build, rollout_bucket, arena));
}
