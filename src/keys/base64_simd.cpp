// Vector kernels for x86-64: SSSE3 (16 symbols a step) and AVX2 (32). The
// baseline is SSE2, so each is compiled for its own target and chosen only
// when the processor reports it.
#include "keys/base64_kernels.h"

#if ZORVANE_B64_X86

#include <immintrin.h>

namespace zorvane::keys::b64 {

namespace {

// A byte is outside the alphabet exactly when the classes of its high and of
// its low nibble share a bit:
//   bit 0  every low nibble      high nibbles 0, 1, 8 to F (no symbol at all)
//   bit 1  all but D             high nibble 2 ("-" is 0x2D)
//   bit 2  0                     high nibbles 4 and 6 ("@" and "`")
//   bit 3  B to E                high nibbles 3, 5 and 7
//   bit 4  A                     high nibble 3
//   bit 5  F                     high nibbles 3 and 7
// Between them these leave "0"-"9", "A"-"Z", "_", "a"-"z" and "-".
#define ZV_LUT_LO 0x07, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x13, 0x0B, 0x0B, 0x09, 0x0B, 0x23
#define ZV_LUT_HI 0x01, 0x01, 0x02, 0x38, 0x04, 0x08, 0x04, 0x28, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01
// What turns a symbol into its value, by high nibble; "_" shares its high
// nibble with "P"-"Z" and is looked up at 13 instead.
#define ZV_LUT_OFFSET 0, 0, 17, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, -32, 0, 0
// Per 128-bit lane, the three bytes of each 32-bit group in written order.
#define ZV_PACK 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

// --- SSSE3 -----------------------------------------------------------------

struct Sse {
  __m128i lut_lo, lut_hi, lut_offset, nibble, underscore, eight, pack;
};

__attribute__((target("ssse3"))) Sse sse_constants() {
  return {_mm_setr_epi8(ZV_LUT_LO), _mm_setr_epi8(ZV_LUT_HI), _mm_setr_epi8(ZV_LUT_OFFSET), _mm_set1_epi8(0x0F),
          _mm_set1_epi8('_'),       _mm_set1_epi8(8),         _mm_setr_epi8(ZV_PACK)};
}

// Nonzero bytes where the symbol is outside the alphabet.
__attribute__((target("ssse3"))) inline __m128i sse_invalid(const Sse& k, __m128i v, __m128i hi) {
  return _mm_and_si128(_mm_shuffle_epi8(k.lut_hi, hi), _mm_shuffle_epi8(k.lut_lo, _mm_and_si128(v, k.nibble)));
}

__attribute__((target("ssse3"))) bool sse_any(__m128i bad) {
  return _mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128())) != 0xFFFF;
}

}  // namespace

__attribute__((target("ssse3"))) std::optional<std::size_t> detail::ssse3_decode(std::string_view text,
                                                                                 unsigned char* out) {
  std::optional<detail::Frame> f = detail::frame(text);
  if (!f) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const Sse k = sse_constants();
  const __m128i pair = _mm_set1_epi32(0x01400140);  // a * 64 + b in each 16-bit half
  const __m128i quad = _mm_set1_epi32(0x00011000);  // ab * 4096 + cd in each 32-bit group
  __m128i bad = _mm_setzero_si128();
  unsigned char* o = out;
  std::size_t i = 0;
  // Each step stores 16 bytes of which 12 are decoded; the 16 symbols after
  // the step keep the store inside the decoded length.
  for (; i + 32 <= f->full; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    __m128i hi = _mm_and_si128(_mm_srli_epi32(v, 4), k.nibble);
    bad = _mm_or_si128(bad, sse_invalid(k, v, hi));
    __m128i idx = _mm_or_si128(hi, _mm_and_si128(_mm_cmpeq_epi8(v, k.underscore), k.eight));
    __m128i vals = _mm_add_epi8(v, _mm_shuffle_epi8(k.lut_offset, idx));
    __m128i packed = _mm_madd_epi16(_mm_maddubs_epi16(vals, pair), quad);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_shuffle_epi8(packed, k.pack));
    o += 12;
  }
  return detail::finish_decode(in, *f, i, out, o, sse_any(bad) ? 0x80u : 0u);
}

