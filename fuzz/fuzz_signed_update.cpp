// Update manifest payloads, signed with the pinned update key. Input: 8 bytes
// of current build and 4 of rollout bucket (little-endian), then the payload
// bytes; the platform is fixed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "inputs.h"
#include "invariants.h"
#include "signing.h"
#include "zorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::fuzz;
  static const std::string keys = keys_with_update();
  Input in(data, size);
  int64_t current_build = 0;
  uint32_t bucket = 0;
  if (!in.take(current_build) || !in.take(bucket)) return 0;
  CText envelope(update_key().envelope(in.rest()));
  Verdict v = check_result(Export::update,
                           zorvane_update_verify(envelope.get(), keys.c_str(), kPlatform, current_build, bucket));
  check_signed_payload(v, in.rest());
  if (v.ok) {
    if (v.key_id != update_key().id()) violated("key_id is not the signing key's", v.key_id);
    if (*v.build <= current_build) violated("a build that is not newer was offered", std::to_string(*v.build));
    // Every rollout share is at most 100.
    if (bucket >= 100) violated("a bucket of 100 or more was let in", std::to_string(bucket));
  }
  if (v.error == "not_newer" && *v.build > current_build)
    violated("a newer build was refused", std::to_string(*v.build));
  return 0;
}
