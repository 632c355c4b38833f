// zorvane_policy_apply through the public header: the order in which the
// arguments are read, a device's whole policy lifecycle with each returned
// state fed into the next call, and a full-depth policy kept across calls.

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <map>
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
using zt::StateOf;
using zt::StoredState;
using zt::Take;

std::string Apply(const std::string& state, const std::string& envelope) {
  return Take(zorvane_policy_apply(state.c_str(), envelope.c_str(), zt::standard_keys().c_str()));
}

std::string Sign(const std::string& payload) { return zt::envelope(zt::policy_key(), payload); }

constexpr char kFresh[] = R"({"device_id":"dev-1","installation_id":"inst-1"})";

TEST(PolicyApplyAbi, ArgumentsAreReadStateFirst) {
  const std::string good_envelope = Sign(Policy(1, {}));
  const std::string keys = zt::standard_keys();
  const std::string deep_128 = std::string(128, '[') + std::string(128, ']');
  const std::string deep_127 = std::string(127, '[') + std::string(127, ']');
  struct Case {
    const char* what;
    const char* state;
    const char* envelope;
    const char* keys;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"all null", nullptr, nullptr, nullptr, Err("invalid_state")},
      {"all unreadable", "[", "{", "{", Err("invalid_state")},
      {"state not a state", "[]", good_envelope.c_str(), keys.c_str(), Err("invalid_state")},
      {"state not UTF-8", "[\"d\xff\",\"i\"]", good_envelope.c_str(), keys.c_str(), Err("invalid_state")},
      {"state with trailing text", R"(["dev-1","inst-1"] x)", good_envelope.c_str(), keys.c_str(),
       Err("invalid_state")},
      {"envelope null", kFresh, nullptr, nullptr, Err("invalid_envelope_json")},
      {"envelope with trailing text", kFresh, "{} x", "{", Err("invalid_envelope_json")},
      {"envelope too deep", kFresh, deep_128.c_str(), keys.c_str(), Err("invalid_envelope_json")},
      {"keys null", kFresh, good_envelope.c_str(), nullptr, Err("invalid_keys")},
      {"keys not a key set", kFresh, "[]", R"({"policy_keys":5})", Err("invalid_keys")},
      {"envelope at full depth", kFresh, deep_127.c_str(), keys.c_str(), Err("malformed_envelope")},
      {"a lone number", " \r\n7\r\n", "5", keys.c_str(), Err("invalid_state")},
      {"envelope a lone number", R"(["dev-1","inst-1"])", " 5\r\n", keys.c_str(), Err("malformed_envelope")},
      {"array state", R"(["dev-1","inst-1"])", good_envelope.c_str(), keys.c_str(),
       Applied("applied", StoredState(1, Policy(1, {})))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Take(zorvane_policy_apply(c.state, c.envelope, c.keys)), c.expected);
  }
}