__attribute__((target("ssse3"))) bool detail::ssse3_valid(std::string_view text) {
  std::optional<detail::Frame> f = detail::frame(text);
  if (!f) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const Sse k = sse_constants();
  __m128i bad = _mm_setzero_si128();
  std::size_t i = 0;
  for (; i + 16 <= f->full; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    bad = _mm_or_si128(bad, sse_invalid(k, v, _mm_and_si128(_mm_srli_epi32(v, 4), k.nibble)));
  }
  return !sse_any(bad) && detail::finish_valid(in, *f, i);
}

namespace {

// --- AVX2 ------------------------------------------------------------------

struct Avx {
  __m256i lut_lo, lut_hi, lut_offset, nibble, underscore, eight, pack, compact;
};

__attribute__((target("avx2"))) Avx avx_constants() {
  return {_mm256_setr_epi8(ZV_LUT_LO, ZV_LUT_LO),
          _mm256_setr_epi8(ZV_LUT_HI, ZV_LUT_HI),
          _mm256_setr_epi8(ZV_LUT_OFFSET, ZV_LUT_OFFSET),
          _mm256_set1_epi8(0x0F),
          _mm256_set1_epi8('_'),
          _mm256_set1_epi8(8),
          _mm256_setr_epi8(ZV_PACK, ZV_PACK),
          _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7)};
}

__attribute__((target("avx2"))) inline __m256i avx_invalid(const Avx& k, __m256i v, __m256i hi) {
  return _mm256_and_si256(_mm256_shuffle_epi8(k.lut_hi, hi),
                          _mm256_shuffle_epi8(k.lut_lo, _mm256_and_si256(v, k.nibble)));
}

}  // namespace

__attribute__((target("avx2"))) std::optional<std::size_t> detail::avx2_decode(std::string_view text,
                                                                               unsigned char* out) {
  std::optional<detail::Frame> f = detail::frame(text);
  if (!f) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const Avx k = avx_constants();
  const __m256i pair = _mm256_set1_epi32(0x01400140);
  const __m256i quad = _mm256_set1_epi32(0x00011000);
  __m256i bad = _mm256_setzero_si256();
  unsigned char* o = out;
  std::size_t i = 0;
  // Each step stores 32 bytes of which 24 are decoded; the 16 symbols after
  // the step keep the store inside the decoded length.
  for (; i + 48 <= f->full; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i hi = _mm256_and_si256(_mm256_srli_epi32(v, 4), k.nibble);
    bad = _mm256_or_si256(bad, avx_invalid(k, v, hi));
    __m256i idx = _mm256_or_si256(hi, _mm256_and_si256(_mm256_cmpeq_epi8(v, k.underscore), k.eight));
    __m256i vals = _mm256_add_epi8(v, _mm256_shuffle_epi8(k.lut_offset, idx));
    __m256i packed = _mm256_madd_epi16(_mm256_maddubs_epi16(vals, pair), quad);
    packed = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(packed, k.pack), k.compact);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), packed);
    o += 24;
  }
  return detail::finish_decode(in, *f, i, out, o, _mm256_testz_si256(bad, bad) ? 0u : 0x80u);
}

__attribute__((target("avx2"))) bool detail::avx2_valid(std::string_view text) {
  std::optional<detail::Frame> f = detail::frame(text);
  if (!f) return false;
  const auto* in = reinterpret_cast<const unsigned char*>(text.data());
  const Avx k = avx_constants();
  __m256i bad0 = _mm256_setzero_si256(), bad1 = _mm256_setzero_si256();
  std::size_t i = 0;
  // Two independent chains a step: the loop is bound by the loads.
  for (; i + 64 <= f->full; i += 64) {
    __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i + 32));
    bad0 = _mm256_or_si256(bad0, avx_invalid(k, v0, _mm256_and_si256(_mm256_srli_epi32(v0, 4), k.nibble)));
    bad1 = _mm256_or_si256(bad1, avx_invalid(k, v1, _mm256_and_si256(_mm256_srli_epi32(v1, 4), k.nibble)));
  }
  for (; i + 32 <= f->full; i += 32) {
    __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
    bad0 = _mm256_or_si256(bad0, avx_invalid(k, v, _mm256_and_si256(_mm256_srli_epi32(v, 4), k.nibble)));
  }
  __m256i bad = _mm256_or_si256(bad0, bad1);
  return _mm256_testz_si256(bad, bad) && detail::finish_valid(in, *f, i);
}

}  // namespace zorvane::keys::b64

#endif
