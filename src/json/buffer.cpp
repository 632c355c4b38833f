#include "json/buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "json/pages.h"

namespace zorvane::json {

char* c_text(std::string_view text) {
  const std::size_t n = text.size() + 1;
  char* out = c_text_mapped(n) ? map_pages(n) : static_cast<char*>(std::malloc(n));
  if (out == nullptr) std::abort();
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

void free_c_text(char* text) noexcept {
  if (text == nullptr) return;
  const std::size_t n = std::strlen(text) + 1;
  if (c_text_mapped(n)) {
    unmap_pages(text, n);
  } else {
    std::free(text);
  }
}

// The buffer's block is mapped exactly when its capacity is, by the same rule,
// so its size alone says how to grow or release it, and a released text whose
// length keeps it mapped is handed out in place.
Buffer::~Buffer() {
  if (c_text_mapped(capacity_)) {
    unmap_pages(data_, capacity_);
  } else {
    std::free(data_);
  }
}

void Buffer::grow(std::size_t more) {
  std::size_t cap = std::max<std::size_t>(capacity_ * 2, std::max<std::size_t>(size_ + more, 256));
  char* p;
  if (!c_text_mapped(cap)) {
    p = static_cast<char*>(std::realloc(data_, cap));
    if (p == nullptr) std::abort();
  } else if (c_text_mapped(capacity_)) {
    p = remap_pages(data_, capacity_, cap);
  } else {
    p = map_pages(cap);
    if (size_ != 0) std::memcpy(p, data_, size_);
    std::free(data_);
  }
  data_ = p;
  capacity_ = cap;
}

char* Buffer::release() {
  push_back('\0');
  char* p;
  if (c_text_mapped(size_)) {
    // Give back the reserved pages the text never reached.
    if (capacity_ > size_)
      p = remap_pages(data_, capacity_, size_);
    else
      p = data_;
  } else if (c_text_mapped(capacity_)) {
    p = c_text(std::string_view(data_, size_ - 1));
    unmap_pages(data_, capacity_);
  } else {
    p = static_cast<char*>(std::realloc(data_, size_));
    if (p == nullptr) std::abort();
  }
  data_ = nullptr;
  size_ = capacity_ = 0;
  return p;
}

}  // namespace zorvane::json
