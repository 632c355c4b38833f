// Very large and very deep inputs through the public header: 64 MiB documents,
// 100,000 levels of nesting, 10 MiB strings made of escapes and a million
// numbers, each in the argument where a host could hand it over. The peak
// memory of the largest calls is printed, not asserted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>
#endif

#include "support/builders.h"
#include "support/signer.h"
#include "zorvane.h"

namespace {

namespace zt = zorvane::testing;
using zt::Applied;
using zt::Err;
using zt::Policy;
using zt::SortedObject;
using zt::StateOf;
using zt::StoredState;
using zt::Take;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr int kDeep = 100000;
constexpr char kFresh[] = R"({"device_id":"dev-1","installation_id":"inst-1"})";
constexpr char kNow[] = "2025-03-01T00:00:00Z";
constexpr char kPlatform[] = "linux-x86_64";
constexpr char kDigest[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Holds a returned text without copying it, for answers of hundreds of MiB.
class Result {
 public:
  explicit Result(char* text) : text_(text) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;
  ~Result() { zorvane_string_free(text_); }
  std::string_view text() const { return text_ == nullptr ? "<null>" : text_; }

 private:
  char* text_;
};

const std::string& Keys() {
  static const std::string keys = zt::standard_keys();
  return keys;
}

// Compares texts too long for a readable failure message: reports the sizes
// and a window around the first difference.
void ExpectSameText(const std::string& got, const std::string& want, const std::string& what) {
  if (got == want) return;
  const std::size_t at =
      std::mismatch(got.begin(), got.begin() + std::min(got.size(), want.size()), want.begin()).first - got.begin();
  const std::size_t from = at < 40 ? 0 : at - 40;
  ADD_FAILURE() << what << ": got " << got.size() << " bytes, want " << want.size() << "; first difference at " << at
                << "\n  got:  ..." << got.substr(from, 100) << "\n  want: ..." << want.substr(from, 100);
}

// The same check against the concatenation of pieces, built only on failure.
void ExpectPieces(std::string_view got, std::initializer_list<std::string_view> pieces, const std::string& what) {
  std::size_t at = 0;
  bool same = true;
  for (std::string_view piece : pieces) {
    same = same && got.substr(at, piece.size()) == piece;
    at += piece.size();
  }
  if (same && at == got.size()) return;
  std::string want;
  for (std::string_view piece : pieces) want += piece;
  ExpectSameText(std::string(got), want, what);
}

// Peak resident memory of the process across a stretch of work, from the
// kernel's high-water mark after resetting it. Windows keeps one peak working
// set for the whole process and cannot reset it, so there the peak counts from
// the start of the process: ctest runs each test in a process of its own.
class PeakRss {
 public:
  PeakRss() {
#ifdef _WIN32
    reset_ = true;
#else
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    reset_ = static_cast<bool>(clear);
#endif
    base_kib_ = Read(false);
    earlier_peak_kib_ = Read(true);
  }
  void Print(const std::string& what) const {
    const long peak = Read(true);
    if (!reset_ || peak < 0 || base_kib_ < 0) {
      std::cout << "size: " << what << ": peak RSS not measurable here\n";
      return;
    }
#ifdef _WIN32
    // Another stretch in the same process may have set the peak.
    if (peak <= earlier_peak_kib_ && earlier_peak_kib_ > base_kib_) {
      std::printf("size: %s: peak RSS stayed within the process's earlier peak of %.1f MiB\n", what.c_str(),
                  static_cast<double>(peak) / 1024);
      std::fflush(stdout);
      return;
    }
#endif
    std::printf("size: %s: peak RSS grew by %.1f MiB (from %.1f to %.1f MiB)\n", what.c_str(),
                static_cast<double>(peak - base_kib_) / 1024, static_cast<double>(base_kib_) / 1024,
                static_cast<double>(peak) / 1024);
    std::fflush(stdout);
  }

 private:
  // The resident size now, or its peak, in KiB; -1 where it cannot be read.
  static long Read(bool peak) {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return -1;
    return static_cast<long>((peak ? counters.PeakWorkingSetSize : counters.WorkingSetSize) / 1024);
#else
    const std::string field = peak ? "VmHWM:" : "VmRSS:";
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size(), nullptr, 10);
    }
    return -1;
#endif
  }
  bool reset_ = false;
  long base_kib_ = -1;
  long earlier_peak_kib_ = -1;
};

