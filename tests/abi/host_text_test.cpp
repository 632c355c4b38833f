// Members compared with a text the host passes: the attestation's device and
// nonce, the update's platform and the policy's device binding against the
// stored state. An absent member, or one that is not a string, never matches,
// not even the empty text; a member holding "" matches "".

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/builders.h"
#include "support/signer.h"
#include "zorvane.h"

namespace {

namespace zt = zorvane::testing;
using zt::Err;
using zt::Take;

// The member's value in the signed document: std::nullopt leaves it out.
const std::vector<std::optional<std::string>> kNotTheEmptyText = {std::nullopt, "null", "0",       "false",
                                                                  "[]",         "{}",   R"([""])", R"(" ")"};

struct Comparison {
  const char* member;
  // Result of a call whose signed document holds the member as given (or
  // lacks it) while the host passes "".
  std::function<std::string(const std::optional<std::string>& member)> call;
  std::string mismatch;
  std::string match;  // the answer once the member holds ""
};

zt::Object Attestation() {
  return zt::Object{{{"type", R"("time_attestation")"},
                     {"v", "1"},
                     {"device_id", R"("")"},
                     {"nonce", R"("")"},
                     {"server_time", R"("2025-01-31T10:00:00Z")"},
                     {"policy_seq", "1"}}};
}

std::string VerifyAttestation(const zt::Object& payload) {
  return Take(zorvane_attestation_verify(zt::envelope(zt::policy_key(), payload.Text()).c_str(),
                                         zt::standard_keys().c_str(), "", ""));
}

std::string Updating(const std::optional<std::string>& entry_json) {
  const std::string entry =
      R"({"build":2,"name":"n","url":"https://example.test/a","sha256":")" + std::string(64, 'a') + R"(","size":1})";
  // The other platforms' entries are always there; the empty name only when asked.
  std::string builds = R"({"linux":)" + entry + R"(,"linux ":)" + entry;
  if (entry_json) builds += R"(,"":)" + (*entry_json == "entry" ? entry : *entry_json);
  builds += "}";
  const std::string manifest = R"({"type":"client_update","v":1,"builds":)" + builds + "}";
  return Take(
      zorvane_update_verify(zt::envelope(zt::update_key(), manifest).c_str(), zt::standard_keys().c_str(), "", 1, 0));
}

// A policy for the device the state names with empty identifiers.
std::string ApplyToEmptyState(const std::string& name, const std::optional<std::string>& value) {
  std::map<std::string, std::string> members = {{"device_id", R"("")"},
                                                {"installation_id", R"("")"},
                                                {"policy_seq", "1"},
                                                {"type", R"("device_policy")"},
                                                {"v", "1"}};
  if (value) {
    members[name] = *value;
  } else {
    members.erase(name);
  }
  const std::string payload = zt::SortedObject(members);
  const std::string state = R"({"device_id":"","installation_id":""})";
  return Take(zorvane_policy_apply(state.c_str(), zt::envelope(zt::policy_key(), payload).c_str(),
                                   zt::standard_keys().c_str()));
}

std::string PolicyApplied(const std::string& payload_member, const std::string& value) {
  std::map<std::string, std::string> members = {{"device_id", R"("")"},
                                                {"installation_id", R"("")"},
                                                {"policy_seq", "1"},
                                                {"type", R"("device_policy")"},
                                                {"v", "1"}};
  members[payload_member] = value;
  const std::string payload = zt::SortedObject(members);
  return zt::Applied("applied", R"({"device_id":"","highest_policy_seq":1,"installation_id":"","policy":)" + payload +
                                    R"(,"policy_bytes":")" + zt::b64url(payload) + "\"}");
}

TEST(HostText, AnAbsentMemberNeverMatchesTheEmptyText) {
  const std::string attested =
      R"({"commitment_id":null,"commitment_status":"none","ok":true,"policy_seq":1,"server_time":"2025-01-31T10:00:00Z"})";
  const std::vector<Comparison> comparisons = {
      {"attestation device_id",
       [](const std::optional<std::string>& v) { return VerifyAttestation(Attestation().With("device_id", v)); },
       Err("device_mismatch"), attested},
      {"attestation nonce",
       [](const std::optional<std::string>& v) { return VerifyAttestation(Attestation().With("nonce", v)); },
       Err("nonce_mismatch"), attested},
      {"update platform", [](const std::optional<std::string>& v) { return Updating(v); }, Err("no_build_for_platform"),
       R"({"build":2,"key_id":"U1","name":"n","ok":true,"platform":"","sha256":")" + std::string(64, 'a') +
           R"(","size":1,"url":"https://example.test/a"})"},
      {"policy device_id", [](const std::optional<std::string>& v) { return ApplyToEmptyState("device_id", v); },
       Err("device_mismatch"), PolicyApplied("device_id", R"("")")},
      {"policy installation_id",
       [](const std::optional<std::string>& v) { return ApplyToEmptyState("installation_id", v); },
       Err("device_mismatch"), PolicyApplied("installation_id", R"("")")},
  };
  for (const Comparison& c : comparisons) {
    SCOPED_TRACE(c.member);
    // The update's member is an entry named by the platform, not a string.
    const std::string match_value = std::string(c.member) == "update platform" ? "entry" : R"("")";
    EXPECT_EQ(c.call(match_value), c.match);
    for (const std::optional<std::string>& v : kNotTheEmptyText) {
      // For the platform, an empty object is an entry, which fails on its members.
      if (std::string(c.member) == "update platform" && v == "{}") continue;
      EXPECT_EQ(c.call(v), c.mismatch) << v.value_or("absent");
    }
  }
}

}  // namespace
