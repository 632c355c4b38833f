#pragma once
// The scanning kernels of the reader and the writer: which bytes of a string
// need a closer look, a block at a time.
//
// Each kernel answers one bit per byte of a block (bit i for p[i]) and offers
// the same scans over whole texts. The SSE2 form is compiled where the
// compiler targets it (every x86-64) unless ZORVANE_NO_SIMD is set, the AVX2
// form on x86-64 besides; the registry picks the widest the CPU runs, asked
// once at run time since the baseline is SSE2. The portable form is always
// compiled and gives the same answers everywhere; the others are tested and
// fuzzed against it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#include "platform/kernels.h"

#if defined(__SSE2__) && !defined(ZORVANE_NO_SIMD)
#define ZORVANE_JSON_SSE2 1
#include <emmintrin.h>
#if defined(__x86_64__)
#define ZORVANE_JSON_AVX2 1
#include <immintrin.h>
#endif
#endif

namespace zorvane::json::scan {

inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kHighBits = 0x8080808080808080ULL;

// Eight bytes as one word, the byte at the lowest address lowest.
inline uint64_t load8(const unsigned char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
  return w;
}

inline bool ascii8(const unsigned char* p) { return (load8(p) & kHighBits) == 0; }

// The high bit of each byte of w that is '"', '\\' or below 0x20, exactly:
// every sum stays inside its byte, so no borrow or carry marks a neighbour.
inline uint64_t escape_bits(uint64_t w) {
  const uint64_t low7 = ~kHighBits;
  auto zero = [&](uint64_t x) { return ~(((x & low7) + low7) | x) & kHighBits; };
  const uint64_t quote = zero(w ^ (kOnes * '"'));
  const uint64_t slash = zero(w ^ (kOnes * '\\'));
  const uint64_t control = ~(((w & low7) + kOnes * 0x60) | w) & kHighBits;
  return quote | slash | control;
}

// The same, with every byte from 0x80 up marked as well.
inline uint64_t special_bits(uint64_t w) { return escape_bits(w) | (w & kHighBits); }

// The high bits of the eight bytes gathered into bits 0..7.
inline unsigned gather(uint64_t high_bits) {
  return static_cast<unsigned>(((high_bits >> 7) * 0x0102040810204080ULL) >> 56);
}

// The offset of the first byte of [p, end) that the reader must look at ('"',
// '\\', below 0x20, or 0x80 and up), or end - p when there is none.
template <class Kernel>
inline std::size_t blocks_to_special(const unsigned char* p, const unsigned char* end) {
  const unsigned char* const start = p;
  while (end - p >= 16) {
    const unsigned special = Kernel::special_block(p);
    if (special != 0) return static_cast<std::size_t>(p - start) + std::countr_zero(special);
    p += 16;
  }
  while (end - p >= 8) {
    const uint64_t special = special_bits(load8(p));
    if (special != 0) return static_cast<std::size_t>(p - start) + std::countr_zero(special) / 8;
    p += 8;
  }
  for (; p < end; ++p) {
    const unsigned char c = *p;
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
  }
  return static_cast<std::size_t>(p - start);
}

// The offset of the first byte of [p, end) that the writer must escape ('"',
// '\\' or below 0x20), or end - p when there is none. The last block overlaps
// the one before, whose bytes then answer nothing; a short text is padded.
template <class Kernel>
inline std::size_t blocks_to_escape(const unsigned char* p, const unsigned char* end) {
  const std::size_t n = static_cast<std::size_t>(end - p);
  if (n < 16) {
    unsigned char block[16];
    std::memset(block, 'a', sizeof block);
    if (n != 0) std::memcpy(block, p, n);
    const unsigned escape = Kernel::escape_block(block);
    return escape != 0 ? static_cast<std::size_t>(std::countr_zero(escape)) : n;
  }
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const unsigned escape = Kernel::escape_block(p + i);
    if (escape != 0) return i + std::countr_zero(escape);
  }
  if (i == n) return n;
  const unsigned escape = Kernel::escape_block(end - 16);
  return escape != 0 ? n - 16 + std::countr_zero(escape) : n;
}

struct Portable {
  static constexpr std::size_t kBlock = 16;
  static unsigned special_block(const unsigned char* p) {
    return gather(special_bits(load8(p))) | gather(special_bits(load8(p + 8))) << 8;
  }
  static unsigned escape_block(const unsigned char* p) {
    return gather(escape_bits(load8(p))) | gather(escape_bits(load8(p + 8))) << 8;
  }
  static uint64_t special_window(const unsigned char* p) {
    uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits |= uint64_t{gather(special_bits(load8(p + 8 * i)))} << (8 * i);
    return bits;
  }
  static std::size_t to_special(const unsigned char* p, const unsigned char* end) {
    return blocks_to_special<Portable>(p, end);
  }
  static std::size_t to_escape(const unsigned char* p, const unsigned char* end) {
    return blocks_to_escape<Portable>(p, end);
  }
};

