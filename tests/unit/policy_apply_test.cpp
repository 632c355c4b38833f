// policy::apply: the order of its checks, replays, and the commitment rules
// on each path, with envelopes signed by the shared test keys.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ffi/ffi.h"
#include "json/json.h"
#include "keys/keys.h"
#include "policy/apply.h"
#include "policy/state.h"
#include "support/signer.h"

namespace zorvane::policy {
namespace {

namespace zt = zorvane::testing;

// The text is returned by value, so it outlasts the local arena that the JSON value was built in.
// Comparing texts also catches differences in form that a comparison of fields would miss.
std::string Written(const ClientState& state) {
  json::Arena arena;
  return json::write(write_state(state, arena));
}

// A failed ASSERT in here leaves this function but not its caller, which goes on with its own
// checks.
void ExpectSameState(const ClientState& a, const ClientState& b) {
  EXPECT_EQ(a.device_id, b.device_id);
  EXPECT_EQ(a.installation_id, b.installation_id);
  EXPECT_EQ(a.highest_policy_seq, b.highest_policy_seq);
  // Both must have a policy or neither, so that *b.policy below is valid whenever a has one.
  ASSERT_EQ(a.policy.has_value(), b.policy.has_value());
  if (a.policy) {
    EXPECT_TRUE(json::equal(*a.policy, *b.policy));
  }
  // Compared as optionals, so missing bytes differ from empty ones.
  EXPECT_EQ(a.policy_bytes_b64, b.policy_bytes_b64);
}

// A written state, passed back unchanged, must read into the same state.
void ExpectRereadsSame(const ClientState& state) {
  const std::string text = Written(state);
  SCOPED_TRACE(text);
  json::Arena arena;
  std::optional<ClientState> back = read_state(text, arena);
  ASSERT_TRUE(back);
  ExpectSameState(*back, state);
  // Writing the state that was read back must give the same bytes, so repeated round trips cannot
  // drift.
  EXPECT_EQ(Written(*back), text);
}

// A payload as members of raw JSON text, written in insertion order.
struct Payload {
  // A vector and not a map, because the order of members is part of the signed bytes and replays
  // are compared byte by byte.
  std::vector<std::pair<std::string, std::string>> members;

  // Replaces (or appends) a member; an empty text removes it.
  Payload With(const std::string& name, const std::string& json) const {
    // Works on a copy, so one payload can serve as the base of several cases.
    Payload out = *this;
    auto& ms = out.members;
    auto it = std::find_if(ms.begin(), ms.end(), [&](const auto& m) { return m.first == name; });
    if (json.empty()) {
      // Removing a member that is not there changes nothing.
      if (it != ms.end()) ms.erase(it);
    } else if (it != ms.end()) {
      // The member keeps its place, so the text differs in this value alone. A new member goes to
      // the end: Base().With("x", "1") ends in ,"x":1}.
      it->second = json;
    } else {
      ms.emplace_back(name, json);
    }
    return out;
  }
  Payload Without(const std::string& name) const { return With(name, ""); }

