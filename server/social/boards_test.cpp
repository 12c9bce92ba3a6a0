#include "social/boards.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "json/json.h"
#include "social/feed.h"

namespace vs::social {
namespace {

constexpr std::size_t kRows = 50;

bool lists(const Strings& names, std::string_view name) {
  return names && std::find(names->begin(), names->end(), name) != names->end();
}

// The feed as a walk over every account and every message computes it.
Feed walked_feed(const Store& store, const Account& caller, bool shared, std::string_view month) {
  auto visible = [&](const Account& a) {
    if (&a == &caller || a.Name == caller.Name) return true;
    std::int64_t stats = -1;
    if (a.Library.Privacy)
      if (auto it = a.Library.Privacy->find("stats"); it != a.Library.Privacy->end()) stats = it->second;
    if (stats == -1 || stats == 2) return false;
    if (stats == 1) return lists(a.Friends, caller.Name);
    return true;
  };
  auto rank = [](std::vector<Listener> rows) -> Board {
    if (rows.empty()) return std::nullopt;
    // Rows come in key order; rows of one name (a hand-edited store) keep it.
    std::stable_sort(rows.begin(), rows.end(), [](const Listener& a, const Listener& b) {
      return a.Seconds != b.Seconds ? a.Seconds > b.Seconds : a.Name < b.Name;
    });
    if (rows.size() > kRows) rows.resize(kRows);
    return rows;
  };
  std::vector<Listener> all, monthly;
  for (const auto& [key, a] : *store.Users) {
    if (!visible(a)) continue;
    if (a.Total.Count > 0) all.push_back({a.Name, a.Total.Count, a.Total.Seconds});
    if (a.Month.Count > 0 && a.MonthKey == month) monthly.push_back({a.Name, a.Month.Count, a.Month.Seconds});
  }
  Feed f;
  f.all = rank(all);
  f.monthly = rank(monthly);
  if (store.Messages)
    for (const auto& m : *store.Messages) {
      bool readable = m.Room.empty();
      if (!readable && store.Rooms)
        for (const auto& r : *store.Rooms)
          if (r.Name == m.Room) {
            readable = lists(r.Members, caller.Name);
            break;
          }
      if (!readable) continue;
      if (!f.messages) f.messages.emplace();
      f.messages->push_back(m);
    }
  f.friends = caller.Friends;
  f.requests = caller.Requests;
  f.rooms = store.Rooms;
  f.shared = shared;
  f.themes = store.Themes;
  return f;
}

// Random stores changed by random actions, privacy edits, sign-ups and
// renames: after every change the kept boards give every account exactly
// the feed that a walk over the whole store gives.
class RandomStores : public ::testing::Test {
 protected:
  std::mt19937 rng{2024};
  const std::vector<std::string> months{"2023-11", "2023-10", ""};
  const Moment now{1'700'000'000'000, "2023-11"};
  std::vector<std::string> pool;  // names in use, and some that no account has
  Store store;
  Boards boards;
  FeedParts parts;

  std::size_t pick(std::size_t n) { return rng() % n; }
  const std::string& any_name() { return pool[pick(pool.size())]; }

  Strings some_names(std::size_t most) {
    if (pick(5) == 0) return std::nullopt;
    std::vector<std::string> out;
    for (std::size_t n = pick(most + 1); n > 0; --n) out.push_back(any_name());
    return out;
  }

  void randomize(Account& a) {
    // Few distinct seconds, so that rows tie and the name decides.
    a.Total = Totals{std::int64_t(pick(3)), std::int64_t(pick(6)) * 100};
    a.Month = Totals{std::int64_t(pick(3)), std::int64_t(pick(6)) * 10};
    a.MonthKey = months[pick(months.size())];
    static const std::int64_t kStats[] = {-1, 0, 1, 1, 2, 3, -7};
    std::int64_t stats = kStats[pick(std::size(kStats))];
    a.Library.Privacy.reset();
    if (stats != -1) a.Library.Privacy = std::map<std::string, std::int64_t>{{"stats", stats}};
    if (pick(4) == 0) {
      if (!a.Library.Privacy) a.Library.Privacy.emplace();
      (*a.Library.Privacy)["requests"] = std::int64_t(pick(3));
    }
    a.Friends = some_names(6);
    a.Requests = some_names(3);
  }

  void make_store(std::size_t accounts) {
    store = Store{};
    store.Users.emplace();
    pool.clear();
    for (std::size_t i = 0; i < accounts + accounts / 4 + 3; ++i) pool.push_back("u" + std::to_string(100 + i));
    for (std::size_t i = 0; i < accounts; ++i) {
      Account& a = (*store.Users)[pool[i]];
      a.Name = pool[i];
      randomize(a);
    }
    store.Rooms = std::vector<Room>{{"r1", pool[0], std::vector<std::string>{pool[0], pool[1]}}};
    store.Messages =
        std::vector<Message>{{pool[0], "hi", "", 1}, {pool[1], "in r1", "r1", 2}, {pool[2], "x", "gone", 3}};
    store.Themes = std::vector<Theme>{{"t", pool[1], "Nord", 4}};
    boards.rebuild(store);
    parts.forget(true, true, true);
  }

