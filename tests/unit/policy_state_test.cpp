// The client state document: which forms read, which fail, the written form,
// and that every written state reads back into the same state.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/json.h"
#include "keys/keys.h"
#include "policy/state.h"

namespace zorvane::policy {
namespace {

// Builds the JSON value and serializes it within one call, so the arena only has to last until the
// text is returned as a string of its own. Tests compare states through this text, which makes
// member order and number spelling part of what they check.
std::string Written(const ClientState& state) {
  json::Arena arena;
  return json::write(write_state(state, arena));
}

// A written state, passed back unchanged, must read into the same state.
void ExpectRereadsSame(const ClientState& state) {
  // The text and the arena are both declared before the state read from them, so they outlive
  // every use of it below.
  const std::string text = Written(state);
  SCOPED_TRACE(text);
  json::Arena arena;
  std::optional<ClientState> back = read_state(text, arena);
  // A fatal assertion returns from this helper only, before the empty optional is dereferenced.
  // The calling test carries on with its next statement.
  ASSERT_TRUE(back);
  EXPECT_EQ(back->device_id, state.device_id);
  EXPECT_EQ(back->installation_id, state.installation_id);
  EXPECT_EQ(back->highest_policy_seq, state.highest_policy_seq);
  // Fatal because the comparison below dereferences both policies once the original has one; a
  // mismatch in presence has to stop here.
  ASSERT_EQ(back->policy.has_value(), state.policy.has_value());
  if (state.policy) {
    EXPECT_TRUE(json::equal(*back->policy, *state.policy));
  }
  // Compared as optionals, so absent bytes and present but empty bytes count as different, just as
  // null and "" differ in the written form.
  EXPECT_EQ(back->policy_bytes_b64, state.policy_bytes_b64);
  // Writing the reread state must give the identical text, so one pass through the reader and
  // writer already reaches the stable form.
  EXPECT_EQ(Written(*back), text);
}

// Gives balanced empty arrays, one inside the other: Nested(3) is "[[[]]]", three levels deep.
std::string Nested(int arrays) { return std::string(arrays, '[') + std::string(arrays, ']'); }

// Pairs each accepted input with the exact text it is written back as, so several spellings can
// share one expected output.
TEST(ClientStateRead, AcceptedDocumentsAndTheirWrittenForm) {
  struct Case {
    std::string text;
    std::string written;
  };
  // The form taken by a state with only the two required members: the sequence defaults to 0, the
  // other two are written as null, and names come out in sorted order.
  const std::string minimal =
      R"({"device_id":"d","highest_policy_seq":0,"installation_id":"i","policy":null,"policy_bytes":null})";
  // The sequence is accepted across the whole signed 64-bit range, both ends included. The array
  // form takes its members by position: device id, installation id, sequence, policy, policy
  // bytes. Elements after the second may be left off, so ["d","i",5] reads as sequence 5 with no
  // policy and no bytes.
  const std::vector<Case> cases = {
      {R"({"device_id":"d","installation_id":"i"})", minimal},
      {R"({"installation_id":"i","device_id":"d"})", minimal},
      {" \t\r\n{\"device_id\":\"d\",\"installation_id\":\"i\"}\r\n ", minimal},
      // Unknown members are skipped whatever they hold, known names inside them included.
      {R"({"device_id":"d","x":[1,{"device_id":5}],"installation_id":"i","Policy":7,"device_id ":null})", minimal},
      // Names are matched after their escapes are decoded.
      {R"({"device\u005fid":"d","installation_id":"\u0069"})", minimal},
      {R"({"device_id":"d","installation_id":"i","highest_policy_seq":0,"policy":null,"policy_bytes":null})", minimal},
      {R"({"device_id":"","installation_id":""})",
       R"({"device_id":"","highest_policy_seq":0,"installation_id":"","policy":null,"policy_bytes":null})"},
      {R"({"device_id":"d","installation_id":"i","highest_policy_seq":-7})",
       R"({"device_id":"d","highest_policy_seq":-7,"installation_id":"i","policy":null,"policy_bytes":null})"},
      {R"({"device_id":"d","installation_id":"i","highest_policy_seq":-9223372036854775808})",
       R"({"device_id":"d","highest_policy_seq":-9223372036854775808,"installation_id":"i","policy":null,)"
       R"("policy_bytes":null})"},
      {R"({"device_id":"d","installation_id":"i","highest_policy_seq":9223372036854775807})",
       R"({"device_id":"d","highest_policy_seq":9223372036854775807,"installation_id":"i","policy":null,)"
       R"("policy_bytes":null})"},
      // Zero bytes are still bytes; padding is optional when read and never written.
      {R"({"device_id":"d","installation_id":"i","policy_bytes":""})",
       R"({"device_id":"d","highest_policy_seq":0,"installation_id":"i","policy":null,"policy_bytes":""})"},
      {R"({"device_id":"d","installation_id":"i","policy_bytes":"AQ=="})",
       R"({"device_id":"d","highest_policy_seq":0,"installation_id":"i","policy":null,"policy_bytes":"AQ"})"},
      {R"({"device_id":"d","installation_id":"i","policy_bytes":"-_8"})",
       R"({"device_id":"d","highest_policy_seq":0,"installation_id":"i","policy":null,"policy_bytes":"-_8"})"},
      // The policy is written from its parsed form: sorted, last of a repeated name, numbers re-spelled.
      {R"({"device_id":"d","installation_id":"i","policy":{"z":1e0,"a":[-0,"\u00e9\n",10],"m":1,"m":{"b":2,"a":1}}})",
       "{\"device_id\":\"d\",\"highest_policy_seq\":0,\"installation_id\":\"i\",\"policy\":{\"a\":[-0.0,"
       "\"\xc3\xa9\\n\",10],"
       "\"m\":{\"a\":1,\"b\":2},\"z\":1.0},\"policy_bytes\":null}"},
      // The relation between policy and bytes is not the reader's to check.
      {R"({"device_id":"d","installation_id":"i","highest_policy_seq":3,"policy":{},"policy_bytes":null})",
       R"({"device_id":"d","highest_policy_seq":3,"installation_id":"i","policy":{},"policy_bytes":null})"},
      {R"(["d","i"])", minimal},
      {R"(["d","i",3,null,null])",
       R"({"device_id":"d","highest_policy_seq":3,"installation_id":"i","policy":null,"policy_bytes":null})"},
      {R"(["d","i",-1,{"k":[true]},"AQID"])",
       R"({"device_id":"d","highest_policy_seq":-1,"installation_id":"i","policy":{"k":[true]},)"
       R"("policy_bytes":"AQID"})"},
      {R"(["d","i",5])",
       R"({"device_id":"d","highest_policy_seq":5,"installation_id":"i","policy":null,"policy_bytes":null})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    json::Arena arena;
    std::optional<ClientState> state = read_state(c.text, arena);
    // Fatal in the test body itself, so the first input that fails to read ends the test and later
    // cases do not run.
    ASSERT_TRUE(state);
    EXPECT_EQ(Written(*state), c.written);
    // The input may be a loose spelling, but the state read from it must survive its own written
    // form.
    ExpectRereadsSame(*state);
  }
}

TEST(ClientStateRead, RejectedDocuments) {
  // The sequence must be spelled as an integer, so 7.0, 5e0 and -0 fail despite their whole
  // values, and it may be omitted but not null. In the bytes, "AB" fails because its 12 bits hold
  // one byte and leave 0001 over, where "AQ" leaves 0000; "AQ+/" fails because the accepted
  // alphabet uses - and _ instead. Skipping an unknown member does not excuse its content:
  // malformed UTF-8 or a lone surrogate inside "x" still fails the document.
  const std::vector<std::string> cases = {
      "",
      " ",
      "null",
      R"("d")",
      "5",
      "true",
      "{}",
      R"({"device_id":"d"})",
      R"({"installation_id":"i"})",
      R"({"device_id":"d","installation_id":"i"} x)",
      R"({"device_id":"d","installation_id":"i"}{})",
      R"({"device_id":"d","installation_id":"i")",
      // A repeated known member fails even with an equal value, an escaped spelling included.
      R"({"device_id":"d","installation_id":"i","device_id":"d"})",
      R"({"device_id":"d","installation_id":"i","installation_id":"i"})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":1,"highest_policy_seq":1})",
      R"({"device_id":"d","installation_id":"i","policy":null,"policy":null})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":"","policy_bytes":""})",
      R"({"device_id":"d","installation_id":"i","device\u005fid":"d"})",
      R"({"device_id":5,"installation_id":"i"})",
      R"({"device_id":"d","installation_id":null})",
      R"({"device_id":["d"],"installation_id":"i"})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":7.0})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":5e0})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":-0})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":9223372036854775808})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":18446744073709551615})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":-9223372036854775809})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":null})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":"7"})",
      R"({"device_id":"d","installation_id":"i","highest_policy_seq":true})",
      R"({"device_id":"d","installation_id":"i","policy":[]})",
      R"({"device_id":"d","installation_id":"i","policy":"{}"})",
      R"({"device_id":"d","installation_id":"i","policy":0})",
      R"({"device_id":"d","installation_id":"i","policy":false})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":"!!"})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":5})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":"A"})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":"AB"})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":"AQ=A"})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":"AQ+/"})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":[]})",
      R"({"device_id":"d","installation_id":"i","policy_bytes":{}})",
      "{\"device_id\":\"\xff\",\"installation_id\":\"i\"}",
      "{\"device_id\":\"d\",\"installation_id\":\"i\",\"x\":\"\xed\xa0\x80\"}",
      R"({"device_id":"d","installation_id":"i","x":"\ud800"})",
      "[]",
      R"(["d"])",
      R"(["d","i",0,null,null,null])",
      R"([5,"i"])",
      R"(["d",null])",
      R"(["d","i",null])",
      R"(["d","i",1.0])",
      R"(["d","i",1,[]])",
      R"(["d","i",1,null,5])",
      R"(["d","i",1,null,"!!"])",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    json::Arena arena;
    // Non-fatal, so every case runs and the trace names each input that was wrongly accepted.
    EXPECT_FALSE(read_state(text, arena));
  }
}

