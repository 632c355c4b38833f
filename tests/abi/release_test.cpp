// zorvane_release_verify through the public header: the order of the checks,
// instants compared across offsets, the client version bound and the two
// failure documents that carry a fact.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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

// This is the same instant as effective_at in Base, so the unchanged certificate is checked right
// at the moment it takes effect. Equality counts as in effect; a certificate one second later does
// not.
constexpr char kNow[] = "2025-03-01T00:00:00Z";

// Member values are raw JSON text, so strings bring their own quotes and numbers do not. The
// minimum of 7 equals the default client version in Verify, and there is no reason member, so the
// unchanged certificate passes both comparisons at their limit and reports the default reason.
Payload Base() {
  return Payload{{{"type", R"("global_release")"},
                  {"v", "1"},
                  {"effective_at", R"("2025-03-01T00:00:00Z")"},
                  {"minimum_client_version", "7"}}};
}

// Takes plain pointers so that a case can pass nullptr or unreadable text for an argument, which
// Verify cannot do.
std::string Call(const char* envelope, const char* keys, const char* now, uint32_t client_version) {
  return Take(zorvane_release_verify(envelope, keys, now, client_version));
}

// Signs the payload with the release key and uses the standard key set, so a failure here comes
// from the payload, the time or the version. The temporary strings behind the c_str() calls live
// until Call has returned.
std::string Verify(const Payload& p, const char* now = kNow, uint32_t client_version = 7) {
  return Call(zt::envelope(zt::release_key(), p.Text()).c_str(), zt::standard_keys().c_str(), now, client_version);
}

// Results are compared as whole strings, so the member order here is part of what is checked.
// key_id is pasted between quotes and must already be JSON-escaped, while reason_json brings its
// own quotes. The minimum is passed as text, which keeps values beyond 32 bits exact.
std::string Ok(const std::string& effective_at, const std::string& minimum, const std::string& reason_json,
               const std::string& key_id = "R1") {
  return R"({"effective_at":")" + effective_at + R"(","key_id":")" + key_id + R"(","minimum_client_version":)" +
         minimum + R"(,"ok":true,"reason":)" + reason_json + "}";
}
// Expects the time as the library writes it, in UTC and whole seconds, which can differ from the
// text that was signed.
std::string NotYet(const std::string& effective_at) {
  return R"({"effective_at":")" + effective_at + R"(","error":"not_effective_until","ok":false})";
}
// The minimum is written as a bare number, so a caller passes the same digits it put in the
// certificate.
std::string TooOld(const std::string& minimum) {
  return R"({"error":"client_too_old","minimum_client_version":)" + minimum + R"(,"ok":false})";
}

// The three documents are spelled out in full instead of being built by Ok, NotYet and TooOld, so
// a mistake in those helpers would not go unnoticed here.
TEST(ReleaseVerify, DocumentsByteForByte) {
  EXPECT_EQ(Verify(Base()),
            R"({"effective_at":"2025-03-01T00:00:00Z","key_id":"R1","minimum_client_version":7,"ok":true,)"
            R"("reason":"service_shutdown"})");
  // One second after kNow is enough to be too early.
  EXPECT_EQ(Verify(Base().With("effective_at", R"("2025-03-01T00:00:01Z")")),
            R"({"effective_at":"2025-03-01T00:00:01Z","error":"not_effective_until","ok":false})");
  // Client version 6 against a minimum of 7 is the nearest failing value.
  EXPECT_EQ(Verify(Base(), kNow, 6), R"({"error":"client_too_old","minimum_client_version":7,"ok":false})");
}

// The id holds a slash, a space and quotes. The result must escape the quotes and leave the slash
// as it is.
TEST(ReleaseVerify, EchoesTheSigningKeyId) {
  const zt::TestKey key = zt::make_key("rel/2025 \"b\"", 0x44);
  // R1 is listed ahead of the signing key, so an answer that named the first release key would
  // fail.
  const std::string keys = zt::key_set({}, {&zt::release_key(), &key}, {});
  EXPECT_EQ(Call(zt::envelope(key, Base().Text()).c_str(), keys.c_str(), kNow, 7),
            Ok("2025-03-01T00:00:00Z", "7", R"("service_shutdown")", R"(rel/2025 \"b\")"));
}

