// The JSON reader and writer: whatever the reader accepts, written and read
// again, is an equal value, and writing is a fixed point after one pass.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "invariants.h"
#include "json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Arena arena;
  std::optional<json::Value> first = json::parse(text, arena);
  if (!first) return 0;
  if (!json::valid_utf8(text)) fuzz::violated("the reader accepted text that is not UTF-8", text);
  std::string written = json::write(*first);
  std::optional<json::Value> second = json::parse(written, arena);
  if (!second) fuzz::violated("written text does not read back", written);
  if (!json::equal(*first, *second) || json::order(*first, *second) != 0 || json::order(*second, *first) != 0) {
    fuzz::violated("written text reads back as another value", written);
  }
  if (json::write(*second) != written) fuzz::violated("writing the value read back changes the text", written);
  return 0;
}
