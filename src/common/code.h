#pragma once
// Every failure kind a call can answer, and the one table of their texts.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace zorvane {

// `internal` stays last: the table below is checked up to it.
enum class Code : uint8_t {
  invalid_envelope_json,
  invalid_keys,
  invalid_state,
  invalid_now,
  invalid_argument,
  malformed_envelope,
  unknown_key,
  bad_encoding,
  bad_signature,
  payload_not_json,
  unknown_type,
  device_mismatch,
  nonce_mismatch,
  malformed_attestation,
  rollback,
  conflicting_duplicate,
  weaker_without_release,
  release_too_early,
  malformed_certificate,
  not_effective_until,
  client_too_old,
  malformed_manifest,
  no_build_for_platform,
  not_newer,
  not_in_rollout,
  insecure_url,
  internal,
};

// The exports that can answer a code, as a set of bits.
using Exports = uint8_t;
inline constexpr Exports kPolicyApply = 1;
inline constexpr Exports kReleaseVerify = 2;
inline constexpr Exports kUpdateVerify = 4;
inline constexpr Exports kAttestationVerify = 8;
inline constexpr Exports kAllVerifying = kPolicyApply | kReleaseVerify | kUpdateVerify | kAttestationVerify;

// The export names, bit by bit from the lowest.
inline constexpr std::string_view kExportNames[] = {"zorvane_policy_apply", "zorvane_release_verify",
                                                    "zorvane_update_verify", "zorvane_attestation_verify"};

enum class MemberType : uint8_t { string, integer };

// The one further member a failure may carry beside "error" and "ok"; an
// empty name means none.
struct Member {
  std::string_view name;
  MemberType type = MemberType::string;
};
inline constexpr Member kNoMember{};

struct CodeRow {
  Code code;
  std::string_view text;  // as hosts read it in "error"
  Exports exports;
  Member member;
  std::string_view meaning;  // one line for people, as the tool explains it
};

// One row per code in the enum's order. The build reads these rows to write
// codes.json for the bindings, so each stays on one line in this form.
// clang-format off
inline constexpr CodeRow kCodes[] = {
    {Code::invalid_envelope_json, "invalid_envelope_json", kAllVerifying, kNoMember, "envelope is null, not UTF-8, or not one JSON value"},
    {Code::invalid_keys, "invalid_keys", kAllVerifying, kNoMember, "keys is null, not UTF-8, not JSON, or not a pinned key set"},
    {Code::invalid_state, "invalid_state", kPolicyApply, kNoMember, "state is null, not UTF-8, or not a client state"},
    {Code::invalid_now, "invalid_now", kReleaseVerify, kNoMember, "now is null, not UTF-8, or not an RFC 3339 date-time"},
    {Code::invalid_argument, "invalid_argument", kUpdateVerify | kAttestationVerify, kNoMember, "platform, device_id or nonce is null or not UTF-8"},
    {Code::malformed_envelope, "malformed_envelope", kAllVerifying, kNoMember, "the envelope is not an object, lacks a member, or names another algorithm"},
    {Code::unknown_key, "unknown_key", kAllVerifying, kNoMember, "the family's key list has no usable key with the envelope's \"key_id\""},
    {Code::bad_encoding, "bad_encoding", kAllVerifying, kNoMember, "\"payload_b64\" or \"sig\" is not base64url"},
    {Code::bad_signature, "bad_signature", kAllVerifying, kNoMember, "the signature is not 64 bytes or does not verify"},
    {Code::payload_not_json, "payload_not_json", kAllVerifying, kNoMember, "the signed payload is not a JSON object"},
    {Code::unknown_type, "unknown_type", kAllVerifying, kNoMember, "the payload's \"type\" or \"v\" is not the family's (or the payload is empty)"},
    {Code::device_mismatch, "device_mismatch", kPolicyApply | kAttestationVerify, kNoMember, "the document is for another device (or, for a policy, another installation)"},
    {Code::nonce_mismatch, "nonce_mismatch", kAttestationVerify, kNoMember, "the attestation answers another nonce"},
    {Code::malformed_attestation, "malformed_attestation", kAttestationVerify, kNoMember, "\"server_time\" or \"policy_seq\" is missing or malformed"},
    {Code::rollback, "rollback", kPolicyApply, kNoMember, "the policy's sequence number is below the stored one"},
    {Code::conflicting_duplicate, "conflicting_duplicate", kPolicyApply, kNoMember, "another policy with the stored sequence number"},
    {Code::weaker_without_release, "weaker_without_release", kPolicyApply, kNoMember, "the policy would weaken the commitment in force and carries no release"},
    {Code::release_too_early, "release_too_early", kPolicyApply, kNoMember, "the policy's release does not end the commitment (yet)"},
    {Code::malformed_certificate, "malformed_certificate", kReleaseVerify, kNoMember, "\"effective_at\" or \"minimum_client_version\" is missing or malformed"},
    {Code::not_effective_until, "not_effective_until", kReleaseVerify, {"effective_at", MemberType::string}, "the release is not in effect yet; carries \"effective_at\""},
    {Code::client_too_old, "client_too_old", kReleaseVerify, {"minimum_client_version", MemberType::integer}, "client_version is below the minimum; carries \"minimum_client_version\""},
    {Code::malformed_manifest, "malformed_manifest", kUpdateVerify, kNoMember, "\"builds\" or this platform's build entry is malformed"},
    {Code::no_build_for_platform, "no_build_for_platform", kUpdateVerify, kNoMember, "the manifest has no build entry for platform"},
    {Code::not_newer, "not_newer", kUpdateVerify, {"build", MemberType::integer}, "the offered build is not above current_build; carries \"build\""},
    {Code::not_in_rollout, "not_in_rollout", kUpdateVerify, kNoMember, "rollout_bucket is not below the build's rollout share"},
    {Code::insecure_url, "insecure_url", kUpdateVerify, kNoMember, "the build's \"url\" does not begin with \"https://\""},
    {Code::internal, "internal", kAllVerifying, kNoMember, "the written result held a NUL byte (the text is then {\"ok\":false,\"error\":\"internal\"})"},
};
// clang-format on

namespace detail {

// Rows are found by the code's value, so each must sit at that place; two
// codes sharing a text could not be told apart by a host; and every code is
// answered by some export.
constexpr bool code_table_sound() {
  if (std::size(kCodes) != static_cast<std::size_t>(Code::internal) + 1) return false;
  for (std::size_t i = 0; i < std::size(kCodes); ++i) {
    const CodeRow& row = kCodes[i];
    if (static_cast<std::size_t>(row.code) != i || row.text.empty() || row.meaning.empty()) return false;
    if (row.exports == 0 || (row.exports & ~kAllVerifying) != 0) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kCodes[j].text == row.text) return false;
    }
  }
  return true;
}

}  // namespace detail

static_assert(detail::code_table_sound(), "kCodes must hold one distinct text per Code, in enum order");

constexpr std::string_view code_text(Code code) { return kCodes[static_cast<std::size_t>(code)].text; }

}  // namespace zorvane
