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

struct CodeText {
  Code code;
  std::string_view text;
};

// The texts hosts read in "error", one row per code in the enum's order.
// clang-format off
inline constexpr CodeText kCodeTexts[] = {
    {Code::invalid_envelope_json, "invalid_envelope_json"},
    {Code::invalid_keys, "invalid_keys"},
    {Code::invalid_state, "invalid_state"},
    {Code::invalid_now, "invalid_now"},
    {Code::invalid_argument, "invalid_argument"},
    {Code::malformed_envelope, "malformed_envelope"},
    {Code::unknown_key, "unknown_key"},
    {Code::bad_encoding, "bad_encoding"},
    {Code::bad_signature, "bad_signature"},
    {Code::payload_not_json, "payload_not_json"},
    {Code::unknown_type, "unknown_type"},
    {Code::device_mismatch, "device_mismatch"},
    {Code::nonce_mismatch, "nonce_mismatch"},
    {Code::malformed_attestation, "malformed_attestation"},
    {Code::rollback, "rollback"},
    {Code::conflicting_duplicate, "conflicting_duplicate"},
    {Code::weaker_without_release, "weaker_without_release"},
    {Code::release_too_early, "release_too_early"},
    {Code::malformed_certificate, "malformed_certificate"},
    {Code::not_effective_until, "not_effective_until"},
    {Code::client_too_old, "client_too_old"},
    {Code::malformed_manifest, "malformed_manifest"},
    {Code::no_build_for_platform, "no_build_for_platform"},
    {Code::not_newer, "not_newer"},
    {Code::not_in_rollout, "not_in_rollout"},
    {Code::insecure_url, "insecure_url"},
    {Code::internal, "internal"},
};
// clang-format on

namespace detail {

// Rows are found by the code's value, so each must sit at that place; and two
// codes sharing a text could not be told apart by a host.
constexpr bool code_table_sound() {
  if (std::size(kCodeTexts) != static_cast<std::size_t>(Code::internal) + 1) return false;
  for (std::size_t i = 0; i < std::size(kCodeTexts); ++i) {
    if (static_cast<std::size_t>(kCodeTexts[i].code) != i || kCodeTexts[i].text.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kCodeTexts[j].text == kCodeTexts[i].text) return false;
    }
  }
  return true;
}

}  // namespace detail

static_assert(detail::code_table_sound(), "kCodeTexts must hold one distinct text per Code, in enum order");

constexpr std::string_view code_text(Code code) { return kCodeTexts[static_cast<std::size_t>(code)].text; }

}  // namespace zorvane
