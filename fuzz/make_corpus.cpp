// Writes the seed corpora: realistic signed documents laid out as each fuzz
// target splits its input. Ed25519 signatures are deterministic, so running
// it again gives the same files.
//
//   fuzz_make_corpus DIR    writes DIR/<target>/<seed>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "inputs.h"
#include "signing.h"

namespace {

using zorvane::fuzz::b64url;
using zorvane::fuzz::policy_key;
using zorvane::fuzz::release_key;
using zorvane::fuzz::update_key;

// Turns fixed JSON payloads into seed files, one per name under a folder for each target. Each
// case in the policy, release, update and attestation tables is written twice: as a bare payload
// for a signed_ target, and inside a signed envelope with the pinned keys for the matching verify
// or apply target. Numbers lead at fixed width, and text parts follow with NUL bytes between them.
// The seed functions share one Writer, which remembers failures and counts calls; main reads both
// after the last function has run.
class Writer {
 public:
  explicit Writer(std::filesystem::path root) : root_(std::move(root)) {}

  // A failed write is reported and remembered, but the run goes on with the remaining seeds. A
  // folder that cannot be created throws instead, since this create_directories overload takes no
  // error code.
  void put(const std::string& target, const std::string& name, std::string_view bytes) {
    std::filesystem::path dir = root_ / target;
    std::filesystem::create_directories(dir);
    // Binary mode keeps Windows from turning each LF into CR LF, which would change the seed
    // bytes. Truncating stops a longer file from an earlier run leaving its tail behind.
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      // On Windows, path::string() can throw for characters outside the narrow code page;
      // u8string() can represent them. Its char8_t elements are then copied into a plain string
      // for fprintf.
      std::u8string shown = (dir / name).u8string();  // wide characters on Windows
      std::fprintf(stderr, "cannot write %s\n", std::string(shown.begin(), shown.end()).c_str());
      failed_ = true;
    }
    // Failed writes are counted too, so the number is only meaningful while failed() is false.
    ++count_;
  }
  bool failed() const { return failed_; }
  int count() const { return count_; }

 private:
  std::filesystem::path root_;
  bool failed_ = false;
  int count_ = 0;
};

// Encodes an integer of at most eight bytes in little-endian order on any host: le(uint32_t{7})
// gives 07 00 00 00.
template <class T>
std::string le(T v) {
  std::string out(sizeof(T), '\0');
  // Widening to uint64_t first makes the shift well defined for negative values: int64_t -1
  // becomes eight ff bytes.
  for (std::size_t i = 0; i < sizeof(T); ++i) out[i] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
  return out;
}

// Built by length, because a "\0" literal converted to a string would stop at its first byte and
// come out empty.
std::string nul() { return std::string(1, '\0'); }

// Puts a NUL between neighbours and none at the end. The flag, rather than a test for empty
// output, keeps the separator after an empty first part, so the number of fields survives: "", "b"
// gives NUL b.
std::string join(std::initializer_list<std::string_view> parts) {
  std::string out;
  bool first = true;
  for (std::string_view p : parts) {
    if (!first) out += nul();
    first = false;
    out += p;
  }
  return out;
}

// Device policies for device-1 / install-1: a plain one, a commitment, and
// successors of the commitment that strengthen, weaken or release it.
const std::string kPlain1 =
    R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"install-1","policy_seq":1,)"
    R"("kind":"standard","categories":["adult","gambling"],"blocklist_version":3})";
// The baseline for the successors below: each has policy_seq 3 and is judged against this lock
// date, these categories and these rules.
const std::string kCommit2 =
    R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"install-1","policy_seq":2,)"
    R"("kind":"commitment","commitment_id":"c-1","locked_until":"2030-01-01T00:00:00Z",)"
    R"("categories":["adult","gambling"],"custom_rules":[{"block":"example.com"}],"blocklist_version":4,)"
    R"("offline_release_runtime_seconds":86400})";
