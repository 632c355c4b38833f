// What a call costs beside the one signature check it cannot avoid.
//
// Every case runs the library call and, over the same payload bytes, a bare
// Ed25519 verification through OpenSSL (key object creation included) and
// through libsodium. The summary prints each call's time over a bare OpenSSL
// verification of the same payload, and over a libsodium one. Where a
// verification is made right after each call, outside its time (OpenSSL for
// the large policies, libsodium for the small documents), that is the median
// of the pairs' quotients, so a slower spell of the machine weighs on both
// alike; elsewhere it is the quotient of the medians.
//
// The large policies (policy_1m, policy_16m) have the shape of a service's
// real ones: about 10,000 categories per MiB, names of 12 to 40 bytes, and
// custom rules ({"action":"block","pattern":...}) for the rest of the
// payload. The newer policy is a superset of the one in force that lists its
// categories in the same order, shuffled or reversed, its rules in order.
// These are the cases the targets are set for; each runs again "busy": while
// it is timed, threads on other cores stream through buffers larger than the
// last-level cache, as other programs on a shared machine would.
//
// The dense cases (policy_1m_dense, policy_16m_dense, quiet only) fill the
// whole payload with short categories, six times the matching work of the
// real shape; they are reported so a slower matching shows, not targeted.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <pthread.h>
#include <sched.h>
#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/json.h"
#include "keys/base64_kernels.h"
#include "keys/keys.h"
#include "platform/kernels.h"
#include "policy/rules.h"
#include "support/signer.h"
#include "zorvane.h"

