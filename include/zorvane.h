/*
 * zorvane: decides whether documents signed by the host's service may be
 * trusted. Plain C interface.
 *
 * Conventions that hold for every function below:
 *
 *  - Text arguments are NUL-terminated UTF-8. A null pointer, or bytes that
 *    are not valid UTF-8, give the error code named for that argument.
 *    The library only reads argument texts during the call; it never keeps,
 *    modifies or frees them.
 *  - The four verifying functions always return a result document: a compact
 *    JSON object, never a null pointer. It holds "ok": true with the facts of
 *    the document, or "ok": false with "error" set to one error code. The
 *    returned string belongs to the caller, who must release it exactly once
 *    with zorvane_string_free and must not modify it before that.
 *  - The library keeps no state, reads no clock, file or network, and takes
 *    no locks: every function may be called from any thread, any number of
 *    calls may run at once, and a returned string may be freed on another
 *    thread than the one that received it.
 *  - Every result document may also carry "internal" (the written text held a
 *    NUL byte; the text is then exactly {"ok":false,"error":"internal"}).
 *  - Envelope codes, answered by every verifying function in this order:
 *    "malformed_envelope", "unknown_key", "bad_encoding", "bad_signature",
 *    "payload_not_json"; then "unknown_type" for a payload of another kind.
 */
#ifndef ZORVANE_H
#define ZORVANE_H

#include <stdint.h>

/* The version of this header; zorvane_version() returns the library's. */
#define ZORVANE_VERSION_MAJOR 0
#define ZORVANE_VERSION_MINOR 1
#define ZORVANE_VERSION_PATCH 0
#define ZORVANE_VERSION_STRING "0.1.0"

/*
 * On Windows a host that links the DLL sees the functions as imports, so a
 * compiler needs nothing but this header; a host that links the static
 * library defines ZORVANE_STATIC before including it.
 */
#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(ZORVANE_STATIC)
#define ZORVANE_API
#elif defined(ZORVANE_BUILDING)
#define ZORVANE_API __declspec(dllexport)
#else
#define ZORVANE_API __declspec(dllimport)
#endif
#elif defined(ZORVANE_BUILDING)
#define ZORVANE_API __attribute__((visibility("default")))
#else
#define ZORVANE_API
#endif

/* A result that is dropped is a string that is never freed. */
#if defined(__GNUC__) || defined(__clang__)
#define ZORVANE_WARN_UNUSED_RESULT __attribute__((warn_unused_result))
#else
#define ZORVANE_WARN_UNUSED_RESULT
#endif

/* Nothing ever unwinds out of the library. */
#if defined(__cplusplus)
#define ZORVANE_NOEXCEPT noexcept
#else
#define ZORVANE_NOEXCEPT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the static text "0.1.0". Never free it. */
ZORVANE_API const char* zorvane_version(void) ZORVANE_NOEXCEPT;

/* Releases a string returned by a verifying function. NULL does nothing. */
ZORVANE_API void zorvane_string_free(char* text) ZORVANE_NOEXCEPT;

/* Returns seconds clamped to 86400..2592000 (one to thirty days). */
ZORVANE_API int64_t zorvane_clamp_offline_runtime(int64_t seconds) ZORVANE_NOEXCEPT;

/*
 * Applies a signed device policy to the client state the host stored.
 *   state:    the stored client state document (JSON); bad: "invalid_state"
 *   envelope: the signed envelope (JSON); bad: "invalid_envelope_json"
 *   keys:     the pinned key set (JSON; policy_keys is used); bad: "invalid_keys"
 * Arguments are read in this order; the first bad one decides the answer.
 * Success: {"ok":true,"outcome":"applied"|"ignored","state":{...}}; store
 * "state" and pass it back next time. On failure the stored state stays as it
 * was. Codes: the envelope codes, "unknown_type", "device_mismatch",
 * "rollback", "conflicting_duplicate", "weaker_without_release",
 * "release_too_early".
 */
ZORVANE_API ZORVANE_WARN_UNUSED_RESULT char* zorvane_policy_apply(const char* state, const char* envelope,
                                                                  const char* keys) ZORVANE_NOEXCEPT;

/*
 * Verifies a signed release certificate (release_keys).
 *   envelope: bad: "invalid_envelope_json"; keys: bad: "invalid_keys";
 *   now: the current time, RFC 3339 plain text; bad: "invalid_now";
 *   client_version: the running client's version.
 * Success: "effective_at", "key_id", "minimum_client_version", "ok", "reason".
 * Codes: the envelope codes, "unknown_type", "malformed_certificate",
 * "not_effective_until" (with "effective_at"), "client_too_old" (with
 * "minimum_client_version").
 */
ZORVANE_API ZORVANE_WARN_UNUSED_RESULT char* zorvane_release_verify(const char* envelope, const char* keys,
                                                                    const char* now,
                                                                    uint32_t client_version) ZORVANE_NOEXCEPT;

/*
 * Verifies a signed update manifest (update_keys) and picks the build for
 * this platform.
 *   envelope: bad: "invalid_envelope_json"; keys: bad: "invalid_keys";
 *   platform: plain text, matched byte for byte; NULL or not UTF-8: "invalid_argument";
 *   current_build: the running build; rollout_bucket: this installation's bucket.
 * Success: "build", "key_id", "name", "ok", "platform", "sha256", "size", "url".
 * Codes: the envelope codes, "unknown_type", "malformed_manifest",
 * "no_build_for_platform", "insecure_url", "not_newer" (with "build"),
 * "not_in_rollout".
 */
ZORVANE_API ZORVANE_WARN_UNUSED_RESULT char* zorvane_update_verify(const char* envelope, const char* keys,
                                                                   const char* platform, int64_t current_build,
                                                                   uint32_t rollout_bucket) ZORVANE_NOEXCEPT;

/*
 * Verifies a signed time attestation (policy_keys) bound to this device and
 * to the host's nonce.
 *   envelope: bad: "invalid_envelope_json"; keys: bad: "invalid_keys";
 *   device_id, nonce: plain text; NULL or not UTF-8: "invalid_argument".
 * Success: "commitment_id" (string or null), "commitment_status", "ok",
 * "policy_seq", "server_time".
 * Codes: the envelope codes, "unknown_type", "device_mismatch",
 * "nonce_mismatch", "malformed_attestation".
 */
ZORVANE_API ZORVANE_WARN_UNUSED_RESULT char* zorvane_attestation_verify(const char* envelope, const char* keys,
                                                                        const char* device_id,
                                                                        const char* nonce) ZORVANE_NOEXCEPT;

#ifdef __cplusplus
}
#endif

#endif /* ZORVANE_H */
