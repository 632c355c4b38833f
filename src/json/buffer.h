#pragma once
// Texts handed to a C caller, and how they come back: each sits in its block
// behind a header holding the block's size, so free_c_text reads one word
// rather than measuring a text of many megabytes again. The block is chosen
// by that size alone (mapped pages from kLargeBlock up, malloc below).
// Buffer and c_text are the only makers of such texts; both follow the rule
// through c_text_mapped.
//
// Large blocks come straight from the system, on huge pages where it allows
// them: on fresh memory, faulting in small pages one at a time cost more than
// all the parsing of a multi-megabyte policy. Small blocks stay with the C
// heap, which reuses them from call to call.

#include <cstddef>
#include <string_view>

namespace zorvane::json {

inline constexpr std::size_t kLargeBlock = std::size_t{4} << 20;
// What a call may take from the C heap for a growing structure before it goes
// to mapped blocks: the heap hands large blocks back to the system after each
// call, and each call would then fault them in anew, a small page at a time.
inline constexpr std::size_t kHeapBlocks = std::size_t{256} << 10;

// Whether a block of `bytes` bytes lives in mapped pages.
constexpr bool c_text_mapped(std::size_t bytes) { return bytes >= kLargeBlock; }

// The header before a C text: the size of its block, header and NUL
// included. Sixteen bytes keep the text aligned as malloc's blocks are.
inline constexpr std::size_t kTextHeader = 16;

// A growing block by the same rule: its capacity alone says where it lives.
// resize_storage keeps the first `used` bytes and may move them; both abort
// when memory is exhausted.
char* resize_storage(char* p, std::size_t used, std::size_t old_capacity, std::size_t new_capacity);
void release_storage(char* p, std::size_t capacity) noexcept;
// A block of `capacity` zero bytes by the same rule, released the same way.
// Mapped pages come zeroed from the system, so a large one is not written.
char* zeroed_storage(std::size_t capacity);

// A copy of `text` for a C caller, freed with free_c_text().
char* c_text(std::string_view text);
void free_c_text(char* text) noexcept;

// A text grown in one block behind room for its header, so a finished
// document can be handed to a C caller without another copy (growing a large
// block moves no bytes). Sizes below count the text alone.
class Buffer {
 public:
  // How much is written between two looks for a NUL.
  static constexpr std::size_t kCheckedRun = std::size_t{64} << 10;

  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();
  void append(const char* s, std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
    if (n >= kCheckedRun) return append_run(s, n);
    if (n != 0) __builtin_memcpy(data_ + size_, s, n);
    size_ += n;
    if (size_ - checked_ >= kCheckedRun) check_tail();
  }
  void append(std::string_view s) { append(s.data(), s.size()); }
  // Room for n more bytes; pages reserved but never written cost nothing.
  void reserve(std::size_t n) {
    if (capacity_ - size_ < n) grow(n);
  }
  void push_back(char c) {
    if (size_ == capacity_) grow(1);
    data_[size_++] = c;
  }
  std::string_view view() const { return {data_, size_}; }  // empty while nothing is reserved
  // Whether the text holds a NUL byte. The text is looked at a run at a time
  // as it is written, while the run is still in the cache, rather than in a
  // pass of its own over many megabytes once it is finished.
  bool holds_nul();
  // The NUL-terminated text, in a block chosen by its length; the caller
  // frees it with free_c_text().
  char* release();

 private:
  void grow(std::size_t more);
  void append_run(const char* s, std::size_t n);
  void check_tail();
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
  std::size_t checked_ = 0;  // bytes from the start already looked at for a NUL
  bool nul_ = false;
};

}  // namespace zorvane::json
