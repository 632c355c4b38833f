// The base64url family of the kernel registry.
#include "keys/base64_kernels.h"
#include "platform/kernels.h"

namespace zorvane::keys::b64 {
namespace {

// The portable row must stay first, since portable_kernel() takes entry 0; its zero mask asks for
// no processor feature.
constexpr Kernel kKernels[] = {
    {"portable", 0, detail::portable_decode, detail::portable_valid},
#if ZORVANE_B64_X86
    {"ssse3", platform::kSsse3, detail::ssse3_decode, detail::ssse3_valid},
    {"avx2", platform::kAvx2, detail::avx2_decode, detail::avx2_valid},
#endif
};

}  // namespace

std::span<const Kernel> kernels() { return kKernels; }

const Kernel& portable_kernel() { return kKernels[0]; }

const Kernel& best_kernel() {
  // Initialized on the first call, once even when threads race; later calls reuse the reference.
  static const Kernel& k = platform::choose_kernel(kernels());
  return k;
}

}  // namespace zorvane::keys::b64
