#pragma once
// Large blocks straight from the kernel, on 2 MiB pages where the system
// allows it. On fresh memory, faulting in 4 KiB pages one at a time cost more
// than all the parsing of a multi-megabyte policy; small blocks stay with the
// C++ and C heaps (operator new for the arena, malloc for C texts), which
// reuse them from call to call.

#include <cstddef>
#include <memory_resource>

namespace zorvane::json {

inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

// Page-aligned blocks of at least `bytes`; they abort when memory is exhausted.
char* map_pages(std::size_t bytes);
char* remap_pages(char* p, std::size_t old_bytes, std::size_t new_bytes);
void unmap_pages(char* p, std::size_t bytes);

// operator new below kLargeBlock, mapped pages from there up. Stateless.
std::pmr::memory_resource* block_source();

}  // namespace zorvane::json
