#include "keys/base64_kernels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "keys/keys.h"
#include "platform/kernels.h"

namespace zorvane::keys::b64 {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Every kernel of the table this processor runs, the portable one first.
std::vector<const Kernel*> all_kernels() {
  std::vector<const Kernel*> out;
  for (const Kernel& k : kernels()) {
    if (platform::runs(k)) out.push_back(&k);
  }
  return out;
}

std::optional<std::string> decode_with(const Kernel& k, std::string_view text) {
  std::string buf(decoded_capacity(text.size()), '\0');
  std::optional<std::size_t> n = k.decode(text, reinterpret_cast<unsigned char*>(buf.data()));
  if (!n) return std::nullopt;
  buf.resize(*n);
  return buf;
}

// Every kernel, decoding and validating, gives `expected` for `text`.
void expect_everywhere(std::string_view text, const std::optional<std::string>& expected, const std::string& what) {
  for (const Kernel* k : all_kernels()) {
    std::optional<std::string> got = decode_with(*k, text);
    ASSERT_EQ(got.has_value(), expected.has_value()) << k->name << " decode, " << what;
    if (expected) {
      ASSERT_EQ(*got, *expected) << k->name << " decode, " << what;
    }
    ASSERT_EQ(k->valid(text), expected.has_value()) << k->name << " valid, " << what;
  }
}

std::string random_bytes(std::size_t n, std::mt19937& rng) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// A straightforward bit-at-a-time decoding of a text known to be well formed.
std::string reference_decode(std::string_view text) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    acc = (acc << 6) | static_cast<uint32_t>(kAlphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

#if ZORVANE_B64_X86
TEST(Base64Kernels, VectorKernelsAreBuiltOnX86) {
  // Every x86-64 processor in service has SSSE3; without it these tests
  // would compare the portable kernel with itself.
  EXPECT_GT(all_kernels().size(), 1u);
}
#endif

TEST(Base64Kernels, CallsUseTheForcedKernelOrElseTheWidest) {
  EXPECT_EQ(std::string_view(portable_kernel().name), "portable");
  const Kernel* expected = all_kernels().back();
  for (const Kernel* k : all_kernels()) {
    if (platform::names(platform::kForcedKernels, k->name)) expected = k;
  }
  EXPECT_EQ(std::string_view(best_kernel().name), std::string_view(expected->name));
}

TEST(Base64Kernels, DecodeEveryLengthWithAndWithoutPadding) {
  std::mt19937 rng(16);
  for (std::size_t bytes = 0; bytes <= 150; ++bytes) {
    std::string data = random_bytes(bytes, rng);
    std::string text = keys::b64_encode(data);
    expect_everywhere(text, data, "length " + std::to_string(text.size()));
    if (bytes % 3 != 0) {
      text.append(4 - text.size() % 4, '=');
      expect_everywhere(text, data, "padded length " + std::to_string(text.size()));
    }
  }
}

TEST(Base64Kernels, DecodeEverySymbolAtEveryPositionOfAVector) {
  // Rotating the alphabet puts each symbol at each position modulo 64.
  for (std::size_t shift = 0; shift < 64; ++shift) {
    std::string text;
    for (std::size_t i = 0; i < 320; ++i) text.push_back(kAlphabet[(i + shift) % 64]);
    expect_everywhere(text, reference_decode(text), "shift " + std::to_string(shift));
  }
}

TEST(Base64Kernels, RefuseEveryByteOutsideTheAlphabetAtEveryOffset) {
  // Texts ending in full groups, a 2-symbol and a 3-symbol tail, long enough
  // for several steps of every vector loop and its scalar remainder.
  std::mt19937 rng(1);
  for (std::size_t bytes : {192u, 193u, 191u, 40u}) {
    const std::string base = keys::b64_encode(random_bytes(bytes, rng));
    for (int b = 0; b < 256; ++b) {
      if (kAlphabet.find(static_cast<char>(b)) != std::string_view::npos) continue;
      // "=" in either of the last two places is padding, tested below.
      const std::size_t offsets = b == '=' ? base.size() - 2 : base.size();
      for (std::size_t at = 0; at < offsets; ++at) {
        std::string text = base;
        text[at] = static_cast<char>(b);
        for (const Kernel* k : all_kernels()) {
          ASSERT_FALSE(decode_with(*k, text)) << k->name << " byte " << b << " at " << at << " of " << base.size();
          ASSERT_FALSE(k->valid(text)) << k->name << " byte " << b << " at " << at << " of " << base.size();
        }
      }
    }
  }
}

TEST(Base64Kernels, RefuseEveryUnusedBitOfATail) {
  // The tail follows prefixes that end on and beside each vector boundary.
  for (std::size_t groups : {0u, 1u, 3u, 4u, 7u, 8u, 11u, 12u, 15u, 16u, 24u, 31u, 32u, 48u}) {
    const std::string prefix(groups * 4, 'w');  // 'w' is 48: high bits only
    const std::string at = " after " + std::to_string(groups * 4);
    for (std::string pad : {"", "="}) {
      // Two symbols hold one byte: the second symbol's four low bits are unused.
      expect_everywhere(prefix + "AQ" + pad + pad, reference_decode(prefix + "AQ"), "two, zero bits" + at);
      for (int bit = 0; bit < 4; ++bit) {
        std::string text = prefix + "A" + kAlphabet[16 | (1 << bit)] + pad + pad;
        expect_everywhere(text, std::nullopt, std::string("two, bit ").append(std::to_string(bit)).append(at));
      }
      // Three symbols hold two bytes: the third symbol's two low bits are unused.
      expect_everywhere(prefix + "AAE" + pad, reference_decode(prefix + "AAE"), "three, zero bits" + at);
      for (int bit = 0; bit < 2; ++bit) {
        std::string text = prefix + "AA" + kAlphabet[4 | (1 << bit)] + pad;
        expect_everywhere(text, std::nullopt, std::string("three, bit ").append(std::to_string(bit)).append(at));
      }
    }
  }
}

TEST(Base64Kernels, PaddingOnlyWhereItMayStand) {
  struct Row {
    std::string_view tail;
    std::optional<std::string_view> bytes;  // nullopt: refused
  };
  const std::vector<Row> rows = {
      {"", ""},
      {"=", std::nullopt},
      {"==", std::nullopt},
      {"===", std::nullopt},
      {"A", std::nullopt},
      {"A=", std::nullopt},
      {"A==", std::nullopt},
      {"A===", std::nullopt},
      {"AA", std::string_view("\0", 1)},
      {"AA=", std::string_view("\0", 1)},
      {"AA==", std::string_view("\0", 1)},
      {"AA===", std::nullopt},
      {"AAA", std::string_view("\0\0", 2)},
      {"AAA=", std::string_view("\0\0", 2)},
      {"AAA==", std::nullopt},
      {"AAAA=", std::nullopt},
      {"AAAA==", std::nullopt},
      {"=AAA", std::nullopt},
      {"A=AA", std::nullopt},
      {"AA=A", std::nullopt},
      {"AA=AAAAA", std::nullopt},
      {"AAA=AAAA", std::nullopt},
  };
  for (std::size_t prefix_size : {0u, 28u, 32u, 60u, 64u, 192u}) {
    const std::string prefix(prefix_size, 'A');
    const std::string zeros(prefix_size / 4 * 3, '\0');
    for (const Row& row : rows) {
      std::string text = prefix;
      text.append(row.tail);
      std::optional<std::string> expected;
      if (row.bytes) expected = zeros + std::string(*row.bytes);
      std::string what(row.tail);
      what.append(" after ").append(std::to_string(prefix_size));
      expect_everywhere(text, expected, what);
    }
  }
}

}  // namespace
}  // namespace zorvane::keys::b64