namespace {

using zorvane::testing::envelope;
using zorvane::testing::policy_key;
using zorvane::testing::release_key;
using zorvane::testing::update_key;

struct Doc {
  std::string payload;
  std::string env;
  std::string sig;
  const zorvane::testing::TestKey* key;
};

Doc make_doc(const zorvane::testing::TestKey& key, std::string payload) {
  Doc d;
  d.key = &key;
  d.sig = zorvane::testing::sign(key, payload);
  d.env = envelope(key, payload);
  d.payload = std::move(payload);
  return d;
}

const std::string& keys_text() {
  static const std::string k = zorvane::testing::standard_keys();
  return k;
}

// The state a device holds after applying `d` to a fresh state.
std::string state_after(const Doc& d) {
  char* r = zorvane_policy_apply(R"({"device_id":"device-1","installation_id":"inst-1"})", d.env.c_str(),
                                 keys_text().c_str());
  std::string text(r);
  zorvane_string_free(r);
  auto at = text.find("\"state\":");
  if (at == std::string::npos) {
    std::fprintf(stderr, "setup failed: %s\n", text.c_str());
    std::abort();
  }
  return text.substr(at + 8, text.size() - at - 9);
}

// The order in which a regenerated policy lists its categories.
enum class Order { kept, shuffled, reversed };

std::vector<int> category_order(int n, Order order) {
  std::vector<int> ids(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) ids[static_cast<std::size_t>(i)] = i;
  if (order == Order::reversed) std::reverse(ids.begin(), ids.end());
  if (order == Order::shuffled) {
    // Fisher-Yates with a fixed seed, so every run times the same document.
    std::mt19937_64 rng(0x5eed);
    for (std::size_t i = ids.size(); i > 1; --i) std::swap(ids[i - 1], ids[rng() % i]);
  }
  return ids;
}

// A category name of 12 to 40 bytes, distinct for each id: words of a
// service's vocabulary, cut to a length picked from the id, then the id.
std::string category_name(int id) {
  static constexpr const char* kWords[] = {"social",   "video",    "streaming", "gaming",  "gambling", "adult",
                                           "news",     "shopping", "crypto",    "malware", "phishing", "ads",
                                           "tracking", "dating",   "forums",    "sharing", "proxies",  "weapons",
                                           "auctions", "betting",  "chat",      "music",   "sports",   "travel"};
  constexpr std::size_t kCount = std::size(kWords);
  uint64_t h = (static_cast<uint64_t>(id) + 1) * 0x9E3779B97F4A7C15;
  const std::string id_text = std::to_string(id);
  const std::size_t length = 12 + (h >> 59) % 29;
  std::string name = kWords[(h >> 7) % kCount];
  while (name.size() + 1 + id_text.size() < length) {
    h = h * 6364136223846793005 + 1442695040888963407;
    name.push_back('-');
    name.append(kWords[(h >> 33) % kCount]);
  }
  // The prefix holds no digit, so the id after it keeps every name distinct.
  name.resize(std::max(length, id_text.size() + 2) - id_text.size() - 1);
  if (name.back() == '-') name.back() = 's';
  name.push_back('-');
  name.append(id_text);
  return name;
}

std::string custom_rule(int i) {
  return R"({"action":"block","pattern":"*.blocked-site-)" + std::to_string(i) + R"(.example"})";
}

std::string policy_head(int seq) {
  return R"({"type":"device_policy","v":1,"device_id":"device-1","installation_id":"inst-1","policy_seq":)" +
         std::to_string(seq) +
         R"(,"kind":"commitment","commitment_id":"commitment-0042","locked_until":"2027-06-01T00:00:00Z",)"
         R"("blocklist_version":1842,"offline_release_runtime_seconds":604800,"categories":[)";
}

std::string policy_payload(int seq, int categories, int rules, int extra_categories = 0, Order order = Order::kept) {
  std::string p = policy_head(seq);
  bool first = true;
  for (int i : category_order(categories + extra_categories, order)) {
    if (!first) p += ",";
    first = false;
    p += "\"category-" + std::to_string(i) + "\"";
  }
  p += R"(],"custom_rules":[)";
  for (int i = 0; i < rules; ++i) {
    if (i) p += ",";
    p += custom_rule(i);
  }
  return p + "]}";
}

// The two shapes of a large policy.
enum class Shape { real, dense };

// A payload of about `bytes`. The real shape: 10,000 categories per MiB of
// varied names and custom rules for the rest (the newer policy, with `extra`
// set, one rule more); the dense one: short categories only.
std::string policy_of_size(int seq, std::size_t bytes, Shape shape, int extra = 0, Order order = Order::kept) {
  if (shape == Shape::dense) return policy_payload(seq, static_cast<int>(bytes / 17), 0, extra, order);
  const int categories = static_cast<int>(bytes * 10000 / (1 << 20));
  std::string p = policy_head(seq);
  bool first = true;
  for (int i : category_order(categories + extra, order)) {
    if (!first) p += ",";
    first = false;
    p.push_back('"');
    p += category_name(i);
    p.push_back('"');
  }
  // The rules fill what the categories left of the older policy's size, so
  // the two policies have the same rules but the newer one's last.
  const std::size_t category_bytes = bytes * 10000 / (1 << 20) * 29;
  const int rules = static_cast<int>((bytes - std::min(bytes, category_bytes + 256)) / custom_rule(100000).size());
  p += R"(],"custom_rules":[)";
  for (int i = 0; i < rules + extra; ++i) {
    if (i) p += ",";
    p += custom_rule(i);
  }
  return p + "]}";
}

struct Fixtures {
  Doc attestation = make_doc(policy_key(), R"({"type":"time_attestation","v":1,)"
                                           R"("device_id":"device-3f2a9c71-5d4e-4b8a-9f6e-2c1d7a8b9e0f",)"
                                           R"("nonce":"nonce-7c9e4b2a1f3d5e6a8b0c9d2e",)"
                                           R"("server_time":"2026-12-22T14:30:00.250+01:00","policy_seq":4711,)"
                                           R"("commitment_id":"commitment-0042","commitment_status":"active"})");
  Doc release = make_doc(release_key(), R"({"type":"global_release","v":1,"effective_at":"2026-03-01T00:00:00Z",)"
                                        R"("minimum_client_version":7,"reason":"service_shutdown"})");
  Doc update = make_doc(update_key(), [] {
    std::string p = R"({"type":"client_update","v":1,"builds":{)";
    const char* platforms[] = {"android-arm64", "android-x86_64", "ios-arm64",     "linux-arm64",
                               "linux-x86_64",  "macos-arm64",    "windows-arm64", "windows-x86_64"};
    for (int i = 0; i < 8; ++i) {
      if (i) p += ",";
      p += std::string("\"") + platforms[i] + R"(":{"build":42017,"name":"4.2.17","url":"https://updates.example/)" +
           platforms[i] +
           R"(/4.2.17.pkg","sha256":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
           R"("size":48213504,"rollout":50})";
    }
    return p + "}}";
  }());
  Doc policy_old = make_doc(policy_key(), policy_payload(1, 60, 30));
  Doc policy_new = make_doc(policy_key(), policy_payload(2, 60, 30, 1));
  std::string policy_state = state_after(policy_old);
};

// The large policies are built only when a case that needs them runs: the
// state holding the policy in force, and a newer superset of it in each order.
struct LargeFixtures {
  LargeFixtures(std::size_t bytes, Shape shape)
      : old_doc(make_doc(policy_key(), policy_of_size(1, bytes, shape))),
        state(state_after(old_doc)),
        bytes(bytes),
        shape(shape) {}
  const Doc& next(Order order) {
    std::unique_ptr<Doc>& d = next_[static_cast<int>(order)];
    if (!d) d = std::make_unique<Doc>(make_doc(policy_key(), policy_of_size(2, bytes, shape, 1, order)));
    return *d;
  }
  Doc old_doc;
  std::string state;
  std::size_t bytes;
  Shape shape;

