/*
 * Opens an envelope with the release keys alone, then holds the payload's start instant and
 * minimum client version against the caller's clock and version. The first failing step decides
 * the error.
 */
#include "release/release.h"

#include "envelope/envelope.h"

namespace zorvane::release {

Result<VerifiedRelease, ReleaseError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                             const timestamp::Timestamp& now, int64_t client_version,
                                             json::Arena& arena) {
  ZORVANE_TRY(verified, envelope::open(envelope, keys.release_keys, "global_release", arena));
  const json::Value& p = verified.payload;

  // Both members are validated before either comparison.
  std::optional<timestamp::Timestamp> effective_at = p.string_member_as("effective_at", timestamp::parse);
  if (!effective_at) return fail(ReleaseError{Code::malformed_certificate});
  std::optional<int64_t> minimum = p.i64_member("minimum_client_version");
  // Zero or a negative minimum is malformed, not a certificate open to every client.
  if (!minimum || *minimum < 1) return fail(ReleaseError{Code::malformed_certificate});

  // Time before version: a certificate both early and too new reports the time.
  if (timestamp::compare(*effective_at, now) > 0) {
    ReleaseError e{Code::not_effective_until};
    e.effective_at = *effective_at;
    return fail(e);
  }
  // Equality passes both gates: a certificate effective exactly now, with minimum 7 for client 7,
  // is accepted.
  if (client_version < *minimum) {
    ReleaseError e{Code::client_too_old};
    e.minimum_client_version = *minimum;
    return fail(e);
  }
  // The reason is optional; the fallback literal has static storage, so a view of it cannot
  // dangle.
  std::string_view reason = p.string_member("reason").value_or("service_shutdown");
  return VerifiedRelease{verified.key_id, *effective_at, *minimum, reason};
}

}  // namespace zorvane::release
