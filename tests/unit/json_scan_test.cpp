// The scanning kernels, each form against the definition byte by byte: every
// byte value at every offset of strings that cross each block boundary, and
// UTF-8 sequences, good and bad, laid across those boundaries.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/scan.h"
#include "platform/kernels.h"

namespace zorvane::json::scan {
namespace {

bool Escaped(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }
bool Special(unsigned char c) { return Escaped(c) || c >= 0x80; }

// Bytes exactly as long as the text, so a kernel that reads past it trips ASan.
struct Text {
  explicit Text(std::size_t n) : bytes(new unsigned char[n == 0 ? 1 : n]), size(n) {}
  unsigned char* begin() const { return bytes.get(); }
  unsigned char* end() const { return bytes.get() + size; }
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size;
};

struct Utf8Case {
  std::vector<unsigned char> bytes;
  bool valid;
};

// From either side of each bound the reader draws: the shortest and longest of
// each length, overlong forms, surrogates, past U+10FFFF, stray and missing
// continuation bytes.
const Utf8Case kUtf8Cases[] = {
    {{0xC2, 0x80}, true},
    {{0xDF, 0xBF}, true},
    {{0xE0, 0xA0, 0x80}, true},
    {{0xE2, 0x82, 0xAC}, true},
    {{0xED, 0x9F, 0xBF}, true},
    {{0xEE, 0x80, 0x80}, true},
    {{0xEF, 0xBF, 0xBF}, true},
    {{0xF0, 0x90, 0x80, 0x80}, true},
    {{0xF4, 0x8F, 0xBF, 0xBF}, true},
    {{0xC0, 0x80}, false},              // overlong NUL
    {{0xC1, 0xBF}, false},              // overlong
    {{0xE0, 0x9F, 0xBF}, false},        // overlong
    {{0xF0, 0x8F, 0xBF, 0xBF}, false},  // overlong
    {{0xED, 0xA0, 0x80}, false},        // first high surrogate
    {{0xED, 0xBF, 0xBF}, false},        // last low surrogate
    {{0xF4, 0x90, 0x80, 0x80}, false},  // U+110000
    {{0xF5, 0x80, 0x80, 0x80}, false},
    {{0xFF}, false},
    {{0x80}, false},  // a continuation byte alone
    {{0xBF}, false},
    {{0xC2}, false},  // truncated
    {{0xE2, 0x82}, false},
    {{0xF0, 0x90, 0x80}, false},
    {{0xC2, 0x41}, false},  // a continuation that is not one
    {{0xE2, 0x28, 0xA1}, false},
    {{0xF0, 0x90, 0x28, 0xBC}, false},
    {{0xC2, 0xC2, 0x80}, false},
};

// One bit per byte of the block at p, by the definition.
uint64_t Mask(const unsigned char* p, std::size_t block, bool (*is)(unsigned char)) {
  uint64_t m = 0;
  for (std::size_t i = 0; i < block; ++i) m |= is(p[i]) ? uint64_t{1} << i : 0u;
  return m;
}

// Every byte value at every offset of texts of 1..95 bytes, alone among
// plain bytes and followed by copies of itself (where a kernel that lets a
// borrow cross bytes would report a neighbour).
void EveryByteAtEveryOffset(const Kernels& k) {
  for (std::size_t length = 1; length <= 95; ++length) {
    Text text(length);
    for (std::size_t at = 0; at < length; ++at) {
      for (int value = 0; value < 256; ++value) {
        const auto c = static_cast<unsigned char>(value);
        for (bool repeated : {false, true}) {
          std::memset(text.begin(), 'a', length);
          std::memset(text.begin() + at, c, repeated ? length - at : 1);
          const std::size_t special = Special(c) ? at : length;
          const std::size_t escape = Escaped(c) ? at : length;
          ASSERT_EQ(k.to_special(text.begin(), text.end()), special) << length << " " << at << " " << value;
          ASSERT_EQ(k.to_escape(text.begin(), text.end()), escape) << length << " " << at << " " << value;
        }
      }
    }
  }
  ASSERT_EQ(k.to_escape(nullptr, nullptr), 0u);
}

// Whole masks of blocks of one byte holding another at two positions (or
// one), for bytes from either side of each boundary the kernels draw.
void MasksOfEveryPairOfBoundaryBytes(const Kernels& k) {
  const unsigned char edges[] = {0x00, 0x01, 0x1F, 0x20, 0x21, 0x22, 0x23, 0x5B, 0x5C,
                                 0x5D, 0x61, 0x7F, 0x80, 0x81, 0xBF, 0xC0, 0xFE, 0xFF};
  std::vector<unsigned char> block(k.block);
  for (unsigned char x : edges) {
    for (unsigned char y : edges) {
      for (std::size_t i = 0; i < k.block; ++i) {
        for (std::size_t j = 0; j < k.block; ++j) {
          std::fill(block.begin(), block.end(), y);
          block[i] = x;
          block[j] = x;
          ASSERT_EQ(k.special_block(block.data()), Mask(block.data(), k.block, Special))
              << +x << " " << +y << " " << i << " " << j;
          ASSERT_EQ(k.escape_block(block.data()), Mask(block.data(), k.block, Escaped))
              << +x << " " << +y << " " << i << " " << j;
        }
      }
    }
  }
}

// The same for windows of 64 bytes.
void WindowsOfEveryPairOfBoundaryBytes(const Kernels& k) {
  const unsigned char edges[] = {0x00, 0x1F, 0x20, 0x21, 0x22, 0x5B, 0x5C, 0x5D, 0x7F, 0x80, 0xFF};
  unsigned char window[64];
  for (unsigned char x : edges) {
    for (unsigned char y : edges) {
      for (std::size_t i = 0; i < 64; ++i) {
        for (std::size_t j = 0; j < 64; ++j) {
          std::memset(window, y, sizeof window);
          window[i] = x;
          window[j] = x;
          ASSERT_EQ(k.special_window(window), Mask(window, 64, Special)) << +x << " " << +y << " " << i << " " << j;
        }
      }
    }
  }
}

// Each sequence at every offset up to past the third 32-byte edge, then a
// quote, or ending the text (where a multi-byte sequence is cut short).
void Utf8AcrossBlockEdges(const Kernels& k) {
  for (const Utf8Case& u : kUtf8Cases) {
    const std::size_t n = u.bytes.size();
    for (std::size_t at = 0; at <= 100; ++at) {
      for (std::size_t after : {0, 1, 2, 40}) {
        Text text(at + n + after);
        std::memset(text.begin(), 'a', text.size);
        std::memcpy(text.begin() + at, u.bytes.data(), n);
        if (after != 0) text.begin()[at + n] = '"';
        const unsigned char* expected = !u.valid ? nullptr : after != 0 ? text.begin() + at + n : text.end();
        ASSERT_EQ(string_run(k, text.begin(), text.end()), expected)
            << "case " << &u - kUtf8Cases << " at " << at << " after " << after;
      }
    }
  }
}

// Every row of the registry, each its own test; rows this CPU does not run
// are skipped.
class JsonScanKernel : public ::testing::TestWithParam<const Kernels*> {};

TEST_P(JsonScanKernel, FollowsTheDefinition) {
  const Kernels& k = *GetParam();
  if (!platform::runs(k)) GTEST_SKIP() << "this CPU does not run " << k.name;
  EveryByteAtEveryOffset(k);
  MasksOfEveryPairOfBoundaryBytes(k);
  WindowsOfEveryPairOfBoundaryBytes(k);
  Utf8AcrossBlockEdges(k);
}

std::vector<const Kernels*> Rows() {
  std::vector<const Kernels*> rows;
  for (const Kernels& k : kKernels) rows.push_back(&k);
  return rows;
}

INSTANTIATE_TEST_SUITE_P(Registry, JsonScanKernel, ::testing::ValuesIn(Rows()),
                         [](const ::testing::TestParamInfo<const Kernels*>& info) {
                           return std::string(info.param->name);
                         });

// What the reader and the writer call, with the choice between forms.
TEST(JsonScan, TheChosenKernelsFollowTheDefinition) {
  const Kernels best{"best", 0, 0, nullptr, nullptr, Best::to_special, Best::to_escape, Best::special_window};
  EveryByteAtEveryOffset(best);
  WindowsOfEveryPairOfBoundaryBytes(best);
  Utf8AcrossBlockEdges(best);
}

#if ZORVANE_JSON_SSE2
TEST(JsonScan, VectorKernelsAreBuiltOnX86) { EXPECT_GT(std::size(kKernels), 1u); }
#endif

TEST(JsonScan, CallsUseTheForcedKernelOrElseTheWidest) {
  EXPECT_EQ(std::string_view(kKernels[0].name), "portable");
  const Kernels* expected = nullptr;
  for (const Kernels& k : kKernels) {
    if (platform::runs(k) && (expected == nullptr || !platform::names(platform::kForcedKernels, expected->name))) {
      expected = &k;
    }
  }
  EXPECT_EQ(std::string_view(chosen().name), std::string_view(expected->name));
}

}  // namespace
}  // namespace zorvane::json::scan
