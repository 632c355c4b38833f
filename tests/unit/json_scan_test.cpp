// The scanning kernels, each form against the definition byte by byte: every
// byte value at every offset of strings that cross each block boundary.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "json/scan.h"

namespace zorvane::json::scan {
namespace {

bool Escaped(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }
bool Special(unsigned char c) { return Escaped(c) || c >= 0x80; }

template <class Kernel>
struct Check {
  // One bit per byte of the 16 at p, by the definition.
  static unsigned Mask(const unsigned char* p, bool (*is)(unsigned char)) {
    unsigned m = 0;
    for (int i = 0; i < 16; ++i) m |= is(p[i]) ? 1u << i : 0u;
    return m;
  }

  // Every byte value at every offset of texts of 1..47 bytes, alone among
  // plain bytes and followed by copies of itself (where a kernel that lets a
  // borrow cross bytes would report a neighbour).
  static void EveryByteAtEveryOffset() {
    for (std::size_t length = 1; length <= 47; ++length) {
      // An exactly sized block, so a kernel that reads past the text trips ASan.
      std::unique_ptr<unsigned char[]> text(new unsigned char[length]);
      const unsigned char* end = text.get() + length;
      for (std::size_t at = 0; at < length; ++at) {
        for (int value = 0; value < 256; ++value) {
          const auto c = static_cast<unsigned char>(value);
          for (bool repeated : {false, true}) {
            std::memset(text.get(), 'a', length);
            std::memset(text.get() + at, c, repeated ? length - at : 1);
            const std::size_t special = Special(c) ? at : length;
            const std::size_t escape = Escaped(c) ? at : length;
            ASSERT_EQ(to_special<Kernel>(text.get(), end), special) << length << " " << at << " " << value;
            ASSERT_EQ(to_escape<Kernel>(text.get(), end), escape) << length << " " << at << " " << value;
            ASSERT_EQ(plain<Kernel>(text.get(), length), !Escaped(c)) << length << " " << at << " " << value;
          }
        }
      }
    }
  }

  // Whole masks of blocks of one byte holding another at two positions (or
  // one), for bytes from either side of each boundary the kernels draw.
  static void MasksOfEveryPairOfBoundaryBytes() {
    const unsigned char edges[] = {0x00, 0x01, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x5B, 0x5C,
                                   0x5D, 0x61, 0x7F, 0x80, 0x81, 0xBF, 0xC0, 0xFE, 0xFF};
    unsigned char block[16];
    for (unsigned char x : edges) {
      for (unsigned char y : edges) {
        for (int i = 0; i < 16; ++i) {
          for (int j = 0; j < 16; ++j) {
            std::memset(block, y, sizeof block);
            block[i] = x;
            block[j] = x;
            ASSERT_EQ(Kernel::special16(block), Mask(block, Special)) << +x << " " << +y << " " << i << " " << j;
            ASSERT_EQ(Kernel::escape16(block), Mask(block, Escaped)) << +x << " " << +y << " " << i << " " << j;
          }
        }
      }
    }
  }
};

TEST(JsonScan, PortableKernelsFollowTheDefinition) {
  Check<Portable>::EveryByteAtEveryOffset();
  Check<Portable>::MasksOfEveryPairOfBoundaryBytes();
}

#if ZORVANE_JSON_SSE2
TEST(JsonScan, Sse2KernelsFollowTheDefinition) {
  Check<Sse2>::EveryByteAtEveryOffset();
  Check<Sse2>::MasksOfEveryPairOfBoundaryBytes();
}
#endif

}  // namespace
}  // namespace zorvane::json::scan
