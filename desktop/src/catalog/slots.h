#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vl::catalog {

// A fixed number of places for one kind of work. A request waits for a place
// while its caller is still there, and at most a bounded time.
class Slots {
 public:
  explicit Slots(std::size_t places) : free_(places) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // One place, taken until the pass is dropped; an empty pass when the caller
  // went away or the wait ran out.
  class Pass {
   public:
    Pass() = default;
    Pass(Pass&& o) noexcept : slots_(std::exchange(o.slots_, nullptr)) {}
    Pass& operator=(Pass&& o) noexcept;
    ~Pass();
    explicit operator bool() const { return slots_ != nullptr; }

   private:
    friend class Slots;
    explicit Pass(Slots* s) : slots_(s) {}
    Slots* slots_ = nullptr;
  };

  Pass enter(const std::atomic<bool>* gone, std::chrono::steady_clock::duration longest);

 private:
  void leave();

  std::mutex mu_;
  std::condition_variable freed_;
  std::size_t free_;
};

// Where the catalogue's requests take their places: searches and streams
// from pools of their own, and each source from a share of the searches', so
// that one silent service cannot hold them all.
struct Admission {
  Admission(std::size_t searches, std::size_t streams, std::size_t per_source)
      : searches(searches), streams(streams), per_source_(per_source) {}

  Slots searches;
  Slots streams;
  Slots& source(std::string_view code);

 private:
  std::size_t per_source_;
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<Slots>, std::less<>> sources_;
};

}  // namespace vl::catalog