// Most cases carry further defects that a later step would report, so the expected code shows
// which step ran first. The order is envelope JSON, keys, now, envelope shape, key lookup,
// encoding, signature, payload JSON, kind, members, time and finally version.
TEST(ReleaseVerify, FirstFailingStepDecides) {
  const std::string good = zt::envelope(zt::release_key(), Base().Text());
  const std::string keys = zt::standard_keys();
  // The signature is genuine but covers the payload with minimum 7, while the envelope carries one
  // with minimum 1. Client 7 would satisfy either, so bad_signature can come only from the
  // signature check.
  const std::string forged = R"({"alg":"Ed25519","key_id":"R1","payload_b64":")" +
                             zt::b64url(Base().With("minimum_client_version", "1").Text()) + R"(","sig":")" +
                             zt::b64url(zt::sign(zt::release_key(), Base().Text())) + R"("})";
  // The signature over this cut-off text is valid, which takes the call past the signature check
  // to the JSON reader.
  const std::string not_json = zt::envelope(zt::release_key(), "{\"type\":");
  const std::string policy_signed = zt::envelope(zt::policy_key(), Base().Text());
  // R1 is a known release key, so the lookup succeeds. The plus sign is not in the URL-safe base64
  // alphabet, and the answer is bad_encoding, not bad_signature.
  const std::string bad_b64 = R"({"alg":"Ed25519","key_id":"R1","payload_b64":"e30+","sig":"AA"})";
  // Invalid everywhere below the frame: wrong kind, bad members, too early, too old.
  const std::string all_bad = zt::envelope(zt::release_key(), Base()
                                                                  .With("v", "2")
                                                                  .With("effective_at", R"("2030-01-01T00:00:00Z")")
                                                                  .With("minimum_client_version", "0")
                                                                  .Text());
  // Client version 1 is also below 99, so reading the minimum before checking effective_at would
  // give client_too_old instead.
  const std::string bad_members =
      zt::envelope(zt::release_key(), Base().Without("effective_at").With("minimum_client_version", "99").Text());
  // Both members are well formed and both comparisons fail, which leaves the order of the two
  // comparisons to decide.
  const std::string late_and_old = zt::envelope(
      zt::release_key(),
      Base().With("effective_at", R"("2030-01-01T00:00:00Z")").With("minimum_client_version", "99").Text());
  // The pointers refer to the strings declared above, which must stay alive and unchanged until
  // the loop ends.
  struct Case {
    const char* what;
    const char* envelope;
    const char* keys;
    const char* now;
    uint32_t client_version;
    std::string expected;
  } cases[] = {
      {"all null", nullptr, nullptr, nullptr, 0, Err("invalid_envelope_json")},
      {"envelope not one value", "{} x", "{", "x", 0, Err("invalid_envelope_json")},
      {"bad keys before bad now", good.c_str(), "[1]", "x", 7, Err("invalid_keys")},
      {"now null", good.c_str(), keys.c_str(), nullptr, 7, Err("invalid_now")},
      {"now empty", good.c_str(), keys.c_str(), "", 7, Err("invalid_now")},
      {"now without offset", good.c_str(), keys.c_str(), "2025-03-01T00:00:00", 7, Err("invalid_now")},
      {"now not UTF-8", good.c_str(), keys.c_str(), "2025-03-01T00:00:00Z\xFF", 7, Err("invalid_now")},
      {"now with a line feed", good.c_str(), keys.c_str(), "2025-03-01T00:00:00Z\n", 7, Err("invalid_now")},
      {"bad now before the envelope", "[]", keys.c_str(), "x", 7, Err("invalid_now")},
      {"malformed envelope", "[]", keys.c_str(), kNow, 7, Err("malformed_envelope")},
      {"policy key", policy_signed.c_str(), keys.c_str(), kNow, 7, Err("unknown_key")},
      {"bad encoding", bad_b64.c_str(), keys.c_str(), kNow, 7, Err("bad_encoding")},
      {"forged payload", forged.c_str(), keys.c_str(), kNow, 7, Err("bad_signature")},
      {"payload not JSON", not_json.c_str(), keys.c_str(), kNow, 7, Err("payload_not_json")},
      {"wrong kind before everything else", all_bad.c_str(), keys.c_str(), kNow, 1, Err("unknown_type")},
      {"bad members before either comparison", bad_members.c_str(), keys.c_str(), kNow, 1,
       Err("malformed_certificate")},
      {"time before version", late_and_old.c_str(), keys.c_str(), kNow, 1, NotYet("2030-01-01T00:00:00Z")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call(c.envelope, c.keys, c.now, c.client_version), c.expected);
  }
}

