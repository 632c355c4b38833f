#pragma once
// Small builders the tests share: JSON objects assembled from raw member
// texts, device policies and stored states, and result texts taken from the
// library.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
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

// Members written compactly in byte order of their names, the form in which
// the library writes a stored policy back.
inline std::string SortedObject(const std::map<std::string, std::string>& members) {
  std::string out = "{";
  for (const auto& [name, json] : members) {
    if (out.size() > 1) out += ",";
    out += quote(name) + ":" + json;
  }
  return out + "}";
}

// A device policy for device "dev-1", installation "inst-1", with `members` added.
inline std::string Policy(int64_t seq, std::map<std::string, std::string> members) {
  members.emplace("device_id", R"("dev-1")");
  members.emplace("installation_id", R"("inst-1")");
  members.emplace("policy_seq", std::to_string(seq));
  members.emplace("type", R"("device_policy")");
  members.emplace("v", "1");
  return SortedObject(members);
}

// The state the library stores after applying `payload` as policy number `seq`.
inline std::string StoredState(int64_t seq, const std::string& payload) {
  return R"({"device_id":"dev-1","highest_policy_seq":)" + std::to_string(seq) +
         R"(,"installation_id":"inst-1","policy":)" + payload + R"(,"policy_bytes":")" + b64url(payload) + "\"}";
}

// A successful policy result.
inline std::string Applied(const std::string& outcome, const std::string& state) {
  return R"({"ok":true,"outcome":")" + outcome + R"(","state":)" + state + "}";
}

// The "state" member of a success text: it is the last member, so it runs to
// the closing brace of the result.
inline std::string StateOf(std::string_view result) {
  const std::string_view marker = R"("state":)";
  const std::size_t at = result.find(marker);
  if (at == std::string::npos || result.empty() || result.back() != '}') return "";
  const std::size_t from = at + marker.size();
  return std::string(result.substr(from, result.size() - 1 - from));
}

}  // namespace zorvane::testing