 private:
  std::unique_ptr<Doc> next_[3];
};

Fixtures& fx() {
  static Fixtures f;
  return f;
}

LargeFixtures& large_1m() {
  static LargeFixtures f(1 << 20, Shape::real);
  return f;
}

LargeFixtures& large_16m() {
  static LargeFixtures f(16 << 20, Shape::real);
  return f;
}

LargeFixtures& dense_1m() {
  static LargeFixtures f(1 << 20, Shape::dense);
  return f;
}

LargeFixtures& dense_16m() {
  static LargeFixtures f(16 << 20, Shape::dense);
  return f;
}

// Threads that stream through buffers larger than the last-level cache on
// cores other than the one the timed call runs on, while a Busy lives. The
// threads and their buffers are made once and sleep between busy cases, so
// no case is timed just after a neighbour's buffer was made or freed: busy
// means memory traffic beside the call, not page faults of the benchmark's own.
class Neighbours {
 public:
  static Neighbours& get() {
    static Neighbours n;
    return n;
  }
  Neighbours(const Neighbours&) = delete;
  Neighbours& operator=(const Neighbours&) = delete;

  void start() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      streaming_.store(true);
    }
    wake_.notify_all();
    while (running_.load() < count()) std::this_thread::yield();
    // Let every neighbour fill the cache before the first timed call.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  void stop() {
    streaming_.store(false);
    while (running_.load() > 0) std::this_thread::yield();
  }

  // ZORVANE_BENCH_NEIGHBOURS overrides the default of three.
  static int count() {
    const char* n = std::getenv("ZORVANE_BENCH_NEIGHBOURS");
    return n ? std::max(0, std::atoi(n)) : 3;
  }

 private:
  Neighbours() {
    const long llc = sysconf(_SC_LEVEL3_CACHE_SIZE);
    const std::size_t words =
        std::max<std::size_t>(2 * static_cast<std::size_t>(llc > 0 ? llc : 32 << 20), 64u << 20) / sizeof(uint64_t);
    const int here = sched_getcpu();
    const long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    for (int i = 0; i < count(); ++i) {
      const int cpu = cpus > 1 ? static_cast<int>((here + 1 + i) % cpus) : 0;
      threads_.emplace_back([this, words, cpu] { stream(words, cpu); });
    }
  }
  ~Neighbours() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  void stream(std::size_t words, int cpu) {
    // Off the timed core even when the whole process was pinned to it; where
    // the system refuses, the neighbour runs wherever the scheduler puts it.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    std::vector<uint64_t> buffer(words, 1);
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return streaming_.load() || quit_; });
        if (quit_) break;
      }
      running_.fetch_add(1);
      while (streaming_.load(std::memory_order_relaxed)) {
        // One read and one write per cache line, so lines leave dirty.
        for (std::size_t i = 0; i < buffer.size(); i += 8) buffer[i] += i;
      }
      running_.fetch_sub(1);
    }
    benchmark::DoNotOptimize(buffer.data());
  }

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::atomic<bool> streaming_{false};
  std::atomic<int> running_{0};
};

