/*
 * Keeps listener rankings as sorted sets that are adjusted one account at a time. A changed
 * account is taken out by the copy kept of its old values and put in again from the store, and a
 * mismatch in the number of accounts leads to a full rebuild. A read merges the rows that everyone
 * sees with those that depend on the caller, up to kBoardRows.
 */
#include "social/boards.h"

#include <algorithm>

namespace vs::social {
namespace {

std::int64_t stats_of(const Account& a) {
  if (!a.Library.Privacy) return -1;
  auto it = a.Library.Privacy->find("stats");
  return it == a.Library.Privacy->end() ? -1 : it->second;
}

}  // namespace

bool Boards::public_stats(std::int64_t stats) { return stats != -1 && stats != 2 && stats != kStatsFriends; }

void Boards::rebuild(const Store& store) {
  accounts_.clear();
  all_public_.clear();
  monthly_public_.clear();
  friends_only_.clear();
  renamed_.clear();
  if (!store.Users) return;
  accounts_.reserve(store.Users->size());
  for (const auto& [key, a] : *store.Users) add(key, a);
}

void Boards::update(const Store& store, const std::vector<std::string>& names) {
  for (const auto& key : names) {
    // Must come before add, which inserts into the sets without clearing the old rows; remove
    // finds those through the kept entry, not the store.
    remove(key);
    if (!store.Users) continue;
    if (auto it = store.Users->find(key); it != store.Users->end()) add(key, it->second);
  }
  // One sign-up that was not named leaves, say, 10 entries against 11 users and forces the
  // rebuild.
  if (accounts_.size() != (store.Users ? store.Users->size() : 0)) rebuild(store);
}

void Boards::add(const std::string& key, const Account& a) {
  Entry e{a.Name, stats_of(a), a.Total, a.Month, a.MonthKey, {}};
  if (e.stats == kStatsFriends && a.Friends) e.friends = *a.Friends;
  if (public_stats(e.stats)) {
    if (e.total.Count > 0) all_public_.insert(Row{e.total.Seconds, e.name, key, e.total.Count});
    if (e.month.Count > 0) monthly_public_[e.month_key].insert(Row{e.month.Seconds, e.name, key, e.month.Count});
  }
  for (const auto& f : e.friends) friends_only_[f].insert(key);
  if (e.name != key) renamed_[e.name].insert(key);
  accounts_.insert_or_assign(key, std::move(e));
}

void Boards::remove(const std::string& key) {
  auto it = accounts_.find(key);
  if (it == accounts_.end()) return;
  const Entry& e = it->second;
  if (public_stats(e.stats)) {
    // The count of 0 does not matter: rows are ordered by seconds, name and key, so the set finds
    // the row without it.
    if (e.total.Count > 0) all_public_.erase(Row{e.total.Seconds, e.name, key, 0});
    if (e.month.Count > 0) {
      auto m = monthly_public_.find(e.month_key);
      m->second.erase(Row{e.month.Seconds, e.name, key, 0});
      // An empty month left behind would make this differ from a rebuild, as operator== compares
      // the number of months.
      if (m->second.empty()) monthly_public_.erase(m);
    }
  }
  auto drop = [&](auto& by_name, const std::string& name) {
    auto found = by_name.find(name);
    if (found == by_name.end()) return;
    found->second.erase(key);
    if (found->second.empty()) by_name.erase(found);
  };
  for (const auto& f : e.friends) drop(friends_only_, f);
  if (e.name != key) drop(renamed_, e.name);
  accounts_.erase(it);
}

Board Boards::all(const Account& caller) const { return board(caller, &all_public_, std::nullopt); }

Board Boards::monthly(const Account& caller, std::string_view month) const {
  auto it = monthly_public_.find(month);
  return board(caller, it == monthly_public_.end() ? nullptr : &it->second, month);
}

Board Boards::board(const Account& caller, const Rows* seen_by_all,
                    const std::optional<std::string_view>& month) const {
  // Rows that only this caller may see: its own (every account of its name)
  // and those of accounts that show themselves to the friends they list.
  std::vector<const std::string*> keys;
  if (auto it = accounts_.find(caller.Name); it != accounts_.end() && it->second.name == caller.Name)
    keys.push_back(&it->first);
  for (const auto* by_name : {&renamed_, &friends_only_})
    if (auto it = by_name->find(caller.Name); it != by_name->end())
      for (const auto& key : it->second) keys.push_back(&key);
  std::vector<Row> own;
  for (const std::string* key : keys) {
    const Entry& e = accounts_.at(*key);
    if (public_stats(e.stats)) continue;  // on the rows everyone sees already
    const Totals& t = month ? e.month : e.total;
    // An account's month totals belong to its own month key, so a listener last heard in 2023-10
    // has no row for 2023-11.
    if (t.Count <= 0 || (month && e.month_key != *month)) continue;
    Row r{t.Seconds, e.name, *key, t.Count};
    // An account may come up twice, for example one that has the caller's name under another key
    // and also lists that name as a friend.
    if (std::find_if(own.begin(), own.end(), [&](const Row& o) { return o.key == r.key; }) == own.end())
      own.push_back(std::move(r));
  }
  std::sort(own.begin(), own.end());

  std::vector<Listener> rows;
  auto mine = own.begin();
  auto theirs = seen_by_all ? seen_by_all->begin() : Rows::const_iterator();
  // With no public set both iterators are value-initialised and compare equal, so that side counts
  // as exhausted.
  auto end = seen_by_all ? seen_by_all->end() : Rows::const_iterator();
  while (rows.size() < kBoardRows) {
    bool have_mine = mine != own.end(), have_theirs = theirs != end;
    if (!have_mine && !have_theirs) break;
    // Takes the better of the two heads: own rows of 300 and 100 seconds against a public one of
    // 200 give 300, 200, 100.
    const Row& r = (have_mine && (!have_theirs || *mine < *theirs)) ? *mine++ : *theirs++;
    rows.push_back(Listener{r.name, r.count, r.seconds});
  }
  if (rows.empty()) return std::nullopt;
  return rows;
}

bool Boards::operator==(const Boards& o) const {
  auto counts = [](const Rows& a, const Rows& b) {
    // Row has no equality and its order ignores the count, so equal rank is tested by < both ways
    // and the count separately.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Row& x, const Row& y) { return !(x < y) && !(y < x) && x.count == y.count; });
  };
  if (accounts_ != o.accounts_ || friends_only_ != o.friends_only_ || renamed_ != o.renamed_) return false;
  if (!counts(all_public_, o.all_public_) || monthly_public_.size() != o.monthly_public_.size()) return false;
  for (const auto& [month, rows] : monthly_public_) {
    auto it = o.monthly_public_.find(month);
    if (it == o.monthly_public_.end() || !counts(rows, it->second)) return false;
  }
  return true;
}

}  // namespace vs::social
