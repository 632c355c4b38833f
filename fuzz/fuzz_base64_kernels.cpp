// base64url kernels: every vector kernel gives the portable kernel's answer,
// decoding and validating, for the input as it is and for the input mapped
// onto the alphabet, where most texts are well formed and a few bytes,
// kept as they are, land anywhere in or beside a vector.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "invariants.h"
#include "keys/base64_kernels.h"
#include "platform/kernels.h"

namespace {

using zorvane::keys::b64::Kernel;

std::optional<std::string> decode_with(const Kernel& k, std::string_view text) {
  std::string buf(zorvane::keys::b64::decoded_capacity(text.size()), '\0');
  std::optional<std::size_t> n = k.decode(text, reinterpret_cast<unsigned char*>(buf.data()));
  if (!n) return std::nullopt;
  buf.resize(*n);
  return buf;
}

void compare(std::string_view text) {
  const Kernel& portable = zorvane::keys::b64::portable_kernel();
  const std::optional<std::string> expected = decode_with(portable, text);
  if (portable.valid(text) != expected.has_value()) zorvane::fuzz::violated("portable valid disagrees", text);
  for (const Kernel& k : zorvane::keys::b64::kernels()) {
    if (!zorvane::platform::runs(k)) continue;
    if (decode_with(k, text) != expected) zorvane::fuzz::violated(k.name, text);
    if (k.valid(text) != expected.has_value()) zorvane::fuzz::violated(k.name, text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  compare(std::string_view(reinterpret_cast<const char*>(data), size));
  if (size == 0) return 0;
  // The first byte picks the padding; bytes of 0xF8 and above stay raw.
  std::string mapped;
  mapped.reserve(size + 1);
  for (std::size_t i = 1; i < size; ++i) {
    mapped.push_back(data[i] >= 0xF8 ? static_cast<char>(data[i]) : kAlphabet[data[i] & 63]);
  }
  mapped.append(data[0] % 3, '=');
  compare(mapped);
  return 0;
}