// The neighbours stream for as long as one of these lives.
class Busy {
 public:
  Busy() { Neighbours::get().start(); }
  Busy(const Busy&) = delete;
  Busy& operator=(const Busy&) = delete;
  ~Busy() { Neighbours::get().stop(); }
};

bool openssl_verify(const Doc& d) {
  EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                               reinterpret_cast<const unsigned char*>(d.key->public_raw.data()), 32);
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
            EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(d.sig.data()), 64,
                             reinterpret_cast<const unsigned char*>(d.payload.data()), d.payload.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(pkey);
  return ok;
}

bool sodium_verify(const Doc& d) {
  return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(d.sig.data()),
                                     reinterpret_cast<const unsigned char*>(d.payload.data()), d.payload.size(),
                                     reinterpret_cast<const unsigned char*>(d.key->public_raw.data())) == 0;
}

void expect(benchmark::State& state, const char* answer, const char* needle) {
  if (std::strstr(answer, needle) == nullptr) state.SkipWithError(answer);
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// `between`, where given, runs after each call with the timer paused, and is
// given the call's own time in seconds.
template <class Call, class Between = std::nullptr_t>
void run(benchmark::State& state, Call call, const char* needle, Between between = nullptr) {
  constexpr bool paired = !std::is_null_pointer_v<Between>;
  for (auto _ : state) {
    // Only a paired call reads the clock itself.
    std::chrono::steady_clock::time_point t0;
    if constexpr (paired) t0 = std::chrono::steady_clock::now();
    char* r = call();
    benchmark::DoNotOptimize(r);
    if (state.iterations() == 0) expect(state, r, needle);
    zorvane_string_free(r);
    if constexpr (paired) {
      const double call_seconds = seconds_since(t0);
      state.PauseTiming();
      between(call_seconds);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}

double median(std::vector<double>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// As run(), each call followed, outside its time, by `verify` timed on its
// own. The counters `<library>_paired` and `<library>_ratio` hold the median
// verification and the median of each call's time over the verification's
// after it: a pair runs in one spell of the machine, and the median of the
// pairs leaves out the ones a stall fell into, on either side alike.
template <class Call, class Verify>
void run_paired(benchmark::State& state, Call call, const char* needle, Verify verify, const std::string& library) {
  std::vector<double> seconds, ratios;
  run(state, call, needle, [&](double call_seconds) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(verify());
    seconds.push_back(seconds_since(t0));
    ratios.push_back(call_seconds / seconds.back());
  });
  if (seconds.empty()) return;
  state.counters[library + "_paired"] = median(seconds);
  state.counters[library + "_ratio"] = median(ratios);
}

// The small documents' calls, each paired with a bare libsodium verification:
// both take tens of microseconds, and the machine's speed drifts more than
// that between benchmarks run minutes apart.
template <class Call>
void run_small(benchmark::State& state, Call call, const char* needle, const Doc& doc) {
  run_paired(
      state, call, needle, [&] { return sodium_verify(doc); }, "sodium");
}

// Reads through a buffer twice the size of the last-level cache, so a call
// finds none of its arguments in any cache: pages resident, caches cold.
void evict_caches() {
  static std::vector<uint64_t> buffer((64u << 20) / sizeof(uint64_t), 1);
  uint64_t sum = 0;
  for (uint64_t x : buffer) sum += x;
  benchmark::DoNotOptimize(sum);
}

// As run(), with every call's caches cold and the eviction left out of the time.
template <class Call>
void run_cold(benchmark::State& state, Call call, const char* needle) {
  for (auto _ : state) {
    state.PauseTiming();
    evict_caches();
    state.ResumeTiming();
    char* r = call();
    benchmark::DoNotOptimize(r);
    if (state.iterations() == 0) expect(state, r, needle);
    zorvane_string_free(r);
  }
}

template <class GetDoc>
void register_baselines(const std::string& name, GetDoc doc, bool busy = false) {
  benchmark::RegisterBenchmark((name + "/openssl").c_str(), [doc, busy](benchmark::State& s) {
    const Doc& d = doc();  // built before timing starts
    std::unique_ptr<Busy> n(busy ? new Busy : nullptr);
    for (auto _ : s) benchmark::DoNotOptimize(openssl_verify(d));
  });
  benchmark::RegisterBenchmark((name + "/sodium").c_str(), [doc, busy](benchmark::State& s) {
    const Doc& d = doc();
    std::unique_ptr<Busy> n(busy ? new Busy : nullptr);
    for (auto _ : s) benchmark::DoNotOptimize(sodium_verify(d));
  });
}

constexpr const char* kOrderNames[] = {"", "_shuffled", "_reversed"};

// The large applies: each size in each order, quiet and (unless `quiet_only`)
// busy, with the bare verifications of the same payload beside them.
void register_large(const std::string& prefix, LargeFixtures& (*fixtures)(), int iterations, bool quiet_only = false) {
  for (Order order : {Order::kept, Order::shuffled, Order::reversed}) {
    for (bool busy : {false, true}) {
      if (busy && quiet_only) continue;
      const std::string name = prefix + kOrderNames[static_cast<int>(order)] + (busy ? "_busy" : "");
      auto* b = benchmark::RegisterBenchmark((name + "/call").c_str(), [fixtures, order, busy](benchmark::State& s) {
        LargeFixtures& f = fixtures();
        const Doc& next = f.next(order);
        std::unique_ptr<Busy> n(busy ? new Busy : nullptr);
        // A bare OpenSSL verification follows each call, outside the call's
        // time, so the two are measured in the same spell of the machine.
        run_paired(
            s, [&] { return zorvane_policy_apply(f.state.c_str(), next.env.c_str(), keys_text().c_str()); },
            "\"applied\"", [&] { return openssl_verify(next); }, "openssl");
      });
      b->Unit(benchmark::kMillisecond);
      if (iterations > 0) b->Iterations(iterations);
      register_baselines(
          name, [fixtures, order]() -> const Doc& { return fixtures().next(order); }, busy);
    }
  }
}

void register_all() {
  const std::string& keys = keys_text();
  // One attestation call, alone and from several threads.
  auto attest = [&keys] {
    return zorvane_attestation_verify(fx().attestation.env.c_str(), keys.c_str(),
                                      "device-3f2a9c71-5d4e-4b8a-9f6e-2c1d7a8b9e0f", "nonce-7c9e4b2a1f3d5e6a8b0c9d2e");
  };
  benchmark::RegisterBenchmark(
      "attestation/call", [attest](benchmark::State& s) { run_small(s, attest, "\"ok\":true", fx().attestation); });
  register_baselines("attestation", []() -> const Doc& { return fx().attestation; });

  benchmark::RegisterBenchmark("release/call", [&](benchmark::State& s) {
    run_small(
        s, [&] { return zorvane_release_verify(fx().release.env.c_str(), keys.c_str(), "2026-12-22T12:00:00Z", 9); },
        "\"ok\":true", fx().release);
  });
  register_baselines("release", []() -> const Doc& { return fx().release; });

  benchmark::RegisterBenchmark("update/call", [&](benchmark::State& s) {
    run_small(
        s, [&] { return zorvane_update_verify(fx().update.env.c_str(), keys.c_str(), "linux-x86_64", 42000, 7); },
        "\"ok\":true", fx().update);
  });
  register_baselines("update", []() -> const Doc& { return fx().update; });

  benchmark::RegisterBenchmark("policy_3k_stronger/call", [&](benchmark::State& s) {
    run_small(
        s, [&] { return zorvane_policy_apply(fx().policy_state.c_str(), fx().policy_new.env.c_str(), keys.c_str()); },
        "\"applied\"", fx().policy_new);
  });
  register_baselines("policy_3k_stronger", []() -> const Doc& { return fx().policy_new; });

  benchmark::RegisterBenchmark("policy_3k_replay/call", [&](benchmark::State& s) {
    run_small(
        s, [&] { return zorvane_policy_apply(fx().policy_state.c_str(), fx().policy_old.env.c_str(), keys.c_str()); },
        "\"ignored\"", fx().policy_old);
  });
  register_baselines("policy_3k_replay", []() -> const Doc& { return fx().policy_old; });

  register_large("policy_1m", large_1m, 0);
  register_large("policy_16m", large_16m, 5);
  register_large("policy_1m_dense", dense_1m, 0, true);
  register_large("policy_16m_dense", dense_16m, 5, true);

  // The in-order calls with cold caches, so the two sizes start alike.
  auto apply_in_order = [](LargeFixtures& f) {
    return zorvane_policy_apply(f.state.c_str(), f.next(Order::kept).env.c_str(), keys_text().c_str());
  };
  benchmark::RegisterBenchmark("policy_1m_cold/call",
                               [apply_in_order](benchmark::State& s) {
                                 LargeFixtures& f = large_1m();
                                 f.next(Order::kept);
                                 run_cold(
                                     s, [&] { return apply_in_order(f); }, "\"applied\"");
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(40);
  benchmark::RegisterBenchmark("policy_16m_cold/call",
                               [apply_in_order](benchmark::State& s) {
                                 LargeFixtures& f = large_16m();
                                 f.next(Order::kept);
                                 run_cold(
                                     s, [&] { return apply_in_order(f); }, "\"applied\"");
                               })
      ->Unit(benchmark::kMillisecond)
      ->Iterations(5);

  // Each base64url kernel over the 16 MiB envelope's payload text.
  auto kernels = std::vector<const zorvane::keys::b64::Kernel*>{};
  for (const auto& k : zorvane::keys::b64::kernels()) {
    if (zorvane::platform::runs(k)) kernels.push_back(&k);
  }
  for (const zorvane::keys::b64::Kernel* k : kernels) {
    benchmark::RegisterBenchmark((std::string("b64_decode_16m/") + k->name).c_str(), [k](benchmark::State& s) {
      const std::string text = zorvane::keys::b64_encode(large_16m().next(Order::kept).payload);
      std::vector<unsigned char> out(zorvane::keys::b64::decoded_capacity(text.size()));
      for (auto _ : s) benchmark::DoNotOptimize(k->decode(text, out.data()));
      s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * text.size()));
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("b64_valid_16m/") + k->name).c_str(), [k](benchmark::State& s) {
      const std::string text = zorvane::keys::b64_encode(large_16m().next(Order::kept).payload);
      for (auto _ : s) benchmark::DoNotOptimize(k->valid(text));
      s.SetBytesProcessed(static_cast<int64_t>(s.iterations() * text.size()));
    })->Unit(benchmark::kMillisecond);
  }

  // Two lists of 100,000 categories, the second a shuffled superset of the
  // first: names of the real shape, and short ones a key holds whole.
  for (const bool real : {true, false}) {
    benchmark::RegisterBenchmark(real ? "subset_100k" : "subset_100k_short", [real](benchmark::State& s) {
      const auto add = [real](std::string& list, int i) {
        list += list.size() > 1 ? ",\"" : "\"";
        list += real ? category_name(i) : std::string("category-").append(std::to_string(i));
        list += "\"";
      };
      std::string a = "[", b = "[";
      for (int i = 0; i < 100000; ++i) {
        add(a, i);
        add(b, (i * 7919) % 100000);
      }
      a += "]";
      b += ",\"extra\"]";
      zorvane::json::Arena arena;
      auto va = zorvane::json::parse(a, arena);
      auto vb = zorvane::json::parse(b, arena);
      for (auto _ : s) {
        bool ok = zorvane::policy::subset(&*va, &*vb);
        if (!ok) s.SkipWithError("not a subset");
        benchmark::DoNotOptimize(ok);
      }
    })->Unit(benchmark::kMillisecond);
  }

  benchmark::RegisterBenchmark("threads/attestation", [attest](benchmark::State& s) { run(s, attest, "\"ok\":true"); })
      ->Threads(1)
      ->Threads(8)
      ->UseRealTime();
}

// Collects medians (or plain runs) so the summary can divide call by baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
      std::string name = r.run_name.function_name;
      if (r.threads > 1 || name.rfind("threads/", 0) == 0) name += "/threads:" + std::to_string(r.threads);
      seconds_[name] = r.GetAdjustedRealTime() * multiplier(r.time_unit);
      auto it = r.counters.find("items_per_second");
      if (it != r.counters.end()) rate_[name] = it->second.value;
      for (const char* counter : {"openssl_paired", "openssl_ratio", "sodium_paired", "sodium_ratio"}) {
        auto paired = r.counters.find(counter);
        if (paired != r.counters.end())
          seconds_[name.substr(0, name.rfind('/')) + "/" + counter] = paired->second.value;
      }
    }
  }

  void summary() const {
    std::vector<std::string> large;
    for (const char* size : {"1m", "16m"}) {
      for (const char* order : kOrderNames) large.push_back(std::string("policy_") + size + order);
    }
    std::printf("\n%-28s %12s %12s %12s %10s %10s\n", "case", "call", "openssl", "sodium", "x openssl", "x sodium");
    std::vector<std::string> quiet = {"attestation", "release", "update", "policy_3k_stronger", "policy_3k_replay"};
    quiet.insert(quiet.end(), large.begin(), large.end());
    for (const std::string& c : quiet) row(c);
    for (const std::string& c : large) row(c + "_busy");
    for (const char* size : {"1m", "16m"}) {
      for (const char* order : kOrderNames) row(std::string("policy_") + size + "_dense" + order);
    }
    // How much a busy machine slows each call down, against how much it slows
    // the bare OpenSSL verification of the same payload.
    std::printf("\n%-28s %12s %12s %12s\n", "busy / quiet", "call", "openssl", "call / openssl");
    for (const std::string& c : large) {
      double call = get(c + "_busy/call") / get(c + "/call"), ossl = openssl(c + "_busy") / openssl(c);
      if (!(call > 0) || !(ossl > 0)) continue;
      std::printf("%-28s %12.2f %12.2f %12.2f\n", c.c_str(), call, ossl,
                  ratio(c + "_busy", "openssl") / ratio(c, "openssl"));
    }
    double m1 = get("policy_1m/call"), m16 = get("policy_16m/call");
    if (m1 > 0 && m16 > 0) std::printf("policy 16 MiB / 1 MiB: %.2f\n", m16 / m1);
    // Cost per payload byte, each size measured back to back (warm) and with
    // cold caches before every call.
    for (const char* mode : {"", "_cold"}) {
      double t1 = get(std::string("policy_1m") + mode + "/call"), t16 = get(std::string("policy_16m") + mode + "/call");
      if (t1 <= 0 || t16 <= 0) continue;
      const double b1 = static_cast<double>(large_1m().next(Order::kept).payload.size());
      const double b16 = static_cast<double>(large_16m().next(Order::kept).payload.size());
      std::printf("per payload byte%s: 1 MiB %.2f ns, 16 MiB %.2f ns, 16 MiB / 1 MiB %.2f\n", *mode ? " (cold)" : "",
                  t1 * 1e9 / b1, t16 * 1e9 / b16, (t16 / b16) / (t1 / b1));
    }
    auto r1 = rate_.find("threads/attestation/threads:1"), r8 = rate_.find("threads/attestation/threads:8");
    if (r1 != rate_.end() && r8 != rate_.end() && r1->second > 0) {
      std::printf("throughput 8 threads / 1 thread: %.2f\n", r8->second / r1->second);
    }
  }

 private:
  static double multiplier(benchmark::TimeUnit u) {
    switch (u) {
      case benchmark::kNanosecond: return 1e-9;
      case benchmark::kMicrosecond: return 1e-6;
      case benchmark::kMillisecond: return 1e-3;
      case benchmark::kSecond: return 1;
    }
    return 1e-9;
  }
  // A verification made beside the call where there is one, else the one
  // timed on its own.
  double baseline(const std::string& c, const std::string& library) const {
    const double paired = get(c + "/" + library + "_paired");
    return paired > 0 ? paired : get(c + "/" + library);
  }
  double openssl(const std::string& c) const { return baseline(c, "openssl"); }
  // The call over a verification: the median of the pairs where the call was
  // paired with one, else the quotient of the two medians.
  double ratio(const std::string& c, const std::string& library) const {
    const double paired = get(c + "/" + library + "_ratio");
    if (paired > 0) return paired;
    const double call = get(c + "/call"), base = get(c + "/" + library);
    return base > 0 ? call / base : 0.0;
  }
  void row(const std::string& c) const {
    double call = get(c + "/call"), ossl = openssl(c), sod = baseline(c, "sodium");
    if (call <= 0 || ossl <= 0) return;
    const bool large = call > 1e-3;
    const double scale = large ? 1e3 : 1e6;
    const char* unit = large ? "ms" : "us";
    std::printf("%-28s %10.1f%s %10.1f%s %10.1f%s %10.2f %10.2f\n", c.c_str(), call * scale, unit, ossl * scale, unit,
                sod * scale, unit, ratio(c, "openssl"), ratio(c, "sodium"));
  }
  double get(const std::string& n) const {
    auto it = seconds_.find(n);
    return it == seconds_.end() ? 0 : it->second;
  }
  std::map<std::string, double> seconds_;
  std::map<std::string, double> rate_;
};