TEST(ReleaseVerify, OnlyReleaseKeysAreConsulted) {
  const std::string payload = Base().Text();
  // The right public key under the right id sits in the two other lists, and there is no release
  // list. The answer is unknown_key, so a key set without release keys is still a valid one.
  const std::string release_key_elsewhere = R"({"policy_keys":[{"id":"R1","public":")" + zt::release_key().public_b64 +
                                            R"("}],"update_keys":[{"id":"R1","public":")" +
                                            zt::release_key().public_b64 + R"("}]})";
  EXPECT_EQ(Call(zt::envelope(zt::release_key(), payload).c_str(), release_key_elsewhere.c_str(), kNow, 7),
            Err("unknown_key"));
  // Here the signing key belongs to another role and the release list is filled; the answer is the
  // same.
  EXPECT_EQ(Call(zt::envelope(zt::update_key(), payload).c_str(), zt::standard_keys().c_str(), kNow, 7),
            Err("unknown_key"));
}

TEST(ReleaseVerify, HeaderAndMembers) {
  const Payload base = Base();
  // A well-formed document of another kind, signed by the release key when the loop passes it to
  // Verify, so its type is what gets it refused.
  const Payload attestation{{{"type", R"("time_attestation")"},
                             {"v", "1"},
                             {"device_id", R"("dev-1")"},
                             {"nonce", R"("n-1")"},
                             {"server_time", R"("2025-01-31T08:00:00Z")"},
                             {"policy_seq", "1"}}};
  // A wrong type or v gives unknown_type, and a bad effective_at or minimum gives
  // malformed_certificate. Integers must be written as integers: 1.0 and 1e0 are refused although
  // they equal 1. The largest minimum is 2^63 - 1, accepted in ClientVersionAgainstMinimum; one
  // more is refused here.
  struct Case {
    const char* what;
    Payload payload;
    const char* code;
  } cases[] = {
      {"empty payload", Payload{}, "unknown_type"},
      {"another family", attestation, "unknown_type"},
      {"type in another case", base.With("type", R"("Global_Release")"), "unknown_type"},
      {"v 1.0", base.With("v", "1.0"), "unknown_type"},
      {"v missing", base.Without("v"), "unknown_type"},

      {"effective_at missing", base.Without("effective_at"), "malformed_certificate"},
      {"effective_at a number", base.With("effective_at", "1740787200"), "malformed_certificate"},
      {"effective_at a date only", base.With("effective_at", R"("2025-03-01")"), "malformed_certificate"},
      {"effective_at with a line feed", base.With("effective_at", R"("2025-03-01T00:00:00Z\n")"),
       "malformed_certificate"},
      {"minimum missing", base.Without("minimum_client_version"), "malformed_certificate"},
      {"minimum 0", base.With("minimum_client_version", "0"), "malformed_certificate"},
      {"minimum -1", base.With("minimum_client_version", "-1"), "malformed_certificate"},
      {"minimum 1.0", base.With("minimum_client_version", "1.0"), "malformed_certificate"},
      {"minimum 1e0", base.With("minimum_client_version", "1e0"), "malformed_certificate"},
      {"minimum -0", base.With("minimum_client_version", "-0"), "malformed_certificate"},
      {"minimum a string", base.With("minimum_client_version", R"("3")"), "malformed_certificate"},
      {"minimum true", base.With("minimum_client_version", "true"), "malformed_certificate"},
      {"minimum null", base.With("minimum_client_version", "null"), "malformed_certificate"},
      {"minimum above 2^63 - 1", base.With("minimum_client_version", "9223372036854775808"), "malformed_certificate"},
      // Each bad member alone decides, even where a comparison would also fail.
      {"bad effective_at, client too old", base.With("effective_at", "null").With("minimum_client_version", "99"),
       "malformed_certificate"},
      {"bad minimum, not yet in effect",
       base.With("effective_at", R"("2030-01-01T00:00:00Z")").With("minimum_client_version", "-1"),
       "malformed_certificate"},
  };
  // Verify supplies a time and version that Base passes, so in the cases with a single change that
  // change decides the result.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Verify(c.payload), Err(c.code));
  }
}

