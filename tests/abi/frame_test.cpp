// The frame every export shares, seen through the public header only: the
// helpers, the reading of each argument in order, the failure texts and the
// written form of result documents.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

// libc++ built without threads (for WebAssembly) has no std::thread.
#if !defined(_LIBCPP_HAS_NO_THREADS)
#include <thread>
// Set only where <thread> was included. Where it is not, the name counts as 0 in the #if further
// down and the thread test drops out.
#define ZORVANE_TEST_THREADS 1
#endif

#include "support/signer.h"
#include "zorvane.h"

namespace {

using namespace std::string_literals;
using zorvane::testing::TestKey;

// Copies the result and hands the string back, as a host must.
std::string Take(char* text) {
  // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a function
  // that returns a string. The function goes on after a null, hence the guard on the next line
  // before the copy.
  EXPECT_NE(text, nullptr);
  if (text == nullptr) return "<null>";
  std::string out = text;
  zorvane_string_free(text);
  return out;
}

std::string Failure(std::string_view code) { return R"({"error":")" + std::string(code) + R"(","ok":false})"; }

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The array form of a state; the rows below that get past it to an envelope or key error show that
// it is read as one.
constexpr const char* kState = R"(["dev","inst"])";
constexpr const char* kNow = "2024-01-01T00:00:00Z";

// One verifying export with valid plain arguments, and the key and document
// kind its family uses.
struct Family {
  const char* name;
  const char* kind;
  // A reference, because EachFamilyUsesItsOwnKeyList tells keys apart by address and not by
  // content. A copy here would make that test expect unknown_key everywhere.
  const TestKey& key;
  std::function<std::string(const char* envelope, const char* keys)> call;
};

// Policy and attestation share one key, so between those two only the payload's type tells
// documents apart. The list is built on the first call and kept, so the reference returned stays
// valid for the tests that loop over it.
const std::vector<Family>& Families() {
  static const std::vector<Family> kFamilies = {
      {"policy", "device_policy", zorvane::testing::policy_key(),
       [](const char* e, const char* k) { return Take(zorvane_policy_apply(kState, e, k)); }},
      {"release", "global_release", zorvane::testing::release_key(),
       [](const char* e, const char* k) { return Take(zorvane_release_verify(e, k, kNow, 1)); }},
      {"update", "client_update", zorvane::testing::update_key(),
       [](const char* e, const char* k) { return Take(zorvane_update_verify(e, k, "linux", 0, 0)); }},
      {"attestation", "time_attestation", zorvane::testing::policy_key(),
       [](const char* e, const char* k) { return Take(zorvane_attestation_verify(e, k, "dev", "nonce")); }},
  };
  return kFamilies;
}

TEST(Frame, ClampsTheOfflineRuntimeToOneToThirtyDays) {
  struct Row {
    int64_t seconds;
    int64_t clamped;
  };
  // The bounds are 86400, one day, and 2592000, thirty times that. Rows sit on each bound and one
  // to either side of it, and the int64 extremes show that the clamp does not overflow.
  const std::vector<Row> rows = {
      {std::numeric_limits<int64_t>::min(), 86400},
      {-1, 86400},
      {0, 86400},
      {86399, 86400},
      {86400, 86400},
      {86401, 86401},
      {1000000, 1000000},
      {2591999, 2591999},
      {2592000, 2592000},
      {2592001, 2592000},
      {std::numeric_limits<int64_t>::max(), 2592000},
  };
  for (const Row& row : rows) EXPECT_EQ(zorvane_clamp_offline_runtime(row.seconds), row.clamped) << row.seconds;
}

TEST(Frame, VersionIsOneStaticText) {
  const char* first = zorvane_version();
  EXPECT_STREQ(first, "0.1.0");
  // Compares the two pointers, not their text: both calls must return the same storage, which is
  // therefore not passed to zorvane_string_free.
  EXPECT_EQ(zorvane_version(), first);
}

TEST(Frame, FreeingNullDoesNothing) { zorvane_string_free(nullptr); }

TEST(Frame, FirstUnreadableArgumentDecides) {
  const TestKey& p1 = zorvane::testing::policy_key();
  const std::string keys = zorvane::testing::standard_keys();
  const std::string attestation = zorvane::testing::envelope(p1, R"({"type":"time_attestation","v":1})");
  const char* k = keys.c_str();
  struct Row {
    const char* name;
    std::function<char*()> call;
    std::string expected;
  };
  // An envelope of "{}" is malformed, yet with a null platform the answer is invalid_argument: the
  // arguments are all read before the envelope's shape is judged. The time is plain text and not
  // JSON, so the quoted one fails, and the nonce bytes ED A0 80 are an encoded surrogate half,
  // which UTF-8 does not allow.
  const std::vector<Row> rows = {
      {"policy, all null", [] { return zorvane_policy_apply(nullptr, nullptr, nullptr); }, Failure("invalid_state")},
      {"policy, state not a state", [] { return zorvane_policy_apply("{}", nullptr, nullptr); },
       Failure("invalid_state")},
      {"policy, state bad UTF-8", [] { return zorvane_policy_apply("[\"\xE9\",\"i\"]", "{}", "{}"); },
       Failure("invalid_state")},
      {"policy, envelope null", [] { return zorvane_policy_apply(kState, nullptr, nullptr); },
       Failure("invalid_envelope_json")},
      {"policy, keys null", [] { return zorvane_policy_apply(kState, "{}", nullptr); }, Failure("invalid_keys")},
      {"release, all null", [] { return zorvane_release_verify(nullptr, nullptr, nullptr, 0); },
       Failure("invalid_envelope_json")},
      {"release, keys null", [] { return zorvane_release_verify("{}", nullptr, nullptr, 0); }, Failure("invalid_keys")},
      {"release, now null", [] { return zorvane_release_verify("{}", "{}", nullptr, 0); }, Failure("invalid_now")},
      {"release, now not a time", [] { return zorvane_release_verify("{}", "{}", "\"2024-01-01T00:00:00Z\"", 0); },
       Failure("invalid_now")},
      {"release, now bad UTF-8", [] { return zorvane_release_verify("{}", "{}", "\xE9", 0); }, Failure("invalid_now")},
      {"release, frame passed", [] { return zorvane_release_verify("{}", "{}", kNow, 0); },
       Failure("malformed_envelope")},
      {"update, all null", [] { return zorvane_update_verify(nullptr, nullptr, nullptr, 0, 0); },
       Failure("invalid_envelope_json")},
      {"update, keys null", [] { return zorvane_update_verify("{}", nullptr, nullptr, 0, 0); },
       Failure("invalid_keys")},
      {"update, platform null", [] { return zorvane_update_verify("{}", "{}", nullptr, 0, 0); },
       Failure("invalid_argument")},
      {"update, platform bad UTF-8", [] { return zorvane_update_verify("{}", "{}", "linux\xE9", 0, 0); },
       Failure("invalid_argument")},
      {"update, empty platform passes", [] { return zorvane_update_verify("{}", "{}", "", 0, 0); },
       Failure("malformed_envelope")},
      {"attestation, all null", [] { return zorvane_attestation_verify(nullptr, nullptr, nullptr, nullptr); },
       Failure("invalid_envelope_json")},
      {"attestation, keys null", [] { return zorvane_attestation_verify("{}", nullptr, nullptr, nullptr); },
       Failure("invalid_keys")},
      {"attestation, nonce null", [&] { return zorvane_attestation_verify(attestation.c_str(), k, "dev", nullptr); },
       Failure("invalid_argument")},
      {"attestation, device_id 0xE9", [&] { return zorvane_attestation_verify(attestation.c_str(), k, "\xE9", "n"); },
       Failure("invalid_argument")},
      {"attestation, device_id null", [&] { return zorvane_attestation_verify(attestation.c_str(), k, nullptr, "n"); },
       Failure("invalid_argument")},
      {"attestation, nonce surrogate",
       [&] { return zorvane_attestation_verify(attestation.c_str(), k, "dev", "\xED\xA0\x80"); },
       Failure("invalid_argument")},
      {"attestation, frame passed", [] { return zorvane_attestation_verify("[]", "{}", "", ""); },
       Failure("malformed_envelope")},
  };
  for (const Row& row : rows) EXPECT_EQ(Take(row.call()), row.expected) << row.name;
}

TEST(Frame, EnvelopeNeedsOnlyToBeJson) {
  struct Row {
    std::string envelope;
    std::string expected;
  };
  // Here malformed_envelope means that the text was read as JSON but is no envelope. The depth
  // limit lies between 127 and 128 nested arrays. A byte order mark, trailing text and 1e400, a
  // number beyond the range of a double, make the text unreadable instead.
  const std::vector<Row> rows = {
      {"[]", Failure("malformed_envelope")},
      {"5", Failure("malformed_envelope")},
      {"null", Failure("malformed_envelope")},
      {"  {}\r\n", Failure("malformed_envelope")},
      {Nested(127), Failure("malformed_envelope")},
      {Nested(128), Failure("invalid_envelope_json")},
      {"{} x", Failure("invalid_envelope_json")},
      {"[]\n", Failure("malformed_envelope")},
      {"", Failure("invalid_envelope_json")},
      {"\xEF\xBB\xBF{}", Failure("invalid_envelope_json")},
      {"{\"alg\":\"\xE9\"}", Failure("invalid_envelope_json")},
      {"{\"alg\":\"\\udc00\"}", Failure("invalid_envelope_json")},
      {"{\"a\":1e400}", Failure("invalid_envelope_json")},
  };
  const std::string keys = zorvane::testing::standard_keys();
  for (const Family& f : Families()) {
    for (const Row& row : rows) {
      EXPECT_EQ(f.call(row.envelope.c_str(), keys.c_str()), row.expected) << f.name << ": " << row.envelope;
    }
    // The text ends at its first NUL: what follows is never read.
    const std::string cut = "{}\0garbage"s;
    EXPECT_EQ(f.call(cut.c_str(), keys.c_str()), Failure("malformed_envelope")) << f.name;
  }
}

TEST(Frame, KeysMustBeAPinnedKeySet) {
  struct Row {
    std::string keys;
    std::string expected;
  };
  // An unknown member is allowed, a repeated list is not. The object around Nested adds one level,
  // so 126 inside it makes 127 and passes, while 127 makes 128 and fails, the same limit as for
  // the envelope.
  const std::vector<Row> rows = {
      {"{\"x\":\"\xFF\"}", Failure("invalid_keys")},
      {"{\"policy_keys\":[[\"\xFF\",\"k\"]]}", Failure("invalid_keys")},
      {"5", Failure("invalid_keys")},
      {"", Failure("invalid_keys")},
      {"{} x", Failure("invalid_keys")},
      {R"({"policy_keys":null})", Failure("invalid_keys")},
      {R"({"update_keys":[],"update_keys":[]})", Failure("invalid_keys")},
      {"[[],[],[],[]]", Failure("invalid_keys")},
      {R"({"release_keys":[{"id":"R1"}]})", Failure("invalid_keys")},
      {"{\"x\":" + Nested(127) + "}", Failure("invalid_keys")},
      // Readable, but without the family's key.
      {"{}", Failure("unknown_key")},
      {"[]", Failure("unknown_key")},
      {"{\"x\":" + Nested(126) + "}", Failure("unknown_key")},
  };
  for (const Family& f : Families()) {
    // Signed by the family's real key, so unknown_key can come only from the key set. The type
    // "none" belongs to no family, but no row gets far enough for that to be answered.
    const std::string envelope = zorvane::testing::envelope(f.key, R"({"type":"none","v":1})");
    for (const Row& row : rows) {
      EXPECT_EQ(f.call(envelope.c_str(), row.keys.c_str()), row.expected) << f.name << ": " << row.keys;
    }
  }
}

TEST(Frame, EachFamilyUsesItsOwnKeyList) {
  const std::string keys = zorvane::testing::standard_keys();
  const std::vector<const TestKey*> signers = {&zorvane::testing::policy_key(), &zorvane::testing::release_key(),
                                               &zorvane::testing::update_key()};
  for (const Family& f : Families()) {
    for (const TestKey* signer : signers) {
      // The payload "{}" names no type, so even the right key ends in unknown_type. With the
      // policy key that is the answer for both policy and attestation; the release key gets there
      // only for release.
      const std::string envelope = zorvane::testing::envelope(*signer, "{}");
      // A key of the family's list reaches the header check; any other is unknown.
      const std::string expected = signer == &f.key ? Failure("unknown_type") : Failure("unknown_key");
      EXPECT_EQ(f.call(envelope.c_str(), keys.c_str()), expected) << f.name << " signed by " << signer->id;
    }
  }
}

// A pinned key that is no curve point answers "unknown_key" whatever fails
// after the lookup; with a usable key the same envelopes fail later.
TEST(Frame, AnUnusablePinnedKeyDecidesBeforeEveryLaterCheck) {
  // y = 2 decodes to 32 bytes, but no x makes it a point.
  const std::string not_a_point = zorvane::testing::b64url("\x02"s + std::string(31, '\0'));
  for (const Family& f : Families()) {
    const std::string payload = zorvane::testing::b64url(R"({"type":"none","v":1})");
    // The signature is over the payload's own bytes, not its base64url text. It is kept raw so
    // that the rows can cut it or lengthen it before encoding.
    const std::string sig = zorvane::testing::sign(f.key, R"({"type":"none","v":1})");
    const auto envelope = [&](const std::string& payload_b64, const std::string& sig_b64) {
      return R"({"alg":"Ed25519","key_id":")" + f.key.id + R"(","payload_b64":")" + payload_b64 + R"(","sig":")" +
             sig_b64 + R"("})";
    };
    std::string bad_symbol = zorvane::testing::b64url(sig);
    // '*' is outside the base64url alphabet, so the text cannot be decoded at all. The flipped bit
    // below still leaves 64 decodable bytes and fails only at verification, which separates
    // bad_encoding from bad_signature.
    bad_symbol[10] = '*';
    std::string other_sig = sig;
    other_sig[5] ^= 1;
    struct Row {
      const char* what;
      std::string envelope;
      // What the same envelope answers once the key is good. Without this second run, unknown_key
      // would not show that a later fault was waiting.
      std::string with_usable_key;
    };
    const std::vector<Row> rows = {
        {"payload not base64url", envelope("e30*", zorvane::testing::b64url(sig)), Failure("bad_encoding")},
        {"signature not base64url", envelope(payload, bad_symbol), Failure("bad_encoding")},
        {"signature of 63 bytes", envelope(payload, zorvane::testing::b64url(sig.substr(0, 63))),
         Failure("bad_signature")},
        {"signature of 65 bytes", envelope(payload, zorvane::testing::b64url(sig + "x")), Failure("bad_signature")},
        {"signature that does not verify", envelope(payload, zorvane::testing::b64url(other_sig)),
         Failure("bad_signature")},
        {"signature of the pinned key's owner", envelope(payload, zorvane::testing::b64url(sig)),
         Failure("unknown_type")},
    };
    // The same id and public key go into all three lists, so one set serves whichever list the
    // family looks in.
    const auto keys_with = [&](const std::string& public_b64) {
      const std::string list = R"([{"id":")" + f.key.id + R"(","public":")" + public_b64 + R"("}])";
      return R"({"policy_keys":)" + list + R"(,"release_keys":)" + list + R"(,"update_keys":)" + list + "}";
    };
    const std::string unusable = keys_with(not_a_point);
    const std::string usable = keys_with(f.key.public_b64);
    for (const Row& row : rows) {
      EXPECT_EQ(f.call(row.envelope.c_str(), unusable.c_str()), Failure("unknown_key")) << f.name << ": " << row.what;
      EXPECT_EQ(f.call(row.envelope.c_str(), usable.c_str()), row.with_usable_key) << f.name << ": " << row.what;
    }
  }
}

