#pragma once
// base64url decoding kernels, one family of the kernel registry. Every kernel
// gives the same answer for every text: the portable one is always built and
// is the reference; the vector ones are built on x86-64 and one is chosen at
// run time from what the processor supports.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace zorvane::keys::b64 {

// Room for the decoded bytes plus the overhang of the last four-byte store.
inline std::size_t decoded_capacity(std::size_t text_size) { return text_size / 4 * 3 + 3; }

#if defined(__x86_64__) && !defined(ZORVANE_NO_SIMD)
#define ZORVANE_B64_X86 1
#endif

struct Kernel {
  const char* name;
  uint32_t needs;  // the processor features it runs on
  // Decodes into `out`, which holds at least decoded_capacity(text.size())
  // bytes; yields the decoded length, or nothing when the text is refused.
  std::optional<std::size_t> (*decode)(std::string_view text, unsigned char* out);
  // Whether decode would accept the text, without writing anything.
  bool (*valid)(std::string_view text);
};

// Every kernel this build compiles, the portable one first and the widest
// last, whether this processor runs them or not (platform::runs tells).
std::span<const Kernel> kernels();
const Kernel& portable_kernel();
// The kernel every call uses, chosen once.
const Kernel& best_kernel();

// Shared by the kernels: the length and padding rules, and the scalar code
// that finishes what a vector loop leaves.
namespace detail {

// Where the full four-symbol groups end and how many symbols follow them.
struct Frame {
  std::size_t full;  // symbols in full groups
  std::size_t tail;  // 0, 2 or 3 symbols after them, padding excluded
};

// Applies the padding and length rules; nothing when they refuse the text.
std::optional<Frame> frame(std::string_view text);

// Decodes the full groups from symbol `at` and the tail; `o` is where the
// byte for symbol `at` goes and `bad` carries bit 7 from the caller's own
// checks. Yields the total decoded length from `out`.
std::optional<std::size_t> finish_decode(const unsigned char* in, const Frame& f, std::size_t at, unsigned char* out,
                                         unsigned char* o, uint32_t bad);

// Whether the symbols from `at` to the end of the full groups are all in the
// alphabet and the tail is well formed.
bool finish_valid(const unsigned char* in, const Frame& f, std::size_t at);

// The kernels' own functions, for the table.
std::optional<std::size_t> portable_decode(std::string_view text, unsigned char* out);
bool portable_valid(std::string_view text);
#if ZORVANE_B64_X86
std::optional<std::size_t> ssse3_decode(std::string_view text, unsigned char* out);
bool ssse3_valid(std::string_view text);
std::optional<std::size_t> avx2_decode(std::string_view text, unsigned char* out);
bool avx2_valid(std::string_view text);
#endif

}  // namespace detail

}  // namespace zorvane::keys::b64
