// The platform module: every kind of block this system compiles, each with
// the system's page size and with larger pages (as on systems of 16 and 64 KiB
// pages), its rounding checked against the kernel's own count of mapped
// memory; the CPU test; and the registry's choice of a kernel.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/blocks.h"
#include "platform/cpu.h"
#include "platform/kernels.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace zorvane::platform {
namespace {

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// The bytes the process has mapped, as the kernel counts them; read without
// allocating, so the heap cannot change the count while it is read.
std::optional<std::size_t> mapped_bytes() {
#if defined(__linux__)
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return std::nullopt;
  char text[64] = {};
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return std::nullopt;
  std::size_t pages = 0;
  for (const char* c = text; *c >= '0' && *c <= '9'; ++c) pages = pages * 10 + static_cast<std::size_t>(*c - '0');
  return pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
#else
  return std::nullopt;
#endif
}

// Whether the count above follows each map exactly here (an emulator may
// map for itself beside the program).
bool count_is_exact() {
  const Blocks& kind = block_kinds()[0];
  const std::optional<std::size_t> before = mapped_bytes();
  if (!before || !kind.mapped) return false;
  const std::size_t length = 8 * page_size();
  char* p = kind.map(length, page_size());
  const std::optional<std::size_t> during = mapped_bytes();
  kind.release(p, length, page_size());
  return during && *during - *before == length;
}

class PlatformBlocks : public ::testing::TestWithParam<const Blocks*> {
 protected:
  // The page sizes each kind is run with.
  static std::vector<std::size_t> Pages() { return {page_size(), 4 * page_size(), 16 * page_size()}; }

  // Where the kind maps, the mapped memory grew by exactly `bytes` (shrank,
  // when negative) since `before`.
  void ExpectMappedGrowth(std::optional<std::size_t> before, std::ptrdiff_t bytes, const std::string& what) {
    if (!GetParam()->mapped || !exact_) return;
    const std::optional<std::size_t> now = mapped_bytes();
    ASSERT_TRUE(before && now);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(*now - *before), bytes) << what;
  }

  bool exact_ = count_is_exact();
};

TEST_P(PlatformBlocks, MapsWholePagesAlignedAndReleasesThemAll) {
  const Blocks& kind = *GetParam();
  for (std::size_t page : Pages()) {
    for (std::size_t bytes : {std::size_t{1}, page - 1, page, page + 1, 3 * page + 5, (std::size_t{4} << 20) + 3}) {
      const std::string what =
          std::string(kind.name) + ", " + std::to_string(bytes) + " bytes, pages of " + std::to_string(page);
      const std::optional<std::size_t> before = mapped_bytes();
      char* p = kind.map(bytes, page);
      ExpectMappedGrowth(before, static_cast<std::ptrdiff_t>(round_up(bytes, page)), what);
      ASSERT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignof(std::max_align_t), 0u) << what;
      // A page larger than the system's cannot make the system align to it.
      if (kind.mapped) {
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % page_size(), 0u) << what;
      }
      // Every byte of the block may be written.
      std::memset(p, 0x5A, bytes);
      kind.release(p, bytes, page);
      ExpectMappedGrowth(before, 0, what + ", released");
    }
  }
}

