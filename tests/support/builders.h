#pragma once
// Small builders the tests share: JSON objects assembled from raw member
// texts, and result texts taken from the library.

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/signer.h"
#include "zorvane.h"

namespace zorvane::testing {

// Takes ownership of a returned result text.
inline std::string Take(char* text) {
  std::string out = text == nullptr ? "<null>" : text;
  zorvane_string_free(text);
  return out;
}

inline std::string Err(const std::string& code) { return R"({"error":")" + code + R"(","ok":false})"; }

// An object as members of raw JSON text, written in insertion order.
struct Object {
  std::vector<std::pair<std::string, std::string>> members;

  // Replaces (or appends) a member; std::nullopt removes it.
  Object With(const std::string& name, std::optional<std::string> json) const {
    Object out = *this;
    auto& ms = out.members;
    auto it = std::find_if(ms.begin(), ms.end(), [&](const auto& m) { return m.first == name; });
    if (!json) {
      if (it != ms.end()) ms.erase(it);
    } else if (it != ms.end()) {
      it->second = *json;
    } else {
      ms.emplace_back(name, *json);
    }
    return out;
  }
  Object Without(const std::string& name) const { return With(name, std::nullopt); }

  std::string Text() const {
    std::string out = "{";
    for (const auto& [name, json] : members) {
      if (out.size() > 1) out += ",";
      out += quote(name) + ":" + json;
    }
    return out + "}";
  }
};

}  // namespace zorvane::testing
