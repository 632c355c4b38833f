#pragma once
// The scanning kernels of the reader and the writer: which bytes of a string
// need a closer look, sixteen at a time.
//
// Each kernel answers one bit per byte (bit i for p[i]). The SSE2 form is used
// where the compiler targets it (every x86-64) unless ZORVANE_NO_SIMD is set;
// the portable form is always compiled, gives the same answers everywhere, and
// is tested and fuzzed against it.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && !defined(ZORVANE_NO_SIMD)
#define ZORVANE_JSON_SSE2 1
#include <emmintrin.h>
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

struct Portable {
  // Bytes the reader must look at: '"', '\\', below 0x20, or 0x80 and up.
  static unsigned special16(const unsigned char* p) {
    return gather(special_bits(load8(p))) | gather(special_bits(load8(p + 8))) << 8;
  }
  // Bytes the writer must escape: '"', '\\' or below 0x20.
  static unsigned escape16(const unsigned char* p) {
    return gather(escape_bits(load8(p))) | gather(escape_bits(load8(p + 8))) << 8;
  }
};

#if ZORVANE_JSON_SSE2
struct Sse2 {
  // A signed comparison with 0x20 catches the control bytes together with
  // every byte from 0x80 up.
  static unsigned special16(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i m =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                     _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  }
  static unsigned escape16(const unsigned char* p) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v);
    const __m128i m = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))), control);
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  }
};
using Native = Sse2;
#else
using Native = Portable;
#endif

// The offset of the first byte of [p, end) that the reader must look at, or
// end - p when there is none.
template <class Kernel = Native>
inline std::size_t to_special(const unsigned char* p, const unsigned char* end) {
  const unsigned char* const start = p;
  while (end - p >= 16) {
    const unsigned special = Kernel::special16(p);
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

// The offset of the first byte of [p, end) that the writer must escape, or
// end - p when there is none.
template <class Kernel = Native>
inline std::size_t to_escape(const unsigned char* p, const unsigned char* end) {
  const unsigned char* const start = p;
  while (end - p >= 16) {
    const unsigned special = Kernel::escape16(p);
    if (special != 0) return static_cast<std::size_t>(p - start) + std::countr_zero(special);
    p += 16;
  }
  for (; p < end; ++p) {
    const unsigned char c = *p;
    if (c == '"' || c == '\\' || c < 0x20) break;
  }
  return static_cast<std::size_t>(p - start);
}

// Whether no byte of [p, p + n) needs an escape, checked sixteen bytes at a
// time (the last block overlaps the one before; a short text is padded).
template <class Kernel = Native>
inline bool plain(const unsigned char* p, std::size_t n) {
  if (n < 16) {
    unsigned char block[16];
    std::memset(block, 'a', sizeof block);
    if (n != 0) std::memcpy(block, p, n);
    return Kernel::escape16(block) == 0;
  }
  unsigned any = 0;
  for (std::size_t i = 0; i + 16 <= n; i += 16) any |= Kernel::escape16(p + i);
  return (any | Kernel::escape16(p + n - 16)) == 0;
}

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

}  // namespace zorvane::json::scan
