// The C++ face in zorvane.hpp: owned results, the verdict read without a
// parser, the state text passed back as written, and views holding a NUL.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "support/builders.h"
#include "support/signer.h"
#include "zorvane.hpp"

namespace {

namespace zt = zorvane::testing;

constexpr std::string_view kFresh = R"({"device_id":"dev-1","installation_id":"inst-1"})";

std::string Attestation(const std::string& commitment_id) {
  return zt::envelope(zt::policy_key(), R"({"type":"time_attestation","v":1,"device_id":"dev-1","nonce":"n-1",)"
                                        R"("server_time":"2025-01-31T10:00:00Z","policy_seq":4,"commitment_id":)" +
                                            commitment_id + "}");
}

TEST(CppFace, ResultsAreOwnedAndMoveOnly) {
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
    std::string_view id_member;
  } cases[] = {
      {R"("c-1")", "n-1", true, "", R"("c-1")"},
      {R"("x\",\"ok\":false,\"error\":\"nonce_mismatch")", "n-1", true, "",
       R"("x\",\"ok\":false,\"error\":\"nonce_mismatch")"},
      {R"("\\")", "n-1", true, "", R"("\\")"},
      {R"("c-1")", "n-2", false, "nonce_mismatch", ""},
  };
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
  EXPECT_FALSE(early.ok());
  EXPECT_EQ(early.error(), "not_effective_until");
  EXPECT_EQ(early.member("effective_at"), R"("2026-03-01T00:00:00Z")");
  EXPECT_EQ(early.member("ok"), "false");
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
  EXPECT_EQ(again.member("outcome"), R"("ignored")");
  EXPECT_EQ(again.state(), applied.state());
  // A failure has no state to store.
  EXPECT_EQ(zorvane::policy_apply(kFresh, envelope, "[").state(), "");
}

// A view is never cut short at a NUL: that argument is answered as a bad text,
// and the arguments are still read in order.
TEST(CppFace, ViewsHoldingNulAreBadTexts) {
  using namespace std::string_literals;
  const std::string keys = zt::standard_keys();
  const std::string policy = zt::envelope(zt::policy_key(), zt::Policy(1, {}));
  const std::string release = zt::envelope(
      zt::release_key(),
      R"({"type":"global_release","v":1,"effective_at":"2026-03-01T00:00:00Z","minimum_client_version":7})");
  const std::string update = zt::envelope(zt::update_key(), R"({"type":"client_update","v":1,"builds":{}})");
  const std::string attestation = Attestation(R"("c-1")");
  const std::string nul = "\0"s;
  struct Case {
    std::string name;
    zorvane::Answer result;
    std::string_view error;
  };
  Case cases[] = {
      {"state", zorvane::policy_apply(std::string(kFresh) + nul, policy, keys), "invalid_state"},
      {"policy envelope", zorvane::policy_apply(kFresh, policy + nul, keys), "invalid_envelope_json"},
      {"policy keys", zorvane::policy_apply(kFresh, policy, keys + nul), "invalid_keys"},
      {"state before keys", zorvane::policy_apply(nul + "{}", policy, keys + nul), "invalid_state"},
      {"release envelope", zorvane::release_verify(nul + release, keys, "2027-01-01T00:00:00Z", 7),
       "invalid_envelope_json"},
      {"release keys", zorvane::release_verify(release, keys + nul, "2027-01-01T00:00:00Z", 7), "invalid_keys"},
      {"now", zorvane::release_verify(release, keys, "2027-01-01T00:00:00Z" + nul, 7), "invalid_now"},
      {"update envelope", zorvane::update_verify(update + nul, keys, "linux", 1, 0), "invalid_envelope_json"},
      {"update keys", zorvane::update_verify(update, nul + keys, "linux", 1, 0), "invalid_keys"},
      {"platform", zorvane::update_verify(update, keys, "lin" + nul + "ux", 1, 0), "invalid_argument"},
      {"attestation envelope", zorvane::attestation_verify(attestation + nul, keys, "dev-1", "n-1"),
       "invalid_envelope_json"},
      {"attestation keys", zorvane::attestation_verify(attestation, keys + nul, "dev-1", "n-1"), "invalid_keys"},
      {"device id", zorvane::attestation_verify(attestation, keys, "dev-1" + nul, "n-1"), "invalid_argument"},
      {"nonce", zorvane::attestation_verify(attestation, keys, "dev-1", "n-1" + nul), "invalid_argument"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result.error(), c.error) << c.name << ": " << c.result.text();
  // Without the NUL the same arguments pass the frame.
  EXPECT_TRUE(zorvane::policy_apply(kFresh, policy, keys).ok());
  EXPECT_TRUE(zorvane::release_verify(release, keys, "2027-01-01T00:00:00Z", 7).ok());
  EXPECT_EQ(zorvane::update_verify(update, keys, "linux", 1, 0).error(), "no_build_for_platform");
  EXPECT_TRUE(zorvane::attestation_verify(attestation, keys, "dev-1", "n-1").ok());
}

TEST(CppFace, PlainFunctions) {
  EXPECT_EQ(zorvane::version(), ZORVANE_VERSION_STRING);
  EXPECT_EQ(zorvane::clamp_offline_runtime(0), 86400);
  EXPECT_EQ(zorvane::clamp_offline_runtime(INT64_MAX), 2592000);
}

}  // namespace