// The lock date is 2030-06-01T00:00:00Z once the offset is taken off, five months later than in
// kCommit2. It adds a category and a rule, lists the old categories in another order, and has a
// fractional runtime.
const std::string kStronger3 =
    R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"install-1","policy_seq":3,)"
    R"("kind":"commitment","commitment_id":"c-1","locked_until":"2030-06-01T02:00:00+02:00",)"
    R"("categories":["gambling","adult","social"],"custom_rules":[{"block":"example.com"},{"block":"example.org"}],)"
    R"("blocklist_version":5,"offline_release_runtime_seconds":172800.5})";
// Differs from kCommit2 only in its sequence number and in dropping "gambling".
const std::string kWeaker3 =
    R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"install-1","policy_seq":3,)"
    R"("kind":"commitment","commitment_id":"c-1","locked_until":"2030-01-01T00:00:00Z",)"
    R"("categories":["adult"],"custom_rules":[{"block":"example.com"}],"blocklist_version":4,)"
    R"("offline_release_runtime_seconds":86400})";
const std::string kShutdown3 =
    R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"install-1","policy_seq":3,)"
    R"("kind":"standard","categories":[],"release":{"reason":"service_shutdown"}})";
// The server time is one second before the lock date in kCommit2.
const std::string kExpiredEarly3 =
    R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"install-1","policy_seq":3,)"
    R"("kind":"standard","release":{"reason":"expired","server_time":"2029-12-31T23:59:59Z"}})";
// 01:00 at +01:00 is 2030-01-01T00:00:00Z, exactly the lock date, so this sits on the boundary.
const std::string kExpiredDue3 =
    R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"install-1","policy_seq":3,)"
    R"("kind":"standard","release":{"reason":"expired","server_time":"2030-01-01T01:00:00+01:00"}})";

const std::string kFreshState = R"({"device_id":"device-1","installation_id":"install-1"})";
// The same device and installation as kFreshState, given by position instead of by member name.
const std::string kFreshArrayState = R"(["device-1","install-1",0,null,null])";
// Shares the installation id, so only the device id differs from the policies; "note" is an extra
// member with nested values.
const std::string kOtherDeviceState = R"({"device_id":"device-2","installation_id":"install-1","note":[1,{}]})";

// Embeds the payload twice: as JSON, and as base64url of its exact bytes. The payload goes in
// unquoted, so it must be valid JSON, and seq must be given to match its policy_seq.
std::string state_after(const std::string& payload, int seq) {
  return R"({"device_id":"device-1","highest_policy_seq":)" + std::to_string(seq) +
         R"(,"installation_id":"install-1","policy":)" + payload + R"(,"policy_bytes":")" + b64url(payload) + R"("})";
}

const std::string kRelease = R"({"type":"global_release","v":1,"effective_at":"2025-03-01T00:00:00Z",)"
                             R"("minimum_client_version":7,"reason":"service_shutdown"})";
// Midnight at +01:00 is 2025-12-31T23:00:00Z, so the instant falls in the year before the one
// written.
const std::string kReleaseFuture =
    R"({"type":"global_release","v":1,"effective_at":"2026-01-01T00:00:00+01:00","minimum_client_version":7})";
// Equals 2025-06-01T11:59:59.5Z, half a second past the "now" its case uses.
const std::string kReleaseFraction =
    R"({"type":"global_release","v":1,"effective_at":"2025-06-01T09:59:59.5-02:00","minimum_client_version":1,)"
    R"("reason":"expired"})";
// The minimum is 2^32, one more than a uint32_t client version can hold.
const std::string kReleaseBigMinimum =
    R"({"type":"global_release","v":1,"effective_at":"2025-01-01T00:00:00Z","minimum_client_version":4294967296})";

