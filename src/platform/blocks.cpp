#include "platform/blocks.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#define ZORVANE_BLOCKS_WINDOWS 1
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#elif (defined(__unix__) || defined(__APPLE__)) && !defined(__wasi__) && !defined(__EMSCRIPTEN__)
#define ZORVANE_BLOCKS_POSIX 1
#include <sys/mman.h>
#include <unistd.h>
#if defined(__linux__) && defined(MREMAP_MAYMOVE)
#define ZORVANE_BLOCKS_LINUX 1
#endif
#endif

namespace zorvane::platform {
namespace {

// Pages are a power of two everywhere. Unused where only heap blocks exist.
[[maybe_unused]] std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) & ~(to - 1); }

std::size_t ask_page_size() {
#if ZORVANE_BLOCKS_WINDOWS
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwPageSize;
#elif ZORVANE_BLOCKS_POSIX
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0) std::abort();
  return static_cast<std::size_t>(page);
#else
  // Heap blocks only: the figure merely rounds.
  return 4096;
#endif
}

// --- the heap: WASI, and whatever has no pages of its own -----------------

char* heap_map(std::size_t bytes, std::size_t /*page*/) {
  void* p = std::malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) std::abort();
  return static_cast<char*>(p);
}

char* heap_resize(char* p, std::size_t /*old_bytes*/, std::size_t new_bytes, std::size_t /*keep*/,
                  std::size_t /*page*/) {
  void* q = std::realloc(p, new_bytes == 0 ? 1 : new_bytes);
  if (q == nullptr) std::abort();
  return static_cast<char*>(q);
}

void heap_release(char* p, std::size_t /*bytes*/, std::size_t /*page*/) { std::free(p); }

constexpr Blocks kHeap{"heap", false, heap_map, heap_resize, heap_release};

// --- POSIX: mapped pages, grown by mapping anew ----------------------------

#if ZORVANE_BLOCKS_POSIX
#if !defined(MAP_ANONYMOUS)
#define MAP_ANONYMOUS MAP_ANON
#endif

char* map_anonymous(std::size_t length) {
  void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) std::abort();
  return static_cast<char*>(p);
}

// A refused unmap means a length or an address off the page grid: pages
// would stay mapped for good, so it stops the process rather than leak.
void unmap(char* p, std::size_t length) {
  if (length != 0 && munmap(p, length) != 0) std::abort();
}

char* posix_map(std::size_t bytes, std::size_t page) { return map_anonymous(round_up(bytes, page)); }

char* posix_resize(char* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t keep, std::size_t page) {
  const std::size_t old_length = round_up(old_bytes, page);
  const std::size_t new_length = round_up(new_bytes, page);
  if (new_length <= old_length) {
    unmap(p + new_length, old_length - new_length);
    return p;
  }
  char* q = map_anonymous(new_length);
  std::memcpy(q, p, std::min(keep, new_bytes));
  unmap(p, old_length);
  return q;
}

void posix_release(char* p, std::size_t bytes, std::size_t page) { unmap(p, round_up(bytes, page)); }

constexpr Blocks kPosix{"posix", true, posix_map, posix_resize, posix_release};
#endif

// --- Linux: huge-page aligned, grown in place ------------------------------

#if ZORVANE_BLOCKS_LINUX
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// On fresh memory, faulting in small pages one at a time costs more than all
// the parsing of a multi-megabyte document, so blocks start on a huge-page
// boundary and ask for huge pages.
char* linux_map(std::size_t bytes, std::size_t page) {
  const std::size_t length = round_up(bytes, page);
  const std::size_t align = std::max(kHugePage, page);
  // Over-map so the block can start on the boundary, then trim both ends
  // (by a whole boundary's worth, so no assumption about where the system
  // puts the mapping is needed).
  const std::size_t span = length + align;
  char* base = map_anonymous(span);
  // Step from the mapping's own pointer, so the block keeps its provenance.
  const auto at = reinterpret_cast<std::uintptr_t>(base);
  char* start = base + (round_up(at, align) - at);
  unmap(base, static_cast<std::size_t>(start - base));
  unmap(start + length, static_cast<std::size_t>(base + span - (start + length)));
  // Only advice: where huge pages are off, the block is simply made of small ones.
  madvise(start, length, MADV_HUGEPAGE);
  return start;
}

char* linux_resize(char* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t /*keep*/, std::size_t page) {
  void* q = mremap(p, round_up(old_bytes, page), round_up(new_bytes, page), MREMAP_MAYMOVE);
  if (q == MAP_FAILED) std::abort();
  return static_cast<char*>(q);
}

constexpr Blocks kLinux{"linux", true, linux_map, linux_resize, posix_release};
#endif

// --- Windows: reserved and committed at once --------------------------------

#if ZORVANE_BLOCKS_WINDOWS
char* windows_map(std::size_t bytes, std::size_t page) {
  void* p = VirtualAlloc(nullptr, round_up(bytes, page), MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (p == nullptr) std::abort();
  return static_cast<char*>(p);
}

// The whole reservation goes at once, whatever was decommitted from it.
void windows_release(char* p, std::size_t /*bytes*/, std::size_t /*page*/) {
  if (VirtualFree(p, 0, MEM_RELEASE) == 0) std::abort();
}

// Shrinking decommits the tail in place; growing maps anew and copies.
char* windows_resize(char* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t keep, std::size_t page) {
  const std::size_t old_length = round_up(old_bytes, page);
  const std::size_t new_length = round_up(new_bytes, page);
  if (new_length <= old_length) {
    if (new_length < old_length && VirtualFree(p + new_length, old_length - new_length, MEM_DECOMMIT) == 0) {
      std::abort();
    }
    return p;
  }
  char* q = windows_map(new_bytes, page);
  std::memcpy(q, p, std::min(keep, new_bytes));
  windows_release(p, old_bytes, page);
  return q;
}

constexpr Blocks kWindows{"windows", true, windows_map, windows_resize, windows_release};
#endif

constexpr Blocks kKinds[] = {
#if ZORVANE_BLOCKS_LINUX
    kLinux,
#endif
#if ZORVANE_BLOCKS_POSIX
    kPosix,
#endif
#if ZORVANE_BLOCKS_WINDOWS
    kWindows,
#endif
    kHeap,
};

// The build may choose a kind other than the system's, so that every kind
// runs under the whole test suite on Linux.
#if defined(ZORVANE_PLATFORM_BLOCKS_HEAP)
constexpr const Blocks& kDefault = kHeap;
#elif defined(ZORVANE_PLATFORM_BLOCKS_POSIX)
#if !ZORVANE_BLOCKS_POSIX
#error "POSIX blocks were chosen for a system without mmap"
#endif
constexpr const Blocks& kDefault = kPosix;
#else
constexpr const Blocks& kDefault = kKinds[0];
#endif

}  // namespace

std::size_t page_size() {
  static const std::size_t page = ask_page_size();
  return page;
}

std::span<const Blocks> block_kinds() { return kKinds; }
const Blocks& default_blocks() { return kDefault; }

char* map_block(std::size_t bytes) { return kDefault.map(bytes, page_size()); }
char* resize_block(char* p, std::size_t old_bytes, std::size_t new_bytes, std::size_t keep) {
  return kDefault.resize(p, old_bytes, new_bytes, keep, page_size());
}
void release_block(char* p, std::size_t bytes) { kDefault.release(p, bytes, page_size()); }

}  // namespace zorvane::platform
