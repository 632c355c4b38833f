#include "ffi/ffi.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace zorvane::ffi {

namespace {

// One text per Code, in the enum's order.
// clang-format off
constexpr std::string_view kCodeTexts[] = {
    "invalid_envelope_json",
    "invalid_keys",
    "invalid_state",
    "invalid_now",
    "invalid_argument",
    "malformed_envelope",
    "unknown_key",
    "bad_encoding",
    "bad_signature",
    "payload_not_json",
    "unknown_type",
    "device_mismatch",
    "nonce_mismatch",
    "malformed_attestation",
    "rollback",
    "conflicting_duplicate",
    "weaker_without_release",
    "release_too_early",
    "malformed_certificate",
    "not_effective_until",
    "client_too_old",
    "malformed_manifest",
    "no_build_for_platform",
    "not_newer",
    "not_in_rollout",
    "insecure_url",
    "internal",
};
// clang-format on
static_assert(std::size(kCodeTexts) == static_cast<std::size_t>(Code::internal) + 1);

constexpr std::string_view kInternal = R"({"ok":false,"error":"internal"})";


}  // namespace

std::string_view code_text(Code code) { return kCodeTexts[static_cast<std::size_t>(code)]; }

std::optional<std::string_view> plain_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view view(text);
  if (!json::valid_utf8(view)) return std::nullopt;
  return view;
}

std::optional<json::Value> parse(const char* text, json::Arena& arena) {
  if (text == nullptr) return std::nullopt;
  // JSON syntax leaves bytes above 0x7F only inside strings, where the reader
  // checks UTF-8, so no separate pass over the text is needed.
  return json::parse(std::string_view(text), arena);
}

std::optional<keys::PinnedKeys> parse_keys(const char* text, json::Arena& arena) {
  if (text == nullptr) return std::nullopt;
  return keys::read(std::string_view(text), arena);
}

json::Value error(json::Arena& arena, Code code) {
  return json::make_object(arena,
                           {{"error", json::Value::string(code_text(code))}, {"ok", json::Value::boolean(false)}});
}

json::Value error(json::Arena& arena, Code code, json::Member extra) {
  return json::make_object(
      arena, {{"error", json::Value::string(code_text(code))}, {"ok", json::Value::boolean(false)}, extra});
}

char* to_c(const json::Value& document, std::size_t size_hint) noexcept {
  json::Buffer text;
  text.reserve(size_hint + 256);
  json::write(document, text);
  // A NUL would cut the text short for the host, so it is never handed out.
  if (text.view().find('\0') != std::string_view::npos) return json::c_text(kInternal);
  return text.release();
}

}  // namespace zorvane::ffi
