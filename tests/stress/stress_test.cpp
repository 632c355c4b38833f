// Every export called from many threads at once over a mixed corpus of
// successes and failures. Each answer must equal the one the same call gave on
// a single thread, and each returned string is freed on another thread than
// the one that received it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iostream>
#include <iterator>
#include <latch>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/signer.h"
#include "zorvane.h"

namespace {

namespace zt = zorvane::testing;

constexpr int kThreads = 16;
constexpr int kDefaultIterations = 100;

// What one call handed back: a string the host owns, or, for the helpers that
// allocate nothing, the answer as text.
struct Answer {
  // A raw pointer with no destructor: copying an Answer copies the pointer, so exactly one copy
  // may be passed to Take, which frees it.
  char* owned = nullptr;
  std::string text;
};

struct Case {
  std::string what;
  std::function<Answer()> call;
  std::string mark;  // a piece the single-threaded answer must hold, so the corpus stays what it claims
};

// Copies the string out before freeing it, and so ends the life of the answer. If an export
// returned null, the empty text would come back and fail the mark check or the comparison.
std::string Take(Answer a) {
  if (a.owned == nullptr) return a.text;
  std::string out = a.owned;
  zorvane_string_free(a.owned);
  return out;
}

std::string Err(const std::string& code) { return R"({"error":")" + code + R"(","ok":false})"; }

// Cuts the state out of a policy answer as raw text so it can be fed to the next call. It takes
// what lies between the marker and the final brace, which needs state to be the last member. In
// {"ok":true,"state":{"a":1}} the marker starts at 11 and is 8 long, the text has 27 characters,
// and 27 - 1 - 11 - 8 = 7 leaves {"a":1}. An answer with no state gives an empty text.
std::string StateOf(const std::string& result) {
  const std::string marker = R"("state":)";
  const std::size_t at = result.find(marker);
  if (at == std::string::npos || result.empty()) return "";
  return result.substr(at + marker.size(), result.size() - 1 - at - marker.size());
}

// The extra text is pasted in before the closing brace, so it has to start with its own comma or
// be empty.
std::string PolicyPayload(int64_t seq, const std::string& extra, const std::string& device = "dev-1") {
  return R"({"type":"device_policy","v":1,"device_id":")" + device + R"(","installation_id":"inst-1","policy_seq":)" +
         std::to_string(seq) + extra + "}";
}

std::string Commitment(int64_t seq, const std::string& categories, const std::string& locked_until) {
  return PolicyPayload(seq, R"(,"kind":"commitment","commitment_id":"c-1","locked_until":")" + locked_until +
                                R"(","categories":)" + categories + R"(,"blocklist_version":4)");
}

// Reads the number of rounds from the environment. The default of 100 applies when the variable is
// unset or empty, has text after the number as in 50x, or lies outside 1 to 1000000. A number too
// large for long is clamped by strtol to its maximum, and so also fails the upper bound.
int Iterations() {
  const char* env = std::getenv("ZORVANE_STRESS_ITERATIONS");
  if (env == nullptr || *env == '\0') return kDefaultIterations;
  char* end = nullptr;
  const long n = std::strtol(env, &end, 10);
  return (*end == '\0' && n > 0 && n <= 1000000) ? static_cast<int>(n) : kDefaultIterations;
}

