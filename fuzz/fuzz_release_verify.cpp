// zorvane_release_verify on arbitrary texts. Input: 4 bytes of client
// version (little-endian), then envelope, keys and now separated by NUL bytes.
#include <cstddef>
#include <cstdint>

#include "inputs.h"
#include "invariants.h"
#include "zorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::fuzz;
  Input in(data, size);
  uint32_t client_version = 0;
  if (!in.take(client_version)) return 0;
  std::vector<CText> t = in.texts(3);
  check_result(Export::release, zorvane_release_verify(t[0].get(), t[1].get(), t[2].get(), client_version));
  return 0;
}