// A payload may nest 127 levels; the state holding it as its policy one more.
TEST(ClientStateRead, NestingLimitLeavesRoomForAFullDepthPolicy) {
  // Two objects surround the arrays, the document and the policy, so the total depth is the
  // argument plus two.
  const auto state_with = [](int arrays) {
    return R"({"device_id":"d","installation_id":"i","policy":{"deep":)" + Nested(arrays) + "}}";
  };
  {
    // 126 arrays inside the policy object make 127 levels, and the document around it makes 128,
    // the deepest that reads.
    const std::string text = state_with(126);
    json::Arena arena;
    std::optional<ClientState> state = read_state(text, arena);
    ASSERT_TRUE(state);
    ExpectRereadsSame(*state);
  }
  json::Arena arena;
  // One more array makes 129 levels, which fails. The text can be a temporary since only the
  // presence of a result is tested.
  EXPECT_FALSE(read_state(state_with(127), arena));
  // In the array form the outer array takes the place of the outer object, so the same two depths
  // mark the limit.
  EXPECT_TRUE(read_state(R"(["d","i",0,{"deep":)" + Nested(126) + "}]", arena));
  EXPECT_FALSE(read_state(R"(["d","i",0,{"deep":)" + Nested(127) + "}]", arena));
}

// The bytes are held as their canonical text: padding is dropped, and a text
// with unused bits set never reads.
TEST(ClientStateRead, PolicyBytesKeepTheirCanonicalText) {
  // An empty optional means the whole document must fail to read, which is distinct from "", a
  // successful read of zero bytes. The final R in the fourth case differs from the canonical Q
  // only in its lowest bit, one of the four left over after seven bytes.
  const struct {
    const char* text;
    std::optional<std::string_view> canonical;
  } cases[] = {
      {R"("eyJhIjoxfQ")", "eyJhIjoxfQ"},    // already canonical
      {R"("eyJhIjoxfQ==")", "eyJhIjoxfQ"},  // padding dropped
      {R"("")", ""},                        // no bytes
      {R"("eyJhIjoxfR")", std::nullopt},    // unused bits set
      {R"("eyJhIjo=xfQ")", std::nullopt},   // padding inside
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    json::Arena arena;
    // Each case text carries its own JSON quotes, so it is spliced in as it stands.
    const std::string doc = std::string(R"({"device_id":"d","installation_id":"i","policy_bytes":)") + c.text + "}";
    std::optional<ClientState> state = read_state(doc, arena);
    ASSERT_EQ(state.has_value(), c.canonical.has_value());
    if (state) {
      EXPECT_EQ(state->policy_bytes_b64, c.canonical);
    }
  }
}