  // Values are copied as they stand, without parsing, so spellings such as 1.0, 1e0 or -0 reach
  // the signed bytes intact. No members give "{}".
  std::string Text() const {
    std::string out = "{";
    for (const auto& [name, json] : members) {
      // The text starts as "{", so a length above 1 means that a member has been written and a
      // comma is due.
      if (out.size() > 1) out += ",";
      out += zt::quote(name) + ":" + json;
    }
    return out + "}";
  }
};

// The smallest payload here that is accepted on a fresh state: the header, the two identifiers
// that kFresh also holds, and the number. Cases change one or two members to reach a given check.
Payload Base(int64_t seq = 1) {
  return Payload{{{"type", R"("device_policy")"},
                  {"v", "1"},
                  {"device_id", R"("dev-1")"},
                  {"installation_id", R"("inst-1")"},
                  {"policy_seq", std::to_string(seq)}}};
}

// A base policy with the members of a commitment. As the policy in force it restricts its
// successors; the cases below show that this depends on its kind and on a commitment_id that is a
// string.
Payload Commitment(int64_t seq) {
  return Base(seq)
      .With("kind", R"("commitment")")
      .With("commitment_id", R"("c-1")")
      .With("locked_until", R"("2030-01-01T00:00:00Z")")
      .With("categories", R"(["ads","adult"])")
      .With("blocklist_version", "4");
}

// No highest number is given, and it then counts as 0: the cases below refuse policy 0 as a
// duplicate and policy -1 as a rollback.
constexpr char kFresh[] = R"({"device_id":"dev-1","installation_id":"inst-1"})";

// The policy is JSON text, with "null" for none, while the bytes are given raw and encoded here,
// with an empty string for none. As the two are separate, a case can store bytes that do not
// belong to the policy beside them.
std::string StateWith(int64_t seq, const std::string& policy_json, const std::string& bytes) {
  return R"({"device_id":"dev-1","installation_id":"inst-1","highest_policy_seq":)" + std::to_string(seq) +
         R"(,"policy":)" + policy_json + R"(,"policy_bytes":)" +
         (bytes.empty() ? "null" : zt::quote(zt::b64url(bytes))) + "}";
}

// The state after `payload` was applied with its own bytes.
std::string AppliedState(const Payload& payload, int64_t seq) {
  // The caller passes the number apart from the payload, and it must equal the payload's
  // policy_seq for the state to be one that apply could have produced.
  const std::string text = payload.Text();
  return StateWith(seq, text, text);
}

// Signs exactly the bytes that Text gives, which are also the bytes that Check expects to find
// stored.
std::string Sign(const Payload& p) { return zt::envelope(zt::policy_key(), p.Text()); }

// One call of apply and its outcome. A case that supplies its own envelope and expects "applied"
// must still give the matching payload, since Check compares the new state with it.
struct Case {
  std::string what;
  std::string state;
  Payload payload;  // signed with the policy key unless `envelope` is set
  std::string envelope;
  std::string expected;  // "applied", "ignored" or an error code
};

// Runs one case from texts to result: keys, state and envelope are read into one arena, apply is
// called, and the outcome is compared as an error code, an unchanged state or a new one. Inputs
// that cannot be read end the case at once, so a mistake in a row is not taken for a refusal by
// apply.
void Check(const Case& c) {
  SCOPED_TRACE(c.what);
  // Declared first, so it is destroyed after the keys, the state, the envelope and the result that
  // use it.
  json::Arena arena;
  const std::string keys_text = zt::standard_keys();
  std::optional<keys::PinnedKeys> keys = keys::read(keys_text, arena);
  ASSERT_TRUE(keys);
  std::optional<ClientState> state = read_state(c.state, arena);
  ASSERT_TRUE(state) << c.state;
  // Named and not passed as a temporary, so the text lives as long as the value parsed from it.
  const std::string envelope_text = c.envelope.empty() ? Sign(c.payload) : c.envelope;
  std::optional<json::Value> envelope = json::parse(envelope_text, arena);
  ASSERT_TRUE(envelope) << envelope_text;

  auto result = apply(*state, *envelope, *keys, arena);
  if (!result) {
    // A case that expected success also ends up here when apply fails, and the message then shows
    // the code beside "applied" or "ignored".
    EXPECT_EQ(code_text(result.error().code), c.expected);
    return;
  }
  EXPECT_EQ(result->ignored ? "ignored" : "applied", c.expected);
  const ClientState& next = result->state;
  // Done for ignored and applied results alike, since the caller passes either state back on the
  // next call.
  ExpectRereadsSame(next);
  if (result->ignored) {
    // An ignored replay must return the state it was given, both in its fields and as written
    // text.
    ExpectSameState(next, *state);
    EXPECT_EQ(Written(next), Written(*state));
    return;
  }
  // Applied: the identifiers stay, everything else is the new policy's.
  const std::string payload_text = c.payload.Text();
  // Parsed again from the case's own text, so the expected policy does not depend on what apply
  // read from the envelope.
  std::optional<json::Value> payload = json::parse(payload_text, arena);
  ASSERT_TRUE(payload);
  EXPECT_EQ(next.device_id, state->device_id);
  EXPECT_EQ(next.installation_id, state->installation_id);
  EXPECT_EQ(next.highest_policy_seq, payload->find("policy_seq")->as_i64());
  ASSERT_TRUE(next.policy);
  EXPECT_TRUE(json::equal(*next.policy, *payload));
  ASSERT_TRUE(next.policy_bytes_b64);
  // The stored bytes must decode to the signed payload exactly, not to a rewritten form of the
  // same JSON, because later replays are recognised by them.
  EXPECT_EQ(keys::b64_decode(*next.policy_bytes_b64), std::optional<std::string>(payload_text));
}

// The checks run in order: the envelope's form, the key, the encoding, the signature, the payload
// as a JSON object, then type and v. Each row has a fault at one step, and some have a later fault
// too, to show which is reported.
TEST(PolicyApply, EnvelopeAndHeaderFailures) {
  // The payload has number 2 but the signature was made over number 1, so each part is well formed
  // and the pair fails.
  const std::string forged = R"({"alg":"Ed25519","key_id":"P1","payload_b64":")" + zt::b64url(Base(2).Text()) +
                             R"(","sig":")" + zt::b64url(zt::sign(zt::policy_key(), Base().Text())) + R"("})";
  // 126 arrays inside the payload object make 127 levels, which is accepted. One more array makes
  // 128, and the payload then counts as not JSON.
  const std::string deep = std::string(126, '[') + std::string(126, ']');
  // The payload "e30+" comes with a signature that is no good either, and the result is
  // bad_encoding, so decoding comes before the signature check. A key pinned for releases is
  // unknown here, as the policy keys alone are searched. The version must be written as 1: 1.0 and
  // 1e0 are refused.
  const std::vector<Case> cases = {
      {"not an object", kFresh, Base(), "[]", "malformed_envelope"},
      {"another algorithm", kFresh, Base(), R"({"alg":"ed25519","key_id":"P1","payload_b64":"e30","sig":"AA"})",
       "malformed_envelope"},
      {"a release key", kFresh, Base(), zt::envelope(zt::release_key(), Base().Text()), "unknown_key"},
      {"an unpinned key id", kFresh, Base(), zt::envelope(zt::make_key("P9", 0x77), Base().Text()), "unknown_key"},
      {"another key under a pinned id", kFresh, Base(), zt::envelope(zt::make_key("P1", 0x77), Base().Text()),
       "bad_signature"},
      {"payload not base64url", kFresh, Base(), R"({"alg":"Ed25519","key_id":"P1","payload_b64":"e30+","sig":"AA"})",
       "bad_encoding"},
      {"forged", kFresh, Base(), forged, "bad_signature"},
      {"payload an array", kFresh, Base(), zt::envelope(zt::policy_key(), "[]"), "payload_not_json"},
      {"payload cut short", kFresh, Base(), zt::envelope(zt::policy_key(), R"({"type":)"), "payload_not_json"},
      {"payload too deep", kFresh, Base().With("deep", "[" + deep + "]"), "", "payload_not_json"},
      {"payload at full depth", kFresh, Base().With("deep", deep), "", "applied"},
      {"empty payload", kFresh, Payload{}, "", "unknown_type"},
      {"v 1.0", kFresh, Base().With("v", "1.0"), "", "unknown_type"},
      {"v 1e0", kFresh, Base().With("v", "1e0"), "", "unknown_type"},
      {"v 2", kFresh, Base().With("v", "2"), "", "unknown_type"},
      {"v a string", kFresh, Base().With("v", R"("1")"), "", "unknown_type"},
      {"no v", kFresh, Base().Without("v"), "", "unknown_type"},
      {"type with a space", kFresh, Base().With("type", R"("device_policy ")"), "", "unknown_type"},
      {"type of another case", kFresh, Base().With("type", R"("Device_policy")"), "", "unknown_type"},
      {"an attestation", kFresh, Base().With("type", R"("time_attestation")"), "", "unknown_type"},
      {"type not a string", kFresh, Base().With("type", R"(["device_policy"])"), "", "unknown_type"},
      {"no type", kFresh, Base().Without("type"), "", "unknown_type"},
      {"header before binding", kFresh, Base().With("v", "2").With("device_id", R"("dev-2")"), "", "unknown_type"},
  };
  for (const Case& c : cases) Check(c);
}

