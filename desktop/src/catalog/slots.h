#pragma once
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace vl::catalog {

// A fixed number of places for one kind of work, and the line of requests
// waiting for one. A request in the line holds nothing but its ticket: the
// place a leaving request lets go is handed to the first ticket, whose wake
// is then called.
class Slots {
 public:
  explicit Slots(std::size_t places) : free_(places) {}
  Slots(const Slots&) = delete;
  Slots& operator=(const Slots&) = delete;

  // One place, taken until the pass is dropped; an empty pass holds none.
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

  // A place in the line.
  struct Ticket {
    std::function<void()> wake;
    bool handed = false;  // a place is the ticket's
  };

  // A free place, or an empty pass when there is none.
  Pass try_enter();
  // Joins the line. wake is called once a place is handed to the ticket, on
  // the thread that lets it go (or on this one, when a place is free by now);
  // it must not wait for anything.
  std::shared_ptr<Ticket> join(std::function<void()> wake);
  // The place handed to the ticket, or an empty pass with the ticket taken
  // out of the line.
  Pass claim(const std::shared_ptr<Ticket>& ticket);

 private:
  void leave();

  std::mutex mu_;
  std::size_t free_;
  std::deque<std::shared_ptr<Ticket>> line_;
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