TEST(Frame, HeaderMustNameTheFamilyAndVersionOne) {
  const std::string keys = zorvane::testing::standard_keys();
  for (const Family& f : Families()) {
    const std::string kind = zorvane::testing::quote(f.kind);
    // A type that is real but belongs to another family. For policy it is time_attestation and for
    // attestation device_policy, both signed with the shared policy key, so the type check alone
    // must keep one from passing as the other.
    const std::string other =
        zorvane::testing::quote(std::string_view(f.kind) == "device_policy" ? "time_attestation" : "device_policy");
    // The version has to be the integer 1: 1.0, "1", 2 and a missing v are all refused, and a
    // trailing space in the type is enough to fail. They share one answer with a wrong type.
    const std::vector<std::string> payloads = {
        "{}",
        R"({"type":)" + other + R"(,"v":1})",
        R"({"type":)" + kind + R"(,"v":1.0})",
        R"({"type":)" + kind + R"(,"v":"1"})",
        R"({"type":)" + kind + R"(,"v":2})",
        R"({"type":)" + kind + "}",
        R"({"v":1})",
        R"({"type":)" + zorvane::testing::quote(std::string(f.kind) + " ") + R"(,"v":1})",
    };
    for (const std::string& payload : payloads) {
      const std::string envelope = zorvane::testing::envelope(f.key, payload);
      EXPECT_EQ(f.call(envelope.c_str(), keys.c_str()), Failure("unknown_type")) << f.name << ": " << payload;
    }
  }
}

