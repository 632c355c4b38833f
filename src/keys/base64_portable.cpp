#include <array>
#include <cstring>

#include "keys/base64_kernels.h"

namespace zorvane::keys::b64 {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

constexpr std::array<int8_t, 256> make_table() {
  std::array<int8_t, 256> t{};
  for (auto& x : t) x = -1;
  for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return t;
}
constexpr std::array<int8_t, 256> kDecode = make_table();

// The symbol value already shifted into its place of a four-symbol group, with
// bit 31 set for bytes outside the alphabet, so a group decodes with four
// lookups and one test.
constexpr std::array<uint32_t, 256> make_shifted(int shift) {
  std::array<uint32_t, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[c] = kDecode[c] < 0 ? 0x80000000u : static_cast<uint32_t>(kDecode[c]) << shift;
  }
  return t;
}
constexpr std::array<uint32_t, 256> kShift18 = make_shifted(18);
constexpr std::array<uint32_t, 256> kShift12 = make_shifted(12);
constexpr std::array<uint32_t, 256> kShift6 = make_shifted(6);
constexpr std::array<uint32_t, 256> kShift0 = make_shifted(0);

// The symbol's value, or a byte with bit 7 set outside the alphabet.
uint32_t sym(unsigned char c) { return static_cast<uint32_t>(static_cast<uint8_t>(kDecode[c])); }

// Bit 7 when the tail is refused: a symbol outside the alphabet, or unused
// low bits that are not zero.
uint32_t tail_bad(const unsigned char* t, std::size_t tail) {
  if (tail == 2) return sym(t[0]) | sym(t[1]) | ((sym(t[1]) & 0xF) != 0 ? 0x80u : 0u);
  if (tail == 3) return sym(t[0]) | sym(t[1]) | sym(t[2]) | ((sym(t[2]) & 0x3) != 0 ? 0x80u : 0u);
  return 0;
}

}  // namespace

namespace detail {

std::optional<Frame> frame(std::string_view text) {
  // The optional padding of the final group is stripped first.
  std::size_t pad = 0;
  while (pad < text.size() && pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  const std::size_t n = text.size() - pad;
  const std::size_t tail = n % 4;
  if (tail == 1) return std::nullopt;  // a lone symbol, or padding at a group's second position
  if (pad > 0 && (tail == 0 || tail + pad > 4)) return std::nullopt;  // padding at a first position, or too long
  return Frame{n - tail, tail};
}

std::optional<std::size_t> finish_decode(const unsigned char* in, const Frame& f, std::size_t at, unsigned char* out,
                                         unsigned char* o, uint32_t bad) {
  // Four output bytes are stored per group and the pointer moves by three; the
  // caller's buffer has room for the one byte of overhang.
  std::size_t i = at;
  for (; i < f.full; i += 4) {
    uint32_t acc = kShift18[in[i]] | kShift12[in[i + 1]] | kShift6[in[i + 2]] | kShift0[in[i + 3]];
    bad |= acc >> 24;
    uint32_t be = __builtin_bswap32(acc << 8);
    std::memcpy(o, &be, 4);
    o += 3;
  }
  const unsigned char* t = in + f.full;
  bad |= tail_bad(t, f.tail);
  if (f.tail == 2) {
    *o++ = static_cast<unsigned char>((sym(t[0]) << 2) | (sym(t[1]) >> 4));
  } else if (f.tail == 3) {
    uint32_t acc = (sym(t[0]) << 10) | (sym(t[1]) << 4) | (sym(t[2]) >> 2);
    *o++ = static_cast<unsigned char>(acc >> 8);
    *o++ = static_cast<unsigned char>(acc);
  }
  if (bad & 0x80) return std::nullopt;
  return static_cast<std::size_t>(o - out);
}

bool finish_valid(const unsigned char* in, const Frame& f, std::size_t at) {
  // Bytes outside the alphabet carry bit 31. Eight bytes are loaded at once
  // and looked up one by one: a byte loop is turned by the compiler into
  // vector code that is slower than these plain loads.
  uint32_t bad = 0;
  std::size_t i = at;
  for (; i + 8 <= f.full; i += 8) {
    uint64_t w;
    std::memcpy(&w, in + i, 8);
    bad |= kShift0[w & 0xFF] | kShift0[(w >> 8) & 0xFF] | kShift0[(w >> 16) & 0xFF] | kShift0[(w >> 24) & 0xFF] |
           kShift0[(w >> 32) & 0xFF] | kShift0[(w >> 40) & 0xFF] | kShift0[(w >> 48) & 0xFF] | kShift0[w >> 56];
  }
  for (; i < f.full; ++i) bad |= kShift0[in[i]];
  return (((bad >> 24) | tail_bad(in + f.full, f.tail)) & 0x80) == 0;
}

std::optional<std::size_t> portable_decode(std::string_view text, unsigned char* out) {
  std::optional<detail::Frame> f = detail::frame(text);
  if (!f) return std::nullopt;
  return detail::finish_decode(reinterpret_cast<const unsigned char*>(text.data()), *f, 0, out, out, 0);
}

bool portable_valid(std::string_view text) {
  std::optional<detail::Frame> f = detail::frame(text);
  return f && detail::finish_valid(reinterpret_cast<const unsigned char*>(text.data()), *f, 0);
}

}  // namespace detail

}  // namespace zorvane::keys::b64
