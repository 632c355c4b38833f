#include "ffi/ffi.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace zorvane::ffi {

namespace {

// The one answer written as fixed text, members out of name order.
std::string internal_text() { return R"({"ok":false,"error":")" + std::string(code_text(Code::internal)) + "\"}"; }

}  // namespace

std::optional<std::string_view> plain_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  std::string_view view(text);
  if (!json::valid_utf8(view)) return std::nullopt;
  return view;
}

std::optional<json::Value> parse(const char* text, json::Arena& arena) {
  if (text == nullptr) return std::nullopt;
  // JSON syntax leaves bytes above 0x7F only inside strings, where the reader
  // checks UTF-8, so no separate pass over the text is needed.
  return json::parse(std::string_view(text), arena);
}

std::optional<keys::PinnedKeys> parse_keys(const char* text, json::Arena& arena) {
  if (text == nullptr) return std::nullopt;
  return keys::read(std::string_view(text), arena);
}

json::Value error(json::Arena& arena, Code code) {
  return json::make_object(arena,
                           {{"error", json::Value::string(code_text(code))}, {"ok", json::Value::boolean(false)}});
}

json::Value error(json::Arena& arena, Code code, json::Member extra) {
  return json::make_object(
      arena, {{"error", json::Value::string(code_text(code))}, {"ok", json::Value::boolean(false)}, extra});
}

char* to_c(const json::Value& document, std::size_t size_hint) noexcept {
  json::Buffer text;
  text.reserve(size_hint + 256);
  json::write(document, text);
  // A NUL would cut the text short for the host, so it is never handed out.
  if (text.holds_nul()) return json::c_text(internal_text());
  return text.release();
}

}  // namespace zorvane::ffi
