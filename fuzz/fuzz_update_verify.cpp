// zorvane_update_verify on arbitrary texts. Input: 8 bytes of current build
// and 4 bytes of rollout bucket (little-endian), then envelope, keys and
// platform separated by NUL bytes.
#include <cstddef>
#include <cstdint>

#include "inputs.h"
#include "invariants.h"
#include "zorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::fuzz;
  Input in(data, size);
  int64_t current_build = 0;
  uint32_t bucket = 0;
  if (!in.take(current_build) || !in.take(bucket)) return 0;
  std::vector<CText> t = in.texts(3);
  check_result(Export::update, zorvane_update_verify(t[0].get(), t[1].get(), t[2].get(), current_build, bucket));
  return 0;
}
