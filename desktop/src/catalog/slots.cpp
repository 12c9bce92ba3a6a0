#include "catalog/slots.h"

namespace vl::catalog {
namespace {

// How often a waiting request looks whether its caller is still there.
constexpr std::chrono::milliseconds kGoneCheck{50};

}  // namespace

Slots::Pass::~Pass() {
  if (slots_) slots_->leave();
}

Slots::Pass& Slots::Pass::operator=(Pass&& o) noexcept {
  if (this != &o) {
    if (slots_) slots_->leave();
    slots_ = std::exchange(o.slots_, nullptr);
  }
  return *this;
}

Slots::Pass Slots::enter(const std::atomic<bool>* gone, std::chrono::steady_clock::duration longest) {
  const auto until = std::chrono::steady_clock::now() + longest;
  std::unique_lock lock(mu_);
  while (free_ == 0) {
    if (gone && gone->load()) return Pass();
    auto now = std::chrono::steady_clock::now();
    if (now >= until) return Pass();
    freed_.wait_until(lock, std::min<std::chrono::steady_clock::time_point>(until, now + kGoneCheck));
  }
  if (gone && gone->load()) return Pass();
  --free_;
  return Pass(this);
}

void Slots::leave() {
  {
    std::lock_guard lock(mu_);
    ++free_;
  }
  freed_.notify_one();
}

Slots& Admission::source(std::string_view code) {
  std::lock_guard lock(mu_);
  auto it = sources_.find(code);
  if (it == sources_.end()) it = sources_.emplace(std::string(code), std::make_unique<Slots>(per_source_)).first;
  return *it->second;
}

}  // namespace vl::catalog
