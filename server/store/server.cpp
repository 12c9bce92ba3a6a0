#include "store/server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "json/json.h"
#include "vl/settings.h"

namespace vs {

namespace {

std::string sys_error(const std::string& op, const std::string& path) {
  return op + " " + path + ": " + std::strerror(errno);
}

vl::Result<void> write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return vl::fail(sys_error("write", path));
    bytes.remove_prefix(std::size_t(n));
  }
  return {};
}

std::string parent_dir(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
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

Account* Server::signed_in(std::string_view authorization, std::string* session_digest) {
  std::string_view tok = authorization;
  if (tok.size() >= 7 && tok.substr(0, 7) == "Bearer ") tok.remove_prefix(7);
  std::string d = digest(tok);
  auto it = sessions.find(d);
  if (it == sessions.end()) return nullptr;
  if (Clock::now() > it->second.Until) return nullptr;
  Account* a = account(it->second.User);
  if (a && session_digest) *session_digest = d;
  return a;
}

namespace {

// The document text from its pieces; the same bytes as writing the Store whole.
std::string assemble(const Server::Fragments& f) {
  std::size_t total = 64 + f.shared->size() + f.messages->size() + f.rooms->size() + f.themes->size();
  for (const auto& [name, piece] : f.users) total += name.size() + piece->size() + 8;
  std::string out;
  out.reserve(total);
  out += "{\"Shared\":";
  out += *f.shared;
  out += ",\"Users\":";
  if (f.users_null) {
    out += "null";
  } else {
    out += '{';
    bool first = true;
    for (const auto& [name, piece] : f.users) {
      if (!first) out += ',';
      first = false;
      json::write_string(out, name);
      out += ':';
      out += *piece;
    }
    out += '}';
  }
  out += ",\"Messages\":";
  out += *f.messages;
  out += ",\"Rooms\":";
  out += *f.rooms;
  out += ",\"Themes\":";
  out += *f.themes;
  out += '}';
  return out;
}

}  // namespace

void Server::encode_pieces(const Touched* touched, Fragments& next) const {
  auto piece = [](const auto& value) { return std::make_shared<const std::string>(json::write(value)); };
  auto list = [&](const Fragment& old, bool changed, const auto& value) {
    return (!touched || changed || !old) ? piece(value) : old;
  };
  next.shared = list(saved_.shared, touched && touched->shared, store.Shared);
  next.messages = list(saved_.messages, touched && touched->messages, store.Messages);
  next.rooms = list(saved_.rooms, touched && touched->rooms, store.Rooms);
  next.themes = list(saved_.themes, touched && touched->themes, store.Themes);
  next.users.clear();
  next.users_null = !store.Users;
  if (store.Users) {
    auto hint = next.users.end();
    for (const auto& [name, account] : *store.Users) {
      Fragment f;
      if (touched) {
        auto old = saved_.users.find(name);
        bool changed = old == saved_.users.end() ||
                       std::find(touched->users.begin(), touched->users.end(), name) != touched->users.end();
        if (!changed) f = old->second;
      }
      if (!f) f = piece(account);
      hint = next.users.emplace_hint(hint, name, std::move(f));
    }
  }
}

std::string Server::encode(const Touched* touched, Fragments& next) const {
  encode_pieces(touched, next);
  return assemble(next);
}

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

vl::Result<void> Server::write_file(const std::string& bytes) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return vl::fail(sys_error("open", tmp));
  ::fchmod(fd, 0600);
  auto written = write_all(fd, bytes, tmp);
  if (written && ::fsync(fd) != 0) written = vl::fail(sys_error("sync", tmp));
  if (::close(fd) != 0 && written) written = vl::fail(sys_error("close", tmp));
  if (!written) return written;
  if (::rename(tmp.c_str(), path.c_str()) != 0) return vl::fail(sys_error("rename", tmp));
  // The rename itself must reach the disk before the change is answered.
  std::string dir = parent_dir(path);
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return vl::fail(sys_error("open", dir));
  int rc = ::fsync(dfd);
  int err = errno;
  ::close(dfd);
  if (rc != 0) {
    errno = err;
    return vl::fail(sys_error("sync", dir));
  }
  return {};
}

vl::Result<void> Server::save() { return save(nullptr); }

vl::Result<void> Server::save(const Touched* touched) {
  std::lock_guard disk(disk_);
  if (!settle_written()) return vl::fail("an earlier save failed");
  return save_held(touched);
}

