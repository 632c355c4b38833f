// zorvane_policy_apply on arbitrary texts. Input: state, envelope and keys
// separated by NUL bytes; a missing text is a null pointer.
#include <cstddef>
#include <cstdint>

#include "inputs.h"
#include "invariants.h"
#include "zorvane.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane::fuzz;
  std::vector<CText> t = Input(data, size).texts(3);
  Verdict v = check_result(Export::policy, zorvane_policy_apply(t[0].get(), t[1].get(), t[2].get()));
  check_policy_replay(v, t[1].get(), t[2].get());
  return 0;
}
