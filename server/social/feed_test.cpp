/*
 * Runs the community rules against small in-memory stores and checks both the answer and what is
 * left in the records. Each test builds a World of bare accounts, sends actions through
 * social::act, and then reads either the store itself or the feed that one caller would get. Steps
 * within a test build on the records left by earlier ones, so their order matters. Some tests set
 * account fields directly to reach a state that would take many actions.
 */
#include "social/feed.h"

#include <gtest/gtest.h>

#include "json/json.h"

namespace vs::social {
namespace {

// The two fields are set by hand and must agree: 1'700'000'000 seconds falls in November 2023 UTC.
// Tests that move the month change an account's MonthKey, not this value.
const Moment kNow{1'700'000'000'000, "2023-11"};

// One test's store with the accounts named in the constructor, plus the owner rule and the record
// of changes that act needs.
struct World {
  Store store;
  std::string owner;  // name of the shared catalogue's owner, if any
  Changed changed;

  World(std::initializer_list<const char*> names) {
    // Users is optional, and the helpers below dereference it, so it has to exist even for a World
    // with no names.
    store.Users.emplace();
    for (const char* n : names) (*store.Users)[n].Name = n;
  }
  // Uses at, so a misspelt name throws instead of quietly adding an account.
  Account& operator[](const std::string& n) { return store.Users->at(n); }

