#pragma once
// Large blocks straight from the kernel, on 2 MiB pages where the system
// allows it. On fresh memory, faulting in 4 KiB pages one at a time cost more
// than all the parsing of a multi-megabyte policy; small blocks stay with
// malloc, which reuses them from call to call.

#include <cstddef>
#include <memory_resource>
#include <string_view>

namespace zorvane::json {

inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

// Page-aligned blocks of at least `bytes`; they abort when memory is exhausted.
char* map_pages(std::size_t bytes);
char* remap_pages(char* p, std::size_t old_bytes, std::size_t new_bytes);
void unmap_pages(char* p, std::size_t bytes);

// operator new below kLargeBlock, mapped pages from there up. Stateless.
std::pmr::memory_resource* block_source();

// Text handed to a C caller: a block chosen by its length alone, so that
// free_c_text can release it knowing nothing but the text.
char* c_text(std::string_view text);
void free_c_text(char* text) noexcept;

}  // namespace zorvane::json
