#pragma once
// A value or a failure kind, carried as a value: our code never throws.
//
// Taking the value of a failure, or the error of a success, is a bug in the
// caller; it stops the process in every build rather than read the wrong side.

#include <cstdlib>
#include <utility>
#include <variant>

namespace zorvane {

template <class E>
struct Failure {
  E error;
};

template <class E>
Failure<E> fail(E e) {
  return Failure<E>{std::move(e)};
}

template <class T, class E>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // Braces, so that a family's error struct is built from the code it starts with.
  template <class F>
  Result(Failure<F> f) : v_(std::in_place_index<1>, E{std::move(f.error)}) {}  // NOLINT(google-explicit-constructor)

  bool ok() const noexcept { return v_.index() == 0; }
  explicit operator bool() const noexcept { return ok(); }

  T& value() & noexcept { return *checked<0>(); }
  const T& value() const& noexcept { return *checked<0>(); }
  T&& value() && noexcept { return std::move(*checked<0>()); }
  T* operator->() noexcept { return checked<0>(); }
  const T* operator->() const noexcept { return checked<0>(); }
  T& operator*() & noexcept { return value(); }
  const T& operator*() const& noexcept { return value(); }

  const E& error() const& noexcept { return *checked<1>(); }
  E&& error() && noexcept { return std::move(*checked<1>()); }

 private:
  template <std::size_t I>
  auto* checked() noexcept {
    auto* p = std::get_if<I>(&v_);
    if (p == nullptr) std::abort();
    return p;
  }
  template <std::size_t I>
  const auto* checked() const noexcept {
    const auto* p = std::get_if<I>(&v_);
    if (p == nullptr) std::abort();
    return p;
  }

  std::variant<T, E> v_;
};

}  // namespace zorvane

// Evaluates `expr`, a Result. A failure returns from the enclosing function
// with its error; a success binds its value to `name`.
#define ZORVANE_TRY(name, expr)                                                      \
  auto name##_result = (expr);                                                       \
  if (!name##_result.ok()) return ::zorvane::fail(std::move(name##_result).error()); \
  auto&& name = std::move(name##_result).value()