// The text of a string member of a signed envelope, as the signer wrote it.
std::string_view Member(std::string_view envelope, std::string_view name) {
  const std::string marker = "\"" + std::string(name) + "\":\"";
  const std::size_t from = envelope.find(marker) + marker.size();
  return envelope.substr(from, envelope.find('"', from) - from);
}

std::string Certificate(std::map<std::string, std::string> members = {}) {
  members.emplace("effective_at", R"("2025-03-01T00:00:00Z")");
  members.emplace("minimum_client_version", "7");
  members.emplace("type", R"("global_release")");
  members.emplace("v", "1");
  return SortedObject(members);
}

std::string ReleaseOk(const std::string& key_id_json = R"("R1")",
                      const std::string& reason_json = R"("service_shutdown")") {
  return R"({"effective_at":"2025-03-01T00:00:00Z","key_id":)" + key_id_json +
         R"(,"minimum_client_version":7,"ok":true,"reason":)" + reason_json + "}";
}

std::string Manifest(const std::string& name_json = R"("client-42")", const std::string& other_builds = "") {
  return R"({"builds":{)" + other_builds + R"("linux-x86_64":{"build":42,"name":)" + name_json + R"(,"sha256":")" +
         kDigest + R"(","size":1048576,"url":"https://dl.example.test/c"}},"type":"client_update","v":1})";
}

std::string UpdateOk(const std::string& name_json = R"("client-42")") {
  return R"({"build":42,"key_id":"U1","name":)" + name_json + R"(,"ok":true,"platform":"linux-x86_64","sha256":")" +
         kDigest + R"(","size":1048576,"url":"https://dl.example.test/c"})";
}

std::string Attestation(std::map<std::string, std::string> members = {}) {
  members.emplace("device_id", R"("dev-1")");
  members.emplace("nonce", R"("n-1")");
  members.emplace("policy_seq", "12");
  members.emplace("server_time", R"("2025-01-31T08:00:00Z")");
  members.emplace("type", R"("time_attestation")");
  members.emplace("v", "1");
  return SortedObject(members);
}

std::string AttestationOk(const std::string& id_json = "null", const std::string& status_json = R"("none")") {
  return R"({"commitment_id":)" + id_json + R"(,"commitment_status":)" + status_json +
         R"(,"ok":true,"policy_seq":12,"server_time":"2025-01-31T08:00:00Z"})";
}

// The four verifying exports with valid plain arguments, and the key that
// signs each family's documents.
struct Family {
  const char* name;
  const zt::TestKey& key;
  std::function<std::string(const std::string& envelope, const std::string& keys)> call;
};

std::vector<Family> Families() {
  return {
      {"policy", zt::policy_key(),
       [](const std::string& e, const std::string& k) {
         return Take(zorvane_policy_apply(kFresh, e.c_str(), k.c_str()));
       }},
      {"release", zt::release_key(),
       [](const std::string& e, const std::string& k) {
         return Take(zorvane_release_verify(e.c_str(), k.c_str(), kNow, 7));
       }},
      {"update", zt::update_key(),
       [](const std::string& e, const std::string& k) {
         return Take(zorvane_update_verify(e.c_str(), k.c_str(), kPlatform, 41, 0));
       }},
      {"attestation", zt::policy_key(),
       [](const std::string& e, const std::string& k) {
         return Take(zorvane_attestation_verify(e.c_str(), k.c_str(), "dev-1", "n-1"));
       }},
  };
}

// An envelope with one more member after the four it needs.
std::string WithMember(const std::string& envelope, const std::string& json) {
  return envelope.substr(0, envelope.size() - 1) + R"(,"pad":)" + json + "}";
}

// The pinned keys with one more member before the three lists.
std::string KeysWithMember(const std::string& json) { return R"({"notes":)" + json + "," + Keys().substr(1); }