  std::expected<Done, Refusal> act(const std::string& who, std::string kind, std::string value, std::string room = "") {
    return social::act(
        store, (*this)[who], Action{std::move(kind), std::move(value), std::move(room)}, kNow,
        [&](const Account& a) { return a.Name == owner; }, changed);
  }
  // For steps that must succeed. The assertion returns only from this helper, so after a failure
  // the calling test still goes on. The strings are passed on as copies because the failure text
  // prints them again.
  void ok(const std::string& who, std::string kind, std::string value, std::string room = "") {
    auto r = act(who, kind, value, room);
    ASSERT_TRUE(r.has_value()) << kind << " " << value << ": " << r.error().text;
  }
  // Builds the boards and parts from nothing on each call, so direct edits of the store show up
  // without any update or forget. The JSON is read back into a Feed, which also checks that
  // feed_json writes something the reader accepts.
  Feed feed_of(const std::string& who) {
    Boards boards;
    boards.rebuild(store);
    FeedParts parts;
    Feed f;
    EXPECT_EQ(json::read(feed_json(store, boards, parts, (*this)[who], false, kNow.month), f, true), "");
    return f;
  }
};

// An absent list and an empty one give the same result here; tests that care about the difference
// look at the optional itself.
std::vector<std::string> names(const Strings& n) { return n ? *n : std::vector<std::string>{}; }

// Renders rows as "name:seconds" in board order, so one comparison covers who is listed, the value
// and the sorting.
std::vector<std::string> board(const std::optional<std::vector<Listener>>& rows) {
  std::vector<std::string> out;
  if (rows)
    for (const auto& r : *rows) out.push_back(r.Name + ":" + std::to_string(r.Seconds));
  return out;
}

TEST(Social, MonthKeyIsUtc) {
  EXPECT_EQ(month_key(0), "1970-01");
  // One second before the new year, so an offset from UTC or rounding up would give the wrong
  // month.
  EXPECT_EQ(month_key(1'704'067'199), "2023-12");  // 2023-12-31 23:59:59 UTC
  EXPECT_EQ(month_key(1'704'067'200), "2024-01");
}

TEST(Social, RefusalsLeaveTheStoreAlone) {
  // Several cases sit one step past a limit: 86401 seconds, 1001 bytes of text, 97 bytes of name.
  // The order of checks shows too: an unknown kind with a blank value gets the length refusal, and
  // only with a real value the unknown-action one. A no-break space counts as blank.
  struct Case {
    std::string kind, value, room;
    int status;
    std::string text;
  } cases[] = {
      {"listen", "0", "", 400, "Неверная длительность"},
      {"listen", "86401", "", 400, "Неверная длительность"},
      {"listen", "1.5", "", 400, "Неверная длительность"},
      {"listen", "x", "", 400, "Неверная длительность"},
      {"listen", "-5", "", 400, "Неверная длительность"},
      {"listen", "99999999999999999999", "", 400, "Неверная длительность"},
      {"listen", " ", "", 400, "Проверьте длину текста"},
      {"join", "", "r1", 400, "Проверьте длину текста"},
      {"leave", "\u00a0", "r1", 400, "Проверьте длину текста"},
      {"x", "", "", 400, "Проверьте длину текста"},
      {"message", std::string(1001, 'a'), "", 400, "Проверьте длину текста"},
      {"x", "v", "", 400, "Неизвестное действие"},
      {"Listen", "90", "", 400, "Неизвестное действие"},
      {"join", "x", "nope", 404, "Комната закрыта"},
      {"leave", "x", "R1", 404, "Комната закрыта"},
      {"create", "r1", "", 400, "Выберите другое название"},
      {"create", std::string(97, 'a'), "", 400, "Выберите другое название"},
      {"message", "hi", "r2", 403, "Войдите в комнату"},
      {"message", "hi", "gone", 403, "Войдите в комнату"},
      {"publish", "t", "Dark", 400, "Проверьте название и палитру"},
      {"publish", "t", "", 400, "Проверьте название и палитру"},
      {"publish", std::string(97, 'a'), "Nord", 400, "Проверьте название и палитру"},
      {"friend", "carol", "", 404, "Пользователь не найден"},
      {"friend", "@Alice", "", 404, "Пользователь не найден"},
      {"reject", "nobody", "", 404, "Пользователь не найден"},
      {"unfriend", "bob", "", 404, "Друг не найден"},
      {"unfriend", "ghost", "", 404, "Друг не найден"},
  };
  for (const auto& c : cases) {
    // A new World for each case, so nothing one case leaves behind can affect the next.
    World w{"alice", "bob"};
    w.store.Rooms.emplace();
    w.store.Rooms->push_back(Room{"r1", "alice", std::vector<std::string>{"alice"}});
    // Alice is not in r2, so writing there must fail with the same 403 as writing to a room that
    // does not exist.
    w.store.Rooms->push_back(Room{"r2", "bob", std::vector<std::string>{"bob"}});
    auto before_rooms = w.store.Rooms->size();
    auto r = w.act("alice", c.kind, c.value, c.room);
    ASSERT_FALSE(r.has_value()) << c.kind << " " << c.value;
    EXPECT_EQ(r.error().status, c.status) << c.kind << " " << c.value;
    EXPECT_EQ(r.error().text, c.text) << c.kind << " " << c.value;
    EXPECT_EQ(w.store.Rooms->size(), before_rooms);
    EXPECT_FALSE(w.store.Messages);
    EXPECT_FALSE(w.store.Themes);
    EXPECT_EQ(w["alice"].Total.Count, 0);
    EXPECT_FALSE(w["bob"].Requests);
  }
}

TEST(Social, ListenCountsAndRestartsTheMonth) {
  World w{"alice"};
  // Spaces around the number and a leading plus sign are accepted, so this and the next listen add
  // up to 100 seconds.
  auto r = w.act("alice", "listen", " 90 ");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(*r, Done::listen);
  w.ok("alice", "listen", "+10");
  EXPECT_EQ(w["alice"].Total.Count, 2);
  EXPECT_EQ(w["alice"].Total.Seconds, 100);
  EXPECT_EQ(w["alice"].Month.Seconds, 100);
  EXPECT_EQ(w["alice"].MonthKey, "2023-11");

  // Makes the kept month an old one. The next listen must restart Month at one listen of 86400
  // seconds, the longest allowed, while Total runs on to 100 + 86400 = 86500.
  w["alice"].MonthKey = "2023-10";
  w.ok("alice", "listen", "86400");
  EXPECT_EQ(w["alice"].Month.Count, 1);
  EXPECT_EQ(w["alice"].Month.Seconds, 86400);
  EXPECT_EQ(w["alice"].Total.Count, 3);
  EXPECT_EQ(w["alice"].Total.Seconds, 86500);
}

TEST(Social, BoardsFollowStatsPrivacyAndOrder) {
  World w{"me", "open", "friendsonly", "hidden", "absent", "stale", "zero"};
  // Gives an account one listen in the current month. Without a stats value Privacy stays unset,
  // which is a case of its own: "absent" must not be listed to others.
  auto set = [&](const char* n, std::int64_t secs, std::optional<std::int64_t> stats) {
    auto& a = w[n];
    a.Total = Totals{1, secs};
    a.Month = Totals{1, secs};
    a.MonthKey = kNow.month;
    if (stats) a.Library.Privacy = std::map<std::string, std::int64_t>{{"stats", *stats}};
  };
  set("me", 50, 2);    // own row always shows
  set("open", 50, 0);  // ties with "me": name order
  set("friendsonly", 70, 1);
  set("hidden", 90, 2);
  set("absent", 90, std::nullopt);
  set("stale", 10, 0);
  // An old month key keeps the row on the overall board but takes it off the monthly one.
  w["stale"].MonthKey = "2023-10";
  // Open to everyone but with no listens, so it must not get a row.
  w["zero"].Library.Privacy = std::map<std::string, std::int64_t>{{"stats", 0}};

  auto f = w.feed_of("me");
  EXPECT_EQ(board(f.all), (std::vector<std::string>{"me:50", "open:50", "stale:10"}));
  EXPECT_EQ(board(f.monthly), (std::vector<std::string>{"me:50", "open:50"}));

  // Only the row owner's list names the caller, and that is enough to show a friends-only row.
  w["friendsonly"].Friends = std::vector<std::string>{"me"};
  f = w.feed_of("me");
  EXPECT_EQ(board(f.all), (std::vector<std::string>{"friendsonly:70", "me:50", "open:50", "stale:10"}));
  // For another caller the row of "me" disappears, since its stats setting of 2 hides it from
  // everyone else.
  EXPECT_EQ(board(w.feed_of("open").all), (std::vector<std::string>{"open:50", "stale:10"}));
}

TEST(Social, BoardsKeepFiftyRows) {
  World w{};
  for (int i = 0; i < 60; ++i) {
    std::string n = "u" + std::to_string(100 + i);
    auto& a = (*w.store.Users)[n];
    a.Name = n;
    // Seconds run only from 0 to 6 over 60 accounts, so there are many ties for the name order to
    // settle.
    a.Total = Totals{1, i % 7};
    a.Library.Privacy = std::map<std::string, std::int64_t>{{"stats", 0}};
  }
  auto f = w.feed_of("u100");
  ASSERT_TRUE(f.all);
  ASSERT_EQ(f.all->size(), 50u);
  // Neighbours must be strictly ordered, by seconds downwards and then by name, which also rules
  // out a repeated row.
  for (std::size_t i = 1; i < f.all->size(); ++i) {
    const auto& a = (*f.all)[i - 1];
    const auto& b = (*f.all)[i];
    EXPECT_TRUE(a.Seconds > b.Seconds || (a.Seconds == b.Seconds && a.Name < b.Name));
  }
  // No account was given a month, so the monthly board is absent.
  EXPECT_FALSE(f.monthly);
}

TEST(Social, FriendshipRunsFromRequestToEnd) {
  World w{"alice", "bob", "carol"};
  // The target is found despite the leading @ and the different case.
  w.ok("alice", "friend", "@BOB");
  w.ok("alice", "friend", "bob");  // asking twice leaves one request
  EXPECT_EQ(names(w["bob"].Requests), std::vector<std::string>{"alice"});
  EXPECT_EQ(names(w.feed_of("bob").requests), std::vector<std::string>{"alice"});

  // The same action accepts when the other side has already asked: the request goes and both
  // accounts gain a friend.
  w.ok("bob", "friend", "alice");
  EXPECT_EQ(names(w["bob"].Requests), std::vector<std::string>{});
  EXPECT_EQ(names(w["bob"].Friends), std::vector<std::string>{"alice"});
  EXPECT_EQ(names(w["alice"].Friends), std::vector<std::string>{"bob"});

  w.ok("alice", "friend", "bob");  // already friends: nothing changes
  EXPECT_FALSE(w["bob"].Requests && !w["bob"].Requests->empty());

  w.ok("carol", "friend", "bob");
  w.ok("bob", "reject", "carol");
  EXPECT_EQ(names(w["bob"].Requests), std::vector<std::string>{});
  EXPECT_EQ(names(w["bob"].Friends), std::vector<std::string>{"alice"});
  w.ok("bob", "reject", "carol");  // nothing asked: nothing changes

  // Ending a friendship clears both lists, so the other side's own attempt afterwards is refused
  // with 404.
  w.ok("bob", "unfriend", "alice");
  EXPECT_EQ(names(w["alice"].Friends), std::vector<std::string>{});
  EXPECT_EQ(names(w["bob"].Friends), std::vector<std::string>{});
  auto again = w.act("alice", "unfriend", "bob");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().status, 404);
  EXPECT_EQ(again.error().text, "Друг не найден");
}

TEST(Social, RequestPrivacy) {
  World w{"alice", "bob", "carol", "dave"};
  w["bob"].Library.Privacy = std::map<std::string, std::int64_t>{{"requests", 2}};
  auto r = w.act("alice", "friend", "bob");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 403);
  EXPECT_EQ(r.error().text, "Пользователь ограничил заявки");

  (*w["bob"].Library.Privacy)["requests"] = 1;
  // A setting of 1 asks for a friend in common, and neither account has friends yet.
  r = w.act("alice", "friend", "bob");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Пользователь ограничил заявки");
  EXPECT_FALSE(w["bob"].Requests);

  // Dave is now on both lists, which is enough for the request to be filed.
  w["alice"].Friends = std::vector<std::string>{"dave"};
  w["bob"].Friends = std::vector<std::string>{"carol", "dave"};
  w.ok("alice", "friend", "bob");
  EXPECT_EQ(names(w["bob"].Requests), std::vector<std::string>{"alice"});

  // A request already filed is accepted by the target whatever its own setting.
  w["alice"].Library.Privacy = std::map<std::string, std::int64_t>{{"requests", 2}};
  w.ok("bob", "friend", "alice");
  EXPECT_EQ(names(w["alice"].Friends), (std::vector<std::string>{"dave", "bob"}));
}

TEST(Social, SharedOwnerKeepsAtMostFiveFriends) {
  // The limit must hold whether the owner accepts a request or has their own request accepted.
  for (bool owner_accepts : {true, false}) {
    World w{"owner", "f1", "f2", "f3", "f4", "f5", "late"};
    w.owner = "owner";
    // Five friends and the owner make the six members named in the refusal, so the next friendship
    // must fail.
    w["owner"].Friends = std::vector<std::string>{"f1", "f2", "f3", "f4", "f5"};
    std::string asker = owner_accepts ? "late" : "owner";
    std::string target = owner_accepts ? "owner" : "late";
    w[target].Requests = std::vector<std::string>{asker};
    auto r = w.act(target, "friend", asker);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 409);
    EXPECT_EQ(r.error().text, "В общем каталоге уже шесть участников. Сначала освободите место.");
    // The request survives the refusal and can still be accepted once there is room.
    EXPECT_EQ(names(w[target].Requests), std::vector<std::string>{asker});
    EXPECT_EQ(w["owner"].Friends->size(), 5u);
  }
}

TEST(Social, RoomsMessagesAndLeaving) {
  World w{"alice", "bob", "carol"};
  w.ok("alice", "create", " lounge ");
  ASSERT_TRUE(w.store.Rooms);
  EXPECT_EQ(w.store.Rooms->front().Name, "lounge");
  // The room goes in the last argument. The "x" is only filler, because a blank value is refused
  // for a join as well.
  w.ok("bob", "join", "x", "lounge");
  w.ok("bob", "join", "x", "lounge");  // once only
  EXPECT_EQ(names(w.store.Rooms->front().Members), (std::vector<std::string>{"alice", "bob"}));

  w.ok("alice", "message", " hello ", "lounge");
  w.ok("carol", "message", "public", "");
  auto r = w.act("carol", "message", "hi", "lounge");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Войдите в комнату");

  auto texts = [&](const std::string& who) {
    std::vector<std::string> out;
    auto f = w.feed_of(who);
    if (f.messages)
      for (auto& m : *f.messages) out.push_back(m.Name + ":" + m.Text + "@" + m.Room);
    return out;
  };
  // Bob sees his room's messages and the public ones, whose room is empty; carol, outside the
  // room, sees only the public one.
  EXPECT_EQ(texts("bob"), (std::vector<std::string>{"alice:hello@lounge", "carol:public@"}));
  EXPECT_EQ(texts("carol"), (std::vector<std::string>{"carol:public@"}));
  EXPECT_EQ(w.store.Messages->front().At, kNow.now_ms);

  w.ok("alice", "leave", "x", "lounge");  // the owner leaves: bob owns it
  EXPECT_EQ(w.store.Rooms->front().Owner, "bob");
  r = w.act("alice", "message", "back?", "lounge");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().status, 403);
  // Leaving an existing room one is not in is accepted without effect, unlike a room that does not
  // exist, which gives 404.
  w.ok("carol", "leave", "x", "lounge");  // not a member: nothing
  EXPECT_EQ(w.store.Rooms->size(), 1u);

  w.ok("bob", "leave", "x", "lounge");  // the last one: room and its messages go
  EXPECT_TRUE(w.store.Rooms->empty());
  EXPECT_EQ(texts("bob"), std::vector<std::string>{"carol:public@"});
}

TEST(Social, MessagesAndRoomsAreBounded) {
  World w{"alice"};
  // Writes m0 to m500, one more than the 500 kept, so the oldest, m0, must drop out.
  for (int i = 0; i < 501; ++i) w.ok("alice", "message", "m" + std::to_string(i));
  ASSERT_EQ(w.store.Messages->size(), 500u);
  EXPECT_EQ(w.store.Messages->front().Text, "m1");
  EXPECT_EQ(w.store.Messages->back().Text, "m500");

  // A name of exactly 96 bytes is allowed. With r1 to r99 that makes 100 rooms, and the next is
  // refused with the text used for a bad name.
  w.ok("alice", "create", std::string(96, 'b'));
  for (int i = 1; i < 100; ++i) w.ok("alice", "create", "r" + std::to_string(i));
  auto r = w.act("alice", "create", "one more");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Выберите другое название");
}

TEST(Social, ThemesPublishAndInstall) {
  World w{"alice", "bob"};
  // The same author may publish the same name again, unlike rooms, whose names must differ.
  for (const char* p : {"Neutral", "AMOLED", "Crimson", "Nord", "Под трек"}) w.ok("alice", "publish", " t ", p);
  ASSERT_EQ(w.store.Themes->size(), 5u);
  EXPECT_EQ(w.store.Themes->back().Palette, "Под трек");
  EXPECT_EQ(w.store.Themes->front().Name, "t");
  EXPECT_EQ(w.store.Themes->front().Author, "alice");

  // Here the last argument is the author. Five themes match, yet only the first gains a download;
  // an unknown author is accepted and counts nothing.
  w.ok("bob", "install", "t", "alice");
  w.ok("bob", "install", "t", "nobody");
  EXPECT_EQ((*w.store.Themes)[0].Downloads, 1);
  EXPECT_EQ((*w.store.Themes)[1].Downloads, 0);

  // Pads the list with empty themes up to the limit, so an otherwise valid publish is refused.
  w.store.Themes->resize(500);
  auto r = w.act("alice", "publish", "t", "Nord");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text, "Проверьте название и палитру");
}

// Whatever an accepted action leaves out of `changed` must be as it was: a
// save that re-encodes only the changed parts depends on it.
TEST(Social, ChangedNamesEveryChange) {
  World w{"alice", "bob", "carol"};
  w.owner = "carol";
  // The steps depend on each other: a join needs the room, an accept needs the request, and the
  // last leave removes the room with its messages.
  struct Step {
    std::string who, kind, value, room;
  } steps[] = {
      {"alice", "listen", "90", ""},     {"alice", "create", "r1", ""},    {"bob", "join", "x", "r1"},
      {"bob", "message", "hi", "r1"},    {"alice", "message", "all", ""},  {"alice", "friend", "@Bob", ""},
      {"bob", "friend", "alice", ""},    {"carol", "friend", "bob", ""},   {"bob", "reject", "carol", ""},
      {"alice", "publish", "t", "Nord"}, {"bob", "install", "t", "alice"}, {"alice", "leave", "x", "r1"},
      {"bob", "leave", "x", "r1"},       {"alice", "unfriend", "bob", ""}, {"bob", "listen", "5", ""},
  };
  for (const auto& st : steps) {
    Store before = w.store;
    w.ok(st.who, st.kind, st.value, st.room);
    const auto& c = w.changed;
    // Compares records by their JSON, so a difference in any written field counts.
    auto same = [](const auto& a, const auto& b) { return json::write(a) == json::write(b); };
    EXPECT_TRUE(c.messages || same(before.Messages, w.store.Messages)) << st.kind;
    EXPECT_TRUE(c.rooms || same(before.Rooms, w.store.Rooms)) << st.kind;
    EXPECT_TRUE(c.themes || same(before.Themes, w.store.Themes)) << st.kind;
    for (const auto& [name, account] : *w.store.Users) {
      bool named = std::find(c.users.begin(), c.users.end(), name) != c.users.end();
      EXPECT_TRUE(named || same(before.Users->at(name), account)) << st.kind << " " << name;
    }
  }
}

}  // namespace
}  // namespace vs::social
