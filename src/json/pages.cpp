#include "json/pages.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace zorvane::json {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

class BlockSource final : public std::pmr::memory_resource {
  void* do_allocate(std::size_t bytes, std::size_t align) override {
    if (bytes >= kLargeBlock && align <= kPage) return map_pages(bytes);
    return ::operator new (bytes, std::align_val_t{align});
  }
  void do_deallocate(void* p, std::size_t bytes, std::size_t align) override {
    if (bytes >= kLargeBlock && align <= kPage) return unmap_pages(static_cast<char*>(p), bytes);
    ::operator delete (p, std::align_val_t{align});
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
};

}  // namespace

char* map_pages(std::size_t bytes) {
  const std::size_t length = round_up(bytes, kPage);
  // Over-map by one huge page so the block can start on a huge-page boundary.
  const std::size_t span = length + kHugePage - kPage;
  void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) std::abort();
  char* base = static_cast<char*>(raw);
  // Step from the mapping's own pointer, so the block keeps its provenance.
  char* start =
      base + (round_up(reinterpret_cast<std::uintptr_t>(base), kHugePage) - reinterpret_cast<std::uintptr_t>(base));
  if (start != base) munmap(base, static_cast<std::size_t>(start - base));
  const std::size_t tail = static_cast<std::size_t>(base + span - (start + length));
  if (tail != 0) munmap(start + length, tail);
  // Only advice: where huge pages are off, the block is simply made of small ones.
  madvise(start, length, MADV_HUGEPAGE);
  return start;
}

char* remap_pages(char* p, std::size_t old_bytes, std::size_t new_bytes) {
  void* q = mremap(p, round_up(old_bytes, kPage), round_up(new_bytes, kPage), MREMAP_MAYMOVE);
  if (q == MAP_FAILED) std::abort();
  return static_cast<char*>(q);
}

void unmap_pages(char* p, std::size_t bytes) { munmap(p, round_up(bytes, kPage)); }

std::pmr::memory_resource* block_source() {
  static BlockSource source;
  return &source;
}

}  // namespace zorvane::json
