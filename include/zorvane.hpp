/*
 * zorvane for C++17 hosts: the C interface of zorvane.h with owned results.
 *
 *  - Every verifying function returns a zorvane::Answer, which owns the
 *    result document and hands it back to zorvane_string_free when it goes
 *    away. It can be moved, not copied.
 *  - Arguments are std::string_view. The library reads NUL-terminated texts,
 *    so each view is copied into a terminated buffer for the call. A text
 *    argument that holds a NUL byte is refused before the library is called,
 *    naming the argument: the library reads a text only up to its first NUL,
 *    so it would see another text than the one passed. Here that is a
 *    std::invalid_argument whose what() begins with the argument's name
 *    ("state holds a NUL byte, ..."), for the first such argument in call
 *    order.
 *  - ok(), error() and member() read the compact result document the library
 *    writes (members at the top level only), so no JSON parser is needed for
 *    the verdict. member() gives a member's JSON text exactly as written; for
 *    a policy result, state() is the text to store and pass back next time.
 *
 * Nothing here throws, except std::bad_alloc from copying the arguments and
 * std::invalid_argument for a view holding a NUL byte. Built without
 * exceptions, a view holding a NUL byte ends the program instead.
 */
#ifndef ZORVANE_HPP
#define ZORVANE_HPP

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "zorvane.h"

namespace zorvane {

class [[nodiscard]] Answer {
 public:
  /* Takes ownership of a string returned by a verifying function. */
  explicit Answer(char* text) noexcept : text_(text) {}
  Answer(Answer&& other) noexcept : text_(std::exchange(other.text_, nullptr)) {}
  Answer& operator=(Answer&& other) noexcept {
    if (this != &other) {
      zorvane_string_free(text_);
      text_ = std::exchange(other.text_, nullptr);
    }
    return *this;
  }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  ~Answer() { zorvane_string_free(text_); }

  /* The whole result document; empty after a move. */
  std::string_view text() const noexcept { return text_ != nullptr ? std::string_view(text_) : std::string_view(); }
  const char* c_str() const noexcept { return text_ != nullptr ? text_ : ""; }

  /* True only when the document's own "ok" member is true. */
  bool ok() const noexcept { return member("ok") == "true"; }
  explicit operator bool() const noexcept { return ok(); }

  /* The error code of a failure ("nonce_mismatch"), or empty on success. */
  std::string_view error() const noexcept {
    std::string_view code = member("error");
    return code.size() >= 2 ? code.substr(1, code.size() - 2) : std::string_view();
  }

  /* The JSON text of the top-level member `name`, as the library wrote it, or empty. */
  std::string_view member(std::string_view name) const noexcept {
    std::string_view doc = text();
    if (doc.size() < 2 || doc.front() != '{') return {};
    std::size_t i = 1;
    while (i < doc.size() && doc[i] == '"') {
      std::size_t name_end = skip_string(doc, i);
      if (name_end >= doc.size() || doc[name_end] != ':') return {};
      std::size_t value_end = skip_value(doc, name_end + 1);
      if (value_end > doc.size()) return {};
      if (doc.substr(i + 1, name_end - i - 2) == name) return doc.substr(name_end + 1, value_end - name_end - 1);
      if (value_end >= doc.size() || doc[value_end] != ',') return {};
      i = value_end + 1;
    }
    return {};
  }

  /* For a policy result: the state to store, exactly as written, or empty. */
  std::string_view state() const noexcept { return member("state"); }

  /* Gives up ownership; the caller must pass the text to zorvane_string_free. */
  char* release() noexcept { return std::exchange(text_, nullptr); }

 private:
  /* The index just past the string starting at `i`, or past the end when it is cut off. */
  static std::size_t skip_string(std::string_view doc, std::size_t i) noexcept {
    for (++i; i < doc.size(); ++i) {
      if (doc[i] == '\\') {
        ++i;
      } else if (doc[i] == '"') {
        return i + 1;
      }
    }
    return doc.size() + 1;
  }

  /* The index just past the compact JSON value starting at `i`, or past the end when it is cut off. */
  static std::size_t skip_value(std::string_view doc, std::size_t i) noexcept {
    if (i >= doc.size()) return doc.size() + 1;
    if (doc[i] == '"') return skip_string(doc, i);
    if (doc[i] != '{' && doc[i] != '[') {
      while (i < doc.size() && doc[i] != ',' && doc[i] != '}' && doc[i] != ']' && doc[i] != ':') ++i;
      return i;
    }
    std::size_t depth = 0;
    while (i < doc.size()) {
      char c = doc[i];
      if (c == '"') {
        i = skip_string(doc, i);
        continue;
      }
      ++i;
      if (c == '{' || c == '[') {
        ++depth;
      } else if ((c == '}' || c == ']') && --depth == 0) {
        return i;
      }
    }
    return doc.size() + 1;
  }

  char* text_;
};

namespace detail {

/* A NUL-terminated copy of the view passed as argument `name`; a view holding a NUL is refused. */
class Text {
 public:
  Text(std::string_view view, const char* name) : copy_(checked(view, name)) {}
  const char* get() const noexcept { return copy_.c_str(); }

 private:
  static std::string_view checked(std::string_view view, const char* name) {
    if (view.find('\0') != std::string_view::npos) {
#if defined(__cpp_exceptions)
      throw std::invalid_argument(std::string(name) +
                                  " holds a NUL byte, which the library would read as the end of the text");
#else
      (void)name;
      std::abort();
#endif
    }
    return view;
  }

  std::string copy_;
};

}  // namespace detail

/* The library's version text, e.g. "0.1.0" (ZORVANE_VERSION_STRING is the header's). */
inline std::string_view version() noexcept { return zorvane_version(); }

/* seconds clamped to 86400..2592000 (one to thirty days). */
inline int64_t clamp_offline_runtime(int64_t seconds) noexcept { return zorvane_clamp_offline_runtime(seconds); }

/* zorvane_policy_apply; on success store state(). */
[[nodiscard]] inline Answer policy_apply(std::string_view state, std::string_view envelope, std::string_view keys) {
  detail::Text s(state, "state"), e(envelope, "envelope"), k(keys, "keys");
  return Answer(zorvane_policy_apply(s.get(), e.get(), k.get()));
}

/* zorvane_release_verify; `now` is RFC 3339 text. */
[[nodiscard]] inline Answer release_verify(std::string_view envelope, std::string_view keys, std::string_view now,
                                           uint32_t client_version) {
  detail::Text e(envelope, "envelope"), k(keys, "keys"), n(now, "now");
  return Answer(zorvane_release_verify(e.get(), k.get(), n.get(), client_version));
}

/* zorvane_update_verify. */
[[nodiscard]] inline Answer update_verify(std::string_view envelope, std::string_view keys, std::string_view platform,
                                          int64_t current_build, uint32_t rollout_bucket) {
  detail::Text e(envelope, "envelope"), k(keys, "keys"), p(platform, "platform");
  return Answer(zorvane_update_verify(e.get(), k.get(), p.get(), current_build, rollout_bucket));
}

/* zorvane_attestation_verify. */
[[nodiscard]] inline Answer attestation_verify(std::string_view envelope, std::string_view keys,
                                               std::string_view device_id, std::string_view nonce) {
  detail::Text e(envelope, "envelope"), k(keys, "keys"), d(device_id, "device_id"), n(nonce, "nonce");
  return Answer(zorvane_attestation_verify(e.get(), k.get(), d.get(), n.get()));
}

}  // namespace zorvane

#endif /* ZORVANE_HPP */