TEST(Size, HundredThousandLevelsFailAtTheArgumentThatHoldsThem) {
  const std::string arrays = std::string(kDeep, '[') + std::string(kDeep, ']');
  const std::string objects = [] {
    std::string out;
    for (int i = 0; i < kDeep; ++i) out += R"({"a":)";
    return out + "1" + std::string(kDeep, '}');
  }();
  const std::string unclosed(kDeep, '[');
  const std::string good_policy = zt::envelope(zt::policy_key(), Policy(1, {}));

  for (const std::string* deep : {&arrays, &objects, &unclosed}) {
    SCOPED_TRACE(deep->substr(0, 8));
    EXPECT_EQ(Take(zorvane_policy_apply(deep->c_str(), good_policy.c_str(), Keys().c_str())), Err("invalid_state"));
    const std::string deep_policy_member =
        R"({"device_id":"dev-1","installation_id":"inst-1","policy":{"x":)" + *deep + "}}";
    EXPECT_EQ(Take(zorvane_policy_apply(deep_policy_member.c_str(), good_policy.c_str(), Keys().c_str())),
              Err("invalid_state"));

    for (const Family& f : Families()) {
      SCOPED_TRACE(f.name);
      const std::string good = zt::envelope(f.key, R"({"type":"x","v":1})");
      EXPECT_EQ(f.call(*deep, Keys()), Err("invalid_envelope_json"));
      EXPECT_EQ(f.call(WithMember(good, *deep), Keys()), Err("invalid_envelope_json"));
      // Bad keys are reported before the envelope is looked at, so the envelope may be anything.
      EXPECT_EQ(f.call("[]", *deep), Err("invalid_keys"));
      EXPECT_EQ(f.call("[]", KeysWithMember(*deep)), Err("invalid_keys"));
      EXPECT_EQ(f.call(zt::envelope(f.key, *deep), Keys()), Err("payload_not_json"));
      EXPECT_EQ(f.call(zt::envelope(f.key, R"({"type":"x","deep":)" + *deep + "}"), Keys()), Err("payload_not_json"));
    }
  }

  // Plain-text arguments are not JSON: brackets there are only bytes.
  EXPECT_EQ(Take(zorvane_update_verify(zt::envelope(zt::update_key(), Manifest()).c_str(), Keys().c_str(),
                                       unclosed.c_str(), 41, 0)),
            Err("no_build_for_platform"));
  EXPECT_EQ(Take(zorvane_attestation_verify(zt::envelope(zt::policy_key(), Attestation()).c_str(), Keys().c_str(),
                                            "dev-1", unclosed.c_str())),
            Err("nonce_mismatch"));
  EXPECT_EQ(Take(zorvane_release_verify(zt::envelope(zt::release_key(), Certificate()).c_str(), Keys().c_str(),
                                        unclosed.c_str(), 7)),
            Err("invalid_now"));
}

