// zorvane_update_verify through the public header: the failure order, the
// build entry's member readers, the rollout share and platform matching.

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

// The build is passed as text and goes in unquoted, so a number at the top of the int64 range
// reaches the expected answer digit for digit. The members stand in alphabetical order, as the
// comparison is on the whole text.
std::string NotNewer(const std::string& build) {
  return R"({"build":)" + build + R"(,"error":"not_newer","ok":false})";
}

using zt::Object;

constexpr char kPlatform[] = "linux-x86_64";
constexpr char kDigest[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// An array and not a pointer, so sizeof kUrl - 1 is the length of the text without its terminator;
// the tests that swap the URL in an expected answer count on it.
constexpr char kUrl[] = "https://dl.example.test/client-42.bin";

Object Entry() {
  // Each value is JSON text, so strings carry their own quotes. There is no rollout member: a test
  // that needs one adds it, and without it the share acts as 100.
  return Object{{{"build", "42"},
                 {"name", R"("client-42")"},
                 {"url", zt::quote(kUrl)},
                 {"sha256", zt::quote(kDigest)},
                 {"size", "1048576"}}};
}

Object Manifest(const Object& entry, const std::string& platform = kPlatform) {
  return Object{{{"type", R"("client_update")"}, {"v", "1"}, {"builds", Object{{{platform, entry.Text()}}}.Text()}}};
}

// Signs exactly the text that the payload carries. Passing the release or policy key gives an
// envelope that is well formed but whose key the update check does not accept.
std::string Signed(const Object& manifest, const zt::TestKey& key = zt::update_key()) {
  return zt::envelope(key, manifest.Text());
}

// One call; a std::nullopt text is passed as a null pointer.
struct Request {
  // The defaults together form a request that succeeds: build 42 is offered to a host running 41,
  // in bucket 0. A test therefore names just the members it changes, and the failure it sees comes
  // from those.
  std::optional<std::string> envelope = Signed(Manifest(Entry()));
  std::optional<std::string> keys = zt::standard_keys();
  std::optional<std::string> platform = std::string(kPlatform);
  int64_t current_build = 41;
  uint32_t rollout_bucket = 0;

  std::string Run() const {
    // Turns an absent text into a null pointer and a present one, even if empty, into its
    // characters. The pointer refers to the member itself, so it stays valid for the length of the
    // call.
    auto ptr = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
    return Take(zorvane_update_verify(ptr(envelope), ptr(keys), ptr(platform), current_build, rollout_bucket));
  }
};

std::string Verify(const Object& entry, int64_t current_build = 41, uint32_t rollout_bucket = 0) {
  const Request r{
      .envelope = Signed(Manifest(entry)), .current_build = current_build, .rollout_bucket = rollout_bucket};
  return r.Run();
}

// The success text for the base entry, with the platform given as JSON.
std::string Ok(const std::string& platform_json = zt::quote(kPlatform), const std::string& build = "42") {
  // This text holds for answers under the key id U1 and for the name, digest, size and URL of
  // Entry(). Cases with another size or URL replace that part of the result. The platform comes as
  // JSON because quotes and control characters in it are escaped in the answer.
  return R"({"build":)" + build + R"(,"key_id":"U1","name":"client-42","ok":true,"platform":)" + platform_json +
         R"(,"sha256":")" + kDigest + R"(","size":1048576,"url":")" + kUrl + R"("})";
}

// Spells the whole answer out instead of building it with Ok(), so a slip in that helper cannot
// hide one in the library. The rollout and the extra notes member are accepted but do not appear
// in the answer.
TEST(UpdateVerify, SuccessDocumentByteForByte) {
  const zt::TestKey key = zt::make_key("upd/7 \"k\"", 0x66);
  Request r;
  r.envelope = Signed(Manifest(Entry().With("rollout", "100").With("notes", R"({"x":1})")), key);
  r.keys = zt::key_set({}, {}, {&zt::update_key(), &key});
  EXPECT_EQ(r.Run(), R"({"build":42,"key_id":"upd/7 \"k\"","name":"client-42","ok":true,"platform":"linux-x86_64",)"
                     R"("sha256":"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef","size":1048576,)"
                     R"("url":"https://dl.example.test/client-42.bin"})");
}

TEST(UpdateVerify, NotNewerCarriesTheOfferedBuild) {
  // An equal build counts as not newer, so the offer must be strictly greater than the running
  // one.
  EXPECT_EQ(Verify(Entry(), 42), R"({"build":42,"error":"not_newer","ok":false})");
  EXPECT_EQ(Verify(Entry(), 43), NotNewer("42"));
  EXPECT_EQ(Verify(Entry(), INT64_MAX), NotNewer("42"));
  // Both sides sit at the int64 maximum. A check written as current plus one would overflow here.
  EXPECT_EQ(Verify(Entry().With("build", "9223372036854775807"), INT64_MAX), NotNewer("9223372036854775807"));
  // A negative running build makes every positive offer newer.
  EXPECT_EQ(Verify(Entry().With("build", "1"), INT64_MIN), Ok(zt::quote(kPlatform), "1"));
  EXPECT_EQ(Verify(Entry(), -1), Ok());
}

// Each row of the failure order alone, then together with the row before it,
// whose code must win.
TEST(UpdateVerify, FailureOrder) {
  const Object entry = Entry();
  // Changes one member of a good entry and signs the result, so the fault under test sits behind a
  // valid signature.
  auto with = [&](const char* name, const char* json) { return Signed(Manifest(entry.With(name, json))); };
  // The payload offers build 43 while the signature was made over the manifest with build 42. Both
  // parts are well-formed base64url, so it is the signature check that has to refuse it.
  const std::string forged = R"({"alg":"Ed25519","key_id":"U1","payload_b64":")" +
                             zt::b64url(Manifest(entry.With("build", "43")).Text()) + R"(","sig":")" +
                             zt::b64url(zt::sign(zt::update_key(), Manifest(entry).Text())) + R"("})";
  // The slash belongs to the standard base64 alphabet, not to the URL one, which has an underscore
  // in its place.
  const std::string bad_b64 = R"({"alg":"Ed25519","key_id":"U1","payload_b64":"e3/9","sig":""})";
  // The next objects each break one later step: the version for step 5, the type of builds for
  // step 6, the type of the entry for step 7. Rows that add a second fault to one of them show
  // which step comes first.
  const Object wrong_version = Manifest(entry).With("v", "2");
  const Object builds_array = Manifest(entry).With("builds", "[]");
  const Object entry_a_string = Manifest(entry).With("builds", Object{{{kPlatform, R"("client-42")"}}}.Text());
  // Two faults in one entry: a digest of two characters, refused at step 9, and a plain http URL,
  // refused at step 10. The earlier one must give the code.
  const std::string http_bad_digest = Signed(Manifest(entry.With("url", R"("http://x")").With("sha256", R"("ab")")));
  const std::string http_no_size = Signed(Manifest(entry.With("url", R"("http://x")").Without("size")));

  struct Case {
    const char* what;
    // A row sets just the members it needs; the rest come from the defaults of Request, which is
    // why the last row can pass empty braces and expect success.
    Request request;
    std::string expected;
  } cases[] = {
      // 1: envelope text.
      {"1 alone", {.envelope = "{} x"}, Err("invalid_envelope_json")},
      {"1 null, all else null",
       {.envelope = std::nullopt, .keys = std::nullopt, .platform = std::nullopt},
       Err("invalid_envelope_json")},
      // 2: keys text.
      {"2 alone", {.keys = "{"}, Err("invalid_keys")},
      {"2 after 1", {.envelope = "[1,", .keys = "{"}, Err("invalid_envelope_json")},
      // 3: platform text.
      {"3 null", {.platform = std::nullopt}, Err("invalid_argument")},
      {"3 not UTF-8", {.platform = "linux-\xC0\x80"}, Err("invalid_argument")},
      {"3 after 2", {.keys = R"({"update_keys":{}})", .platform = std::nullopt}, Err("invalid_keys")},
      // 4: the envelope, with each of its codes.
      {"4 malformed envelope", {.envelope = "[]"}, Err("malformed_envelope")},
      {"4 release key", {.envelope = Signed(Manifest(entry), zt::release_key())}, Err("unknown_key")},
      {"4 policy key", {.envelope = Signed(Manifest(entry), zt::policy_key())}, Err("unknown_key")},
      {"4 bad encoding", {.envelope = bad_b64}, Err("bad_encoding")},
      {"4 forged payload", {.envelope = forged}, Err("bad_signature")},
      {"4 payload not an object", {.envelope = zt::envelope(zt::update_key(), "[]")}, Err("payload_not_json")},
      {"4 after 3", {.envelope = "[]", .platform = std::nullopt}, Err("invalid_argument")},
      // 5: kind.
      {"5 alone", {.envelope = Signed(wrong_version)}, Err("unknown_type")},
      {"5 after 4", {.envelope = Signed(wrong_version, zt::release_key())}, Err("unknown_key")},
      // 6: "builds" an object.
      {"6 alone", {.envelope = Signed(Manifest(entry).Without("builds"))}, Err("malformed_manifest")},
      {"6 after 5", {.envelope = Signed(builds_array.With("v", "2"))}, Err("unknown_type")},
      // 7: an object under the platform name.
      {"7 alone", {.envelope = Signed(Manifest(entry, "other"))}, Err("no_build_for_platform")},
      {"7 after 6", {.envelope = Signed(builds_array)}, Err("malformed_manifest")},
      // 8: the entry's members readable.
      {"8 alone", {.envelope = with("name", R"("")")}, Err("malformed_manifest")},
      {"8 after 7", {.envelope = Signed(entry_a_string)}, Err("no_build_for_platform")},
      // 9: ranges and digest form; it shares its code with 8, so their order cannot show.
      {"9 alone", {.envelope = with("build", "0")}, Err("malformed_manifest")},
      // 10: https.
      {"10 alone", {.envelope = with("url", R"("http://dl.example.test/c")")}, Err("insecure_url")},
      {"10 after 9", {.envelope = http_bad_digest}, Err("malformed_manifest")},
      {"10 after 8", {.envelope = http_no_size}, Err("malformed_manifest")},
      // 11: newer.
      {"11 alone", {.current_build = 42}, NotNewer("42")},
      {"11 after 10", {.envelope = with("url", R"("http://x")"), .current_build = 42}, Err("insecure_url")},
      // 12: rollout share, read only after the build is known to be wanted.
      {"12 alone", {.envelope = with("rollout", "150")}, Err("malformed_manifest")},
      {"12 after 11", {.envelope = with("rollout", "150"), .current_build = 42}, NotNewer("42")},
      {"12 behind 10",
       {.envelope = Signed(Manifest(entry.With("url", R"("http://x")").With("rollout", "150")))},
       Err("insecure_url")},
      // 13: bucket inside the share.
      {"13 alone", {.envelope = with("rollout", "50"), .rollout_bucket = 50}, Err("not_in_rollout")},
      {"13 after 12", {.envelope = with("rollout", "150"), .rollout_bucket = 200}, Err("malformed_manifest")},
      {"none", {}, Ok()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.request.Run(), c.expected);
  }
}

// Draws the line between three codes: a wrong type or version gives unknown_type, a builds member
// that is not an object gives malformed_manifest, and a platform with no object under its name
// gives no_build_for_platform. An empty object does count as an entry, so it fails later, on its
// missing members, with malformed_manifest.
TEST(UpdateVerify, KindAndBuilds) {
  const Object m = Manifest(Entry());
  struct Case {
    const char* what;
    Object manifest;
    const char* code;  // nullptr: success
  } cases[] = {
      {"empty manifest", Object{}, "unknown_type"},
      {"type in another case", m.With("type", R"("Client_Update")"), "unknown_type"},
      {"type of another family", m.With("type", R"("global_release")"), "unknown_type"},
      {"v 2", m.With("v", "2"), "unknown_type"},
      {"v as a string", m.With("v", R"("1")"), "unknown_type"},
      {"v 1.0", m.With("v", "1.0"), "unknown_type"},
      {"v missing", m.Without("v"), "unknown_type"},
      {"builds null", m.With("builds", "null"), "malformed_manifest"},
      {"builds a list", m.With("builds", "[]"), "malformed_manifest"},
      {"builds a string", m.With("builds", R"("linux-x86_64")"), "malformed_manifest"},
      {"builds empty", m.With("builds", "{}"), "no_build_for_platform"},
      {"entry null", m.With("builds", R"({"linux-x86_64":null})"), "no_build_for_platform"},
      {"entry a list", m.With("builds", R"({"linux-x86_64":[)" + Entry().Text() + "]}"), "no_build_for_platform"},
      {"entry empty", m.With("builds", R"({"linux-x86_64":{}})"), "malformed_manifest"},
      // Only the host's own entry is read.
      {"bad entry elsewhere",
       m.With("builds", R"({"a":{"build":-1},"linux-x86_64":)" + Entry().Text() + R"(,"z":"x"})"), nullptr},
      {"top-level rollout 0", m.With("rollout", "0"), nullptr},
      {"top-level rollout malformed", m.With("rollout", R"("x")"), nullptr},
      {"entry written twice keeps the last",
       m.With("builds", R"({"linux-x86_64":{"build":0},"linux-x86_64":)" + Entry().Text() + "}"), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request r;
    r.envelope = Signed(c.manifest);
    EXPECT_EQ(r.Run(), c.code ? Err(c.code) : Ok());
  }
}

TEST(UpdateVerify, EveryEntryMemberOfTheWrongJsonType) {
  // Values that neither an integer member nor a string member accepts. 42.0 and 4.2e1 equal 42 but
  // are not written as integers, and -0 is refused as well. The last two are 2^64 and 2^63, the
  // latter one above the int64 maximum of 9223372036854775807.
  const std::vector<std::string> wrong_for_both = {"null",
                                                   "true",
                                                   "false",
                                                   "[]",
                                                   R"(["42"])",
                                                   "{}",
                                                   R"({"v":42})",
                                                   "42.0",
                                                   "4.2e1",
                                                   "-0",
                                                   "18446744073709551616",
                                                   "9223372036854775808"};
  struct Member {
    const char* name;
    std::vector<std::string> wrong;  // beside `wrong_for_both` and absence
  } members[] = {
      {"build", {R"("42")", R"("")"}},
      {"name", {R"("")", "42"}},
      {"url", {R"("")", "42"}},
      {"sha256", {R"("")", "42"}},
      {"size", {R"("1048576")", "-9223372036854775809"}},
  };
  for (const Member& m : members) {
    std::vector<std::string> values = m.wrong;
    values.insert(values.end(), wrong_for_both.begin(), wrong_for_both.end());
    for (const std::string& json : values) {
      SCOPED_TRACE(std::string(m.name) + " = " + json);
      EXPECT_EQ(Verify(Entry().With(m.name, json)), Err("malformed_manifest"));
    }
    SCOPED_TRACE(std::string(m.name) + " absent");
    EXPECT_EQ(Verify(Entry().Without(m.name)), Err("malformed_manifest"));
  }
}

TEST(UpdateVerify, RangesDigestAndUrl) {
  struct Case {
    const char* what;
    const char* member;
    std::string json;
    // Success rows take the text from Ok() and swap one value: 7 is the length of 1048576, and
    // sizeof kUrl - 1 that of the URL.
    std::string expected;
  } cases[] = {
      {"build 0", "build", "0", Err("malformed_manifest")},
      {"build -1", "build", "-1", Err("malformed_manifest")},
      {"build minimum", "build", "-9223372036854775808", Err("malformed_manifest")},
      {"build 5.0", "build", "5.0", Err("malformed_manifest")},
      {"size 0", "size", "0", Err("malformed_manifest")},
      {"size -1", "size", "-1", Err("malformed_manifest")},
      {"size 1", "size", "1", Ok().replace(Ok().find("1048576"), 7, "1")},
      {"size maximum", "size", "9223372036854775807", Ok().replace(Ok().find("1048576"), 7, "9223372036854775807")},
      {"digest of 63", "sha256", zt::quote(std::string(kDigest).substr(1)), Err("malformed_manifest")},
      {"digest of 65", "sha256", zt::quote(std::string(kDigest) + "0"), Err("malformed_manifest")},
      {"digest with upper case", "sha256", zt::quote("A" + std::string(kDigest).substr(1)), Err("malformed_manifest")},
      {"digest with g", "sha256", zt::quote(std::string(kDigest).substr(1) + "g"), Err("malformed_manifest")},
      {"digest with a space", "sha256", zt::quote(" " + std::string(kDigest).substr(1)), Err("malformed_manifest")},
      {"digest with a NUL", "sha256", R"("\u0000)" + std::string(kDigest).substr(1) + "\"", Err("malformed_manifest")},
      {"digest of 64 bytes, 63 characters", "sha256", "\"\xC3\xA9" + std::string(kDigest).substr(2) + "\"",
       Err("malformed_manifest")},
      {"plain-text scheme", "url", R"("http://dl.example.test/c")", Err("insecure_url")},
      {"upper-case scheme", "url", R"("HTTPS://dl.example.test/c")", Err("insecure_url")},
      {"one slash", "url", R"("https:/dl.example.test")", Err("insecure_url")},
      {"leading space", "url", R"(" https://dl.example.test")", Err("insecure_url")},
      {"shorter than the scheme", "url", R"("https:/")", Err("insecure_url")},
      {"other scheme", "url", R"("ftp://dl.example.test")", Err("insecure_url")},
      {"scheme alone", "url", R"("https://")", Ok().replace(Ok().find(kUrl), sizeof kUrl - 1, "https://")},
      {"escaped scheme", "url", R"("https:\/\/x")", Ok().replace(Ok().find(kUrl), sizeof kUrl - 1, "https://x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Verify(Entry().With(c.member, c.json)), c.expected);
  }
}

// The bucket is let in when it is below the share: with 50, bucket 49 passes and 50 does not. An
// absent or null share acts as 100, and a bucket of 100 or more is outside even then, without
// being treated as a bad argument.
TEST(UpdateVerify, RolloutShare) {
  struct Case {
    std::optional<std::string> rollout;
    uint32_t bucket;
    const char* code;  // nullptr: success
  } cases[] = {
      {std::nullopt, 0, nullptr},
      {std::nullopt, 99, nullptr},
      {std::nullopt, 100, "not_in_rollout"},
      {std::nullopt, UINT32_MAX, "not_in_rollout"},
      {"null", 99, nullptr},
      {"null", 100, "not_in_rollout"},
      {"0", 0, "not_in_rollout"},
      {"1", 0, nullptr},
      {"1", 1, "not_in_rollout"},
      {"50", 49, nullptr},
      {"50", 50, "not_in_rollout"},
      {"100", 99, nullptr},
      {"100", 100, "not_in_rollout"},
      {"100", UINT32_MAX, "not_in_rollout"},
      {"101", 0, "malformed_manifest"},
      {"-1", 0, "malformed_manifest"},
      {"-0", 0, "malformed_manifest"},
      {"50.5", 0, "malformed_manifest"},
      {"50.0", 0, "malformed_manifest"},
      {"5e1", 0, "malformed_manifest"},
      {R"("50")", 0, "malformed_manifest"},
      {"true", 0, "malformed_manifest"},
      {"[50]", 0, "malformed_manifest"},
      {"{}", 0, "malformed_manifest"},
      {"18446744073709551616", 0, "malformed_manifest"},
      {"4294967346", 0, "malformed_manifest"},  // 2^32 + 50 must not wrap to 50
      {"-4294967246", 0, "malformed_manifest"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rollout.value_or("(absent)") + " / " + std::to_string(c.bucket));
    // The value in the last row is -2^32 + 50, so a cast to 32 bits would also give 50 and let
    // bucket 0 in; it has to be refused by range first.
    EXPECT_EQ(Verify(Entry().With("rollout", c.rollout), 41, c.bucket), c.code ? Err(c.code) : Ok());
  }
}

TEST(UpdateVerify, PlatformIsMatchedByteForByte) {
  const std::string entry = Entry().Text();
  struct Case {
    const char* what;
    std::string builds;
    // An empty platform is a valid name and is looked up like the others, unlike a null one, which
    // gives invalid_argument.
    std::optional<std::string> platform;
    std::string expected;
  } cases[] = {
      {"exact", R"({"linux-x86_64":)" + entry + "}", "linux-x86_64", Ok()},
      {"letter case", R"({"Linux-x86_64":)" + entry + "}", "linux-x86_64", Err("no_build_for_platform")},
      {"prefix", R"({"linux-x86_64":)" + entry + "}", "linux-x86", Err("no_build_for_platform")},
      {"longer", R"({"linux-x86":)" + entry + "}", "linux-x86_64", Err("no_build_for_platform")},
      {"trailing space", R"({"linux-x86_64":)" + entry + "}", "linux-x86_64 ", Err("no_build_for_platform")},
      {"empty platform, empty name", R"({"":)" + entry + R"(,"linux-x86_64":{}})", "", Ok(R"("")")},
      {"empty platform, no empty name", R"({"linux-x86_64":)" + entry + "}", "", Err("no_build_for_platform")},
      {"empty name, other platform", R"({"":)" + entry + "}", "linux-x86_64", Err("no_build_for_platform")},
      {"non-ASCII, escaped in the manifest", R"({"plat-\u00e9":)" + entry + "}", "plat-\xC3\xA9",
       Ok("\"plat-\xC3\xA9\"")},
      {"quote and backslash", R"({"a\"b\\c":)" + entry + "}", "a\"b\\c", Ok(R"("a\"b\\c")")},
      // The platform is plain text: an escape in it is not decoded.
      {"escape text in the platform", R"({"A":)" + entry + "}", "\\u0041", Err("no_build_for_platform")},
      {"escape text on both sides", R"({"\\u0041":)" + entry + "}", "\\u0041", Ok(R"("\\u0041")")},
      {"control character", R"({"a\u0001b":)" + entry + "}",
       "a\x01"
       "b",
       Ok(R"("a\u0001b")")},
      {"lone surrogate bytes", R"({"linux-x86_64":)" + entry + "}", "\xED\xA0\x80", Err("invalid_argument")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request r;
    r.envelope = Signed(Manifest(Entry()).With("builds", c.builds));
    r.platform = c.platform;
    EXPECT_EQ(r.Run(), c.expected);
  }
}

TEST(UpdateVerify, ManyPlatformsAndLongMembers) {
  constexpr int kPlatforms = 5000;
  // Pads the number to five digits, so 7 becomes p-00007 and byte order equals number order. A
  // number of more than five digits would make the subtraction wrap.
  auto name = [](int i) {
    std::string s = std::to_string(i);
    return "p-" + std::string(5 - s.size(), '0') + s;
  };
  // Written in descending order, so the reader has to sort them.
  std::string builds = "{";
  for (int i = kPlatforms - 1; i >= 0; --i) {
    if (builds.size() > 1) builds += ",";
    // Each entry has its own build number: platform p-02500 gets build 3500, so the answer shows
    // which entry was read.
    builds += zt::quote(name(i)) + ":" + Entry().With("build", std::to_string(1000 + i)).Text();
  }
  builds += "}";
  const std::string env = Signed(Manifest(Entry()).With("builds", builds));
  // Takes both ends, the neighbour of the first and the middle, places where an off-by-one in a
  // lookup would show.
  for (int i : {0, 1, 2500, kPlatforms - 1}) {
    SCOPED_TRACE(name(i));
    Request r;
    r.envelope = env;
    r.platform = name(i);
    EXPECT_EQ(r.Run(), Ok(zt::quote(name(i)), std::to_string(1000 + i)));
  }
  Request missing;
  missing.envelope = env;
  missing.platform = name(kPlatforms);
  EXPECT_EQ(missing.Run(), Err("no_build_for_platform"));

  const std::string long_url = "https://dl.example.test/" + std::string(1 << 20, 'a');
  std::string expected = Ok();
  expected.replace(expected.find(kUrl), sizeof kUrl - 1, long_url);
  EXPECT_EQ(Verify(Entry().With("url", zt::quote(long_url))), expected);
  EXPECT_EQ(Verify(Entry().With("url", zt::quote("http://" + std::string(1 << 20, 'a')))), Err("insecure_url"));

  std::string long_digest;
  // 4096 copies of 64 digits give 262144 characters, all valid hex, so the length alone makes the
  // digest wrong.
  for (int i = 0; i < 4096; ++i) long_digest += kDigest;
  EXPECT_EQ(Verify(Entry().With("sha256", zt::quote(long_digest))), Err("malformed_manifest"));
}

}  // namespace