// The corpus. Calls are built from owned copies of their texts so that every
// thread may run them at once.
std::vector<Case> Corpus() {
  std::vector<Case> cases;
  const std::string keys = zt::standard_keys();
  const zt::TestKey& p1 = zt::policy_key();
  const zt::TestKey& r1 = zt::release_key();
  const zt::TestKey& u1 = zt::update_key();

  // The inner lambda captures its texts by value, because the cases outlive the locals of
  // Corpus(); the outer one may use references since it is called just while they exist.
  auto policy = [&](std::string what, std::optional<std::string> state, std::optional<std::string> envelope,
                    std::optional<std::string> key_text, std::string mark) {
    cases.push_back({"policy: " + what,
                     [state, envelope, key_text] {
                       auto ptr = [](const std::optional<std::string>& s) { return s ? s->c_str() : nullptr; };
                       return Answer{zorvane_policy_apply(ptr(state), ptr(envelope), ptr(key_text)), ""};
                     },
                     std::move(mark)});
  };
  auto release = [&](std::string what, std::string envelope, std::optional<std::string> now, uint32_t version,
                     std::string mark) {
    cases.push_back(
        {"release: " + what,
         [envelope, keys, now, version] {
           return Answer{zorvane_release_verify(envelope.c_str(), keys.c_str(), now ? now->c_str() : nullptr, version),
                         ""};
         },
         std::move(mark)});
  };
  auto update = [&](std::string what, std::string envelope, std::optional<std::string> platform, int64_t build,
                    uint32_t bucket, std::string mark) {
    cases.push_back({"update: " + what,
                     [envelope, keys, platform, build, bucket] {
                       return Answer{zorvane_update_verify(envelope.c_str(), keys.c_str(),
                                                           platform ? platform->c_str() : nullptr, build, bucket),
                                     ""};
                     },
                     std::move(mark)});
  };
  auto attestation = [&](std::string what, std::string envelope, std::optional<std::string> nonce, std::string mark) {
    cases.push_back({"attestation: " + what,
                     [envelope, keys, nonce] {
                       return Answer{zorvane_attestation_verify(envelope.c_str(), keys.c_str(), "dev-1",
                                                                nonce ? nonce->c_str() : nullptr),
                                     ""};
                     },
                     std::move(mark)});
  };

  // Policy: a fresh state, a standard policy in force, and a commitment in force.
  const std::string fresh = R"({"device_id":"dev-1","installation_id":"inst-1"})";
  const std::string first = zt::envelope(p1, PolicyPayload(1, R"(,"kind":"standard","categories":["ads"])"));
  // The starting states are taken from real answers, not written by hand, so they have the form
  // the library itself hands out.
  std::string one_applied = StateOf(Take({zorvane_policy_apply(fresh.c_str(), first.c_str(), keys.c_str()), ""}));
  // Over 32 KiB: long payloads have their signatures checked another way, and are raced too.
  std::string many;
  for (int i = 0; i < 4000; ++i) many += (i ? ",\"cat-" : "\"cat-") + std::to_string(i) + "\"";
  const std::string locked = zt::envelope(p1, Commitment(5, "[" + many + "]", "2030-01-01T00:00:00Z"));
  std::string committed = StateOf(Take({zorvane_policy_apply(fresh.c_str(), locked.c_str(), keys.c_str()), ""}));

  policy("first policy", fresh, first, keys, R"("outcome":"applied")");
  policy("replay", one_applied, first, keys, R"("outcome":"ignored")");
  policy("newer", one_applied, zt::envelope(p1, PolicyPayload(2, "")), keys, R"("outcome":"applied")");
  policy("rollback", one_applied, zt::envelope(p1, PolicyPayload(0, "")), keys, Err("rollback"));
  // Number 1 again, but with another body than the first policy, so it is a conflict and not a
  // replay.
  policy("same number", one_applied, zt::envelope(p1, PolicyPayload(1, "")), keys, Err("conflicting_duplicate"));
  policy("other device", one_applied, zt::envelope(p1, PolicyPayload(9, "", "dev-2")), keys, Err("device_mismatch"));
  policy("commitment replayed", committed, locked, keys, R"("outcome":"ignored")");
  // Stronger on both counts: one category more, and an end that is months later even with the
  // two-hour offset taken off.
  policy("stronger commitment", committed,
         zt::envelope(p1, Commitment(6, "[\"extra\"," + many + "]", "2030-06-01T00:00:00+02:00")), keys,
         R"("outcome":"applied")");
  policy("weaker commitment", committed, zt::envelope(p1, Commitment(6, "[\"cat-1\"]", "2030-01-01T00:00:00Z")), keys,
         Err("weaker_without_release"));
  // The server time is one second short of the end of the lock. The release in the next case names
  // a shutdown and passes with no time at all.
  policy("early release", committed,
         zt::envelope(p1, PolicyPayload(6, R"(,"release":{"reason":"expired","server_time":"2029-12-31T23:59:59Z"})")),
         keys, Err("release_too_early"));
  policy("shutdown release", committed,
         zt::envelope(p1, PolicyPayload(6, R"(,"release":{"reason":"service_shutdown"})")), keys,
         R"("outcome":"applied")");
  policy("attestation under the policy key", fresh,
         zt::envelope(p1, R"({"type":"time_attestation","v":1,"device_id":"dev-1"})"), keys, Err("unknown_type"));
  policy("state not a state", "{}", first, keys, Err("invalid_state"));
  policy("all null", std::nullopt, std::nullopt, std::nullopt, Err("invalid_state"));
  policy("envelope not JSON", fresh, "{\"alg\":", keys, Err("invalid_envelope_json"));
  policy("keys not a key set", fresh, first, R"({"policy_keys":{}})", Err("invalid_keys"));
  policy("malformed envelope", fresh, "[]", keys, Err("malformed_envelope"));
  policy("release key", fresh, zt::envelope(r1, PolicyPayload(1, "")), keys, Err("unknown_key"));
  policy("bad encoding", fresh, R"({"alg":"Ed25519","key_id":"P1","payload_b64":"e30+","sig":"AA"})", keys,
         Err("bad_encoding"));
  const std::string forged = R"({"alg":"Ed25519","key_id":"P1","payload_b64":")" + zt::b64url(PolicyPayload(3, "")) +
                             R"(","sig":")" + zt::b64url(zt::sign(p1, PolicyPayload(4, ""))) + R"("})";
  policy("forged payload", fresh, forged, keys, Err("bad_signature"));
  policy("payload not JSON", fresh, zt::envelope(p1, "{\"type\""), keys, Err("payload_not_json"));

  // Release.
  const std::string cert =
      R"({"type":"global_release","v":1,"effective_at":"2025-03-01T00:00:00Z","minimum_client_version":7,)"
      R"("reason":"line\nbreak"})";
  // Both limits are inclusive: the moment equals effective_at and the version equals the minimum.
  // The next two cases miss one of them, by a second and by one version.
  release("in effect", zt::envelope(r1, cert), "2025-03-01T00:00:00Z", 7, R"("ok":true)");
  release("not yet", zt::envelope(r1, cert), "2025-02-28T23:59:59Z", 7, R"("error":"not_effective_until")");
  release("too old", zt::envelope(r1, cert), "2025-03-01T00:00:00Z", 6, R"("error":"client_too_old")");
  release("malformed", zt::envelope(r1, R"({"type":"global_release","v":1})"), "2025-03-01T00:00:00Z", 7,
          Err("malformed_certificate"));
  release("now not a time", zt::envelope(r1, cert), "soon", 7, Err("invalid_now"));
  release("now null", zt::envelope(r1, cert), std::nullopt, 7, Err("invalid_now"));
  release("policy key", zt::envelope(p1, cert), "2025-03-01T00:00:00Z", 7, Err("unknown_key"));

  // Update.
  auto manifest_with = [](const std::string& url) {
    // The linux entry is good if the URL passed in is. The mac entry has two faults, a digest of
    // one character and an http URL, and the corpus expects the code for the digest.
    return R"({"type":"client_update","v":1,"builds":{"linux":{"build":42,"name":"client-42","url":")" + url +
           R"(","size":10,"rollout":50,"sha256":")" + std::string(64, 'a') +
           R"("},"mac":{"build":1,"name":"m","url":"http://x","size":1,"sha256":"b"}}})";
  };
  const std::string manifest = manifest_with("https://dl.example.test/c");
  const std::string manifest_env = zt::envelope(u1, manifest);
  // Bucket 10 lies inside the share of 50 and build 42 is above 41. The next two cases move one of
  // these to its limit, 42 and 50, where the offer is refused.
  update("newer build", manifest_env, "linux", 41, 10, R"("ok":true)");
  update("not newer", manifest_env, "linux", 42, 10, R"("error":"not_newer")");
  update("outside the rollout", manifest_env, "linux", 41, 50, Err("not_in_rollout"));
  update("no build", manifest_env, "windows", 41, 10, Err("no_build_for_platform"));
  update("malformed entry", manifest_env, "mac", 0, 10, Err("malformed_manifest"));
  update("platform null", manifest_env, std::nullopt, 41, 10, Err("invalid_argument"));
  update("policy key", zt::envelope(p1, manifest), "linux", 41, 10, Err("unknown_key"));
  update("plain-text url", zt::envelope(u1, manifest_with("http://dl.example.test/c")), "linux", 41, 10,
         Err("insecure_url"));

  // Attestation.
  const std::string attested =
      R"({"type":"time_attestation","v":1,"device_id":"dev-1","nonce":"n-1","server_time":"2025-01-31T10:00:00+02:00",)"
      R"("policy_seq":12,"commitment_id":"c-\u00e9","commitment_status":"active"})";
  attestation("verified", zt::envelope(p1, attested), "n-1", R"("ok":true)");
  attestation("other nonce", zt::envelope(p1, attested), "n-2", Err("nonce_mismatch"));
  attestation("nonce null", zt::envelope(p1, attested), std::nullopt, Err("invalid_argument"));
  attestation("other device",
              zt::envelope(p1, R"({"type":"time_attestation","v":1,"device_id":"dev-9","nonce":"n-1"})"), "n-1",
              Err("device_mismatch"));
  attestation("no time",
              zt::envelope(p1, R"({"type":"time_attestation","v":1,"device_id":"dev-1","nonce":"n-1","policy_seq":1})"),
              "n-1", Err("malformed_attestation"));
  // The first policy is signed by the same key that signs attestations, so its type has to tell
  // the two apart.
  attestation("policy under the attestation export", first, "n-1", Err("unknown_type"));

  // The helpers: the version pointer must be the same static text everywhere.
  const char* version = zorvane_version();
  cases.push_back({"version",
                   [version] {
                     const char* v = zorvane_version();
                     // A different pointer is turned into different text, so the ordinary
                     // comparison catches it.
                     return Answer{nullptr, std::string(v) + (v == version ? "" : " (another pointer)")};
                   },
                   "0.1.0"});
  // The two ends of the input range land on the lower bound 86400 and the upper bound 2592000,
  // while 86401, just inside, comes back unchanged.
  const std::pair<int64_t, const char*> clamps[] = {{std::numeric_limits<int64_t>::min(), "86400"},
                                                    {86401, "86401"},
                                                    {std::numeric_limits<int64_t>::max(), "2592000"}};
  for (const auto& clamp : clamps) {
    const int64_t seconds = clamp.first;
    cases.push_back({"clamp " + std::to_string(seconds),
                     [seconds] {
                       return Answer{nullptr, std::to_string(zorvane_clamp_offline_runtime(seconds))};
                     },
                     clamp.second});
  }
  return cases;
}