#if ZORVANE_JSON_SSE2
struct Sse2 {
  static constexpr std::size_t kBlock = 16;
  // Flipping bit 1 takes '"' to 0x20 and keeps the control bytes below it,
  // so one signed comparison with 0x21 catches the quote, the control bytes
  // and every byte from 0x80 up.
  static unsigned special_block(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i low = _mm_cmpgt_epi8(_mm_set1_epi8(0x21), _mm_xor_si128(v, _mm_set1_epi8(0x02)));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')))));
  }
  static unsigned escape_block(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i m = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), control);
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  }
  static uint64_t special_window(const unsigned char* p) {
    return uint64_t{special_block(p)} | uint64_t{special_block(p + 16)} << 16 | uint64_t{special_block(p + 32)} << 32 |
           uint64_t{special_block(p + 48)} << 48;
  }
  static std::size_t to_special(const unsigned char* p, const unsigned char* end) {
    return blocks_to_special<Sse2>(p, end);
  }
  static std::size_t to_escape(const unsigned char* p, const unsigned char* end) {
    return blocks_to_escape<Sse2>(p, end);
  }
};
using Native = Sse2;
#else
using Native = Portable;
#endif

#if ZORVANE_JSON_AVX2
// Thirty-two bytes at a time, only where the CPU runs it; a text shorter
// than one block goes to the SSE2 form.
struct Avx2 {
  static constexpr std::size_t kBlock = 32;

  [[gnu::target("avx2")]] static unsigned special_block(const unsigned char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    // As in the SSE2 form: the quote moved to 0x20, then one signed comparison.
    const __m256i low = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x21), _mm256_xor_si256(v, _mm256_set1_epi8(0x02)));
    const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(low, slash)));
  }

  [[gnu::target("avx2")]] static unsigned escape_block(const unsigned char* p) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i quote = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('"'));
    const __m256i slash = _mm256_cmpeq_epi8(v, _mm256_set1_epi8('\\'));
    const __m256i control = _mm256_cmpeq_epi8(_mm256_min_epu8(v, _mm256_set1_epi8(0x1F)), v);
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(_mm256_or_si256(quote, slash), control)));
  }

  [[gnu::target("avx2")]] static uint64_t special_window(const unsigned char* p) {
    return uint64_t{special_block(p)} | uint64_t{special_block(p + 32)} << 32;
  }

  // Both scans take two blocks per branch on a long run, and end on one block
  // that overlaps the one before: the bytes already passed answer nothing in it.
  [[gnu::target("avx2")]] static std::size_t to_special(const unsigned char* p, const unsigned char* end) {
    const std::size_t n = static_cast<std::size_t>(end - p);
    if (n < 32) return Sse2::to_special(p, end);
    std::size_t i = 0;
    while (i + 64 <= n && (special_block(p + i) | special_block(p + i + 32)) == 0) i += 64;
    for (; i + 32 <= n; i += 32) {
      const unsigned special = special_block(p + i);
      if (special != 0) return i + std::countr_zero(special);
    }
    if (i == n) return n;
    const unsigned special = special_block(end - 32);
    return special != 0 ? n - 32 + std::countr_zero(special) : n;
  }

  [[gnu::target("avx2")]] static std::size_t to_escape(const unsigned char* p, const unsigned char* end) {
    const std::size_t n = static_cast<std::size_t>(end - p);
    if (n < 32) return Sse2::to_escape(p, end);
    std::size_t i = 0;
    while (i + 64 <= n && (escape_block(p + i) | escape_block(p + i + 32)) == 0) i += 64;
    for (; i + 32 <= n; i += 32) {
      const unsigned escape = escape_block(p + i);
      if (escape != 0) return i + std::countr_zero(escape);
    }
    if (i == n) return n;
    const unsigned escape = escape_block(end - 32);
    return escape != 0 ? n - 32 + std::countr_zero(escape) : n;
  }
};
#endif

// As to_escape for a text shorter than a block, without copying it into a
// padded block: two loads that overlap cover every byte, and no byte outside
// the text is read.
inline std::size_t short_to_escape(const unsigned char* p, const unsigned char* end) {
  const std::size_t n = static_cast<std::size_t>(end - p);
  if (n >= 8) {
    const uint64_t head = escape_bits(load8(p));
    if (head != 0) return static_cast<std::size_t>(std::countr_zero(head)) / 8;
    const uint64_t tail = escape_bits(load8(end - 8));
    return tail != 0 ? n - 8 + static_cast<std::size_t>(std::countr_zero(tail)) / 8 : n;
  }
  if (n >= 4) {
    uint32_t head;
    uint32_t tail;
    std::memcpy(&head, p, 4);
    std::memcpy(&tail, end - 4, 4);
    if constexpr (std::endian::native == std::endian::big) {
      head = __builtin_bswap32(head);
      tail = __builtin_bswap32(tail);
    }
    const uint64_t bits = escape_bits(uint64_t{head} | uint64_t{tail} << 32);
    if (bits == 0) return n;
    const std::size_t at = static_cast<std::size_t>(std::countr_zero(bits)) / 8;
    return at < 4 ? at : n - 8 + at;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '"' || p[i] == '\\' || p[i] < 0x20) return i;
  }
  return n;
}

