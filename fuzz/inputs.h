#pragma once
// Turning one fuzz input into export arguments. Texts are separated by NUL
// bytes, which is also where a C reader would stop; each text gets a heap
// buffer of exactly its size plus the terminator, so a read past the end trips
// AddressSanitizer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvane::fuzz {

// Fixed plain arguments of the signed-payload targets; the seeds are made to
// match them.
inline constexpr const char* kNow = "2025-06-01T12:00:00Z";
inline constexpr const char* kPlatform = "linux-x86_64";
inline constexpr const char* kDeviceId = "device-1";
inline constexpr const char* kNonce = "nonce-1";

// One NUL-terminated text in its own allocation, or a null pointer.
class CText {
 public:
  CText() = default;
  explicit CText(std::string_view bytes) : p_(static_cast<char*>(std::malloc(bytes.size() + 1))) {
    if (p_ == nullptr) std::abort();
    if (!bytes.empty()) std::memcpy(p_, bytes.data(), bytes.size());
    p_[bytes.size()] = '\0';
  }
  CText(CText&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  CText& operator=(CText&& o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  CText(const CText&) = delete;
  CText& operator=(const CText&) = delete;
  ~CText() { std::free(p_); }

  const char* get() const { return p_; }

 private:
  char* p_ = nullptr;
};

// Reads fixed-width integers from the front, then splits the rest.
class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

  // Little-endian; false when the input is too short.
  template <class T>
  bool take(T& out) {
    if (rest_.size() < sizeof(T)) return false;
    std::memcpy(&out, rest_.data(), sizeof(T));
    rest_.remove_prefix(sizeof(T));
    return true;
  }

  std::string_view rest() const { return rest_; }

  // The first `n` NUL-separated texts; texts the input runs out before are
  // null pointers, so the fuzzer reaches the null-argument paths too.
  std::vector<CText> texts(std::size_t n) const {
    std::vector<CText> out;
    out.reserve(n);
    std::string_view r = rest_;
    bool more = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (!more) {
        out.emplace_back();
        continue;
      }
      std::size_t nul = r.find('\0');
      out.emplace_back(r.substr(0, nul));
      if (nul == std::string_view::npos) {
        more = false;
      } else {
        r.remove_prefix(nul + 1);
      }
    }
    return out;
  }

 private:
  std::string_view rest_;
};

// Splits at the first NUL: the text before it and all bytes after it (which
// may hold further NULs). Without a NUL the whole input is the text.
inline std::pair<std::string_view, std::string_view> split_once(std::string_view bytes) {
  std::size_t nul = bytes.find('\0');
  if (nul == std::string_view::npos) return {bytes, {}};
  return {bytes.substr(0, nul), bytes.substr(nul + 1)};
}

}  // namespace zorvane::fuzz