// One thread's inbox: answers that another thread received, to be checked
// and freed here.
struct Mailbox {
  struct Letter {
    std::size_t index;
    Answer answer;
  };
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<Letter> letters;

  void Post(Letter letter) {
    {
      std::lock_guard lock(mutex);
      letters.push_back(std::move(letter));
    }
    // One waiter is enough to wake, as a single thread reads each mailbox. The lock is already
    // released here, so that thread does not wake just to wait for it.
    ready.notify_one();
  }
  // Waits for at least one letter when `wait` is set.
  std::deque<Letter> Collect(bool wait) {
    std::unique_lock lock(mutex);
    // The condition is tested under the lock, so a letter posted before the wait began is not
    // missed and a spurious wake-up does not return an empty batch.
    if (wait) ready.wait(lock, [&] { return !letters.empty(); });
    // Takes the whole queue in one step, so comparing and freeing happen outside the mutex and the
    // sender is not held up.
    return std::exchange(letters, {});
  }
};

// Each thread writes its own tally, and the main thread reads them after joining, so no lock or
// atomic is needed.
struct Tally {
  uint64_t checked = 0;
  uint64_t mismatches = 0;
  std::string first_mismatch;
};

// Defined first, so it runs first in a whole-binary run, and ctest gives each
// test a process of its own: these are the process's first calls, and whatever
// the library sets up lazily is set up under a race.
TEST(Stress, FirstCallsOfTheProcessRaceEachOther) {
  const std::string keys = zt::standard_keys();
  const std::string policy = zt::envelope(zt::policy_key(), PolicyPayload(1, ""));
  // The 40000 letters push the payload past the 32 KiB mark, so the way taken for long payloads
  // has its first call in the race too.
  const std::string long_policy =
      zt::envelope(zt::policy_key(), PolicyPayload(1, R"(,"notes":")" + std::string(40000, 'n') + "\""));
  const std::string release = zt::envelope(
      zt::release_key(),
      R"({"type":"global_release","v":1,"effective_at":"2025-03-01T00:00:00Z","minimum_client_version":7})");
  const std::string attestation =
      zt::envelope(zt::policy_key(), R"({"type":"time_attestation","v":1,"device_id":"dev-1","nonce":"n-1",)"
                                     R"("server_time":"2025-01-31T08:00:00Z","policy_seq":1})");
  const std::string update = zt::envelope(
      zt::update_key(), R"({"type":"client_update","v":1,"builds":{"linux":{"build":2,"name":"c","size":1,)"
                        R"("url":"https://dl.example.test/c","sha256":")" +
                            std::string(64, 'f') + R"("}}})");
  const std::function<std::string()> calls[] = {
      [&] {
        return Take({zorvane_policy_apply(R"(["dev-1","inst-1"])", policy.c_str(), keys.c_str()), ""});
      },
      [&] {
        return Take({zorvane_policy_apply(R"(["dev-1","inst-1"])", long_policy.c_str(), keys.c_str()), ""});
      },
      [&] {
        return Take({zorvane_release_verify(release.c_str(), keys.c_str(), "2025-03-01T00:00:00Z", 7), ""});
      },
      [&] {
        return Take({zorvane_attestation_verify(attestation.c_str(), keys.c_str(), "dev-1", "n-1"), ""});
      },
      [&] {
        return Take({zorvane_update_verify(update.c_str(), keys.c_str(), "linux", 1, 0), ""});
      },
  };
  std::vector<std::string> got(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // 16 threads share five calls, so each call is made by at least three of them; call 0 gets
      // threads 0, 5, 10 and 15.
      got[t] = calls[t % std::size(calls)]();
    });
  }
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    // The comparison call is made afterwards, since an earlier one would have done the lazy setup
    // before the race.
    const std::string again = calls[t % std::size(calls)]();
    EXPECT_NE(again.find(R"("ok":true)"), std::string::npos) << again;
    EXPECT_EQ(got[t], again) << "thread " << t;
  }
}