// One row of the registry: a kernel's name, what it needs of the CPU, and its
// functions. `special_window` answers the bits of special_block for the 64
// bytes at p.
struct Kernels {
  const char* name;
  uint32_t needs;
  std::size_t block;
  unsigned (*special_block)(const unsigned char* p);
  unsigned (*escape_block)(const unsigned char* p);
  std::size_t (*to_special)(const unsigned char* p, const unsigned char* end);
  std::size_t (*to_escape)(const unsigned char* p, const unsigned char* end);
  uint64_t (*special_window)(const unsigned char* p);
};

template <class Kernel>
constexpr Kernels row(const char* name, uint32_t needs) {
  return {name,
          needs,
          Kernel::kBlock,
          Kernel::special_block,
          Kernel::escape_block,
          Kernel::to_special,
          Kernel::to_escape,
          Kernel::special_window};
}

// Narrowest first.
inline constexpr Kernels kKernels[] = {
    row<Portable>("portable", 0),
#if ZORVANE_JSON_SSE2
    row<Sse2>("sse2", platform::kSse2),
#endif
#if ZORVANE_JSON_AVX2
    row<Avx2>("avx2", platform::kAvx2),
#endif
};

[[gnu::noinline]] inline const Kernels& choose() { return platform::choose_kernel(std::span<const Kernels>(kKernels)); }

// The row calls use, chosen once.
inline const Kernels& chosen() {
  static const Kernels& k = choose();
  return k;
}

// What the reader and the writer call. Where there is a choice, the first two
// blocks are scanned in the build's form, inline, since most strings end
// there, and the rest in the chosen form, so short strings never pay for the
// choice; a build that forces a row sends everything to it.
struct Best {
  static std::size_t to_special(const unsigned char* p, const unsigned char* end) {
    if constexpr (std::size(kKernels) == 1) {
      return Portable::to_special(p, end);
    } else if constexpr (!platform::kKernelsForced) {
      if (end - p <= 16) return Native::to_special(p, end);
      unsigned special = Native::special_block(p);
      if (special != 0) return static_cast<std::size_t>(std::countr_zero(special));
      if (end - p <= 32) return 16 + Native::to_special(p + 16, end);
      special = Native::special_block(p + 16);
      if (special != 0) return 16 + static_cast<std::size_t>(std::countr_zero(special));
      return 32 + chosen().to_special(p + 32, end);
    } else {
      return chosen().to_special(p, end);
    }
  }
  // The reader asks for a window every string or two: the build's form,
  // inline, unless the build forces a row.
  static uint64_t special_window(const unsigned char* p) {
    if constexpr (platform::kKernelsForced) {
      return chosen().special_window(p);
    } else {
      return Native::special_window(p);
    }
  }
  static std::size_t to_escape(const unsigned char* p, const unsigned char* end) {
    if constexpr (std::size(kKernels) == 1) {
      if (end - p < 16) return short_to_escape(p, end);
      return Portable::to_escape(p, end);
    } else if constexpr (!platform::kKernelsForced) {
      if (end - p < 16) return short_to_escape(p, end);
      if (end - p <= 32) return Native::to_escape(p, end);
      return chosen().to_escape(p, end);
    } else {
      return chosen().to_escape(p, end);
    }
  }
};

// Length of the valid UTF-8 sequence starting at p (p < end, *p >= 0x80), or 0.
inline std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  unsigned char c = p[0];
  std::size_t avail = static_cast<std::size_t>(end - p);
  auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return avail >= 2 && cont(p[1]) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (c == 0xED && p[1] >= 0xA0) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (c == 0xF4 && p[1] >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

// The end of the run of string bytes at p that the reader copies as they are:
// the first quote, backslash or control byte, or end. Null where the run holds
// invalid UTF-8. `to_special` is the scan to use.
template <class ToSpecial>
inline const unsigned char* string_run_by(const unsigned char* p, const unsigned char* end, ToSpecial to_special) {
  for (;;) {
    p += to_special(p, end);
    if (p == end) return p;
    const unsigned char c = *p;
    if (c == '"' || c == '\\' || c < 0x20) return p;
    const std::size_t n = utf8_sequence(p, end);
    if (n == 0) return nullptr;
    p += n;
  }
}

template <class Kernel = Best>
inline const unsigned char* string_run(const unsigned char* p, const unsigned char* end) {
  return string_run_by(p, end, [](const unsigned char* a, const unsigned char* b) { return Kernel::to_special(a, b); });
}

inline const unsigned char* string_run(const Kernels& k, const unsigned char* p, const unsigned char* end) {
  return string_run_by(p, end, k.to_special);
}

}  // namespace zorvane::json::scan
