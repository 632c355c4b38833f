/*
 * Opens a manifest envelope with the update keys, picks the caller's platform entry and decides
 * whether this client takes that build. Field shape and ranges come first, then URL scheme, build
 * number and rollout share. Each step returns at once, so their order fixes which error a manifest
 * with several faults reports.
 */
#include "update/update.h"

#include "envelope/envelope.h"

namespace zorvane::update {

namespace {

const UpdateError kMalformed{Code::malformed_manifest};

// A SHA-256 digest is 32 bytes, hence 64 hex digits; refusing uppercase leaves each digest one
// spelling.
bool lower_hex_digest(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Absent or null is the whole population; only 0..100 is a share.
Result<uint32_t, UpdateError> rollout_share(const json::Value& entry) {
  const json::Value* r = entry.find("rollout");
  if (r == nullptr || r->is_null()) return uint32_t{100};
  std::optional<int64_t> share = entry.i64_member("rollout");
  if (!share || *share < 0 || *share > 100) return fail(kMalformed);
  return static_cast<uint32_t>(*share);
}

}  // namespace

Result<int64_t, UpdateError> field_i64(const json::Value& object, std::string_view name) {
  std::optional<int64_t> i = object.i64_member(name);
  if (!i) return fail(kMalformed);
  return *i;
}

Result<std::string_view, UpdateError> field_str(const json::Value& object, std::string_view name) {
  std::optional<std::string_view> s = object.string_member(name);
  if (!s || s->empty()) return fail(kMalformed);
  return *s;
}

Result<VerifiedUpdate, UpdateError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                           std::string_view platform, int64_t current_build, uint32_t rollout_bucket,
                                           json::Arena& arena) {
  ZORVANE_TRY(verified, envelope::open(envelope, keys.update_keys, "client_update", arena));
  const json::Value& m = verified.payload;

  const json::Value* builds = m.find("builds");
  if (builds == nullptr || !builds->is_object()) return fail(kMalformed);
  const json::Value* entry = builds->find(platform);
  // An entry that is not an object reports the same code as a missing platform.
  if (entry == nullptr || !entry->is_object()) return fail(UpdateError{Code::no_build_for_platform});

  ZORVANE_TRY(build, field_i64(*entry, "build"));
  ZORVANE_TRY(name, field_str(*entry, "name"));
  ZORVANE_TRY(url, field_str(*entry, "url"));
  ZORVANE_TRY(sha256, field_str(*entry, "sha256"));
  ZORVANE_TRY(size, field_i64(*entry, "size"));

  if (build <= 0 || size <= 0 || !lower_hex_digest(sha256)) return fail(kMalformed);
  if (!url.starts_with("https://")) return fail(UpdateError{Code::insecure_url});
  // An equal build is not newer: build 41 offered to client 41 stops here, and the error carries
  // the offered number.
  if (build <= current_build) return fail(UpdateError{Code::not_newer, build});
  // The share is read only now, so a bad one goes unnoticed when an earlier step rejects.
  ZORVANE_TRY(share, rollout_share(*entry));
  // Buckets count from 0: a share of 25 admits 0 to 24, a share of 0 admits none, and a bucket of
  // 100 or more never passes.
  if (rollout_bucket >= share) return fail(UpdateError{Code::not_in_rollout});

  return VerifiedUpdate{verified.key_id, platform, build, name, url, sha256, size};
}

}  // namespace zorvane::update
