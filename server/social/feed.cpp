/*
 * Applies a user's social action to the store and writes the feed a user reads. act checks the
 * text, picks the action by its kind and marks in Changed which accounts or lists it concerns, so
 * that its caller can update the boards and forget the matching cached parts. feed_json joins
 * those cached parts, the same for every caller, with what depends on one caller: boards, friends,
 * requests and the choice of readable messages. Refusals come back as a status and a text.
 */
#include "social/feed.h"

#include <algorithm>
#include <charconv>
#include <ctime>

#include "json/json.h"
#include "vl/text.h"

namespace vs::social {
namespace {

const char* const kPalettes[] = {"Neutral", "AMOLED", "Crimson", "Nord", "Под трек"};

bool contains(const Strings& list, std::string_view name) {
  return list && std::find(list->begin(), list->end(), name) != list->end();
}

void append(Strings& list, const std::string& name) {
  if (!list) list.emplace();
  list->push_back(name);
}

void remove_all(Strings& list, std::string_view name) {
  if (!list) return;
  std::erase(*list, name);
}

// -1 when the key is absent.
std::int64_t privacy(const Account& a, const char* key) {
  if (!a.Library.Privacy) return -1;
  auto it = a.Library.Privacy->find(key);
  return it == a.Library.Privacy->end() ? -1 : it->second;
}

Room* find_room(Store& store, std::string_view name) {
  if (!store.Rooms) return nullptr;
  for (auto& r : *store.Rooms)
    if (r.Name == name) return &r;
  return nullptr;
}

Account* find_account(Store& store, const std::string& name) {
  if (!store.Users) return nullptr;
  auto it = store.Users->find(name);
  return it == store.Users->end() ? nullptr : &it->second;
}

// A decimal integer with an optional sign, nothing else.
std::optional<std::int64_t> parse_int(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  // The sign is already cut off and an unsigned from_chars takes none, so "+-5" fails here; "12a"
  // fails because p stops before the end.
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  // A negative number may have a magnitude one larger: 9223372036854775808 passes with a minus and
  // fails without.
  if (v > static_cast<std::uint64_t>(INT64_MAX) + (negative ? 1 : 0)) return std::nullopt;
  return negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
}

Refusal refuse(int status, std::string text) { return Refusal{status, std::move(text)}; }

std::expected<Done, Refusal> listen(Account& me, std::string_view value, const Moment& now) {
  auto seconds = parse_int(value);
  if (!seconds || *seconds < 1 || *seconds > kMaxListenSeconds)
    return std::unexpected(refuse(400, "Неверная длительность"));
  // The first listen of a new month starts Month from zero: with 2023-10 stored and 2023-11 now, a
  // listen of 30 seconds leaves a count of 1 and 30 seconds, while Total goes on growing.
  if (me.MonthKey != now.month) {
    me.MonthKey = now.month;
    me.Month = Totals{};
  }
  me.Total.Count += 1;
  me.Total.Seconds += *seconds;
  me.Month.Count += 1;
  me.Month.Seconds += *seconds;
  return Done::listen;
}

void leave(Store& store, Room& room, const std::string& me) {
  if (!contains(room.Members, me)) return;
  remove_all(room.Members, me);
  if (!room.Members->empty()) {
    // Members join at the end of the list, so the room passes to the one who has been in it
    // longest.
    if (room.Owner == me) room.Owner = room.Members->front();
    return;
  }
  // Copied because the erase destroys the room, while its messages are still to be found by this
  // name.
  std::string name = room.Name;
  std::erase_if(*store.Rooms, [&](const Room& r) { return &r == &room; });
  if (store.Messages) std::erase_if(*store.Messages, [&](const Message& m) { return m.Room == name; });
}

bool share_a_friend(const Account& a, const Account& b) {
  if (!a.Friends || !b.Friends) return false;
  for (const auto& f : *a.Friends)
    if (contains(b.Friends, f)) return true;
  return false;
}

std::expected<Done, Refusal> friendship(Store& store, Account& me, const std::string& kind, std::string_view value,
                                        const std::function<bool(const Account&)>& is_owner, Changed& changed) {
  // Accounts are looked up in lower case and without one leading @, so "@Anna" finds the key
  // "anna".
  if (!value.empty() && value.front() == '@') value.remove_prefix(1);
  std::string name = vl::text::lower(value);
  changed.users = {me.Name, name};
  Account* target = find_account(store, name);

  if (kind == "unfriend") {
    if (!target || !contains(me.Friends, name)) return std::unexpected(refuse(404, "Друг не найден"));
    remove_all(me.Friends, name);
    remove_all(target->Friends, me.Name);
    return Done::feed;
  }

  // `me` has to be the element inside store.Users, since a request to oneself is recognised by
  // address.
  if (!target || target == &me) return std::unexpected(refuse(404, "Пользователь не найден"));

  // A request waiting from the other side turns "friend" into its acceptance and "reject" into its
  // removal; without one, "friend" files a new request below.
  if (contains(me.Requests, name)) {
    if (kind == "friend") {
      for (const Account* side : {static_cast<const Account*>(target), static_cast<const Account*>(&me)}) {
        // Both sides are checked before either list is touched, so a refusal keeps the request
        // waiting.
        if (is_owner(*side) && side->Friends && side->Friends->size() >= kMaxOwnerFriends)
          return std::unexpected(refuse(409, "В общем каталоге уже шесть участников. Сначала освободите место."));
      }
      remove_all(me.Requests, name);
      append(me.Friends, name);
      append(target->Friends, me.Name);
    } else {
      remove_all(me.Requests, name);
    }
    return Done::feed;
  }

  if (kind == "reject") return Done::feed;
  // Asking twice, or asking a friend, succeeds without adding a second entry.
  if (contains(target->Requests, me.Name) || contains(target->Friends, me.Name)) return Done::feed;
  // 2 turns all new requests away, 1 lets through those who share a friend with the target, and
  // other values, including -1 for unset, let everyone ask.
  switch (privacy(*target, "requests")) {
    case 2:
      return std::unexpected(refuse(403, "Пользователь ограничил заявки"));
    case 1:
      if (!share_a_friend(me, *target)) return std::unexpected(refuse(403, "Пользователь ограничил заявки"));
      break;
    default:
      break;
  }
  append(target->Requests, me.Name);
  return Done::feed;
}

}  // namespace

std::string month_key(std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // Months are cut in UTC: 1700000000 gives "2023-11" whatever the server's time zone.
  gmtime_r(&t, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d", tm.tm_year + 1900, tm.tm_mon + 1);
  return buf;
}

void FeedParts::forget(bool messages, bool rooms, bool themes) {
  // Readable messages depend on the rooms' members too, but that is decided
  // per caller; the parts hold only each message's own JSON.
  if (messages) messages_.reset();
  if (rooms) rooms_.reset();
  if (themes) themes_.reset();
}

// Built on first use and kept until forget; the lock keeps two feeds from building it at once. The
// reference outlives the lock, so forget must not run while a feed is still reading it.
const std::string& FeedParts::rooms(const Store& store) {
  std::lock_guard lock(build_);
  if (!rooms_) rooms_ = json::write(store.Rooms);
  return *rooms_;
}

const std::string& FeedParts::themes(const Store& store) {
  std::lock_guard lock(build_);
  if (!themes_) themes_ = json::write(store.Themes);
  return *themes_;
}

const std::vector<FeedParts::Said>& FeedParts::messages(const Store& store) {
  std::lock_guard lock(build_);
  if (!messages_) {
    messages_.emplace();
    if (store.Messages) {
      messages_->reserve(store.Messages->size());
      for (const auto& m : *store.Messages) messages_->push_back(Said{m.Room, json::write(m)});
    }
  }
  return *messages_;
}

bool FeedParts::current(const Store& store) const {
  if (rooms_ && *rooms_ != json::write(store.Rooms)) return false;
  if (themes_ && *themes_ != json::write(store.Themes)) return false;
  if (!messages_) return true;
  std::size_t n = store.Messages ? store.Messages->size() : 0;
  if (messages_->size() != n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const Message& m = (*store.Messages)[i];
    if ((*messages_)[i].room != m.Room || (*messages_)[i].json != json::write(m)) return false;
  }
  return true;
}

std::string feed_json(const Store& store, const Boards& boards, FeedParts& parts, const Account& caller, bool shared,
                      std::string_view month) {
  // Rooms whose messages the caller reads: of the rooms of one name, the first
  // decides.
  std::vector<std::string_view> seen, member_of;
  // The views collected here point into the store's own names, so the store must not change until
  // the feed is written.
  if (store.Rooms) {
    for (const auto& r : *store.Rooms) {
      if (std::find(seen.begin(), seen.end(), r.Name) != seen.end()) continue;
      seen.push_back(r.Name);
      if (contains(r.Members, caller.Name)) member_of.push_back(r.Name);
    }
  }
  const std::string& rooms = parts.rooms(store);
  const std::string& themes = parts.themes(store);
  const auto& said = parts.messages(store);
  Board all = boards.all(caller), monthly = boards.monthly(caller, month);

  std::size_t bytes = 256 + rooms.size() + themes.size() + kBoardRows * 2 * 64;
  for (const auto& m : said) bytes += m.json.size() + 1;
  std::string out;
  out.reserve(bytes);
  // The keys are written by hand in alphabetical order. The boards test compares this text exactly
  // with json::write of a whole Feed, so a new field must come at the same place in both.
  out += "{\"all\":";
  json::write_to(out, all);
  out += ",\"friends\":";
  json::write_to(out, caller.Friends);
  out += ",\"messages\":";
  bool any = false;
  for (const auto& m : said) {
    // A message without a room is for everyone; one whose room no longer exists matches no
    // membership and is left out.
    if (!m.room.empty() && std::find(member_of.begin(), member_of.end(), m.room) == member_of.end()) continue;
    // The opening bracket is written with the first readable message, so having none yields null,
    // not an empty array.
    out += any ? ',' : '[';
    any = true;
    out += m.json;
  }
  out += any ? "]" : "null";
  out += ",\"monthly\":";
  json::write_to(out, monthly);
  out += ",\"requests\":";
  json::write_to(out, caller.Requests);
  out += ",\"rooms\":";
  out += rooms;
  out += shared ? ",\"shared\":true" : ",\"shared\":false";
  out += ",\"themes\":";
  out += themes;
  out += '}';
  return out;
}

std::expected<Done, Refusal> act(Store& store, Account& me, const Action& action, const Moment& now,
                                 const std::function<bool(const Account&)>& is_owner, Changed& changed) {
  std::string_view value = vl::text::trim(action.Value);
  // This holds for every kind, so even a join or leave needs a Value that is not blank. The limit
  // counts bytes after trimming, and a Cyrillic letter takes two of them in UTF-8.
  if (value.empty() || value.size() > kMaxValueBytes) return std::unexpected(refuse(400, "Проверьте длину текста"));
  Room* room = find_room(store, action.Room);
  const std::string& kind = action.Kind;
  changed = Changed{};

  if (kind == "join" || kind == "leave") {
    // The flags are set before the checks and so stay set on a refusal too. Leaving counts as a
    // change of messages because the last member to go takes the room's messages along.
    changed.rooms = true;
    changed.messages = kind == "leave";
    if (!room) return std::unexpected(refuse(404, "Комната закрыта"));
    if (kind == "join") {
      if (!contains(room->Members, me.Name)) append(room->Members, me.Name);
    } else {
      leave(store, *room, me.Name);
    }
    return Done::feed;
  }
  if (kind == "listen") {
    changed.users.push_back(me.Name);
    return listen(me, value, now);
  }
  if (kind == "create") {
    changed.rooms = true;
    if (value.size() > kMaxNameBytes || (store.Rooms && store.Rooms->size() >= kMaxRooms) || find_room(store, value))
      return std::unexpected(refuse(400, "Выберите другое название"));
    if (!store.Rooms) store.Rooms.emplace();
    Room r{std::string(value), me.Name, std::vector<std::string>{me.Name}};
    store.Rooms->push_back(std::move(r));
    return Done::feed;
  }
  if (kind == "friend" || kind == "reject" || kind == "unfriend")
    return friendship(store, me, kind, value, is_owner, changed);
  if (kind == "install") {
    changed.themes = true;
    if (store.Themes) {
      for (auto& t : *store.Themes) {
        // For this kind Room carries the theme's author. A theme that is not found changes nothing
        // and still answers success.
        if (t.Name == value && t.Author == action.Room) {
          t.Downloads += 1;
          break;
        }
      }
    }
    return Done::feed;
  }
  if (kind == "message") {
    changed.messages = true;
    if (!action.Room.empty() && (!room || !contains(room->Members, me.Name)))
      return std::unexpected(refuse(403, "Войдите в комнату"));
    if (!store.Messages) store.Messages.emplace();
    store.Messages->push_back(Message{me.Name, std::string(value), action.Room, now.now_ms});
    // Drops the oldest from the front; one message over the limit erases one.
    if (store.Messages->size() > kMaxMessages)
      store.Messages->erase(
          store.Messages->begin(),
          store.Messages->begin() + static_cast<std::ptrdiff_t>(store.Messages->size() - kMaxMessages));
    return Done::feed;
  }
  if (kind == "publish") {
    changed.themes = true;
    // For this kind Room carries the palette, which must match an entry exactly, case included.
    bool palette =
        std::any_of(std::begin(kPalettes), std::end(kPalettes), [&](const char* p) { return action.Room == p; });
    if (value.size() > kMaxNameBytes || (store.Themes && store.Themes->size() >= kMaxThemes) || !palette)
      return std::unexpected(refuse(400, "Проверьте название и палитру"));
    if (!store.Themes) store.Themes.emplace();
    store.Themes->push_back(Theme{std::string(value), me.Name, action.Room, 0});
    return Done::feed;
  }
  return std::unexpected(refuse(400, "Неизвестное действие"));
}

}  // namespace vs::social