// Each export gets one 64 MiB argument: its bulk is skipped or carried, and
// the answer is the one a small document gives.
TEST(Size, SixtyFourMiBDocuments) {
  constexpr std::size_t kBig = 64 * kMiB;

  {
    // Valid JSON, but a list of near-envelopes rather than one.
    const std::string item = R"({"alg":"Ed25519","key_id":"R1","payload_b64":"e30"},)";
    std::string list = "[";
    while (list.size() + item.size() < kBig) list += item;
    list += "{}]";
    const PeakRss rss;
    EXPECT_EQ(Take(zorvane_release_verify(list.c_str(), Keys().c_str(), kNow, 7)), Err("malformed_envelope"));
    rss.Print("release, 64 MiB list of small objects as the envelope");
  }
  {
    // A state with a huge member it does not know.
    const std::string state =
        R"({"device_id":"dev-1","installation_id":"inst-1","zz":")" + std::string(kBig, 'z') + "\"}";
    const std::string payload = Policy(1, {});
    EXPECT_EQ(
        Take(zorvane_policy_apply(state.c_str(), zt::envelope(zt::policy_key(), payload).c_str(), Keys().c_str())),
        Applied("applied", StoredState(1, payload)));
  }
  {
    // Keys with a huge member beside the lists: a look-alike key entry
    // that must not be taken for one.
    const std::string notes = R"([{"id":"U1","public":")" + std::string(kBig, 'A') + R"("}])";
    EXPECT_EQ(Take(zorvane_update_verify(zt::envelope(zt::update_key(), Manifest()).c_str(),
                                         KeysWithMember(notes).c_str(), kPlatform, 41, 0)),
              UpdateOk());
  }
  {
    // An envelope whose own extra member is huge.
    const std::string envelope =
        WithMember(zt::envelope(zt::policy_key(), Attestation()), '"' + std::string(kBig, 'p') + '"');
    EXPECT_EQ(Take(zorvane_attestation_verify(envelope.c_str(), Keys().c_str(), "dev-1", "n-1")), AttestationOk());
  }
  {
    // A signed 64 MiB policy, mostly raw non-ASCII text, kept in the state
    // and read back from it on the replay.
    std::string payload = R"({"device_id":"dev-1","installation_id":"inst-1","notes":")";
    payload.reserve(kBig + 128);
    while (payload.size() < kBig) payload += "note \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 ";
    payload += R"(","policy_seq":1,"type":"device_policy","v":1})";
    const std::string envelope = zt::envelope(zt::policy_key(), payload);
    const std::string_view payload_b64 = Member(envelope, "payload_b64");
    std::string state;
    {
      const Result applied(zorvane_policy_apply(kFresh, envelope.c_str(), Keys().c_str()));
      ExpectPieces(applied.text(),
                   {R"({"ok":true,"outcome":"applied","state":{"device_id":"dev-1","highest_policy_seq":1,)"
                    R"("installation_id":"inst-1","policy":)",
                    payload, R"(,"policy_bytes":")", payload_b64, "\"}}"},
                   "applied");
      state = StateOf(applied.text());
    }
    const PeakRss rss;
    const Result replay(zorvane_policy_apply(state.c_str(), envelope.c_str(), Keys().c_str()));
    rss.Print("policy replay, " + std::to_string(state.size() / kMiB) + " MiB state and " +
              std::to_string(envelope.size() / kMiB) + " MiB envelope");
    ExpectPieces(replay.text(), {R"({"ok":true,"outcome":"ignored","state":)", state, "}"}, "replay");
  }
}

// A string made of every kind of escape, as a document writes it and as the
// library must write it back: only quote, backslash and control characters
// stay escaped.
struct Escapes {
  std::string json;     // the string's contents as a document writes them, no quotes
  std::string written;  // the same contents as the library writes them
  std::string bytes;    // the decoded contents
};

Escapes TenMiBOfEscapes() {
  const std::string unit_json = R"(\"\\\/\b\f\n\r\t\u0000\u0001\u001F\u007f\u00e9\u20AC\ud83d\ude00\u0041)"
                                "\xC3\xA9";
  const std::string unit_written = R"(\"\\/\b\f\n\r\t\u0000\u0001\u001f)"
                                   "\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                                   "A\xC3\xA9";
  const std::string unit_bytes = std::string("\"\\/\b\f\n\r\t") + '\0' +
                                 "\x01\x1F\x7F\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
                                 "A\xC3\xA9";
  Escapes out;
  while (out.json.size() < 10 * kMiB) {
    out.json += unit_json;
    out.written += unit_written;
    out.bytes += unit_bytes;
  }
  return out;
}