// Comparison keeps fractions of a second, but the reported time drops them. An effective_at of
// 00:00:00.5Z is therefore still ahead of 00:00:00Z, yet the refusal names 00:00:00Z.
TEST(ReleaseVerify, EffectiveAtIsComparedByInstant) {
  // Offsets are subtracted to reach UTC: 05:30:00+05:29 becomes 00:01:00Z, one minute after now.
  // The leap second 23:59:60 counts as later than 23:59:59 but is reported as 23:59:59. In the
  // last two rows, 23:30-01:00 on the final day of 9999 falls in year 10000, and 00:30+01:00 on
  // the first day of year 0 falls in the year before.
  struct Case {
    const char* now;
    const char* effective_at;
    std::string expected;
  } cases[] = {
      {"2025-03-01T00:00:00Z", "2025-03-01T00:00:00Z", Ok("2025-03-01T00:00:00Z", "7", R"("service_shutdown")")},
      {"2025-03-01T02:00:00+02:00", "2025-03-01T00:00:00Z", Ok("2025-03-01T00:00:00Z", "7", R"("service_shutdown")")},
      {"2025-03-01T00:00:00Z", "2025-02-28T19:00:00-05:00", Ok("2025-03-01T00:00:00Z", "7", R"("service_shutdown")")},
      {"2025-03-01 00:00:00z", "2025-03-01t00:00:00Z", Ok("2025-03-01T00:00:00Z", "7", R"("service_shutdown")")},
      {"2025-03-01T00:00:00.5Z", "2025-03-01T00:00:00.5Z", Ok("2025-03-01T00:00:00Z", "7", R"("service_shutdown")")},
      {"2025-03-01T00:00:00.5Z", "2025-03-01T00:00:00Z", Ok("2025-03-01T00:00:00Z", "7", R"("service_shutdown")")},
      {"2025-03-01T00:00:00Z", "2025-03-01T00:00:00.5Z", NotYet("2025-03-01T00:00:00Z")},
      {"2025-03-01T00:00:00Z", "2025-03-01T00:00:00.000000001Z", NotYet("2025-03-01T00:00:00Z")},
      {"2025-03-01T00:00:00Z", "2025-03-01T00:00:01Z", NotYet("2025-03-01T00:00:01Z")},
      {"2025-03-01T01:59:59+02:00", "2025-03-01T00:00:00Z", NotYet("2025-03-01T00:00:00Z")},
      {"2025-03-01T00:00:00Z", "2025-03-01T05:30:00+05:29", NotYet("2025-03-01T00:01:00Z")},
      {"2016-12-31T23:59:59Z", "2016-12-31T23:59:60Z", NotYet("2016-12-31T23:59:59Z")},
      // A UTC year outside 0..9999 is written as "" in either document.
      {"2025-03-01T00:00:00Z", "9999-12-31T23:30:00-01:00", NotYet("")},
      {"2025-03-01T00:00:00Z", "0000-01-01T00:30:00+01:00", Ok("", "7", R"("service_shutdown")")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.now) + " vs " + c.effective_at);
    // The table holds bare timestamps, so quote turns them into the JSON string text that With
    // expects.
    EXPECT_EQ(Verify(Base().With("effective_at", zt::quote(c.effective_at)), c.now), c.expected);
  }
}

TEST(ReleaseVerify, ClientVersionAgainstMinimum) {
  // The minimum is text because it may exceed uint32_t: 4294967296 is one above UINT32_MAX, so
  // even the highest client version is too old for it. Equal versions pass.
  struct Case {
    const char* minimum;
    uint32_t client_version;
    bool too_old;
  } cases[] = {
      {"7", 7, false},
      {"7", 6, true},
      {"7", 0, true},
      {"1", 0, true},
      {"1", 1, false},
      // The widened client version is never negative.
      {"1", UINT32_MAX, false},
      {"2147483648", UINT32_MAX, false},
      {"4294967295", UINT32_MAX, false},
      {"4294967295", UINT32_MAX - 1, true},
      {"4294967296", UINT32_MAX, true},
      {"9223372036854775807", UINT32_MAX, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.minimum) + " / " + std::to_string(c.client_version));
    // The certificate is already in effect at kNow, so the version alone picks between the two
    // documents.
    EXPECT_EQ(Verify(Base().With("minimum_client_version", c.minimum), kNow, c.client_version),
              c.too_old ? TooOld(c.minimum) : Ok("2025-03-01T00:00:00Z", c.minimum, R"("service_shutdown")"));
  }
}

// A string is reported as given, even when empty. An absent reason or a value of another type
// falls back to service_shutdown without an error.
TEST(ReleaseVerify, ReasonDefaultsAndNeverFails) {
  struct Case {
    std::optional<std::string> json;
    const char* reported;
  } cases[] = {
      {std::nullopt, R"("service_shutdown")"},
      {"7", R"("service_shutdown")"},
      {"null", R"("service_shutdown")"},
      {"false", R"("service_shutdown")"},
      {R"(["maintenance"])", R"("service_shutdown")"},
      {R"("")", R"("")"},
      {R"("maintenance")", R"("maintenance")"},
      {R"("line\u000aquote\"")", R"("line\nquote\"")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.value_or("(absent)"));
    EXPECT_EQ(Verify(Base().With("reason", c.json)), Ok("2025-03-01T00:00:00Z", "7", c.reported));
  }
  // A bad reason on a failing certificate changes nothing either.
  EXPECT_EQ(Verify(Base().With("reason", "7"), kNow, 6), TooOld("7"));
}

}  // namespace
