/*
 * Hands out a fixed number of places and passes a freed one straight to the longest waiting
 * ticket. A caller tries try_enter, then join, and calls claim once woken or when giving up;
 * dropping the pass runs leave. One mutex guards the count, the line and the handed flags, and no
 * place is free while a ticket waits.
 */
#include "catalog/slots.h"

#include <algorithm>

namespace vl::catalog {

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

Slots::Pass Slots::try_enter() {
  std::lock_guard lock(mu_);
  if (free_ == 0) return Pass();
  --free_;
  return Pass(this);
}

std::shared_ptr<Slots::Ticket> Slots::join(std::function<void()> wake) {
  auto ticket = std::make_shared<Ticket>();
  {
    std::lock_guard lock(mu_);
    if (free_ == 0) {
      ticket->wake = std::move(wake);
      line_.push_back(ticket);
      return ticket;
    }
    // A place went free since the caller found none.
    --free_;
    ticket->handed = true;
  }
  // Called after the lock is released, since a wake that calls claim would otherwise deadlock.
  wake();
  return ticket;
}

Slots::Pass Slots::claim(const std::shared_ptr<Ticket>& ticket) {
  std::lock_guard lock(mu_);
  if (ticket->handed) {
    // Clearing the flag keeps a second claim from giving the same place twice.
    ticket->handed = false;
    return Pass(this);
  }
  auto it = std::find(line_.begin(), line_.end(), ticket);
  if (it != line_.end()) line_.erase(it);
  return Pass();
}

void Slots::leave() {
  std::function<void()> wake;
  {
    std::lock_guard lock(mu_);
    if (line_.empty()) {
      ++free_;
      return;
    }
    auto next = std::move(line_.front());
    line_.pop_front();
    // The count stays at zero, so a newcomer cannot overtake the line. The ticket must be claimed,
    // or its place is lost.
    next->handed = true;
    wake = std::move(next->wake);
  }
  if (wake) wake();
}

Slots& Admission::source(std::string_view code) {
  std::lock_guard lock(mu_);
  auto it = sources_.find(code);
  // Entries are not erased and each Slots has its own allocation, so the returned reference
  // outlives the lock.
  if (it == sources_.end()) it = sources_.emplace(std::string(code), std::make_unique<Slots>(per_source_)).first;
  return *it->second;
}

}  // namespace vl::catalog
