#pragma once
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace vl {

// A value behind a lock of its own. A holder that leaves by an exception
// leaves the cell poisoned for good; every user then takes its own fallback
// instead of trusting a half-written value.
template <class T>
class Cell {
 public:
  explicit Cell(T initial) : value_(std::move(initial)) {}

  // A copy of the value, or nothing while the cell is poisoned.
  std::optional<T> get() {
    std::lock_guard lock(mu_);
    if (poisoned_) return std::nullopt;
    return value_;
  }

  // Replaces the value; false while the cell is poisoned.
  bool set(T value) {
    std::lock_guard lock(mu_);
    if (poisoned_) return false;
    value_ = std::move(value);
    return true;
  }

  // Runs f(value) under the lock; nothing while poisoned.
  template <class F>
  auto with(F&& f) -> std::optional<decltype(f(std::declval<T&>()))> {
    std::lock_guard lock(mu_);
    if (poisoned_) return std::nullopt;
    struct Guard {
      Cell* cell;
      int uncaught = std::uncaught_exceptions();
      ~Guard() {
        if (std::uncaught_exceptions() > uncaught) cell->poisoned_ = true;
      }
    } guard{this};
    return f(value_);
  }

  bool poisoned() {
    std::lock_guard lock(mu_);
    return poisoned_;
  }

  // Test hook: behave as if a holder had failed while holding the lock.
  void poison() {
    std::lock_guard lock(mu_);
    poisoned_ = true;
  }

 private:
  std::mutex mu_;
  T value_;
  bool poisoned_ = false;
};

}  // namespace vl