TEST(Size, TenMiBOfEscapesIsWrittenBackEscapedOnlyWhereNeeded) {
  const Escapes e = TenMiBOfEscapes();
  const std::string in = "\"" + e.json + "\"";
  const std::string out = "\"" + e.written + "\"";

  // Echoed by the attestation twice, and by the update manifest.
  ExpectSameText(
      Take(zorvane_attestation_verify(
          zt::envelope(zt::policy_key(), Attestation({{"commitment_id", in}, {"commitment_status", in}})).c_str(),
          Keys().c_str(), "dev-1", "n-1")),
      AttestationOk(out, out), "attestation");
  ExpectSameText(Take(zorvane_update_verify(zt::envelope(zt::update_key(), Manifest(in)).c_str(), Keys().c_str(),
                                            kPlatform, 41, 0)),
                 UpdateOk(out), "update");

  // A key id of 10 MiB: pinned with the fewest escapes, named in the envelope
  // with the unit's escapes, echoed beside an escaped reason.
  const zt::TestKey long_id = zt::make_key(e.bytes, 0x22);
  const std::string keys = zt::key_set({}, {&long_id}, {});
  std::string envelope = zt::envelope(zt::release_key(), Certificate({{"reason", in}}));
  const std::string r1 = R"("key_id":"R1")";
  envelope.replace(envelope.find(r1), r1.size(), R"("key_id":)" + in);
  ExpectSameText(Take(zorvane_release_verify(envelope.c_str(), keys.c_str(), kNow, 7)), ReleaseOk(out, out), "release");

  // Kept inside the stored policy, written back escaped the same way, and
  // read back unchanged from the state.
  const std::string payload = Policy(1, {{"notes", in}});
  const std::string stored_payload = Policy(1, {{"notes", out}});
  const std::string policy_envelope = zt::envelope(zt::policy_key(), payload);
  const std::string applied = Take(zorvane_policy_apply(kFresh, policy_envelope.c_str(), Keys().c_str()));
  const std::string state = R"({"device_id":"dev-1","highest_policy_seq":1,"installation_id":"inst-1","policy":)" +
                            stored_payload + R"(,"policy_bytes":")" + zt::b64url(payload) + "\"}";
  ExpectSameText(applied, Applied("applied", state), "policy");
  ExpectSameText(Take(zorvane_policy_apply(StateOf(applied).c_str(), policy_envelope.c_str(), Keys().c_str())),
                 Applied("ignored", state), "policy replay");
}

// The reader is the same for every argument, so each argument is tried once,
// each through another export.
TEST(Size, TenMiBOfEscapesEndingInALoneSurrogateIsUnreadable) {
  const std::string bad = "\"" + TenMiBOfEscapes().json + "\\ud83d\"";
  const std::string bad_state = R"({"device_id":"dev-1","installation_id":"inst-1","zz":)" + bad + "}";
  const std::string policy = zt::envelope(zt::policy_key(), Policy(1, {}));
  const std::string bad_envelope = WithMember(zt::envelope(zt::release_key(), Certificate()), bad);
  const std::string manifest = zt::envelope(zt::update_key(), Manifest());
  const std::string bad_payload = zt::envelope(zt::policy_key(), Attestation({{"zz", bad}}));
  EXPECT_EQ(Take(zorvane_policy_apply(bad_state.c_str(), policy.c_str(), Keys().c_str())), Err("invalid_state"));
  EXPECT_EQ(Take(zorvane_release_verify(bad_envelope.c_str(), Keys().c_str(), kNow, 7)), Err("invalid_envelope_json"));
  EXPECT_EQ(Take(zorvane_update_verify(manifest.c_str(), KeysWithMember(bad).c_str(), kPlatform, 41, 0)),
            Err("invalid_keys"));
  EXPECT_EQ(Take(zorvane_attestation_verify(bad_payload.c_str(), Keys().c_str(), "dev-1", "n-1")),
            Err("payload_not_json"));
}

// Numbers as a document writes them; the library writes integers back the same way.
std::string List(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const std::string& item : items) {
    if (out.size() > 1) out += ",";
    out += item;
  }
  return out + "]";
}

std::string Commitment(int64_t seq, const std::string& categories) {
  return Policy(seq, {{"kind", R"("commitment")"},
                      {"commitment_id", R"("c-1")"},
                      {"locked_until", R"("2030-01-01T00:00:00Z")"},
                      {"categories", categories}});
}

