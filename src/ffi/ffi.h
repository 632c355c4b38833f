#pragma once
// What every export shares: reading argument texts, building failure
// documents and handing result documents to the host.

#include <optional>
#include <string_view>

#include "common/code.h"
#include "json/json.h"
#include "keys/keys.h"

namespace zorvane::ffi {

// The bytes before the first NUL, when the pointer is set and they are UTF-8.
std::optional<std::string_view> plain_text(const char* text);

// One JSON value from a C text.
std::optional<json::Value> parse(const char* text, json::Arena& arena);

// A pinned key set from a C text.
std::optional<keys::PinnedKeys> parse_keys(const char* text, json::Arena& arena);

// {"error": code, "ok": false}, with the one extra member three codes carry.
json::Value error(json::Arena& arena, Code code);
json::Value error(json::Arena& arena, Code code, json::Member extra);

// Writes the document into a fresh heap string the host owns.
// `size_hint` is a guess of the text's length (the inputs it echoes), so a
// large document is written without growing its buffer step by step.
char* to_c(const json::Value& document, std::size_t size_hint = 0) noexcept;

}  // namespace zorvane::ffi
