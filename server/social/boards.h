#pragma once
// The listener boards, kept up to date as listens, privacy and friendships
// change, so that a feed looks only at the rows that can make a board for
// its caller instead of at every account. Read and changed under the server
// lock, like the store it follows.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/records.h"

namespace vs::social {

struct Listener {
  std::string Name;
  std::int64_t Count = 0;
  std::int64_t Seconds = 0;
  template <class V>
  void fields(V& v) {
    v("Name", Name);
    v("Count", Count);
    v("Seconds", Seconds);
  }
};

using Board = std::optional<std::vector<Listener>>;

inline constexpr std::size_t kBoardRows = 50;

// The "stats" privacy value under which an account is seen only by the
// accounts it lists as friends; absent (-1) and 2 hide it, others show it.
inline constexpr std::int64_t kStatsFriends = 1;

class Boards {
 public:
  // Everything from the store again: at start and after a rollback.
  void rebuild(const Store& store);

  // The accounts of these names (store keys) as they are now; a name that is
  // gone leaves the boards. Accounts added or removed without being named are
  // found by their count, and then everything is read again.
  void update(const Store& store, const std::vector<std::string>& names);

  // The all-time board and the board of `month` as `caller` sees them.
  Board all(const Account& caller) const;
  Board monthly(const Account& caller, std::string_view month) const;

  // Same accounts with the same rows (the test build checks every update
  // against a rebuild).
  bool operator==(const Boards& other) const;

 private:
  // What the boards need of an account.
  struct Entry {
    std::string name;
    std::int64_t stats = -1;
    Totals total, month;
    std::string month_key;
    std::vector<std::string> friends;  // kept only while stats is kStatsFriends
    bool operator==(const Entry& o) const {
      return name == o.name && stats == o.stats && total.Count == o.total.Count && total.Seconds == o.total.Seconds &&
             month.Count == o.month.Count && month.Seconds == o.month.Seconds && month_key == o.month_key &&
             friends == o.friends;
    }
  };
  // A board row; most seconds first, then name, then key (names may repeat
  // in a hand-edited store).
  struct Row {
    std::int64_t seconds;
    std::string name, key;
    std::int64_t count;
    bool operator<(const Row& o) const {
      if (seconds != o.seconds) return seconds > o.seconds;
      if (name != o.name) return name < o.name;
      return key < o.key;
    }
  };
  using Rows = std::set<Row>;

  static bool public_stats(std::int64_t stats);
  void add(const std::string& key, const Account& a);
  void remove(const std::string& key);
  Board board(const Account& caller, const Rows* seen_by_all, const std::optional<std::string_view>& month) const;

  std::unordered_map<std::string, Entry> accounts_;  // by store key
  // Rows of the accounts that everyone sees.
  Rows all_public_;
  std::map<std::string, Rows, std::less<>> monthly_public_;  // by month key
  // Keys of the accounts seen only by their friends, by each name they list.
  std::unordered_map<std::string, std::set<std::string>> friends_only_;
  // Keys of the accounts whose name is not their key, by name: each is seen
  // by every account of its name.
  std::unordered_map<std::string, std::set<std::string>> renamed_;
};

}  // namespace vs::social