TEST(PolicyApplyAbi, DeviceLifecycle) {
  std::string state = kFresh;
  int64_t applied_seq = 0;

  // The first policy is written unsorted and spaced: the stored policy is its
  // parsed form, the stored bytes are exactly what was signed.
  const std::string first =
      R"({ "v": 1, "type": "device_policy", "policy_seq": 1, "installation_id": "inst-1", "device_id": "dev-1",)"
      R"( "kind": "standard", "categories": ["ads"] })";
  const std::string first_envelope = Sign(first);
  std::string result = Apply(state, first_envelope);
  EXPECT_EQ(result, R"({"ok":true,"outcome":"applied","state":{"device_id":"dev-1","highest_policy_seq":1,)"
                    R"("installation_id":"inst-1","policy":{"categories":["ads"],"device_id":"dev-1",)"
                    R"("installation_id":"inst-1","kind":"standard","policy_seq":1,"type":"device_policy","v":1},)"
                    R"("policy_bytes":")" +
                        zt::b64url(first) + R"("}})");
  state = StateOf(result);
  ASSERT_FALSE(state.empty());

  // Delivered twice, the same signed policy leaves the stored state as it was.
  EXPECT_EQ(Apply(state, first_envelope), Applied("ignored", state));

  struct Step {
    const char* what;
    std::string payload;
    std::string expected;  // "applied" or an error code
  };
  const std::string commitment = R"("commitment")";
  const std::vector<Step> steps = {
      {"same number, other policy", Policy(1, {{"categories", R"(["ads","adult"])"}}), "conflicting_duplicate"},
      {"older number", Policy(0, {}), "rollback"},
      {"a commitment",
       Policy(2, {{"kind", commitment},
                  {"commitment_id", R"("c-1")"},
                  {"locked_until", R"("2030-01-01T00:00:00Z")"},
                  {"categories", R"(["ads","adult"])"},
                  {"custom_rules", R"([{"block":"casino.example"}])"},
                  {"blocklist_version", "4"},
                  {"offline_release_runtime_seconds", "86400"}}),
       "applied"},
      {"weaker",
       Policy(3, {{"kind", commitment},
                  {"commitment_id", R"("c-1")"},
                  {"locked_until", R"("2030-01-01T00:00:00Z")"},
                  {"categories", R"(["ads"])"},
                  {"custom_rules", R"([{"block":"casino.example"}])"},
                  {"blocklist_version", "4"},
                  {"offline_release_runtime_seconds", "86400"}}),
       "weaker_without_release"},
      {"stronger",
       Policy(3, {{"kind", commitment},
                  {"commitment_id", R"("c-1")"},
                  {"locked_until", R"("2030-06-01T00:00:00Z")"},
                  {"categories", R"(["gambling","ads","adult"])"},
                  {"custom_rules", R"([{"block":"casino.example"},{"block":"bets.example"}])"},
                  {"blocklist_version", "5"},
                  {"offline_release_runtime_seconds", "172800"}}),
       "applied"},
      {"released before the lock ends",
       Policy(4,
              {{"kind", R"("standard")"}, {"release", R"({"reason":"expired","server_time":"2030-05-31T23:59:59Z"})"}}),
       "release_too_early"},
      // Expired at the very instant the lock ends, written with another offset; a new commitment follows.
      {"released as the lock ends",
       Policy(4, {{"kind", commitment},
                  {"commitment_id", R"("c-2")"},
                  {"locked_until", R"("2031-01-01T00:00:00Z")"},
                  {"categories", R"(["ads"])"},
                  {"release", R"({"reason":"expired","server_time":"2030-06-01T02:00:00+02:00"})"}}),
       "applied"},
      {"the new commitment holds", Policy(5, {{"kind", R"("standard")"}}), "weaker_without_release"},
      {"released by shutdown",
       Policy(5, {{"kind", R"("standard")"}, {"categories", "[]"}, {"release", R"({"reason":"service_shutdown"})"}}),
       "applied"},
      {"no commitment in force", Policy(6, {}), "applied"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const std::string envelope = Sign(step.payload);
    result = Apply(state, envelope);
    if (step.expected != "applied") {
      EXPECT_EQ(result, Err(step.expected));
      continue;  // the host keeps the state it had
    }
    const std::string seq_member = R"("policy_seq":)";
    const std::size_t at = step.payload.find(seq_member) + seq_member.size();
    const int64_t seq = std::stoll(step.payload.substr(at));
    EXPECT_GT(seq, applied_seq);
    applied_seq = seq;
    EXPECT_EQ(result, Applied("applied", StoredState(seq, step.payload)));
    state = StateOf(result);
    // The stored state reads back as written: a replay returns it byte for byte.
    EXPECT_EQ(Apply(state, envelope), Applied("ignored", state));
  }
  EXPECT_EQ(state, StoredState(6, Policy(6, {})));
}

// Locks and releases compare as instants also where a count of minutes since
// 1970 passes 2^31 (6053-01-23 02:08 UTC) and beyond year 9999 in UTC.
TEST(PolicyApplyAbi, FarLocksCompareByInstant) {
  struct Case {
    const char* old_lock;
    const char* new_lock;
    const char* release_time;  // nullptr: the new policy is a commitment with new_lock
    const char* expected;      // "applied" or an error code
  } cases[] = {
      {"6053-01-23T02:07:00Z", "6053-01-23T02:08:00Z", nullptr, "applied"},
      {"6053-01-23T02:08:00Z", "6053-01-23T02:07:59Z", nullptr, "weaker_without_release"},
      {"6053-01-23T02:08:00Z", "6053-01-23T03:08:00+01:00", nullptr, "applied"},
      {"6053-01-23T03:08:00+01:00", "6053-01-22T23:30:00-02:37", nullptr, "weaker_without_release"},
      {"6053-12-31T23:59:60Z", "6054-01-01T00:00:00Z", nullptr, "applied"},
      {"6054-01-01T00:00:00Z", "6053-12-31T23:59:60Z", nullptr, "weaker_without_release"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59-00:01", nullptr, "applied"},
      {"9999-12-31T23:59:59-00:01", "9999-12-31T23:59:59Z", nullptr, "weaker_without_release"},
      {"9999-12-31T23:59:59-23:59", "9999-12-31T23:59:59+23:59", nullptr, "weaker_without_release"},
      {"6053-01-23T02:08:00Z", nullptr, "6053-01-23T02:07:59Z", "release_too_early"},
      {"6053-01-23T02:08:00Z", nullptr, "6053-01-23T03:08:00+01:00", "applied"},
      {"9999-12-31T23:59:59-23:59", nullptr, "9999-12-31T23:59:59Z", "release_too_early"},
      {"9999-12-31T23:59:59Z", nullptr, "9999-12-31T23:59:59-00:01", "applied"},
  };
  const auto commitment = [](const char* lock) {
    return std::map<std::string, std::string>{
        {"kind", R"("commitment")"}, {"commitment_id", R"("c-1")"}, {"locked_until", std::string("\"") + lock + "\""}};
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.old_lock) + " then " + (c.new_lock ? c.new_lock : c.release_time));
    const std::string first = Apply(kFresh, Sign(Policy(1, commitment(c.old_lock))));
    ASSERT_EQ(first, Applied("applied", StoredState(1, Policy(1, commitment(c.old_lock)))));
    const std::string next = c.new_lock ? Policy(2, commitment(c.new_lock))
                                        : Policy(2, {{"kind", R"("standard")"},
                                                     {"release", std::string(R"({"reason":"expired","server_time":")") +
                                                                     c.release_time + R"("})"}});
    const std::string result = Apply(StateOf(first), Sign(next));
    EXPECT_EQ(result,
              std::string(c.expected) == "applied" ? Applied("applied", StoredState(2, next)) : Err(c.expected));
  }
}