// The identifiers are compared first, then the number must be an integer in the 64-bit range, and
// then it is compared with the highest one seen. A lower number is a rollback, an equal one is a
// replay or a conflict, and a higher one goes on, however large the gap.
TEST(PolicyApply, BindingAndSequence) {
  // No number can follow this one, so such a state accepts nothing more than a replay of the same
  // bytes.
  const std::string at_max = AppliedState(Base(INT64_MAX), INT64_MAX);
  // Identifiers match exactly, including case and trailing spaces. 9223372036854775808 is one
  // above INT64_MAX. On a fresh state 0 equals the highest number, but there are no stored bytes
  // to match, so it is a conflict. From a stored -5, policy -4 is still a step up.
  const std::vector<Case> cases = {
      {"first policy", kFresh, Base(1), "", "applied"},
      {"far ahead", kFresh, Base(INT64_MAX), "", "applied"},
      {"another device", kFresh, Base().With("device_id", R"("dev-2")"), "", "device_mismatch"},
      {"device of another case", kFresh, Base().With("device_id", R"("DEV-1")"), "", "device_mismatch"},
      {"device not a string", kFresh, Base().With("device_id", "1"), "", "device_mismatch"},
      {"no device", kFresh, Base().Without("device_id"), "", "device_mismatch"},
      {"another installation", kFresh, Base().With("installation_id", R"("inst-1 ")"), "", "device_mismatch"},
      {"no installation", kFresh, Base().Without("installation_id"), "", "device_mismatch"},
      {"binding before the number", kFresh, Base().With("device_id", R"("dev-2")").With("policy_seq", R"("x")"), "",
       "device_mismatch"},
      {"binding before rollback", AppliedState(Base(5), 5), Base(2).With("installation_id", R"("inst-2")"), "",
       "device_mismatch"},
      {"number a string", kFresh, Base().With("policy_seq", R"("1")"), "", "unknown_type"},
      {"number 2.0", kFresh, Base().With("policy_seq", "2.0"), "", "unknown_type"},
      {"number 1e0", kFresh, Base().With("policy_seq", "1e0"), "", "unknown_type"},
      {"number -0", kFresh, Base().With("policy_seq", "-0"), "", "unknown_type"},
      {"number out of range", kFresh, Base().With("policy_seq", "9223372036854775808"), "", "unknown_type"},
      {"number null", kFresh, Base().With("policy_seq", "null"), "", "unknown_type"},
      {"no number", kFresh, Base().Without("policy_seq"), "", "unknown_type"},
      {"number 0 on a fresh state", kFresh, Base(0), "", "conflicting_duplicate"},
      {"number -1 on a fresh state", kFresh, Base(-1), "", "rollback"},
      {"lowest number", kFresh, Base(INT64_MIN), "", "rollback"},
      {"negative numbers move up", StateWith(-5, "null", ""), Base(-4), "", "applied"},
      {"older", AppliedState(Base(5), 5), Base(4), "", "rollback"},
      {"nothing after the highest number", at_max, Base(INT64_MAX).With("x", "1"), "", "conflicting_duplicate"},
      {"a replay at the highest number", at_max, Base(INT64_MAX), "", "ignored"},
  };
  for (const Case& c : cases) Check(c);
}