// Must stay above the update constants: they call build_entry during static initialization, which
// runs in order of definition within a source file.
const std::string kDigest = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// The rollout is raw JSON text: "50" writes a number, "null" writes a null, and an empty view
// leaves the member out. The url is not escaped, so it must hold no quotes or backslashes.
std::string build_entry(int build, std::string_view url, std::string_view rollout) {
  std::string out = R"({"build":)" + std::to_string(build) + R"(,"name":"client )" + std::to_string(build) +
                    R"(","url":")" + std::string(url) + R"(","sha256":")" + kDigest + R"(","size":1048576)";
  if (!rollout.empty()) out += R"(,"rollout":)" + std::string(rollout);
  return out + "}";
}
const std::string kUpdate = R"({"type":"client_update","v":1,"builds":{"linux-x86_64":)" +
                            build_entry(42, "https://updates.example/linux/42.tar.gz", "50") + R"(,"windows-x86_64":)" +
                            build_entry(41, "https://updates.example/win/41.zip", "") + "}}";
const std::string kUpdateHttp = R"({"type":"client_update","v":1,"builds":{"linux-x86_64":)" +
                                build_entry(43, "http://updates.example/linux/43.tar.gz", "null") + "}}";
// The outer rollout of 5 contradicts the build's own 100; bucket 99 in its case shows which of
// them counts.
const std::string kUpdateFull = R"({"type":"client_update","v":1,"rollout":5,"builds":{"linux-x86_64":)" +
                                build_entry(44, "https://updates.example/linux/44.tar.gz", "100") + "}}";

// With the offset taken off, the server time is 08:00:00.75Z.
const std::string kAttestation = R"({"type":"time_attestation","v":1,"device_id":"device-1","nonce":"nonce-1",)"
                                 R"("server_time":"2025-01-31T10:00:00.75+02:00","policy_seq":12,)"
                                 R"("commitment_id":"c-1","commitment_status":"active"})";
// Leaves out both commitment members and has a negative policy_seq.
const std::string kAttestationMinimal = R"({"type":"time_attestation","v":1,"device_id":"device-1","nonce":"nonce-1",)"
                                        R"("server_time":"2025-01-31T08:00:00Z","policy_seq":-3})";
// Besides the different nonce, commitment_id is a number here, not a string.
const std::string kAttestationOtherNonce =
    R"({"type":"time_attestation","v":1,"device_id":"device-1","nonce":"nonce-2",)"
    R"("server_time":"2025-01-31T08:00:00Z","policy_seq":0,"commitment_id":42,"commitment_status":null})";

void policy_seeds(Writer& w) {
  const std::string keys = zorvane::fuzz::standard_keys();
  const std::string after_commit = state_after(kCommit2, 2);
  struct Case {
    const char* name;
    std::string state;
    const std::string& payload;
  };
  // After kCommit2 the stored sequence is 2: sending it again is a replay, kPlain1 with 1 falls
  // below it, and the others move on to 3. The names are only file names; nothing here checks the
  // outcome.
  const Case cases[] = {
      {"fresh_plain_applied", kFreshState, kPlain1},
      {"fresh_array_commitment_applied", kFreshArrayState, kCommit2},
      {"commitment_stronger_applied", after_commit, kStronger3},
      {"commitment_weaker_refused", after_commit, kWeaker3},
      {"commitment_shutdown_release", after_commit, kShutdown3},
      {"commitment_release_too_early", after_commit, kExpiredEarly3},
      {"commitment_release_due", after_commit, kExpiredDue3},
      {"commitment_replay_ignored", after_commit, kCommit2},
      {"commitment_rollback", after_commit, kPlain1},
      {"other_device", kOtherDeviceState, kPlain1},
  };
  // A payload nested to the reader's limit: the state holding it is one
  // level deeper and must still read back.
  const std::string deep = R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"install-1",)"
                           R"("policy_seq":1,"x":)" +
                           std::string(126, '[') + std::string(126, ']') + "}";
  // The payload object and its 126 arrays make 127 levels, and a state that holds it under
  // "policy" makes 128.
  w.put("signed_policy", "deep_payload", kFreshState + nul() + deep);
  w.put("policy_apply", "deep_payload", join({kFreshState, policy_key().envelope(deep), keys}));
  for (const Case& c : cases) {
    w.put("signed_policy", c.name, c.state + nul() + c.payload);
    w.put("policy_apply", c.name, join({c.state, policy_key().envelope(c.payload), keys}));
  }
  // Keys in array form, and an envelope whose key is pinned for releases only.
  std::string array_keys =
      "[[[" + zorvane::fuzz::quote(policy_key().id()) + ",\"" + policy_key().public_b64() + "\",\"active\"]],[],[]]";
  w.put("policy_apply", "array_keys", join({kFreshState, policy_key().envelope(kPlain1), array_keys}));
  // The signature itself is good, but R1 is pinned under release_keys while policy_keys lists P1
  // alone.
  w.put("policy_apply", "release_key_unknown", join({kFreshState, release_key().envelope(kPlain1), keys}));
}

