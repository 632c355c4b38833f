// The C++ face in zorvane.hpp: owned results, the verdict read without a
// parser, the state text passed back as written, and views holding a NUL
// refused by name.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "support/builders.h"
#include "support/signer.h"
#include "zorvane.hpp"

namespace {

namespace zt = zorvane::testing;

// A state that holds no policy yet, so the first envelope applied to it, sequence 3 in one test
// and 1 in another, counts as new.
constexpr std::string_view kFresh = R"({"device_id":"dev-1","installation_id":"inst-1"})";

// The commitment id is pasted in as raw JSON, so the caller brings its quotes and escapes. The
// nonce is fixed at n-1, which lets a caller make the check fail by asking for another one.
std::string Attestation(const std::string& commitment_id) {
  return zt::envelope(zt::policy_key(), R"({"type":"time_attestation","v":1,"device_id":"dev-1","nonce":"n-1",)"
                                        R"("server_time":"2025-01-31T10:00:00Z","policy_seq":4,"commitment_id":)" +
                                            commitment_id + "}");
}

TEST(CppFace, ResultsAreOwnedAndMoveOnly) {
  // The text must go back to zorvane_string_free exactly once, and a copy holding the same pointer
  // would free it twice.
  static_assert(!std::is_copy_constructible_v<zorvane::Answer>);
  static_assert(std::is_nothrow_move_constructible_v<zorvane::Answer>);
  zorvane::Answer first = zorvane::attestation_verify("{}", zt::standard_keys(), "dev-1", "n-1");
  const std::string text(first.text());
  zorvane::Answer second = std::move(first);
  EXPECT_TRUE(first.text().empty());
  EXPECT_FALSE(first.ok());
  EXPECT_EQ(second.text(), text);
  // Assigning over a live result releases the old text (the leak checkers watch this).
  second = zorvane::attestation_verify("[", zt::standard_keys(), "dev-1", "n-1");
  EXPECT_EQ(second.error(), "invalid_envelope_json");
  // Ownership passes to the caller, so second reads as empty and the test frees raw itself,
  // through the library's own function and not free or delete.
  char* raw = second.release();
  EXPECT_TRUE(second.text().empty());
  EXPECT_STREQ(raw, R"({"error":"invalid_envelope_json","ok":false})");
  zorvane_string_free(raw);
}

// The verdict is the top-level "ok"; look-alikes inside strings and nested
// members must not count.
TEST(CppFace, VerdictAndCodeComeFromTheTopLevelOnly) {
  const std::string keys = zt::standard_keys();
  struct Case {
    std::string commitment_id;
    std::string nonce;
    bool ok;
    std::string_view error;
    // member() hands back the JSON text as written, quotes and escapes included. It is empty in
    // the nonce_mismatch row because that failure carries no commitment id.
    std::string_view id_member;
  } cases[] = {
      {R"("c-1")", "n-1", true, "", R"("c-1")"},
      {R"("x\",\"ok\":false,\"error\":\"nonce_mismatch")", "n-1", true, "",
       R"("x\",\"ok\":false,\"error\":\"nonce_mismatch")"},
      {R"("\\")", "n-1", true, "", R"("\\")"},
      {R"("c-1")", "n-2", false, "nonce_mismatch", ""},
  };
  // The second id holds a whole fake ok and error pair behind escaped quotes. The third is one
  // escaped backslash, so the quote after it does close the string; a scan that only looked one
  // character back would run on into the next member.
  for (const Case& c : cases) {
    zorvane::Answer r = zorvane::attestation_verify(Attestation(c.commitment_id), keys, "dev-1", c.nonce);
    SCOPED_TRACE(std::string(r.text()));
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(static_cast<bool>(r), c.ok);
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(r.member("commitment_id"), c.id_member);
    EXPECT_EQ(r.member("policy_seq"), c.ok ? "4" : "");
  }
  // A failure with a member before "error".
  zorvane::Answer early = zorvane::release_verify(
      zt::envelope(
          zt::release_key(),
          R"({"type":"global_release","v":1,"effective_at":"2026-03-01T00:00:00Z","minimum_client_version":7})"),
      keys, "2026-01-01T00:00:00Z", 7);
  // The release takes effect on 2026-03-01 and now is 2026-01-01, so it is refused. Members are
  // sorted by name and effective_at precedes error, so reading the code from a fixed place in the
  // text would miss it.
  EXPECT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "not_effective_until");
  EXPECT_EQ(early.member("effective_at"), R"("2026-03-01T00:00:00Z")");
  EXPECT_EQ(early.member("ok"), "false");
  // Absent gives empty text, which cannot be mistaken for an empty JSON string, since that would
  // come back as two quotes.
  EXPECT_EQ(early.member("missing"), "");
}

TEST(CppFace, StateIsTheTextTheLibraryWrote) {
  // A policy member named "ok" ends up nested in the state; it is not the verdict.
  const std::string payload = zt::Policy(3, {{"categories", R"(["a","b"])"}, {"ok", "false"}});
  const std::string envelope = zt::envelope(zt::policy_key(), payload);
  const std::string keys = zt::standard_keys();
  zorvane::Answer applied = zorvane::policy_apply(kFresh, envelope, keys);
  ASSERT_TRUE(applied.ok()) << applied.text();
  EXPECT_EQ(applied.member("outcome"), R"("applied")");
  EXPECT_EQ(applied.state(), zt::StateOf(applied.text()));
  EXPECT_EQ(applied.state(), zt::StoredState(3, payload));
  // Passed back as it stands, the same policy is a replay.
  zorvane::Answer again = zorvane::policy_apply(applied.state(), envelope, keys);
  // The stored state already has sequence 3 as its highest, so a second 3 is not newer. Ignoring
  // it still returns a state, equal to the one passed in, so a host can store the result either
  // way.
  EXPECT_EQ(again.member("outcome"), R"("ignored")");
  EXPECT_EQ(again.state(), applied.state());
  // A failure has no state to store.
  EXPECT_EQ(zorvane::policy_apply(kFresh, envelope, "[").state(), "");
}

