#pragma once
// The community records: listener boards, friendships, rooms and messages,
// published themes. Pure functions over the store; the caller holds the
// server lock and commits.
#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "social/boards.h"
#include "store/records.h"

namespace vs::social {

constexpr std::size_t kMaxMessages = 500;
constexpr std::size_t kMaxRooms = 100;
constexpr std::size_t kMaxThemes = 500;
constexpr std::size_t kMaxNameBytes = 96;
constexpr std::size_t kMaxValueBytes = 1000;
constexpr std::int64_t kMaxListenSeconds = 86400;
constexpr std::size_t kMaxOwnerFriends = 5;

struct Action {
  std::string Kind, Value, Room;
  template <class V>
  void fields(V& v) {
    v("Kind", Kind);
    v("Value", Value);
    v("Room", Room);
  }
};

// The feed as a record (its JSON is what feed_json writes).
struct Feed {
  Board all;
  Strings friends;
  std::optional<std::vector<Message>> messages;
  Board monthly;
  Strings requests;
  std::optional<std::vector<Room>> rooms;
  bool shared = false;
  std::optional<std::vector<Theme>> themes;
  template <class V>
  void fields(V& v) {
    v("all", all);
    v("friends", friends);
    v("messages", messages);
    v("monthly", monthly);
    v("requests", requests);
    v("rooms", rooms);
    v("shared", shared);
    v("themes", themes);
  }
};

struct Refusal {
  int status;
  std::string text;
};

// What `act` needs of the world besides the store.
struct Moment {
  std::int64_t now_ms = 0;  // Unix milliseconds
  std::string month;        // month_key of now
};

// "YYYY-MM" of a Unix time in UTC.
std::string month_key(std::int64_t unix_seconds);

// The JSON of the feed's parts that are the same for every caller, kept
// until a commit changes what they are made of (server lock held). Readers
// under the shared server lock build a missing part under a lock of its own;
// a part is dropped only with the server lock exclusive, so what they were
// given stays.
class FeedParts {
 public:
  // A message's JSON with its room, for the callers that may read it.
  struct Said {
    std::string room, json;
  };

  // Drops the parts that a change of these lists makes stale.
  void forget(bool messages, bool rooms, bool themes);

  const std::string& rooms(const Store& store);
  const std::string& themes(const Store& store);
  const std::vector<Said>& messages(const Store& store);

  // Every part kept is what the store gives now (the test build checks).
  bool current(const Store& store) const;

 private:
  std::mutex build_;
  std::optional<std::string> rooms_, themes_;
  std::optional<std::vector<Said>> messages_;
};

// The caller's view of the community as JSON, without a final line feed: the
// bytes of json::write of its Feed. `boards` and `parts` follow `store`;
// `shared`: the caller's shared-catalogue access.
std::string feed_json(const Store& store, const Boards& boards, FeedParts& parts, const Account& caller, bool shared,
                      std::string_view month);

enum class Done { feed, listen };

// The parts of the store an accepted action may have changed.
struct Changed {
  std::vector<std::string> users;  // account names
  bool messages = false, rooms = false, themes = false;
};

// Applies one action of `caller` (an account of `store`). A refusal leaves the
// store untouched. `is_owner` tells whether an account owns the shared catalogue.
// `changed` names what an accepted action may have changed.
std::expected<Done, Refusal> act(Store& store, Account& caller, const Action& action, const Moment& now,
                                 const std::function<bool(const Account&)>& is_owner, Changed& changed);

}  // namespace vs::social