void release_seeds(Writer& w) {
  const std::string keys = zorvane::fuzz::standard_keys();
  struct Case {
    const char* name;
    uint32_t client_version;
    const std::string& payload;
    const char* now;
  };
  // The third case has "now" in the same second as the effective time, without its fraction. The
  // fourth pairs the largest uint32_t version with a minimum one above it.
  const Case cases[] = {
      {"in_effect", 7, kRelease, zorvane::fuzz::kNow},
      {"not_effective_until", 7, kReleaseFuture, zorvane::fuzz::kNow},
      {"fraction_same_second", 1, kReleaseFraction, "2025-06-01T11:59:59Z"},
      {"client_too_old", 4294967295u, kReleaseBigMinimum, "2025-06-01T14:00:00+02:00"},
  };
  for (const Case& c : cases) {
    // The version needs no separator: it is always four bytes, and those bytes may themselves be
    // zero.
    w.put("signed_release", c.name, le(c.client_version) + c.payload);
    w.put("release_verify", c.name, le(c.client_version) + join({release_key().envelope(c.payload), keys, c.now}));
  }
  w.put("release_verify", "policy_key_unknown",
        le(uint32_t{7}) + join({policy_key().envelope(kRelease), keys, zorvane::fuzz::kNow}));
}

void update_seeds(Writer& w) {
  const std::string keys = zorvane::fuzz::standard_keys();
  struct Case {
    const char* name;
    int64_t current;
    uint32_t bucket;
    const std::string& payload;
    const char* platform;
  };
  // Bucket 50 against a rollout of 50 tests the edge, and current build 42 against 42 tests
  // equality. For insecure_url, build 43 is newer than -1, which leaves the http address as the
  // thing to refuse.
  const Case cases[] = {
      {"newer_in_rollout", 41, 10, kUpdate, zorvane::fuzz::kPlatform},
      {"not_newer", 42, 10, kUpdate, zorvane::fuzz::kPlatform},
      {"not_in_rollout", 1, 50, kUpdate, zorvane::fuzz::kPlatform},
      {"insecure_url", -1, 0, kUpdateHttp, zorvane::fuzz::kPlatform},
      {"full_rollout", 43, 99, kUpdateFull, zorvane::fuzz::kPlatform},
  };
  for (const Case& c : cases) {
    w.put("signed_update", c.name, le(c.current) + le(c.bucket) + c.payload);
    // Twelve bytes of numbers come first, eight for the build and four for the bucket, then the
    // text fields.
    w.put("update_verify", c.name,
          le(c.current) + le(c.bucket) + join({update_key().envelope(c.payload), keys, c.platform}));
  }
  // Selects the Windows entry of kUpdate, which has no rollout member.
  w.put("update_verify", "other_platform",
        le(int64_t{0}) + le(uint32_t{0}) + join({update_key().envelope(kUpdate), keys, "windows-x86_64"}));
}