// A view holding a NUL is refused before the call, naming the argument: the
// first such one in call order, whatever the other arguments are. Only where
// there are exceptions (not in WebAssembly builds).
#if defined(__cpp_exceptions)
TEST(CppFace, ViewsHoldingNulAreRefusedByName) {
  using namespace std::string_literals;
  const std::string keys = zt::standard_keys();
  const std::string policy = zt::envelope(zt::policy_key(), zt::Policy(1, {}));
  const std::string release = zt::envelope(
      zt::release_key(),
      R"({"type":"global_release","v":1,"effective_at":"2026-03-01T00:00:00Z","minimum_client_version":7})");
  const std::string update = zt::envelope(zt::update_key(), R"({"type":"client_update","v":1,"builds":{}})");
  const std::string attestation = Attestation(R"("c-1")");
  const std::string now = "2027-01-01T00:00:00Z";
  const std::string fresh(kFresh);
  // The s suffix keeps the length at one. A plain "\0" would convert as an empty C string, and the
  // rows would then test nothing but valid arguments.
  const std::string nul = "\0"s;
  struct Case {
    std::string name;
    // The call is deferred so that the exception is thrown inside the loop's try and not while the
    // table is built.
    std::function<zorvane::Answer()> call;
    std::string_view argument;
  };
  // Two rows fix the order. With a NUL in both state and keys, state is named; with the unreadable
  // state "[" and a NUL in keys, keys is named, so the views are checked before the library reads
  // any of them.
  const Case cases[] = {
      {"state", [&] { return zorvane::policy_apply(fresh + nul, policy, keys); }, "state"},
      {"policy envelope", [&] { return zorvane::policy_apply(fresh, policy + nul + "x", keys); }, "envelope"},
      {"policy keys", [&] { return zorvane::policy_apply(fresh, policy, keys + nul); }, "keys"},
      {"state before keys", [&] { return zorvane::policy_apply(nul + "{}", policy, keys + nul); }, "state"},
      {"keys after a bad state", [&] { return zorvane::policy_apply("[", policy, keys + nul); }, "keys"},
      {"release envelope", [&] { return zorvane::release_verify(nul + release, keys, now, 7); }, "envelope"},
      {"release keys", [&] { return zorvane::release_verify(release, keys + nul, now, 7); }, "keys"},
      {"now", [&] { return zorvane::release_verify(release, keys, now + nul, 7); }, "now"},
      {"update envelope", [&] { return zorvane::update_verify(update + nul, keys, "linux", 1, 0); }, "envelope"},
      {"update keys", [&] { return zorvane::update_verify(update, nul + keys, "linux", 1, 0); }, "keys"},
      {"platform", [&] { return zorvane::update_verify(update, keys, "lin" + nul + "ux", 1, 0); }, "platform"},
      {"attestation envelope", [&] { return zorvane::attestation_verify(attestation + nul, keys, "dev-1", "n-1"); },
       "envelope"},
      {"attestation keys", [&] { return zorvane::attestation_verify(attestation, keys + nul, "dev-1", "n-1"); },
       "keys"},
      {"device id", [&] { return zorvane::attestation_verify(attestation, keys, "dev-1" + nul, "n-1"); }, "device_id"},
      {"nonce", [&] { return zorvane::attestation_verify(attestation, keys, "dev-1", "n-1" + nul); }, "nonce"},
      {"nonce after a bad envelope", [&] { return zorvane::attestation_verify("[", keys, "dev-1", "n-1" + nul); },
       "nonce"},
  };
  for (const Case& c : cases) {
    try {
      zorvane::Answer answer = c.call();
      ADD_FAILURE() << c.name << ": the library was called and answered " << answer.text();
    } catch (const std::invalid_argument& refused) {
      EXPECT_EQ(std::string(refused.what()),
                std::string(c.argument) + " holds a NUL byte, which the library would read as the end of the text")
          << c.name;
    }
  }
  // Without the NUL the same arguments pass the frame.
  EXPECT_TRUE(zorvane::policy_apply(kFresh, policy, keys).ok());
  EXPECT_TRUE(zorvane::release_verify(release, keys, now, 7).ok());
  // The signed update has an empty builds object, so this error comes from the platform lookup,
  // after the frame and signature have passed.
  EXPECT_EQ(zorvane::update_verify(update, keys, "linux", 1, 0).error(), "no_build_for_platform");
  EXPECT_TRUE(zorvane::attestation_verify(attestation, keys, "dev-1", "n-1").ok());
}
#endif

TEST(CppFace, PlainFunctions) {
  EXPECT_EQ(zorvane::version(), ZORVANE_VERSION_STRING);
  // 86400 seconds is one day and 2592000 is thirty, the two ends of the clamp.
  EXPECT_EQ(zorvane::clamp_offline_runtime(0), 86400);
  EXPECT_EQ(zorvane::clamp_offline_runtime(INT64_MAX), 2592000);
}

}  // namespace
