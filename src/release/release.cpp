#include "release/release.h"

#include "envelope/envelope.h"

namespace zorvane::release {

Result<VerifiedRelease, ReleaseError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                             const timestamp::Timestamp& now, int64_t client_version,
                                             json::Arena& arena) {
  auto verified = envelope::verify(envelope, keys.release_keys, arena);
  if (!verified) return fail(ReleaseError{envelope::code_of(verified.error())});
  const json::Value& p = verified->payload;
  if (!envelope::has_header(p, "global_release")) return fail(ReleaseError{Code::unknown_type});

  // Both members are validated before either comparison.
  const json::Value* at = p.find("effective_at");
  std::optional<timestamp::Timestamp> effective_at;
  if (at != nullptr && at->is_string()) effective_at = timestamp::parse(at->as_string());
  if (!effective_at) return fail(ReleaseError{Code::malformed_certificate});
  const json::Value* min = p.find("minimum_client_version");
  std::optional<int64_t> minimum = min != nullptr ? min->as_i64() : std::nullopt;
  if (!minimum || *minimum < 1) return fail(ReleaseError{Code::malformed_certificate});

  // Time before version: a certificate both early and too new reports the time.
  if (timestamp::compare(*effective_at, now) > 0) {
    ReleaseError e{Code::not_effective_until};
    e.effective_at = *effective_at;
    return fail(e);
  }
  if (client_version < *minimum) {
    ReleaseError e{Code::client_too_old};
    e.minimum_client_version = *minimum;
    return fail(e);
  }
  const json::Value* reason = p.find("reason");
  std::string_view reason_text = reason != nullptr && reason->is_string() ? reason->as_string() : "service_shutdown";
  return VerifiedRelease{verified->key_id, *effective_at, *minimum, reason_text};
}

}  // namespace zorvane::release
