// Time attestation payloads, signed with the pinned policy key. Input: the
// payload bytes; device id and nonce are fixed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inputs.h"
#include "invariants.h"
#include "signing.h"
#include "zorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::fuzz;
  static const std::string keys = keys_with_policy();
  std::string_view payload(reinterpret_cast<const char*>(data), size);
  CText envelope(policy_key().envelope(payload));
  Verdict v =
      check_result(Export::attestation, zorvane_attestation_verify(envelope.get(), keys.c_str(), kDeviceId, kNonce));
  check_signed_payload(v, payload);
  return 0;
}