long status_kib(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return -1;
}

// Peak memory of one 16 MiB apply of a shuffled superset, relative to the
// bytes of its arguments.
void report_peak() {
  LargeFixtures& f = large_16m();
  const Doc& next = f.next(Order::shuffled);
  std::size_t arg_bytes = f.state.size() + next.env.size() + keys_text().size();
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // resets the peak to the current size
  long before = status_kib("VmRSS:");
  char* r = zorvane_policy_apply(f.state.c_str(), next.env.c_str(), keys_text().c_str());
  long peak = status_kib("VmHWM:");
  std::size_t result = std::strlen(r);
  zorvane_string_free(r);
  double grown = static_cast<double>(peak - before) * 1024.0;
  std::printf(
      "peak memory of one 16 MiB apply: %.1f MiB above the %.1f MiB of its arguments (%.2f x), result %.1f MiB\n",
      grown / (1 << 20), arg_bytes / double(1 << 20), grown / static_cast<double>(arg_bytes), result / double(1 << 20));
}

// Makes `calls` calls of one policy case and nothing else, for a profiler:
// zorvane_bench --profile policy_16m_shuffled 3. With `timed` (--time), each
// call is followed by a bare OpenSSL verification, and both medians printed.
int profile(const std::string& name, int calls, bool timed) {
  const Doc* next = nullptr;
  const std::string* state = nullptr;
  if (name == "policy_3k_stronger" || name == "policy_3k_replay") {
    next = name == "policy_3k_replay" ? &fx().policy_old : &fx().policy_new;
    state = &fx().policy_state;
  }
  const std::pair<const char*, LargeFixtures& (*)()> large[] = {{"policy_1m", large_1m},
                                                                {"policy_16m", large_16m},
                                                                {"policy_1m_dense", dense_1m},
                                                                {"policy_16m_dense", dense_16m}};
  for (const auto& [prefix, fixtures] : large) {
    for (Order order : {Order::kept, Order::shuffled, Order::reversed}) {
      if (name != std::string(prefix) + kOrderNames[static_cast<int>(order)]) continue;
      LargeFixtures& f = fixtures();
      next = &f.next(order);
      state = &f.state;
    }
  }
  if (next == nullptr) {
    std::fprintf(stderr, "no policy case %s\n", name.c_str());
    return 2;
  }
  // The median call and bare OpenSSL verification, for a quick look.
  std::vector<double> call_ms, openssl_ms;
  for (int i = 0; i < calls; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    zorvane_string_free(zorvane_policy_apply(state->c_str(), next->env.c_str(), keys_text().c_str()));
    auto t1 = std::chrono::steady_clock::now();
    if (timed) benchmark::DoNotOptimize(openssl_verify(*next));
    auto t2 = std::chrono::steady_clock::now();
    call_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    openssl_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  if (timed && calls > 0) {
    auto median = [](std::vector<double>& v) {
      std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
      return v[v.size() / 2];
    };
    const double c = median(call_ms), o = median(openssl_ms);
    std::fprintf(stderr, "%s: call %.3f ms, openssl %.3f ms, %.2f x (medians of %d)\n", name.c_str(), c, o, c / o,
                 calls);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return 1;
  if (argc >= 3 && (std::string(argv[1]) == "--profile" || std::string(argv[1]) == "--time")) {
    return profile(argv[2], argc >= 4 ? std::atoi(argv[3]) : 1, std::string(argv[1]) == "--time");
  }
  fx();  // builds the small documents before timing starts
  register_all();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.summary();
  report_peak();
  benchmark::Shutdown();
  return 0;
}