// Fills the state by hand instead of through the reader, so the writer is checked on values that
// did not come from parsed state text.
TEST(ClientStateWrite, WritesEveryMemberOfABuiltState) {
  json::Arena arena;
  // The explicit length keeps the zero byte and the one after it; without it the string would end
  // at the seventh character.
  const std::string payload = std::string("{\"a\":1}\0\xff", 9);
  std::optional<json::Value> policy = json::parse(R"({"type":"device_policy","policy_seq":-2})", arena);
  ASSERT_TRUE(policy);
  ClientState state;
  state.device_id = "dev \"1\"";
  state.installation_id = "\xc3\xa9";
  state.highest_policy_seq = -2;
  state.policy = *policy;
  // Held in a named string that lasts to the end of the test, past both uses of the state. Nine
  // bytes encode to exactly twelve characters, so no padding question arises.
  const std::string payload_b64 = keys::b64_encode(payload);
  state.policy_bytes_b64 = payload_b64;
  // Sorting applies inside the policy too: "type" was parsed first but is written after
  // "policy_seq".
  EXPECT_EQ(Written(state),
            "{\"device_id\":\"dev \\\"1\\\"\",\"highest_policy_seq\":-2,\"installation_id\":\"\xc3\xa9\","
            "\"policy\":{\"policy_seq\":-2,\"type\":\"device_policy\"},\"policy_bytes\":\"eyJhIjoxfQD_\"}");
  ExpectRereadsSame(state);
}

}  // namespace
}  // namespace zorvane::policy
