#include "json/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/blocks.h"

namespace zorvane::json {
namespace {

char* heap_block(std::size_t bytes) {
  void* p = std::malloc(bytes);
  if (p == nullptr) std::abort();
  return static_cast<char*>(p);
}

}  // namespace

char* resize_storage(char* p, std::size_t used, std::size_t old_capacity, std::size_t new_capacity) {
  const bool was_mapped = c_text_mapped(old_capacity);
  if (!c_text_mapped(new_capacity)) {
    if (!was_mapped) {
      p = static_cast<char*>(std::realloc(p, new_capacity));
      if (p == nullptr) std::abort();
      return p;
    }
    char* q = heap_block(new_capacity);
    std::memcpy(q, p, used);
    platform::release_block(p, old_capacity);
    return q;
  }
  if (was_mapped) return platform::resize_block(p, old_capacity, new_capacity, used);
  char* q = platform::map_block(new_capacity);
  if (used != 0) std::memcpy(q, p, used);
  std::free(p);
  return q;
}

void release_storage(char* p, std::size_t capacity) noexcept {
  if (c_text_mapped(capacity)) {
    platform::release_block(p, capacity);
  } else {
    std::free(p);
  }
}

char* zeroed_storage(std::size_t capacity) {
  if (!c_text_mapped(capacity)) {
    void* p = std::calloc(capacity, 1);
    if (p == nullptr) std::abort();
    return static_cast<char*>(p);
  }
  char* p = platform::map_block(capacity);
  if (!platform::default_blocks().mapped) std::memset(p, 0, capacity);
  return p;
}

namespace {

// The block of a C text, from the text.
char* block_of(char* text) { return text - kTextHeader; }

// Writes the block's size into its header and gives the text after it.
char* finish_c_text(char* block, std::size_t bytes) {
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kTextHeader;
}

}  // namespace

char* c_text(std::string_view text) {
  const std::size_t n = kTextHeader + text.size() + 1;
  char* block = c_text_mapped(n) ? platform::map_block(n) : heap_block(n);
  std::memcpy(block + kTextHeader, text.data(), text.size());
  block[kTextHeader + text.size()] = '\0';
  return finish_c_text(block, n);
}

void free_c_text(char* text) noexcept {
  if (text == nullptr) return;
  char* block = block_of(text);
  std::size_t bytes;
  std::memcpy(&bytes, block, sizeof bytes);
  release_storage(block, bytes);
}

// The buffer's block is mapped exactly when its size is, by the same rule, so
// its size alone says how to grow or release it, and a released text whose
// block stays mapped is handed out in place.
Buffer::~Buffer() {
  if (data_ != nullptr) release_storage(block_of(data_), kTextHeader + capacity_);
}

void Buffer::grow(std::size_t more) {
  const std::size_t cap = std::max<std::size_t>(capacity_ * 2, std::max<std::size_t>(size_ + more, 256));
  if (data_ == nullptr) {
    data_ = resize_storage(nullptr, 0, 0, kTextHeader + cap) + kTextHeader;
  } else {
    data_ =
        resize_storage(block_of(data_), kTextHeader + size_, kTextHeader + capacity_, kTextHeader + cap) + kTextHeader;
  }
  capacity_ = cap;
}

// A long text is copied and looked at a run at a time, each run while it is
// still in the cache.
void Buffer::append_run(const char* s, std::size_t n) {
  check_tail();
  while (n != 0) {
    const std::size_t run = std::min(n, kCheckedRun);
    std::memcpy(data_ + size_, s, run);
    if (std::memchr(data_ + size_, '\0', run) != nullptr) nul_ = true;
    size_ += run;
    s += run;
    n -= run;
  }
  checked_ = size_;
}

void Buffer::check_tail() {
  if (size_ != checked_ && std::memchr(data_ + checked_, '\0', size_ - checked_) != nullptr) nul_ = true;
  checked_ = size_;
}

bool Buffer::holds_nul() {
  check_tail();
  return nul_;
}

// Gives back the reserved room the text never reached, and moves a text that
// no longer needs mapped pages to the heap.
char* Buffer::release() {
  push_back('\0');
  const std::size_t bytes = kTextHeader + size_;
  char* block = block_of(data_);
  if (size_ != capacity_) block = resize_storage(block, bytes, kTextHeader + capacity_, bytes);
  data_ = nullptr;
  size_ = capacity_ = checked_ = 0;
  nul_ = false;
  return finish_c_text(block, bytes);
}

}  // namespace zorvane::json