// A payload may nest to the reader's limit; the state wrapping it is one
// level deeper and must still read on the next call.
TEST(PolicyApplyAbi, FullDepthPolicySurvivesTheStoredState) {
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  const std::string payload = Policy(1, {{"deep", deep}});
  const std::string envelope = Sign(payload);
  const std::string result = Apply(kFresh, envelope);
  ASSERT_EQ(result, Applied("applied", StoredState(1, payload)));
  const std::string state = StateOf(result);
  EXPECT_EQ(Apply(state, envelope), Applied("ignored", state));
  const std::string next = Policy(2, {});
  EXPECT_EQ(Apply(state, Sign(next)), Applied("applied", StoredState(2, next)));

  // One level more is beyond what the library writes, and is refused.
  const std::string too_deep = R"({"device_id":"dev-1","installation_id":"inst-1","policy":{"deep":[)" + deep + "]}}";
  EXPECT_EQ(Apply(too_deep, Sign(next)), Err("invalid_state"));
  EXPECT_EQ(Apply(kFresh, Sign(Policy(1, {{"deep", "[" + deep + "]"}}))), Err("payload_not_json"));
}

// Numbers the reader holds as doubles come back in the stored policy in their
// shortest form, never as integer literals, and the stored state replays.
void ExpectDoublesStoredShortest() {
  struct Row {
    const char* signed_text;
    const char* stored_text;
  };
  const std::vector<Row> rows = {
      {"18446744073709551616", "1.8446744073709552e+19"},
      {"-9223372036854775809", "-9.223372036854776e+18"},
      {"36893488147419103232", "3.6893488147419103e+19"},
      {"4611686018427387904.0", "4.611686018427388e+18"},
      {"1.2345678901234567e18", "1.2345678901234568e+18"},
      {"36028797018963968.0", "3.602879701896397e+16"},
      {"72057594037927936.0", "7.205759403792794e+16"},
      {"9007199254740992.0", "9007199254740992.0"},
      {"1E22", "1e+22"},
      {"0.10", "0.1"},
      {"2.5e-3", "0.0025"},
      {"-1234.5", "-1234.5"},
      {"-0.0", "-0.0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.signed_text);
    const std::string payload = Policy(1, {{"blocklist_version", row.signed_text}});
    const std::string stored =
        "{\"device_id\":\"dev-1\",\"highest_policy_seq\":1,\"installation_id\":\"inst-1\","
        "\"policy\":" +
        Policy(1, {{"blocklist_version", row.stored_text}}) + ",\"policy_bytes\":\"" + zt::b64url(payload) + "\"}";
    const std::string first = Apply(kFresh, Sign(payload));
    EXPECT_EQ(first, Applied("applied", stored));
    EXPECT_EQ(Apply(StateOf(first), Sign(payload)), Applied("ignored", stored));
  }
}

TEST(PolicyApplyAbi, StoredPolicyWritesDoublesShortest) { ExpectDoublesStoredShortest(); }

// A host may run with any locale; numbers are read and written the same way
// under one whose decimal separator is a comma.
TEST(PolicyApplyAbi, DoublesIgnoreTheHostLocale) {
  struct Restore {
    ~Restore() { std::setlocale(LC_ALL, "C"); }
  } restore;
#ifdef _WIN32
  // The C runtime of Windows names its locales after the language and country.
  ASSERT_NE(std::setlocale(LC_ALL, "German_Germany.1252"), nullptr);
#else
  ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "de_DE.UTF-8 missing: bash scripts/deps.sh makes it";
#endif
  char printed[16];
  std::snprintf(printed, sizeof printed, "%.2f", 2.5);
  ASSERT_STREQ(printed, "2,50");
  ExpectDoublesStoredShortest();
}

}  // namespace
