// The JSON reader and writer: whatever the reader accepts, written and read
// again, is an equal value, and writing is a fixed point after one pass. The
// scanning kernels the build uses give the portable kernels' answers on every
// input, accepted or not.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "invariants.h"
#include "json/json.h"
#include "json/scan.h"

namespace {

// Every 16-byte window, and the scans from the first 64 offsets.
void compare_kernels(std::string_view text) {
  namespace scan = zorvane::json::scan;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  for (std::size_t i = 0; i + 16 <= text.size(); ++i) {
    if (scan::Native::special16(p + i) != scan::Portable::special16(p + i) ||
        scan::Native::escape16(p + i) != scan::Portable::escape16(p + i)) {
      zorvane::fuzz::violated("the kernels disagree on a block", text.substr(i, 16));
    }
  }
  for (std::size_t i = 0; i < text.size() && i < 64; ++i) {
    if (scan::to_special(p + i, end) != scan::to_special<scan::Portable>(p + i, end) ||
        scan::to_escape(p + i, end) != scan::to_escape<scan::Portable>(p + i, end) ||
        scan::plain(p + i, text.size() - i) != scan::plain<scan::Portable>(p + i, text.size() - i)) {
      zorvane::fuzz::violated("the kernels disagree on a scan", text.substr(i));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  using namespace zorvane;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  compare_kernels(text);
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