void attestation_seeds(Writer& w) {
  const std::string keys = zorvane::fuzz::standard_keys();
  struct Case {
    const char* name;
    const std::string& payload;
  };
  const Case cases[] = {
      {"full", kAttestation},
      {"minimal", kAttestationMinimal},
      {"other_nonce", kAttestationOtherNonce},
  };
  for (const Case& c : cases) {
    w.put("signed_attestation", c.name, c.payload);
    // Attestations are signed with the policy key; there is no key family of their own.
    w.put("attestation_verify", c.name,
          join({policy_key().envelope(c.payload), keys, zorvane::fuzz::kDeviceId, zorvane::fuzz::kNonce}));
  }
  // A device policy where an attestation is expected: same key list.
  w.put("signed_attestation", "device_policy", kPlain1);
  // The signature is valid under a pinned key, so the payload's type is what is wrong.
  w.put("attestation_verify", "device_policy",
        join({policy_key().envelope(kPlain1), keys, zorvane::fuzz::kDeviceId, zorvane::fuzz::kNonce}));
}

void plain_seeds(Writer& w) {
  w.put("json", "state", state_after(kCommit2, 2));
  // Includes 2^64-1 and -2^63, the ends of the 64-bit ranges, and 2^64, one past the unsigned end.
  w.put("json", "numbers", "[0,-1,18446744073709551615,-9223372036854775808,1.5,-0,1e300,18446744073709551616,2E-3]");
  // In a raw string the escapes reach the JSON reader unchanged, among them a surrogate pair; the
  // second element has the same accented letter as plain UTF-8.
  w.put("json", "strings", R"(["\"\\\/\b\f\n\r\t\u001f\u00e9\ud83d\ude00", "é/", ""])");
  // "b" appears twice with different values, and whitespace surrounds the document.
  w.put("json", "repeated_names",
        R"( {"b":1,"a":[true,false,null],"b":{"z":{},"y":[]}} )"
        "\r\n");
  w.put("json", "nested", "[[[[[[[[[[[[[[[[{\"a\":[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]}]]]]]]]]]]]]]]]]");
  w.put("json", "update", kUpdate);

  w.put("base64", "one_byte", "QQ");
  w.put("base64", "one_byte_padded", "QQ==");
  w.put("base64", "two_bytes_padded", "QUI=");
  w.put("base64", "public_key", policy_key().public_b64());
  // The explicit length of 7 is needed because the first byte is NUL, where a plain literal would
  // end.
  w.put("base64", "binary", std::string("\x00\xff\xfe\x80-_=", 7));

  // Taking off the offset moves year_underflow to before year 0 and year_overflow to
  // 10000-01-01T00:30:00Z. Both leap second stamps name the same instant, and long_fraction has
  // ten digits, one more than nanoseconds need.
  const char* stamps[][2] = {
      {"leap_day", "2024-02-29T12:00:00Z"},
      {"leap_second", "2016-12-31T23:59:60Z"},
      {"leap_second_offset", "2017-01-01T00:59:60+01:00"},
      {"long_fraction", "2024-05-01T12:00:00.1234567891Z"},
      {"year_underflow", "0000-01-01T00:30:00+01:00"},
      {"year_overflow", "9999-12-31T23:30:00-01:00"},
      {"lower_case_space", "2024-05-01 12:00:00z"},
      {"negative_zero_offset", "2024-05-01T12:00:00.5-00:00"},
  };
  for (const auto& s : stamps) w.put("timestamp", s[0], s[1]);
}

}  // namespace

// Exits with 2 for wrong usage, 1 if a write failed and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "fuzz_make_corpus");
    return 2;
  }
  Writer w(argv[1]);
  policy_seeds(w);
  release_seeds(w);
  update_seeds(w);
  attestation_seeds(w);
  plain_seeds(w);
  // Checked before the summary, because the count includes failed writes.
  if (w.failed()) return 1;
  std::printf("wrote %d seeds under %s\n", w.count(), argv[1]);
  return 0;
}
