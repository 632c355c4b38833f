// zorvane_attestation_verify through the public header: the argument frame,
// the order of the payload rules, the optional members and the result text.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/builders.h"
#include "support/signer.h"
#include "zorvane.h"

namespace {

namespace zt = zorvane::testing;
using zt::Err;
using zt::Take;

using Payload = zt::Object;

// Base() writes the same two values as JSON literals, and Verify() falls back on these constants.
// If only one side changes, the success cases turn into device_mismatch or nonce_mismatch.
constexpr char kDevice[] = "dev-1";
constexpr char kNonce[] = "n-1";

// Member values are raw JSON text, so strings carry their own quotes and a test can swap in any
// form, such as 1.0 or null. The server time has an offset and a fraction: 10:00:00.75 at +02:00
// is 08:00:00.75 UTC, reported as 08:00:00Z, so each success built on it also covers both
// conversions.
Payload Base() {
  return Payload{{{"type", R"("time_attestation")"},
                  {"v", "1"},
                  {"device_id", R"("dev-1")"},
                  {"nonce", R"("n-1")"},
                  {"server_time", R"("2025-01-31T10:00:00.75+02:00")"},
                  {"policy_seq", "12"}}};
}

// The pointers go to the export untouched, which lets a test pass nullptr or bytes that are not
// UTF-8 for one argument.
std::string Call(const char* envelope, const char* keys, const char* device_id, const char* nonce) {
  return Take(zorvane_attestation_verify(envelope, keys, device_id, nonce));
}

// The envelope is signed with the policy key over exactly the bytes of p.Text(), so an error seen
// here comes from a payload rule or from the host's device and nonce. The temporary strings behind
// c_str() live until Call returns.
std::string Verify(const Payload& p, const char* device_id = kDevice, const char* nonce = kNonce) {
  return Call(zt::envelope(zt::policy_key(), p.Text()).c_str(), zt::standard_keys().c_str(), device_id, nonce);
}

// The id and status are spliced in as JSON, so a caller passes null bare but a string with its
// quotes, while the time gets its quotes here. The tests compare whole texts, so member order and
// the lack of spaces matter.
std::string Ok(const std::string& id_json, const std::string& status_json, const std::string& seq,
               const std::string& time) {
  return R"({"commitment_id":)" + id_json + R"(,"commitment_status":)" + status_json + R"(,"ok":true,"policy_seq":)" +
         seq + R"(,"server_time":")" + time + R"("})";
}

TEST(AttestationVerify, SuccessDocumentHasExactlyFiveMembers) {
  // This text is written out in full instead of through Ok(), so a mistake in that helper's member
  // order or format can't hide here.
  EXPECT_EQ(Verify(Base()), R"({"commitment_id":null,"commitment_status":"none","ok":true,"policy_seq":12,)"
                            R"("server_time":"2025-01-31T08:00:00Z"})");
  // Members the attestation does not define are not echoed.
  EXPECT_EQ(Verify(Base().With("extra", R"({"a":[1,2]})").With("key_id", R"("X")")),
            Ok("null", R"("none")", "12", "2025-01-31T08:00:00Z"));
}

TEST(AttestationVerify, FrameReadsArgumentsInOrder) {
  // The table below keeps only c_str() pointers into these two strings, so both must outlive the
  // loop and stay unmodified.
  const std::string env = zt::envelope(zt::policy_key(), Base().Text());
  const std::string keys = zt::standard_keys();
  // Rows with several bad arguments pin the order: the envelope must parse as JSON, then the keys
  // must read, and only then do the device and nonce count. The last two share one code, so the
  // table does not show which of them is looked at first.
  struct Case {
    const char* what;
    const char* envelope;
    const char* keys;
    const char* device_id;
    const char* nonce;
    const char* code;
  } cases[] = {
      {"everything null", nullptr, nullptr, nullptr, nullptr, "invalid_envelope_json"},
      {"envelope with trailing text", "{} x", "{", nullptr, nullptr, "invalid_envelope_json"},
      {"bad keys before null nonce", env.c_str(), "{", kDevice, nullptr, "invalid_keys"},
      {"keys of the wrong JSON kind", env.c_str(), "5", kDevice, kNonce, "invalid_keys"},
      {"null nonce", env.c_str(), keys.c_str(), kDevice, nullptr, "invalid_argument"},
      {"null device", env.c_str(), keys.c_str(), nullptr, kNonce, "invalid_argument"},
      {"device not UTF-8", env.c_str(), keys.c_str(), "\xE9", kNonce, "invalid_argument"},
      {"nonce not UTF-8", env.c_str(), keys.c_str(), kDevice, "n-\xFF", "invalid_argument"},
      // A JSON value that is no envelope passes the frame, so a bad nonce wins.
      {"non-envelope and null nonce", "[]", keys.c_str(), kDevice, nullptr, "invalid_argument"},
      {"non-envelope", "[]", keys.c_str(), kDevice, kNonce, "malformed_envelope"},
  };
  for (const Case& c : cases) {
    // The trace names the row in a failure message, and EXPECT_EQ goes on to the next row, so one
    // broken case does not hide the others.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(c.envelope, c.keys, c.device_id, c.nonce), Err(c.code));
  }
}

TEST(AttestationVerify, OnlyPolicyKeysAreConsulted) {
  const std::string payload = Base().Text();
  const zt::TestKey other = zt::make_key("A9", 0x55);
  // The right key under the right id, but listed only for releases and updates. A lookup that
  // strayed into those lists would find a match and accept the signature, so unknown_key shows
  // that the lists are kept apart.
  const std::string policy_key_elsewhere = R"({"release_keys":[{"id":"P1","public":")" + zt::policy_key().public_b64 +
                                           R"("}],"update_keys":[{"id":"P1","public":")" + zt::policy_key().public_b64 +
                                           R"("}]})";
  // The last row signs with the second entry of the policy list and must succeed, which shows that
  // the search does not stop at the first key.
  struct Case {
    const char* what;
    std::string envelope;
    std::string keys;
    std::string expected;
  } cases[] = {
      {"release key", zt::envelope(zt::release_key(), payload), zt::standard_keys(), Err("unknown_key")},
      {"update key", zt::envelope(zt::update_key(), payload), zt::standard_keys(), Err("unknown_key")},
      {"no policy_keys member", zt::envelope(zt::policy_key(), payload), policy_key_elsewhere, Err("unknown_key")},
      {"second policy key", zt::envelope(other, payload), zt::key_set({&zt::policy_key(), &other}, {}, {}),
       Ok("null", R"("none")", "12", "2025-01-31T08:00:00Z")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(c.envelope.c_str(), c.keys.c_str(), kDevice, kNonce), c.expected);
  }
}