vl::Result<void> Server::save_held(const Touched* touched) {
  // Shared changes not yet written are in the store too.
  Touched all;
  if (touched) {
    all = unsaved_;
    add_hint(all, *touched);
  }
  const Touched* hint = touched ? &all : nullptr;
  Fragments next;
  std::string bytes = encode(hint, next);
  if (hint && vl::settings::test_build()) check_hint(bytes, store);
  auto written = write_file(bytes);
  if (!written) return written;
  saved_ = std::move(next);
  durable_ = changed_;
  unsaved_ = Touched{};
  settled_.notify_all();
  return {};
}

bool Server::settle_written() {
  if (!written_.done) return true;
  bool ok = written_.ok;
  if (ok) {
    saved_ = std::move(written_.next);
    durable_ = std::max(durable_, written_.upto);
  } else {
    roll_back();
  }
  written_ = Written{};
  writing_ = false;
  settled_.notify_all();
  return ok;
}

void Server::follow(const Touched* touched) {
  if (touched) {
    social.boards.update(store, touched->users);
    social.parts.forget(touched->messages, touched->rooms, touched->themes);
  } else {
    social.boards.rebuild(store);
    social.parts.forget(true, true, true);
  }
  if (touched && vl::settings::test_build()) {
    social::Boards full;
    full.rebuild(store);
    if (!(full == social.boards) || !social.parts.current(store)) {
      std::fprintf(stderr, "commit hint misses a change of the social feed\n");
      std::abort();
    }
  }
}

void Server::roll_back() {
  // Back to the last document known to be on disk, from memory: re-reading the
  // file could find it gone and swap in an empty store.
  Store previous;
  if (parse_store(assemble(saved_), previous).empty()) {
    store = std::move(previous);
    social.boards.rebuild(store);
    social.parts.forget(true, true, true);
  }
  // Every shared change not yet on disk is gone with it.
  if (changed_ > durable_) lost_.emplace_back(durable_ + 1, changed_);
  unsaved_ = Touched{};
  settled_.notify_all();
}

bool Server::commit_held(Response& res, const Touched* touched) {
  follow(touched);
  std::lock_guard disk(disk_);
  // A shared save that failed has rolled the store back, this change included.
  if (settle_written()) {
    if (save_held(touched)) return true;
    roll_back();
  }
  refuse(res, 500, kSaveFailed);
  return false;
}

bool Server::commit(Response& res) { return commit_held(res, nullptr); }

bool Server::commit(Response& res, const Touched& touched) { return commit_held(res, &touched); }

bool Server::lost(std::uint64_t change) const {
  for (const auto& [from, to] : lost_)
    if (change >= from && change <= to) return true;
  return false;
}

bool Server::commit_shared(Response& res, const Touched& touched, std::unique_lock<std::mutex>& lock) {
  follow(&touched);
  std::uint64_t mine = ++changed_;
  add_hint(unsaved_, touched);
  while (true) {
    if (lost(mine)) {
      refuse(res, 500, kSaveFailed);
      return false;
    }
    if (durable_ >= mine) return true;
    if (writing_) {
      settled_.wait(lock);
      continue;
    }
    // Lead a save of every shared change so far; later ones wait for the next.
    writing_ = true;
    std::uint64_t writer = ++writers_;
    Touched batch = std::move(unsaved_);
    unsaved_ = Touched{};
    std::uint64_t upto = changed_;
    Fragments next;
    encode_pieces(&batch, next);
    std::string bytes;
    if (vl::settings::test_build()) {
      bytes = assemble(next);
      check_hint(bytes, store);
    }
    std::unique_lock disk(disk_);
    lock.unlock();
    if (bytes.empty()) bytes = assemble(next);
    auto ok = write_file(bytes);
    written_ = Written{true, bool(ok), upto, std::move(next)};
    disk.unlock();
    lock.lock();
    // A commit may have taken the outcome over meanwhile, and another save begun.
    if (writing_ && writers_ == writer) {
      disk.lock();
      settle_written();
    }
  }
}

vl::Result<std::unique_ptr<Server>> load(const std::string& path) {
  auto s = std::make_unique<Server>();
  s->path = path;
  s->data_dir = parent_dir(path);
  const char* cat = std::getenv("VELLOMAR_CATALOG");
  s->catalog_dir = (cat && *cat) ? std::string(cat) : s->data_dir + "/catalog";
  s->store.Users.emplace();
  s->encode(nullptr, s->saved_);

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
  s->encode(nullptr, s->saved_);
  s->social.boards.rebuild(s->store);
  return s;
}

}  // namespace vs
