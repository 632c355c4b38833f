// base64url: every byte string survives encoding and decoding, and every text
// the decoder accepts is the encoder's own text once padding is dropped.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "invariants.h"
#include "keys/keys.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::string encoded = keys::b64_encode(bytes);
  std::size_t expected = size / 3 * 4 + (size % 3 == 0 ? 0 : size % 3 + 1);
  if (encoded.size() != expected) fuzz::violated("encoded length", encoded);
  std::optional<std::string> round = keys::b64_decode(encoded);
  if (!round || *round != bytes) fuzz::violated("encoded bytes do not decode back", encoded);

  std::optional<std::string> decoded = keys::b64_decode(bytes);
  if (!decoded) return 0;
  std::string unpadded(bytes);
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  if (keys::b64_encode(*decoded) != unpadded) fuzz::violated("accepted text is not canonical", bytes);
  std::string into;
  if (!keys::b64_decode_into(bytes, into) || into != *decoded) fuzz::violated("b64_decode_into disagrees", bytes);
  return 0;
}
