#include "update/update.h"

#include "envelope/envelope.h"

namespace zorvane::update {

namespace {

const UpdateError kMalformed{Code::malformed_manifest};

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
  std::optional<int64_t> share = r->as_i64();
  if (!share || *share < 0 || *share > 100) return fail(kMalformed);
  return static_cast<uint32_t>(*share);
}

}  // namespace

Result<int64_t, UpdateError> field_i64(const json::Value& object, std::string_view name) {
  const json::Value* v = object.find(name);
  std::optional<int64_t> i = v != nullptr ? v->as_i64() : std::nullopt;
  if (!i) return fail(kMalformed);
  return *i;
}

Result<std::string_view, UpdateError> field_str(const json::Value& object, std::string_view name) {
  const json::Value* v = object.find(name);
  if (v == nullptr || !v->is_string() || v->as_string().empty()) return fail(kMalformed);
  return v->as_string();
}

Result<VerifiedUpdate, UpdateError> verify(const json::Value& envelope, const keys::PinnedKeys& keys,
                                           std::string_view platform, int64_t current_build, uint32_t rollout_bucket,
                                           json::Arena& arena) {
  auto verified = envelope::verify(envelope, keys.update_keys, arena);
  if (!verified) return fail(UpdateError{envelope::code_of(verified.error())});
  const json::Value& m = verified->payload;
  if (!envelope::has_header(m, "client_update")) return fail(UpdateError{Code::unknown_type});

  const json::Value* builds = m.find("builds");
  if (builds == nullptr || !builds->is_object()) return fail(kMalformed);
  const json::Value* entry = builds->find(platform);
  if (entry == nullptr || !entry->is_object()) return fail(UpdateError{Code::no_build_for_platform});

  auto build = field_i64(*entry, "build");
  if (!build) return fail(build.error());
  auto name = field_str(*entry, "name");
  if (!name) return fail(name.error());
  auto url = field_str(*entry, "url");
  if (!url) return fail(url.error());
  auto sha256 = field_str(*entry, "sha256");
  if (!sha256) return fail(sha256.error());
  auto size = field_i64(*entry, "size");
  if (!size) return fail(size.error());

  if (*build <= 0 || *size <= 0 || !lower_hex_digest(*sha256)) return fail(kMalformed);
  if (!url->starts_with("https://")) return fail(UpdateError{Code::insecure_url});
  if (*build <= current_build) return fail(UpdateError{Code::not_newer, *build});
  // The share is read only now, so a bad one goes unnoticed when an earlier step rejects.
  auto share = rollout_share(*entry);
  if (!share) return fail(share.error());
  if (rollout_bucket >= *share) return fail(UpdateError{Code::not_in_rollout});

  return VerifiedUpdate{verified->key_id, platform, *build, *name, *url, *sha256, *size};
}

}  // namespace zorvane::update