TEST(AttestationVerify, ForgedPayloadIsBadSignatureBeforeAnyPayloadRule) {
  // A payload swapped under a valid signature fails on the signature, never on its device.
  const std::string signed_bytes = Base().Text();
  // The forged text breaks two rules at once: its device is wrong and the signature covers other
  // bytes. Getting bad_signature rather than device_mismatch is what proves the order.
  const std::string forged = Base().With("device_id", R"("other")").Text();
  // The envelope is put together by hand because its payload and its signature have to come from
  // different texts.
  const std::string env = R"({"alg":"Ed25519","key_id":"P1","payload_b64":")" + zt::b64url(forged) + R"(","sig":")" +
                          zt::b64url(zt::sign(zt::policy_key(), signed_bytes)) + R"("})";
  EXPECT_EQ(Call(env.c_str(), zt::standard_keys().c_str(), kDevice, kNonce), Err("bad_signature"));
}

TEST(AttestationVerify, PayloadRulesInOrder) {
  const Payload base = Base();
  // Version and device are right here and the key is the policy key, so the type is the first
  // thing that can be refused.
  const Payload device_policy{{{"type", R"("device_policy")"},
                               {"v", "1"},
                               {"device_id", R"("dev-1")"},
                               {"installation_id", R"("i-1")"},
                               {"policy_seq", "12"},
                               {"policy", R"({"categories":[]})"}}};
  // The rows follow the order of the checks: type and version, device, nonce, then time and
  // sequence. A row with "before" in its name breaks two rules and expects the code of the earlier
  // one. Time and sequence share a code, so their order relative to each other is not visible.
  struct Case {
    const char* what;
    Payload payload;
    const char* code;
  } cases[] = {
      {"empty payload", Payload{}, "unknown_type"},
      {"other family under the policy key", device_policy, "unknown_type"},
      {"type in another case", base.With("type", R"("Time_Attestation")"), "unknown_type"},
      {"type missing", base.Without("type"), "unknown_type"},
      {"v written 1.0", base.With("v", "1.0"), "unknown_type"},
      {"v as a string", base.With("v", R"("1")"), "unknown_type"},
      {"v missing", base.Without("v"), "unknown_type"},
      {"v 2", base.With("v", "2"), "unknown_type"},
      {"bad type before wrong device", base.With("v", "2").With("device_id", R"("x")"), "unknown_type"},

      {"device missing", base.Without("device_id"), "device_mismatch"},
      {"device a number", base.With("device_id", "1"), "device_mismatch"},
      {"device with trailing space", base.With("device_id", R"("dev-1 ")"), "device_mismatch"},
      {"device in another case", base.With("device_id", R"("DEV-1")"), "device_mismatch"},
      {"wrong device before wrong nonce", base.With("device_id", R"("x")").With("nonce", R"("y")"), "device_mismatch"},

      {"nonce missing", base.Without("nonce"), "nonce_mismatch"},
      {"nonce null", base.With("nonce", "null"), "nonce_mismatch"},
      {"nonce prefix", base.With("nonce", R"("n-")"), "nonce_mismatch"},
      {"wrong nonce before missing time", base.With("nonce", R"("y")").Without("server_time"), "nonce_mismatch"},

      {"time missing", base.Without("server_time"), "malformed_attestation"},
      {"time a number", base.With("server_time", "1738310400"), "malformed_attestation"},
      {"bad time and bad seq", base.With("server_time", R"("soon")").With("policy_seq", R"("x")"),
       "malformed_attestation"},
      {"seq missing", base.Without("policy_seq"), "malformed_attestation"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Verify(c.payload), Err(c.code));
  }
}

