// zorvane_attestation_verify on arbitrary texts. Input: envelope, keys,
// device id and nonce separated by NUL bytes.
#include <cstddef>
#include <cstdint>

#include "inputs.h"
#include "invariants.h"
#include "zorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::fuzz;
  std::vector<CText> t = Input(data, size).texts(4);
  check_result(Export::attestation, zorvane_attestation_verify(t[0].get(), t[1].get(), t[2].get(), t[3].get()));
  return 0;
}
