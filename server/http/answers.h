#pragma once
// Encoded answers kept for readers, by key, within a byte budget: a reading
// route answers from here until what the answer was made of changes. The
// owner drops entries when it learns of a change; the budget drops the
// oldest entries first. Thread-safe: readers under a shared server lock put
// and find concurrently.
#include <cstddef>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vs {

template <class Key>
class KeptAnswers {
 public:
  using Answer = std::shared_ptr<const std::string>;

  explicit KeptAnswers(std::size_t budget) : budget_(budget) {}

  Answer find(const Key& key) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second.answer;
  }

  // Keeps `answer` under `key`, in place of what was kept there.
  void put(const Key& key, Answer answer) {
    if (!answer || answer->size() > budget_) return;
    std::lock_guard lock(mu_);
    erase(entries_.find(key));
    bytes_ += answer->size();
    auto at = order_.insert(order_.end(), key);
    entries_.emplace(key, Entry{std::move(answer), at});
    while (bytes_ > budget_) erase(entries_.find(order_.front()));
  }

  void drop(const Key& key) {
    std::lock_guard lock(mu_);
    erase(entries_.find(key));
  }

  void clear() {
    std::lock_guard lock(mu_);
    entries_.clear();
    order_.clear();
    bytes_ = 0;
  }

  // Calls f(key, answer) for every entry kept.
  template <class F>
  void each(F&& f) const {
    std::lock_guard lock(mu_);
    for (const auto& [key, e] : entries_) f(key, *e.answer);
  }

  std::size_t bytes() const {
    std::lock_guard lock(mu_);
    return bytes_;
  }

 private:
  struct Entry {
    Answer answer;
    typename std::list<Key>::iterator at;  // in `order_`
  };

  void erase(typename std::map<Key, Entry>::iterator it) {
    if (it == entries_.end()) return;
    bytes_ -= it->second.answer->size();
    order_.erase(it->second.at);
    entries_.erase(it);
  }

  const std::size_t budget_;
  mutable std::mutex mu_;
  std::map<Key, Entry> entries_;
  std::list<Key> order_;  // oldest first
  std::size_t bytes_ = 0;
};

}  // namespace vs
