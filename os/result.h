#pragma once
// The one way failures travel: a value, or the error that prevented it. True means success.

#include <type_traits>
#include <utility>
#include <variant>

namespace os {

/// Marks the success of an operation that yields nothing; converts to any such result.
struct succeeded {};

/// Success for an operation that yields nothing.
constexpr succeeded success() { return {}; }

/// A value of type T, or the failure E that prevented it. Each layer names its own error
/// type (the operating-system layer's `os::error`, the runner's `io_error`, ...).
/// Never dropped unread: a caller that means to pass over a failure says so with (void).
template <class T, class E>
class [[nodiscard]] basic_result {
  static_assert(!std::is_same_v<T, E>, "a value and an error of one type cannot be told apart");

 public:
  basic_result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  basic_result(E failure) : state_(std::in_place_index<1>, std::move(failure)) {}
  basic_result(succeeded) requires std::is_same_v<T, std::monostate>
      : state_(std::in_place_index<0>) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  E& failure() { return std::get<1>(state_); }
  const E& failure() const { return std::get<1>(state_); }

 private:
  std::variant<T, E> state_;
};

/// Success, or the failure E of an operation that yields nothing.
template <class E>
using status_of = basic_result<std::monostate, E>;

}  // namespace os