TEST_P(PlatformBlocks, ResizingKeepsTheBytesAskedFor) {
  const Blocks& kind = *GetParam();
  struct Row {
    std::size_t from_pages, from_extra, to_pages, to_extra, keep_pages;
  };
  const Row rows[] = {
      {1, 0, 1, 0, 1},         // the same length
      {1, 0, 3, 7, 1},         // longer
      {2, 10, 9, 0, 2},        // longer, the partial page kept too
      {8, 0, 2, 1, 2},         // shorter, into the page after the kept ones
      {8, 100, 8, 7, 8},       // shorter within the last page
      {600, 0, 1100, 0, 300},  // past a huge page, half of it in use
      {1100, 0, 520, 0, 520},  // shorter, past a huge page
  };
  for (std::size_t page : Pages()) {
    for (const Row& row : rows) {
      const std::size_t from = row.from_pages * page + row.from_extra;
      const std::size_t to = row.to_pages * page + row.to_extra;
      const std::size_t keep = std::min({row.keep_pages * page + row.from_extra, from, to});
      const std::string what = std::string(kind.name) + ", " + std::to_string(from) + " to " + std::to_string(to) +
                               ", pages of " + std::to_string(page);
      char* p = kind.map(from, page);
      for (std::size_t i = 0; i < keep; ++i) p[i] = static_cast<char>(i * 7 + i / 251);
      const std::optional<std::size_t> before = mapped_bytes();
      char* q = kind.resize(p, from, to, keep, page);
      ExpectMappedGrowth(
          before, static_cast<std::ptrdiff_t>(round_up(to, page)) - static_cast<std::ptrdiff_t>(round_up(from, page)),
          what);
      std::size_t wrong = 0;
      for (std::size_t i = 0; i < keep; ++i) wrong += q[i] != static_cast<char>(i * 7 + i / 251);
      EXPECT_EQ(wrong, 0u) << what;
      std::memset(q, 0x33, to);
      const std::optional<std::size_t> mapped = mapped_bytes();
      kind.release(q, to, page);
      ExpectMappedGrowth(mapped, -static_cast<std::ptrdiff_t>(round_up(to, page)), what + ", released");
    }
  }
}

std::vector<const Blocks*> Kinds() {
  std::vector<const Blocks*> kinds;
  for (const Blocks& b : block_kinds()) kinds.push_back(&b);
  return kinds;
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlatformBlocks, ::testing::ValuesIn(Kinds()),
                         [](const ::testing::TestParamInfo<const Blocks*>& info) {
                           return std::string(info.param->name);
                         });

// Every kind Linux can run is compiled there, so each runs in these tests,
// and the library uses the one the build asked for.
TEST(PlatformBlocks, TheKindsCompiledAndTheOneInUse) {
  std::vector<std::string_view> names;
  for (const Blocks& b : block_kinds()) names.emplace_back(b.name);
#if defined(__linux__)
  EXPECT_EQ(names, (std::vector<std::string_view>{"linux", "posix", "heap"}));
  const std::string_view expected =
      std::string_view(ZORVANE_PLATFORM_BLOCKS) == "auto" ? "linux" : ZORVANE_PLATFORM_BLOCKS;
  EXPECT_EQ(std::string_view(default_blocks().name), expected);
#endif
  EXPECT_EQ(names.back(), "heap");
  const std::size_t page = page_size();
  EXPECT_GE(page, 4096u);
  EXPECT_EQ(page & (page - 1), 0u);
}

TEST(PlatformCpu, ReportsTheArchitecturesBaseline) {
#if defined(__x86_64__)
  EXPECT_TRUE(cpu_runs(kSse2));
#elif defined(__aarch64__)
  EXPECT_TRUE(cpu_runs(kNeon));
#endif
  EXPECT_TRUE(cpu_runs(0));
  EXPECT_FALSE(cpu_runs(1u << 31));  // no such feature
}

TEST(PlatformKernels, TheRowsTheBuildForcesReachTheRegistry) {
  EXPECT_EQ(kForcedKernels, std::string_view(ZORVANE_KERNELS_OPTION));
  EXPECT_EQ(kKernelsForced, !std::string_view(ZORVANE_KERNELS_OPTION).empty());
}

struct FakeRow {
  const char* name;
  uint32_t needs;
};

TEST(PlatformKernels, ChoosesTheForcedRowOrElseTheLastTheCpuRuns) {
  constexpr FakeRow rows[] = {{"portable", 0}, {"plain", 0}, {"never", 1u << 31}};
  struct Case {
    std::string_view forced;
    std::string_view chosen;
  };
  const Case cases[] = {
      {"", "plain"},                   // the widest this CPU runs, not the widest there is
      {"portable", "portable"},        // forced
      {"other,portable", "portable"},  // named among other families' rows
      {"portable,other", "portable"},
      {"plai", "plain"},               // a name only begun matches nothing
      {"never", "plain"},              // forced, but the CPU cannot run it
      {"plain,portable", "portable"},  // two of one family: the first in the table
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::string_view(choose_kernel(std::span<const FakeRow>(rows), c.forced).name), c.chosen)
        << "forced '" << c.forced << "'";
  }
}

}  // namespace
}  // namespace zorvane::platform
