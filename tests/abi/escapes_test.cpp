// Surrogate pair escapes in every JSON text the library reads: the three
// arguments and a signed payload. A high half must be followed by a low-half
// escape and nothing else, since anything it accepted beyond that would reach
// the host as bytes that are not UTF-8.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/builders.h"
#include "support/signer.h"
#include "zorvane.h"

namespace {

namespace zt = zorvane::testing;
using zt::Applied;
using zt::Err;
using zt::Policy;
using zt::Take;

struct Escape {
  const char* what;
  std::string text;                 // as written inside a JSON string
  std::optional<std::string> utf8;  // what it reads as; std::nullopt: unreadable
};

// Each class of text after a high half, with the edges of each class.
const std::vector<Escape>& Escapes() {
  static const std::vector<Escape> kEscapes = {
      {"below D800", R"(\uD83D\u0041)", std::nullopt},
      {"D7FF", R"(\uD83D\uD7FF)", std::nullopt},
      {"a second high half D800", R"(\uD83D\uD800)", std::nullopt},
      {"a second high half DBFF", R"(\uD83D\uDBFF)", std::nullopt},
      {"low half DC00", R"(\uD83D\uDC00)", "\xF0\x9F\x90\x80"},
      {"low half DE00", R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
      {"low half DFFF", R"(\uD83D\uDFFF)", "\xF0\x9F\x9F\xBF"},
      {"lowest pair", R"(\uD800\uDC00)", "\xF0\x90\x80\x80"},
      {"highest pair", R"(\uDBFF\uDFFF)", "\xF4\x8F\xBF\xBF"},
      {"E000", R"(\uD83D\uE000)", std::nullopt},
      {"F000", R"(\uD83D\uF000)", std::nullopt},
      {"FFFF", R"(\uD83D\uFFFF)", std::nullopt},
      {"not hex", R"(\uD83D\uDC0G)", std::nullopt},
      {"three hex digits", R"(\uD83D\uDE0)", std::nullopt},
      {"missing, string ends", R"(\uD83D)", std::nullopt},
      {"missing, a plain character", R"(\uD83Dx)", std::nullopt},
      {"missing, another escape", R"(\uD83D\n)", std::nullopt},
      {"missing, a raw low half", "\\uD83D\xED\xB8\x80", std::nullopt},
      {"a low half first", R"(\uDE00\uD83D)", std::nullopt},
  };
  return kEscapes;
}

std::string Apply(const std::string& state, const std::string& envelope, const std::string& keys) {
  return Take(zorvane_policy_apply(state.c_str(), envelope.c_str(), keys.c_str()));
}

std::string Sign(const std::string& payload) { return zt::envelope(zt::policy_key(), payload); }

constexpr char kFresh[] = R"({"device_id":"dev-1","installation_id":"inst-1"})";

// The stored state echoes its device id into the state it writes back.
TEST(SurrogateEscapes, InTheState) {
  for (const Escape& e : Escapes()) {
    SCOPED_TRACE(e.what);
    const std::string device = "dev-" + e.utf8.value_or("x");
    const std::string payload = zt::SortedObject({{"device_id", zt::quote(device)},
                                                  {"installation_id", R"("inst-1")"},
                                                  {"policy_seq", "1"},
                                                  {"type", R"("device_policy")"},
                                                  {"v", "1"}});
    const std::string state = R"({"device_id":"dev-)" + e.text + R"(","installation_id":"inst-1"})";
    const std::string got = Apply(state, Sign(payload), zt::standard_keys());
    if (!e.utf8) {
      EXPECT_EQ(got, Err("invalid_state"));
      continue;
    }
    EXPECT_EQ(got, Applied("applied", R"({"device_id":)" + zt::quote(device) +
                                          R"(,"highest_policy_seq":1,"installation_id":"inst-1","policy":)" + payload +
                                          R"(,"policy_bytes":")" + zt::b64url(payload) + "\"}"));
  }
}

TEST(SurrogateEscapes, InTheEnvelopeAndTheKeySet) {
  const std::string payload = Policy(1, {});
  const std::string applied = Applied("applied", zt::StoredState(1, payload));
  const std::string envelope = Sign(payload);
  const std::string keys = zt::standard_keys();
  for (const Escape& e : Escapes()) {
    SCOPED_TRACE(e.what);
    const std::string odd_envelope = envelope.substr(0, envelope.size() - 1) + R"(,"note":")" + e.text + "\"}";
    EXPECT_EQ(Apply(kFresh, odd_envelope, keys), e.utf8 ? applied : Err("invalid_envelope_json"));
    // A key's "state" text is read but never consulted.
    const std::string odd_keys = R"({"policy_keys":[{"id":"P1","public":")" + zt::policy_key().public_b64 +
                                 R"(","state":")" + e.text + R"("}]})";
    EXPECT_EQ(Apply(kFresh, envelope, odd_keys), e.utf8 ? applied : Err("invalid_keys"));
    // Also in a member name, where the reader takes another path.
    const std::string odd_name =
        R"({")" + e.text + R"(":1,"policy_keys":[{"id":"P1","public":")" + zt::policy_key().public_b64 + R"("}]})";
    EXPECT_EQ(Apply(kFresh, envelope, odd_name), e.utf8 ? applied : Err("invalid_keys"));
  }
}

// A signed payload is read only after it verifies, and its members travel
// into the result: the attestation's commitment id, the policy's members.
TEST(SurrogateEscapes, InASignedPayloadEchoedInTheResult) {
  for (const Escape& e : Escapes()) {
    SCOPED_TRACE(e.what);
    const std::string attestation =
        R"({"type":"time_attestation","v":1,"device_id":"dev-1","nonce":"n-1","policy_seq":3,)"
        R"("server_time":"2025-01-31T10:00:00Z","commitment_id":"c-)" +
        e.text + R"("})";
    const std::string got = Take(zorvane_attestation_verify(zt::envelope(zt::policy_key(), attestation).c_str(),
                                                            zt::standard_keys().c_str(), "dev-1", "n-1"));
    EXPECT_EQ(got, e.utf8 ? R"({"commitment_id":"c-)" + *e.utf8 +
                                R"(","commitment_status":"none","ok":true,"policy_seq":3,)"
                                R"("server_time":"2025-01-31T10:00:00Z"})"
                          : Err("payload_not_json"));

    const std::string policy = Policy(1, {{"label", "\"" + e.text + "\""}});
    const std::string echoed = Policy(1, {{"label", zt::quote(e.utf8.value_or(""))}});
    EXPECT_EQ(Apply(kFresh, Sign(policy), zt::standard_keys()),
              e.utf8 ? Applied("applied", R"({"device_id":"dev-1","highest_policy_seq":1,"installation_id":"inst-1",)"
                                          R"("policy":)" +
                                              echoed + R"(,"policy_bytes":")" + zt::b64url(policy) + "\"}")
                     : Err("payload_not_json"));
  }
}

}  // namespace
