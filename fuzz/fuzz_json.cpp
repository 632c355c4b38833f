// The JSON reader and writer: whatever the reader accepts, written and read
// again, is an equal value, writing is a fixed point after one pass, and a
// container written from the text the reader kept reads as written afresh. The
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
#include "platform/kernels.h"

namespace {

namespace scan = zorvane::json::scan;

// Every block-sized window of the text, and the scans from the first 64
// offsets, in the kernel's form and in the portable one.
void compare_kernel(const scan::Kernels& kernel, std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  for (std::size_t i = 0; i + kernel.block <= text.size(); ++i) {
    unsigned special = 0, escape = 0;
    for (std::size_t k = 0; k < kernel.block; k += 16) {
      special |= scan::Portable::special_block(p + i + k) << k;
      escape |= scan::Portable::escape_block(p + i + k) << k;
    }
    if (kernel.special_block(p + i) != special || kernel.escape_block(p + i) != escape) {
      zorvane::fuzz::violated("the kernels disagree on a block", text.substr(i, kernel.block));
    }
  }
  for (std::size_t i = 0; i < text.size() && i < 64; ++i) {
    if (kernel.to_special(p + i, end) != scan::Portable::to_special(p + i, end) ||
        kernel.to_escape(p + i, end) != scan::Portable::to_escape(p + i, end) ||
        scan::string_run(kernel, p + i, end) != scan::string_run<scan::Portable>(p + i, end)) {
      zorvane::fuzz::violated("the kernels disagree on a scan", text.substr(i));
    }
  }
}

// The chosen scans from the first 64 offsets.
void compare_best(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  for (std::size_t i = 0; i < text.size() && i < 64; ++i) {
    if (scan::Best::to_special(p + i, end) != scan::Portable::to_special(p + i, end) ||
        scan::Best::to_escape(p + i, end) != scan::Portable::to_escape(p + i, end)) {
      zorvane::fuzz::violated("the chosen kernels disagree on a scan", text.substr(i));
    }
  }
}

// Every kernel this processor runs.
void compare_kernels(std::string_view text) {
  for (const scan::Kernels& kernel : scan::kKernels) {
    if (zorvane::platform::runs(kernel)) compare_kernel(kernel, text);
  }
  compare_best(text);
}

// The same value rebuilt item by item, so the writer copies no text the
// reader kept for a container.
zorvane::json::Value expanded(const zorvane::json::Value& v, zorvane::json::Arena& arena) {
  using zorvane::json::Member;
  using zorvane::json::Value;
  if (v.is_array()) {
    Value* items = arena.allocate<Value>(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) items[i] = expanded(v[i], arena);
    return Value::array(items, v.size());
  }
  if (!v.is_object()) return v;
  std::size_t n = 0;
  for (const Member& m : v.members()) {
    (void)m;
    ++n;
  }
  Member* ms = arena.allocate<Member>(n);
  std::size_t i = 0;
  for (const Member& m : v.members()) ms[i++] = Member{m.name, expanded(m.value, arena)};
  return Value::object(ms, n);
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
  if (json::write(expanded(*first, arena)) != written) {
    fuzz::violated("a container's kept text differs from writing it afresh", text);
  }
  std::optional<json::Value> second = json::parse(written, arena);
  if (!second) fuzz::violated("written text does not read back", written);
  if (!json::equal(*first, *second) || json::order(*first, *second) != 0 || json::order(*second, *first) != 0) {
    fuzz::violated("written text reads back as another value", written);
  }
  if (json::write(*second) != written) fuzz::violated("writing the value read back changes the text", written);
  // A shallow tree holds the same value, and writes it alike.
  std::optional<json::Value> shallow = json::parse(text, arena, json::kMaxDepth, json::Tree::shallow);
  if (!shallow) fuzz::violated("text read whole does not read shallow", text);
  if (!json::equal(*shallow, *first) || json::order(*first, *shallow) != 0) {
    fuzz::violated("a shallow tree holds another value", text);
  }
  if (json::write(*shallow) != written) fuzz::violated("a shallow tree writes another text", text);
  return 0;
}