TEST(Frame, WritesReturnedStringsWithTheRequiredEscapes) {
  const std::string platform = "a\nb\x1f/\xC3\xA9";
  const std::string digest(64, 'a');
  const std::string payload = R"({"type":"client_update","v":1,"builds":{)" + zorvane::testing::quote(platform) +
                              R"(:{"build":2,"name":"n","url":"https://example.com/a","sha256":")" + digest +
                              R"(","size":10}}})";
  const std::string envelope = zorvane::testing::envelope(zorvane::testing::update_key(), payload);
  const std::string keys = zorvane::testing::standard_keys();
  // The platform argument is plain text, not JSON, and matches the member name once that is
  // unescaped. Build 2 is offered against 1 here, so the update is accepted, while the same call
  // with 2 is not.
  EXPECT_EQ(Take(zorvane_update_verify(envelope.c_str(), keys.c_str(), platform.c_str(), 1, 0)),
            "{\"build\":2,\"key_id\":\"U1\",\"name\":\"n\",\"ok\":true,\"platform\":\"a\\nb\\u001f/\xC3\xA9\","
            "\"sha256\":\"" +
                digest + "\",\"size\":10,\"url\":\"https://example.com/a\"}");
  // An extra failure member takes its place by name: "build" sorts before "error".
  EXPECT_EQ(Take(zorvane_update_verify(envelope.c_str(), keys.c_str(), platform.c_str(), 2, 0)),
            R"({"build":2,"error":"not_newer","ok":false})");
}

