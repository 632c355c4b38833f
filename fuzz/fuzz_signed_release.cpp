// Release certificate payloads, signed with the pinned release key so every
// input reaches the payload rules. Input: 4 bytes of client version
// (little-endian), then the payload bytes; now is fixed.
#include <cstddef>
#include <cstdint>

#include "inputs.h"
#include "invariants.h"
#include "signing.h"
#include "zorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::fuzz;
  static const std::string keys = keys_with_release();
  Input in(data, size);
  uint32_t client_version = 0;
  if (!in.take(client_version)) return 0;
  CText envelope(release_key().envelope(in.rest()));
  Verdict v = check_result(Export::release, zorvane_release_verify(envelope.get(), keys.c_str(), kNow, client_version));
  check_signed_payload(v, in.rest());
  if (v.ok && v.key_id != release_key().id()) violated("key_id is not the signing key's", v.key_id);
  return 0;
}