TEST(AttestationVerify, DeviceAndNonceAreComparedAsDecodedBytes) {
  struct Case {
    const char* what;
    const char* device_json;
    const char* nonce_json;
    const char* device_id;
    const char* nonce;
    // False stands for device_mismatch alone, as the assertion below shows. A row that should fail
    // on its nonce would need another expected code.
    bool matches;
  } cases[] = {
      {"both empty", R"("")", R"("")", "", "", true},
      {"empty host device only", R"("dev-1")", R"("n-1")", "", kNonce, false},
      {"escaped letters", R"("\u0064ev-1")", R"("n\u002d1")", kDevice, kNonce, true},
      {"quote and backslash", R"("a\"b\\c")", R"("n-1")", "a\"b\\c", kNonce, true},
      {"non-ASCII escaped in payload", R"("d\u00e9v")", R"("n-1")", "d\xC3\xA9v", kNonce, true},
      {"non-ASCII raw in payload", "\"d\xC3\xA9v\"", R"("n-1")", "d\xC3\xA9v", kNonce, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string got =
        Verify(Base().With("device_id", c.device_json).With("nonce", c.nonce_json), c.device_id, c.nonce);
    EXPECT_EQ(got, c.matches ? Ok("null", R"("none")", "12", "2025-01-31T08:00:00Z") : Err("device_mismatch"));
  }
}