TEST(Stress, EveryExportFromManyThreadsGivesTheSingleThreadedAnswer) {
  const std::vector<Case> corpus = Corpus();
  std::vector<std::string> expected;
  for (const Case& c : corpus) {
    expected.push_back(Take(c.call()));
    EXPECT_NE(expected.back().find(c.mark), std::string::npos) << c.what << ": " << expected.back();
  }
  // A failed mark does not stop the loop above, so this ends the test before threads are measured
  // against a wrong baseline.
  ASSERT_FALSE(::testing::Test::HasFailure());

  const int iterations = Iterations();
  const uint64_t per_thread = static_cast<uint64_t>(iterations) * corpus.size();
  // A Mailbox holds a mutex and cannot be moved, so the vector gets its full size at once and must
  // not grow.
  std::vector<Mailbox> mailboxes(kThreads);
  std::vector<Tally> tallies(kThreads);
  // One more than the threads: the main thread arrives too and starts the clock when all are
  // ready.
  std::latch start(kThreads + 1);

  // Takes the batch by value and ends each answer in it through Take. The text of the first
  // mismatch is kept, while all are counted; the assertions wait until the threads are joined.
  auto check = [&](Tally& tally, std::deque<Mailbox::Letter> letters) {
    for (Mailbox::Letter& letter : letters) {
      const std::string got = Take(std::move(letter.answer));
      ++tally.checked;
      if (got != expected[letter.index]) {
        if (tally.mismatches++ == 0) {
          tally.first_mismatch =
              corpus[letter.index].what + ": got " + got + ", single-threaded " + expected[letter.index];
        }
      }
    }
  };

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      Mailbox& inbox = mailboxes[t];
      // The threads form a ring: 0 posts to 1, and 15 posts back to 0. Each inbox thus has a
      // single sender and a single reader.
      Mailbox& outbox = mailboxes[(t + 1) % kThreads];
      Tally& tally = tallies[t];
      std::vector<std::size_t> order(corpus.size());
      std::iota(order.begin(), order.end(), 0);
      // The seed depends on the thread number alone, 1 for thread 0 and 7920 for thread 1, so the
      // shuffles differ between threads but repeat from run to run.
      std::mt19937 rng(static_cast<uint32_t>(t) * 7919u + 1u);
      start.arrive_and_wait();
      for (int round = 0; round < iterations; ++round) {
        std::shuffle(order.begin(), order.end(), rng);
        for (std::size_t i : order) outbox.Post({i, corpus[i].call()});
        // Empties what has arrived without waiting, which keeps unread strings from piling up over
        // the rounds.
        check(tally, inbox.Collect(false));
      }
      // The neighbour posts exactly as many answers as this thread did.
      while (tally.checked < per_thread) check(tally, inbox.Collect(true));
    });
  }
  start.arrive_and_wait();
  const auto began = std::chrono::steady_clock::now();
  for (std::thread& t : threads) t.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  uint64_t calls = 0;
  for (const Tally& tally : tallies) {
    calls += tally.checked;
    EXPECT_EQ(tally.mismatches, 0u) << tally.first_mismatch;
  }
  // Shows that no answer was lost or counted twice on its way round the ring.
  EXPECT_EQ(calls, per_thread * kThreads);
  std::cout << "stress: " << kThreads << " threads, " << corpus.size() << " distinct calls, " << iterations
            << " rounds each: " << calls << " calls in " << seconds << " s, "
            << static_cast<uint64_t>(static_cast<double>(calls) / seconds) << " calls/s\n";
}

}  // namespace
