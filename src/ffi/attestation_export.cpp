/*
 * Carries an attestation check across the C interface: the texts are parsed, attestation::verify
 * judges them, and success or failure alike becomes one result object for to_c to turn into the
 * returned string.
 */
#include <string>

#include "attestation/attestation.h"
#include "ffi/ffi.h"
#include "zorvane.h"

namespace zorvane::ffi {
namespace {

// The formatted time is kept in the caller's string rather than a local, so it still exists when
// to_c reads the returned value.
json::Value attestation_call(const char* envelope_text, const char* keys_text, const char* device_id_text,
                             const char* nonce_text, json::Arena& arena, std::string& time_text) {
  auto envelope = parse(envelope_text, arena);
  if (!envelope) return error(arena, Code::invalid_envelope_json);
  auto keys = parse_keys(keys_text, arena);
  if (!keys) return error(arena, Code::invalid_keys);
  auto device_id = plain_text(device_id_text);
  auto nonce = plain_text(nonce_text);
  // Checked after the documents, so a null nonce beside unreadable keys answers invalid_keys, not
  // invalid_argument.
  if (!device_id || !nonce) return error(arena, Code::invalid_argument);

  auto result = attestation::verify(*envelope, *keys, *device_id, *nonce, arena);
  if (!result) return error(arena, result.error().code);
  const attestation::VerifiedAttestation& a = *result;
  time_text = timestamp::format(a.server_time);
  // A missing commitment_id is written as null, while a missing status has already become "none"
  // in verify.
  return json::make_object(
      arena, {
                 {"commitment_id", a.commitment_id ? json::Value::string(*a.commitment_id) : json::Value::null()},
                 {"commitment_status", json::Value::string(a.commitment_status)},
                 {"ok", json::Value::boolean(true)},
                 {"policy_seq", json::Value::integer(a.policy_seq)},
                 {"server_time", json::Value::string(time_text)},
             });
}

}  // namespace
}  // namespace zorvane::ffi

extern "C" ZORVANE_API char* zorvane_attestation_verify(const char* envelope, const char* keys, const char* device_id,
                                                        const char* nonce) noexcept {
  zorvane::json::Arena arena;
  std::string time_text;
  return zorvane::ffi::to_c(zorvane::ffi::attestation_call(envelope, keys, device_id, nonce, arena, time_text));
}