TEST(Frame, CallsShareNothing) {
  const std::string keys = zorvane::testing::standard_keys();
  char* first = zorvane_release_verify("[]", keys.c_str(), kNow, 0);
  char* second = zorvane_release_verify("[]", keys.c_str(), kNow, 0);
  // Both results are still held here. Freeing the first before the second call could let the
  // allocator hand out the same address again, and the pointers might then be equal without
  // anything being shared.
  EXPECT_NE(first, second);
  EXPECT_STREQ(first, second);
  zorvane_string_free(first);
  zorvane_string_free(second);
}

#if ZORVANE_TEST_THREADS
TEST(Frame, StringsMayBeFreedOnAnotherThread) {
  const std::string keys = zorvane::testing::standard_keys();
  // Sized before the threads start and never grown. Worker t writes only t, t+4, t+8 and so on, 16
  // of the 64 slots, so no two workers touch the same element and no lock is needed.
  std::vector<char*> results(64, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = t; i < 64; i += 4) {
        results[i] = i % 2 ? zorvane_update_verify("{}", keys.c_str(), "linux", 0, 0)
                           : zorvane_attestation_verify("{}", keys.c_str(), "dev", nullptr);
      }
    });
  }
  // The joins make the workers' writes visible to the freer thread; without them it could read a
  // slot that is still null or being written.
  for (std::thread& t : threads) t.join();
  std::thread freer([&] {
    for (int i = 0; i < 64; ++i) {
      // Take frees on this thread what another one allocated. Odd slots hold the update's
      // malformed_envelope, even ones the invalid_argument caused by the null nonce.
      EXPECT_EQ(Take(results[i]), i % 2 ? Failure("malformed_envelope") : Failure("invalid_argument")) << i;
    }
  });
  freer.join();
}
#endif

}  // namespace