TEST(Size, AMillionNumbersInACommitment) {
  constexpr int kCount = 1000000;
  std::vector<std::string> numbers;
  numbers.reserve(kCount + 2);
  for (int i = 0; i < kCount; ++i) numbers.push_back(std::to_string(i % 2 ? -i : i));

  const std::string first = Commitment(1, List(numbers));
  const std::string first_envelope = zt::envelope(zt::policy_key(), first);
  std::string result;
  {
    const PeakRss rss;
    result = Take(zorvane_policy_apply(kFresh, first_envelope.c_str(), Keys().c_str()));
    rss.Print("policy, a million numbers applied");
  }
  ExpectSameText(result, Applied("applied", StoredState(1, first)), "applied");
  std::string state = StateOf(result);
  ExpectSameText(Take(zorvane_policy_apply(state.c_str(), first_envelope.c_str(), Keys().c_str())),
                 Applied("ignored", state), "replay");

  // The same numbers in reverse order with a double added: no weaker.
  std::vector<std::string> reversed(numbers.rbegin(), numbers.rend());
  reversed.push_back("2.5");
  const std::string second = Commitment(2, List(reversed));
  result = Take(zorvane_policy_apply(state.c_str(), zt::envelope(zt::policy_key(), second).c_str(), Keys().c_str()));
  const std::string applied_start =
      R"({"ok":true,"outcome":"applied","state":{"device_id":"dev-1","highest_policy_seq":2,)";
  ASSERT_EQ(result.substr(0, applied_start.size()), applied_start);
  const std::string bytes_tail = R"("policy_bytes":")" + zt::b64url(second) + "\"}}";
  ASSERT_GE(result.size(), bytes_tail.size());
  EXPECT_EQ(result.compare(result.size() - bytes_tail.size(), bytes_tail.size(), bytes_tail), 0);
  state = StateOf(result);

  // Against a million-element commitment, one element of another kind or
  // value is enough to be weaker; an equal double written otherwise is not.
  struct Case {
    const char* what;
    std::function<void(std::vector<std::string>&)> change;
    std::string expected_start;
  } cases[] = {
      {"all kept, the double respelled", [](auto& v) { v.back() = "25e-1"; }, R"({"ok":true,"outcome":"applied")"},
      {"one integer as a double", [](auto& v) { v[kCount / 2] = v[kCount / 2] + ".0"; }, Err("weaker_without_release")},
      {"one integer swapped for another", [](auto& v) { v[7] = "1000001"; }, Err("weaker_without_release")},
      {"one integer dropped", [](auto& v) { v.erase(v.begin() + 7); }, Err("weaker_without_release")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> items = reversed;
    c.change(items);
    std::reverse(items.begin(), items.end());
    const std::string envelope = zt::envelope(zt::policy_key(), Commitment(3, List(items)));
    result = Take(zorvane_policy_apply(state.c_str(), envelope.c_str(), Keys().c_str()));
    EXPECT_EQ(result.substr(0, c.expected_start.size()), c.expected_start);
  }
}

TEST(Size, AMillionNumbersBesideEveryOtherDocument) {
  std::string numbers = "[";
  for (int i = 0; i < 1000000; ++i) {
    if (i > 0) numbers += ",";
    numbers += std::to_string(i * 7 % 1000003);
    if (i % 3 == 0) numbers += ".5";
  }
  numbers += "]";

  EXPECT_EQ(Take(zorvane_release_verify(WithMember(zt::envelope(zt::release_key(), Certificate()), numbers).c_str(),
                                        Keys().c_str(), kNow, 7)),
            ReleaseOk());
  EXPECT_EQ(Take(zorvane_release_verify(zt::envelope(zt::release_key(), Certificate()).c_str(),
                                        KeysWithMember(numbers).c_str(), kNow, 7)),
            ReleaseOk());
  EXPECT_EQ(Take(zorvane_update_verify(
                zt::envelope(zt::update_key(), Manifest(R"("client-42")", R"("other":)" + numbers + ",")).c_str(),
                Keys().c_str(), kPlatform, 41, 0)),
            UpdateOk());
  EXPECT_EQ(Take(zorvane_attestation_verify(zt::envelope(zt::policy_key(), Attestation({{"samples", numbers}})).c_str(),
                                            Keys().c_str(), "dev-1", "n-1")),
            AttestationOk());
}

}  // namespace