TEST(AttestationVerify, OptionalMembersNeverFail) {
  struct Case {
    const char* what;
    // nullopt leaves the member out of the payload, which is a different case from the JSON text
    // null.
    std::optional<std::string> id_json;
    std::optional<std::string> status_json;
    const char* reported_id;
    const char* reported_status;
  } cases[] = {
      {"both absent", std::nullopt, std::nullopt, "null", R"("none")"},
      {"both strings", R"("c-9")", R"("active")", R"("c-9")", R"("active")"},
      {"id a number", "42", R"("active")", "null", R"("active")"},
      {"id null", "null", std::nullopt, "null", R"("none")"},
      {"id an object", R"({"id":"c-9"})", std::nullopt, "null", R"("none")"},
      {"status null", R"("c-9")", "null", R"("c-9")", R"("none")"},
      {"status false", std::nullopt, "false", "null", R"("none")"},
      {"status an array", std::nullopt, R"(["active"])", "null", R"("none")"},
      {"empty strings are kept", R"("")", R"("")", R"("")", R"("")"},
      {"escapes are rewritten", R"("a\/b\u000a")", R"("\u00e9\u001f")", R"("a/b\n")", "\"\xC3\xA9\\u001f\""},
      {"a NUL stays escaped", R"("c\u0000")", std::nullopt, R"("c\u0000")", R"("none")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Payload p = Base().With("commitment_id", c.id_json).With("commitment_status", c.status_json);
    EXPECT_EQ(Verify(p), Ok(c.reported_id, c.reported_status, "12", "2025-01-31T08:00:00Z"));
  }
}

TEST(AttestationVerify, PolicySeqIsAnySigned64BitInteger) {
  // The written form counts, not just the value: 3.0, 3e0 and -0 are refused although they equal
  // integers. Both ends of the signed range are tried along with the first number past each.
  // 18446744073709551615 is there because it would turn into -1 if it were forced into 64 signed
  // bits.
  struct Case {
    const char* json;
    const char* reported;  // nullptr: malformed_attestation
  } cases[] = {
      {"-3", "-3"},
      {"0", "0"},
      {"9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"3.0", nullptr},
      {"-0", nullptr},
      {"3e0", nullptr},
      {"9223372036854775808", nullptr},
      {"18446744073709551615", nullptr},
      {"-9223372036854775809", nullptr},
      {R"("3")", nullptr},
      {"true", nullptr},
      {"null", nullptr},
      {"[3]", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Verify(Base().With("policy_seq", c.json)),
              c.reported ? Ok("null", R"("none")", c.reported, "2025-01-31T08:00:00Z") : Err("malformed_attestation"));
  }
}

// Fractions are cut, not rounded, so 08:00:00.999999999 stays 08:00:00. A second of 60 is judged
// after conversion to UTC: 00:59:60+01:00 on 1 January 2017 is 23:59:60 on 31 December and is
// reported as second 59, while 30 December is refused.
TEST(AttestationVerify, ServerTimeIsReportedInUtcWholeSeconds) {
  struct Case {
    // One row joins two literals because a hex escape takes in every hex digit after it: "\xA9"
    // directly followed by "08" would read as a single oversized escape.
    std::string json;
    // An empty text is a success, not an error: the time is well formed, but its UTC year falls
    // outside 0000 to 9999. For example, 0000-01-01T00:30:00+01:00 is 23:30 on the day before year
    // 0000 begins.
    const char* reported;  // nullptr: malformed_attestation
  } cases[] = {
      {R"("2025-01-31T08:00:00Z")", "2025-01-31T08:00:00Z"},
      {R"("2025-01-31 08:00:00Z")", "2025-01-31T08:00:00Z"},
      {R"("2025-01-31t08:00:00z")", "2025-01-31T08:00:00Z"},
      {R"("2025-01-31T08:00:00.999999999Z")", "2025-01-31T08:00:00Z"},
      {R"("2025-01-31T08:00:00-00:00")", "2025-01-31T08:00:00Z"},
      {R"("2025-01-01T00:30:00+01:00")", "2024-12-31T23:30:00Z"},
      {R"("2024-12-31T23:30:00-05:30")", "2025-01-01T05:00:00Z"},
      {R"("2016-12-31T23:59:60Z")", "2016-12-31T23:59:59Z"},
      {R"("2017-01-01T00:59:60+01:00")", "2016-12-31T23:59:59Z"},
      {R"("2016-12-31T18:59:60-05:00")", "2016-12-31T23:59:59Z"},
      {R"("2016-12-30T23:59:60Z")", nullptr},
      {R"("0000-01-01T00:30:00+01:00")", ""},
      {R"("9999-12-31T23:30:00-01:00")", ""},
      {R"("0000-01-01T00:00:00Z")", "0000-01-01T00:00:00Z"},
      {R"("2025-01-31T08:00:00")", nullptr},
      {R"("2025-01-31")", nullptr},
      {R"("2025-01-31T08:00:00+0200")", nullptr},
      {R"("")", nullptr},
      {"null", nullptr},
      // A two-byte character where the separator goes, escaped and raw.
      {R"("2025-01-31\u00e908:00:00Z")", nullptr},
      {std::string("\"2025-01-31\xC3\xA9") + "08:00:00Z\"", nullptr},
      {R"("2025-01-31T08:00:00Z\n")", nullptr},
      {R"("2025-01-31T08:00:00Z ")", nullptr},
      {R"("2025-01-31T08:00:00Z\u0000")", nullptr},
      {R"(" 2025-01-31T08:00:00Z")", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(Verify(Base().With("server_time", c.json)),
              c.reported ? Ok("null", R"("none")", "12", c.reported) : Err("malformed_attestation"));
  }
}

// Far instants, where a count of minutes since 1970 passes 2^31 (6053-01-23
// 02:08 UTC) and where the UTC year leaves four digits, reached through offsets
// that carry across midnight and the year end, in plain and leap-second forms.
TEST(AttestationVerify, ServerTimeStaysExactAtFarYears) {
  // The first rows sit on both sides of the 2^31 minute mark, where a signed 32-bit count would
  // overflow. Several spellings must meet at 02:08: 23:30 plus 2:38 carries into the next day, and
  // 23:59 minus 21:51 stays within it.
  struct Case {
    const char* written;
    // Empty again means accepted but not expressible: 9999-12-31T23:59:59-00:01 is 00:00:59 UTC in
    // year 10000. The same date at 00:00:00-23:59 only reaches 23:59:00 and is still reported.
    const char* reported;  // nullptr: malformed_attestation
  } cases[] = {
      {"6053-01-23T02:07:59Z", "6053-01-23T02:07:59Z"},
      {"6053-01-23T02:08:00Z", "6053-01-23T02:08:00Z"},
      {"6053-01-23T03:08:00+01:00", "6053-01-23T02:08:00Z"},
      {"6053-01-22T23:30:00-02:38", "6053-01-23T02:08:00Z"},
      {"6053-01-23T23:59:00+21:51", "6053-01-23T02:08:00Z"},
      {"6053-12-31T23:30:00-01:00", "6054-01-01T00:30:00Z"},
      {"6054-01-01T00:30:00+01:00", "6053-12-31T23:30:00Z"},
      {"6053-12-31T23:59:60Z", "6053-12-31T23:59:59Z"},
      {"6054-01-01T00:59:60+01:00", "6053-12-31T23:59:59Z"},
      {"6053-12-31T22:59:60-01:00", "6053-12-31T23:59:59Z"},
      {"6054-01-01T00:00:60Z", nullptr},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z"},
      {"9999-12-31T23:59:59.999999999+00:01", "9999-12-31T23:58:59Z"},
      {"9999-12-31T23:59:60Z", "9999-12-31T23:59:59Z"},
      {"9999-12-31T22:59:60-01:00", "9999-12-31T23:59:59Z"},
      {"9999-12-31T23:59:59-00:01", ""},
      {"9999-12-31T23:59:00-23:59", ""},
      {"9999-12-31T00:00:00-23:59", "9999-12-31T23:59:00Z"},
      // 23:59:60 an hour before UTC midnight, or after it, is no leap second.
      {"9999-12-31T23:59:60-01:00", nullptr},
      {"9999-12-31T23:59:60-00:01", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.written);
    // Unlike the table of the previous test, this one holds bare times, so the JSON quotes are
    // added here.
    EXPECT_EQ(Verify(Base().With("server_time", std::string("\"") + c.written + "\"")),
              c.reported ? Ok("null", R"("none")", "12", c.reported) : Err("malformed_attestation"));
  }
}

}  // namespace