// The number is compared before the bytes. With policy 3, a state at 4 gives a rollback and a
// state at 2 applies it, even where the stored bytes are the same; at 3 the bytes decide between a
// replay and a conflict.
TEST(PolicyApply, ReplaysAreByteExact) {
  const Payload p = Base(3).With("categories", R"(["ads"])");
  const std::string p_text = p.Text();
  const zt::TestKey second = zt::make_key("P2", 0x52);
  // Both keys are pinned for policies; the lists for the other two uses stay empty.
  const std::string keys_text = zt::key_set({&zt::policy_key(), &second}, {}, {});
  // Spaced differently, the same policy is another byte string.
  const std::string spaced = "{ " + p_text.substr(1);
  const std::vector<Case> cases = {
      {"same bytes", AppliedState(p, 3), p, "", "ignored"},
      // The stored policy is not consulted: the bytes alone identify a replay.
      {"bytes without their policy", StateWith(3, "null", p_text), p, "", "ignored"},
      {"bytes beside another policy", StateWith(3, R"({"other":true})", p_text), p, "", "ignored"},
      {"same number, no bytes", StateWith(3, p_text, ""), p, "", "conflicting_duplicate"},
      {"same number, other spacing", StateWith(3, p_text, spaced), p, "", "conflicting_duplicate"},
      {"same number, one byte more", AppliedState(p, 3), p.With("x", "null"), "", "conflicting_duplicate"},
      {"same bytes, state ahead", StateWith(4, p_text, p_text), p, "", "rollback"},
      {"same bytes, state behind", StateWith(2, p_text, p_text), p, "", "applied"},
  };
  for (const Case& c : cases) Check(c);

  // Signed again by another pinned policy key, the payload is still a replay.
  json::Arena arena;
  // Done by hand because Check reads the standard key set, and this case needs the second key
  // pinned as well.
  std::optional<keys::PinnedKeys> keys = keys::read(keys_text, arena);
  const std::string state_text = AppliedState(p, 3);
  std::optional<ClientState> state = read_state(state_text, arena);
  // Key id and signature differ from those of the first envelope, but the payload bytes are the
  // same, and these alone decide a replay.
  const std::string envelope_text = zt::envelope(second, p_text);
  std::optional<json::Value> envelope = json::parse(envelope_text, arena);
  ASSERT_TRUE(keys && state && envelope);
  auto result = apply(*state, *envelope, *keys, arena);
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->ignored);
  EXPECT_EQ(Written(result->state), Written(*state));
}

