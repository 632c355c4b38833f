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

char* c_text(std::string_view text) {
  const std::size_t n = text.size() + 1;
  char* out = c_text_mapped(n) ? platform::map_block(n) : heap_block(n);
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void free_c_text(char* text) noexcept {
  if (text == nullptr) return;
  release_storage(text, std::strlen(text) + 1);
}

// The buffer's block is mapped exactly when its capacity is, by the same rule,
// so its size alone says how to grow or release it, and a released text whose
// length keeps it mapped is handed out in place.
Buffer::~Buffer() { release_storage(data_, capacity_); }

void Buffer::grow(std::size_t more) {
  const std::size_t cap = std::max<std::size_t>(capacity_ * 2, std::max<std::size_t>(size_ + more, 256));
  data_ = resize_storage(data_, size_, capacity_, cap);
  capacity_ = cap;
}

// Gives back the reserved room the text never reached, and moves a text that
// no longer needs mapped pages to the heap.
char* Buffer::release() {
  push_back('\0');
  char* p = size_ == capacity_ ? data_ : resize_storage(data_, size_, capacity_, size_);
  data_ = nullptr;
  size_ = capacity_ = 0;
  return p;
}

}  // namespace zorvane::json
