// A C++17 host built out of tree against the installed zorvane.hpp.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "zorvane.hpp"

int main() {
  using namespace std::string_literals;
  const std::string state = R"({"device_id":"dev-1","installation_id":"inst-1"})";
  // A text holding a NUL never reaches the library.
  bool refused = false;
  try {
    // The s suffix makes a std::string one character long, so the NUL is really appended; a bare
    // literal would read as empty.
    zorvane::Answer never = zorvane::policy_apply(state + "\0"s, "{}", "{}");
  } catch (const std::invalid_argument& e) {
    // Compares just the beginning, so the rest of the message may change.
    refused = std::string_view(e.what()).rfind("state holds a NUL byte", 0) == 0;
  }
  zorvane::Answer bad_state = zorvane::policy_apply("[", "{}", "{}");
  zorvane::Answer bad_keys = zorvane::attestation_verify("{}", "[", "dev-1", "n-1");
  // The move has to carry the text along: moved reports invalid_keys, and bad_keys is left with an
  // empty text.
  zorvane::Answer moved = std::move(bad_keys);
  bool ok = refused && !bad_state.ok() && bad_state.error() == "invalid_state" && moved.error() == "invalid_keys" &&
            bad_keys.text().empty() && zorvane::version() == ZORVANE_VERSION_STRING &&
            zorvane::clamp_offline_runtime(0) == 86400;
  std::printf("zorvane %s (header %s): %s\n", zorvane_version(), ZORVANE_VERSION_STRING, bad_state.c_str());
  return ok ? 0 : 1;
}