// While a commitment is in force, a policy without a release must be at least as strong. With a
// release, that release alone decides. These rules come last, after the identifiers and the
// number.
TEST(PolicyApply, CommitmentInForce) {
  const std::string committed = AppliedState(Commitment(5), 5);
  // Drops "adult" from the categories in force, which is enough to count as weaker. The number 6
  // is above the stored 5, so the case reaches the commitment rules.
  const Payload weaker = Commitment(6).With("categories", R"(["ads"])");
  // Adds a category and moves the end of the lock a month later, so it is no weaker on either
  // count.
  const Payload stronger = Commitment(6)
                               .With("categories", R"(["ads","adult","gambling"])")
                               .With("locked_until", R"("2030-02-01T00:00:00Z")");
  // Numbered 5 to serve as the policy in force; one case changes the number to 6 to use it as the
  // successor too.
  const Payload ruled =
      Commitment(5).With("custom_rules", R"([{"action":"block","pattern":"*.a"},{"action":"block","pattern":"*.b"}])");
  // The items are the two identifiers, the highest number, the policy and its bytes, here null.
  // The policy has string members alone and lists no categories, so what makes Base(6) weaker is
  // the loss of the commitment itself.
  const std::string in_array =
      R"(["dev-1","inst-1",5,{"commitment_id":"c-1","kind":"commitment","locked_until":"2030-01-01T00:00:00Z"},null])";
  // An expired release is accepted when server_time equals locked_until, and refused one second
  // earlier, even beside a stronger policy. Rules are matched by content: *.a and *.b may swap
  // places, and their members may be spaced or ordered differently, but replacing *.a with *.c is
  // weaker. With no commitment in force, even a malformed release does no harm to the result.
  const std::vector<Case> cases = {
      {"unchanged", committed, Commitment(6), "", "applied"},
      {"weaker", committed, weaker, "", "weaker_without_release"},
      {"stronger", committed, stronger, "", "applied"},
      {"no longer a commitment", committed, Base(6), "", "weaker_without_release"},
      {"weaker with a shutdown release", committed, weaker.With("release", R"({"reason":"service_shutdown"})"), "",
       "applied"},
      {"plain policy with a termination release", committed,
       Base(6).With("release", R"({"reason":"terminated_exceptionally"})"), "", "applied"},
      {"expired at the lock's end", committed,
       Base(6).With("release", R"({"reason":"expired","server_time":"2030-01-01T00:00:00Z"})"), "", "applied"},
      // A present release decides alone, even for a policy that is stronger anyway.
      {"stronger with an early release", committed,
       stronger.With("release", R"({"reason":"expired","server_time":"2029-12-31T23:59:59Z"})"), "",
       "release_too_early"},
      {"release a string", committed, stronger.With("release", R"("expired")"), "", "release_too_early"},
      {"release null", committed, stronger.With("release", "null"), "", "release_too_early"},
      {"release empty", committed, stronger.With("release", "{}"), "", "release_too_early"},
      {"rollback before the rules", committed, weaker.With("policy_seq", "4"), "", "rollback"},
      {"duplicate before the rules", committed, weaker.With("policy_seq", "5"), "", "conflicting_duplicate"},
      {"binding before the rules", committed, weaker.With("device_id", R"("dev-2")"), "", "device_mismatch"},
      // Without a string commitment_id the policy in force binds nothing.
      {"numeric commitment id in force", AppliedState(Commitment(5).With("commitment_id", "7"), 5), Base(6), "",
       "applied"},
      {"no kind in force", AppliedState(Commitment(5).Without("kind"), 5), weaker, "", "applied"},
      {"plain policy in force", AppliedState(Base(5).With("categories", R"(["ads","adult"])"), 5),
       Base(6).With("release", R"("anything")"), "", "applied"},
      {"bytes without a policy", StateWith(5, "null", Commitment(5).Text()), Base(6), "", "applied"},
      // Rules of plain strings, kept or not, however either policy writes them.
      {"rules kept, written otherwise", AppliedState(ruled, 5),
       Commitment(6).With("custom_rules",
                          R"([{"pattern":"*.b","action":"block"}, {"action": "block","pattern":"*.a"}])"),
       "", "applied"},
      {"rules kept, the old ones written otherwise",
       AppliedState(Commitment(5).With("custom_rules",
                                       R"([ {"pattern":"*.a","action":"block"},{"action":"block","pattern":"*.b"}])"),
                    5),
       ruled.With("policy_seq", "6"), "", "applied"},
      {"a rule dropped", AppliedState(ruled, 5),
       Commitment(6).With("custom_rules", R"([{"action":"block","pattern":"*.b"}])"), "", "weaker_without_release"},
      {"a rule changed", AppliedState(ruled, 5),
       Commitment(6).With("custom_rules", R"([{"action":"block","pattern":"*.b"},{"action":"block","pattern":"*.c"}])"),
       "", "weaker_without_release"},
      // A state written as an array holds its policy as an item: one of plain
      // strings alone is read like any other.
      {"state as an array, policy of strings", in_array, Base(6), "", "weaker_without_release"},
      {"state as an array, commitment kept", in_array, Commitment(6), "", "applied"},
  };
  for (const Case& c : cases) Check(c);
}

}  // namespace
}  // namespace zorvane::policy