  const std::string& any_key() {
    auto it = store.Users->begin();
    std::advance(it, pick(store.Users->size()));
    return it->first;
  }
  Account& any_account() { return store.Users->at(any_key()); }

  // One change of the kinds the server makes, and the boards told of it as
  // its commit tells them.
  void change() {
    switch (pick(6)) {
      case 0:
      case 1: {
        static const char* kKinds[] = {"listen",   "listen",  "friend", "friend", "reject",
                                       "unfriend", "message", "create", "join",   "leave"};
        std::string kind = kKinds[pick(std::size(kKinds))];
        std::string value = kind == "listen" ? std::to_string(1 + pick(400)) : any_name();
        std::string room = pick(2) ? "r1" : "";
        Changed changed;
        auto done = act(
            store, any_account(), Action{kind, value, room}, now, [](const Account& a) { return a.Name == "u100"; },
            changed);
        if (done) {
          boards.update(store, changed.users);
          parts.forget(changed.messages, changed.rooms, changed.themes);
        }
        break;
      }
      case 2: {  // a library upload with new privacy, or a profile edit
        std::string key = any_key();
        randomize(store.Users->at(key));
        boards.update(store, {key});
        break;
      }
      case 3: {  // a sign-up: named, or found by the count of accounts
        std::string name = "n" + std::to_string(rng());
        pool.push_back(name);
        Account& a = (*store.Users)[name];
        a.Name = name;
        if (pick(2)) randomize(a);
        boards.update(store, pick(2) ? std::vector<std::string>{name} : std::vector<std::string>{});
        break;
      }
      case 4: {  // a rename: the name moves everywhere, and everything is read again
        std::string old = any_key(), name = "m" + std::to_string(rng());
        pool.push_back(name);
        auto node = store.Users->extract(old);
        node.mapped().Name = name;
        node.key() = name;
        store.Users->insert(std::move(node));
        for (auto& [_, other] : *store.Users)
          for (Strings* list : {&other.Friends, &other.Requests})
            if (*list) std::replace(list->value().begin(), list->value().end(), old, name);
        for (auto& room : *store.Rooms)
          if (room.Members) std::replace(room.Members->begin(), room.Members->end(), old, name);
        for (auto& m : *store.Messages)
          if (m.Name == old) m.Name = name;
        boards.rebuild(store);
        parts.forget(true, true, true);
        break;
      }
      default: {  // an account that saw nothing change
        boards.update(store, {any_key()});
        break;
      }
    }
  }

  void expect_same_feeds(const std::string& where) {
    Boards full;
    full.rebuild(store);
    ASSERT_TRUE(full == boards) << where;
    ASSERT_TRUE(parts.current(store)) << where;
    for (const auto& [key, caller] : *store.Users)
      for (const std::string& month : {months[0], months[1]}) {
        bool shared = key.size() % 2;
        ASSERT_EQ(feed_json(store, boards, parts, caller, shared, month),
                  json::write(walked_feed(store, caller, shared, month)))
            << where << ", caller " << key << ", month " << month;
      }
  }
};

TEST_F(RandomStores, KeptBoardsGiveTheWalkedFeed) {
  for (std::size_t accounts : {1, 5, 40, 120}) {
    for (int round = 0; round < 4; ++round) {
      make_store(accounts);
      expect_same_feeds("start");
      for (int step = 0; step < 60; ++step) {
        change();
        expect_same_feeds("step " + std::to_string(step) + " of a store of " + std::to_string(accounts));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// A hand-edited store may hold an account under another name than its own:
// its rows carry its name and its owner of that name sees them.
TEST_F(RandomStores, AccountsKeptUnderAnotherName) {
  make_store(60);
  Account moved = store.Users->at("u105");
  moved.Name = "u106";
  moved.Total = Totals{2, 999};
  moved.Month = Totals{1, 777};
  moved.MonthKey = now.month;
  moved.Library.Privacy.reset();
  (*store.Users)["zz-elsewhere"] = moved;
  boards.rebuild(store);
  // Messages in a room of a repeated name: the first room of that name decides.
  store.Rooms->push_back(Room{"r1", "u103", std::vector<std::string>{"u103", "u104"}});
  store.Rooms->push_back(Room{"r2", "u105", std::vector<std::string>{"u105"}});
  store.Messages->push_back(Message{"u105", "in r2", "r2", 9});
  store.Messages->push_back(Message{"u103", "second r1", "r1", 10});
  parts.forget(true, true, true);
  expect_same_feeds("start");
  for (int step = 0; step < 40 && !HasFatalFailure(); ++step) {
    change();
    expect_same_feeds("step " + std::to_string(step));
  }
}

}  // namespace
}  // namespace vs::social
