#include "store/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <shared_mutex>
#include <utility>

#include "json/json.h"
#include "vl/file.h"
#include "vl/settings.h"

namespace vs {

namespace {

std::string sys_error(const std::string& op, const std::string& path) {
  return op + " " + path + ": " + std::strerror(errno);
}

// Parses a document; Users is always present afterwards.
std::string parse_store(std::string_view text, Store& out) {
  Store s;
  auto err = json::read(text, s, false);
  if (!err.empty()) return err;
  if (!s.Users) s.Users.emplace();
  out = std::move(s);
  return {};
}

}  // namespace

Account* Server::account(const std::string& name) {
  if (!store.Users) return nullptr;
  auto it = store.Users->find(name);
  return it == store.Users->end() ? nullptr : &it->second;
}

namespace {

std::string session_digest_of(std::string_view authorization) {
  if (authorization.starts_with("Bearer ")) authorization.remove_prefix(7);
  return digest(authorization);
}

}  // namespace

Account* Server::signed_in(std::string_view authorization, std::string* session_digest) {
  std::string d = session_digest_of(authorization);
  auto session = sessions.live(d, Clock::now());
  if (!session) return nullptr;
  Account* a = account(session->User);
  if (a && session_digest) *session_digest = std::move(d);
  return a;
}

bool Server::session_live(std::string_view authorization) const {
  return sessions.live(session_digest_of(authorization), Clock::now()).has_value();
}

namespace {

// Gives the document's text piece by piece to `put`, each a view into `f`
// or a constant: the same bytes as writing the Store whole.
template <class Put>
void emit(const Server::Fragments& f, Put&& put) {
  put("{\"Shared\":");
  put(*f.shared);
  put(",\"Users\":");
  if (f.users_null) {
    put("null");
  } else {
    put("{");
    bool first = true;
    for (const auto& [name, piece] : f.users) {
      if (!first) put(",");
      first = false;
      put(*piece);
    }
    put("}");
  }
  put(",\"Messages\":");
  put(*f.messages);
  put(",\"Rooms\":");
  put(*f.rooms);
  put(",\"Themes\":");
  put(*f.themes);
  put("}");
}

std::string assemble(const Server::Fragments& f) {
  std::size_t total = 64 + f.shared->size() + f.messages->size() + f.rooms->size() + f.themes->size();
  for (const auto& [name, piece] : f.users) total += piece->size() + 1;
  std::string out;
  out.reserve(total);
  emit(f, [&](std::string_view piece) { out += piece; });
  return out;
}

Server::Fragment list_piece(const auto& value) { return std::make_shared<const std::string>(json::write(value)); }

// An account's piece holds its key too, so that a save writes every piece
// from where it is kept.
Server::Fragment account_piece(const std::string& name, const Account& account) {
  std::string out;
  json::write_string(out, name);
  out += ':';
  json::write_to(out, account);
  return std::make_shared<const std::string>(std::move(out));
}

}  // namespace

void Server::encode_pieces(const Touched* touched, Fragments& next) const {
  auto list = [&](const Fragment& old, bool changed, const auto& value) {
    return (!touched || changed || !old) ? list_piece(value) : old;
  };
  next.shared = list(saved_.shared, touched && touched->shared, store.Shared);
  next.messages = list(saved_.messages, touched && touched->messages, store.Messages);
  next.rooms = list(saved_.rooms, touched && touched->rooms, store.Rooms);
  next.themes = list(saved_.themes, touched && touched->themes, store.Themes);
  next.users.clear();
  next.users_null = !store.Users;
  if (!store.Users) return;
  // One pass over the accounts, the last save's pieces and the touched names,
  // all in the same order: the server lock is held meanwhile.
  std::vector<std::string_view> names;
  if (touched) {
    names.assign(touched->users.begin(), touched->users.end());
    std::sort(names.begin(), names.end());
  }
  auto old = saved_.users.begin();
  auto name_at = names.begin();
  auto hint = next.users.end();
  for (const auto& [name, account] : *store.Users) {
    Fragment f;
    if (touched) {
      while (old != saved_.users.end() && old->first < name) ++old;
      while (name_at != names.end() && *name_at < name) ++name_at;
      bool changed = old == saved_.users.end() || old->first != name || (name_at != names.end() && *name_at == name);
      if (!changed) f = old->second;
    }
    if (!f) f = account_piece(name, account);
    hint = next.users.emplace_hint(hint, name, std::move(f));
  }
}

Server::Change Server::encode_change(const Touched* touched, bool walk) const {
  Change c;
  if (!touched || !store.Users || saved_.users_null) {
    c.whole = true;
    encode_pieces(touched, c.all);
    return c;
  }
  if (touched->shared) c.shared = list_piece(store.Shared);
  if (touched->messages) c.messages = list_piece(store.Messages);
  if (touched->rooms) c.rooms = list_piece(store.Rooms);
  if (touched->themes) c.themes = list_piece(store.Themes);
  std::vector<std::string_view> names(touched->users.begin(), touched->users.end());
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  auto put = [&](std::string_view name, const Account* account) {
    c.users.emplace_back(std::string(name), account ? account_piece(std::string(name), *account) : nullptr);
  };
  if (!walk) {
    for (std::string_view name : names) {
      auto it = store.Users->find(std::string(name));
      put(name, it == store.Users->end() ? nullptr : &it->second);
    }
    return c;
  }
  // Accounts came or went, maybe unnamed: one ordered pass over both sides.
  auto now = store.Users->begin();
  auto old = saved_.users.begin();
  auto name_at = names.begin();
  while (now != store.Users->end() || old != saved_.users.end()) {
    bool here = old == saved_.users.end() || (now != store.Users->end() && now->first <= old->first);
    bool there = now == store.Users->end() || (old != saved_.users.end() && old->first <= now->first);
    const std::string& name = here ? now->first : old->first;
    while (name_at != names.end() && *name_at < name) ++name_at;
    bool named = name_at != names.end() && *name_at == name;
    if (!here)
      put(name, nullptr);
    else if (!there || named)
      put(name, &now->second);
    if (here) ++now;
    if (there) ++old;
  }
  return c;
}

void Server::swap_in(Change& c) {
  if (c.whole) {
    std::swap(saved_, c.all);
    return;
  }
  for (auto [mine, theirs] : {std::pair{&saved_.shared, &c.shared}, std::pair{&saved_.messages, &c.messages},
                              std::pair{&saved_.rooms, &c.rooms}, std::pair{&saved_.themes, &c.themes}})
    if (*theirs) std::swap(*mine, *theirs);
  for (auto& [name, piece] : c.users) {
    auto it = saved_.users.find(name);
    if (it == saved_.users.end()) {
      if (piece) saved_.users.emplace(name, std::exchange(piece, nullptr));
    } else if (piece) {
      std::swap(it->second, piece);
    } else {
      piece = std::move(it->second);
      saved_.users.erase(it);
    }
  }
}

std::size_t Server::accounts() const { return store.Users ? store.Users->size() : 0; }

namespace {

void check_hint(const std::string& bytes, const Store& store) {
  if (bytes != json::write(store)) {
    // A hint left out a changed record; in a shipped build that change would be lost.
    std::fprintf(stderr, "commit hint misses a change\n");
    std::abort();
  }
}

void add_hint(Server::Touched& into, const Server::Touched& t) {
  into.users.insert(into.users.end(), t.users.begin(), t.users.end());
  into.shared |= t.shared;
  into.messages |= t.messages;
  into.rooms |= t.rooms;
  into.themes |= t.themes;
}

}  // namespace

vl::Result<void> Server::write_file(const Fragments& pieces) {
  write_views_.clear();
  emit(pieces, [&](std::string_view piece) { write_views_.push_back(piece); });
  int replaced = -1;
  auto written = vl::replace_file_keeping_spare(path, write_views_, &replaced);
  // The previous file is freed beside the answer, not before it.
  closer_.close(replaced);
  return written;
}

vl::Result<void> Server::save() {
  Fragments next;
  encode_pieces(nullptr, next);
  std::lock_guard disk(disk_);
  auto written = write_file(next);
  if (!written) return written;
  saved_ = std::move(next);
  durable_ = changed_;
  unsaved_ = Touched{};
  unsaved_all_ = unsaved_accounts_ = false;
  accounts_seen_ = accounts();
  return {};
}

void Server::follow(const Touched* touched) {
  for (Kept* k : kept) k->follow(store, touched);
  if (touched && vl::settings::test_build())
    for (const Kept* k : kept)
      if (!k->current(store)) {
        std::fprintf(stderr, "commit hint misses a change of what is kept over the store\n");
        std::abort();
      }
}

void Server::roll_back() {
  // Back to the last document known to be on disk, from memory: re-reading the
  // file could find it gone and swap in an empty store.
  Store previous;
  if (parse_store(assemble(saved_), previous).empty()) {
    store = std::move(previous);
    follow(nullptr);
  }
  // Every change not yet on disk is gone with it.
  if (changed_ > durable_) lost_.emplace_back(durable_ + 1, changed_);
  unsaved_ = Touched{};
  unsaved_all_ = unsaved_accounts_ = false;
  accounts_seen_ = accounts();
  settled_.notify_all();
}

bool Server::commit(Response& res, const Touched& touched, std::unique_lock<ServerMutex>& lock) {
  return commit_any(res, &touched, lock, false);
}

bool Server::commit(Response& res, std::unique_lock<ServerMutex>& lock) {
  return commit_any(res, nullptr, lock, false);
}

bool Server::commit_released(Response& res, const Touched& touched, std::unique_lock<ServerMutex>& lock) {
  return commit_any(res, &touched, lock, true);
}

bool Server::lost(std::uint64_t change) const {
  for (const auto& [from, to] : lost_)
    if (change >= from && change <= to) return true;
  return false;
}

bool Server::commit_any(Response& res, const Touched* touched, std::unique_lock<ServerMutex>& lock, bool release) {
  follow(touched);
  std::uint64_t mine = ++changed_;
  auto done = [&](bool saved) {
    if (!saved) refuse(res, 500, kSaveFailed);
    if (release) lock.unlock();
    return saved;
  };
  if (save_each_) {
    // Written alone with the lock held: what benches compare shared saves with.
    Fragments next;
    encode_pieces(touched, next);
    if (touched && vl::settings::test_build()) check_hint(assemble(next), store);
    std::lock_guard disk(disk_);
    if (write_file(next)) {
      saved_ = std::move(next);
      durable_ = mine;
      return done(true);
    }
    roll_back();
    return done(false);
  }
  if (touched)
    add_hint(unsaved_, *touched);
  else
    unsaved_all_ = true;
  if (accounts() != accounts_seen_) {
    unsaved_accounts_ = true;
    accounts_seen_ = accounts();
  }
  while (true) {
    if (lost(mine)) return done(false);
    if (durable_ >= mine) return done(true);
    if (writing_ && !release) {
      settled_.wait(lock);
      continue;
    }
    if (writing_) {
      // Waits for the save under way with nothing held, and learns under a
      // shared hold whether it took this change.
      const std::uint64_t seen = settles_;
      lock.unlock();
      {
        std::unique_lock settle(settle_mu_);
        settle_cv_.wait(settle, [&] { return settles_ != seen; });
      }
      {
        std::shared_lock read(mu);
        if (lost(mine)) return refuse(res, 500, kSaveFailed), false;
        if (durable_ >= mine) return true;
      }
      lock.lock();
      continue;
    }
    // Lead a save of every change so far; later ones wait for the next.
    writing_ = true;
    Touched batch = std::move(unsaved_);
    const bool all = unsaved_all_, walk = unsaved_accounts_;
    unsaved_ = Touched{};
    unsaved_all_ = unsaved_accounts_ = false;
    const std::uint64_t upto = changed_;
    Change retired = std::move(retired_);
    // Only what changed is encoded, and swapped into the last save's pieces:
    // no copy of every account's piece. The lock is held shared meanwhile:
    // readers go on, no change comes in. `saved_` is the leader's alone while
    // `writing_`.
    mu.downgrade();
    lock.release();
    Change change;
    {
      std::shared_lock read(mu, std::adopt_lock);
      change = encode_change(all ? nullptr : &batch, walk);
      swap_in(change);
      if (!all && vl::settings::test_build()) check_hint(assemble(saved_), store);
    }
    retired = Change{};  // the pieces an earlier save replaced, freed without the lock
    vl::Result<void> written;
    {
      std::lock_guard disk(disk_);
      written = write_file(saved_);
    }
    lock = std::unique_lock(mu);
    if (written) {
      retired_ = std::move(change);
      durable_ = std::max(durable_, upto);
    } else {
      swap_in(change);  // back to the last good save's pieces
      roll_back();
    }
    writing_ = false;
    {
      std::lock_guard settle(settle_mu_);
      ++settles_;
    }
    settle_cv_.notify_all();
    settled_.notify_all();
  }
}

vl::Result<std::unique_ptr<Server>> load(const std::string& path) {
  auto s = std::make_unique<Server>();
  s->path = path;
  s->data_dir = vl::folder_of(path);
  const char* each = std::getenv("VELLOMAR_SAVE_EACH");
  s->save_each_ = each && std::string_view(each) == "1";
  const char* cat = std::getenv("VELLOMAR_CATALOG");
  s->catalog_dir = (cat && *cat) ? std::string(cat) : s->data_dir + "/catalog";
  s->store.Users.emplace();
  s->encode_pieces(nullptr, s->saved_);

  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return s;
    return vl::fail(sys_error("open", path));
  }
  std::string text;
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      auto e = sys_error("read", path);
      ::close(fd);
      return vl::fail(e);
    }
    if (n == 0) break;
    text.append(buf, std::size_t(n));
  }
  ::close(fd);
  auto err = parse_store(text, s->store);
  if (!err.empty()) return vl::fail(err);
  s->from_file = true;
  s->encode_pieces(nullptr, s->saved_);
  s->accounts_seen_ = s->accounts();
  s->follow(nullptr);
  return s;
}

}  // namespace vs
