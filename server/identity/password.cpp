#include "identity/password.h"

#include <functional>
#include <memory>
#include <shared_mutex>

#include "identity/credentials.h"
#include "identity/mail.h"
#include "identity/names.h"
#include "identity/password_state.h"
#include "identity/session.h"
#include "vl/crypto.h"
#include "vl/text.h"

namespace vs {
namespace {

constexpr std::string_view kBadPassword = "Пароль должен содержать от 8 до 256 байт";
constexpr std::string_view kTooMany = "Повторите через минуту";
constexpr std::string_view kWrongLogin = "Проверьте логин и пароль";
constexpr std::string_view kBadLogin = "Логин от 3 до 30 символов. Используйте буквы, цифры, точку, дефис или _";
constexpr std::string_view kLoginTaken = "Логин занят";
constexpr std::string_view kWrongCode = "Проверьте логин и код восстановления";
constexpr std::string_view kWrongCurrent = "Проверьте текущий пароль";
constexpr std::string_view kBadNewPassword = "Новый пароль от 8 до 256 байт";
constexpr std::string_view kBadMail = "Проверьте почту";
constexpr std::string_view kMailTaken = "Почта уже используется";
constexpr std::string_view kBadHandle = "Юзернейм: 3–30 символов (a-z, 0-9, ., _, -)";
constexpr std::string_view kReservedHandle = "Этот юзернейм зарезервирован";
constexpr std::string_view kHandleTaken = "Юзернейм уже занят";
constexpr std::string_view kBusy = "Повторите позже";

// Hashing runs with the server lock let go; when the account keeps changing
// under it this many times, the next hash runs with the lock held so the
// request ends.
constexpr int kUnlockedTries = 3;

struct Auth {
  std::string Login, Password, Secret, Mail;
  template <class V>
  void fields(V& v) {
    v("Login", Login);
    v("Password", Password);
    v("Secret", Secret);
    v("Mail", Mail);
  }
};

struct NameBody {
  std::string Name;
  template <class V>
  void fields(V& v) {
    v("Name", Name);
  }
};

struct UsernameResult {
  std::string name;
  template <class V>
  void fields(V& v) {
    v("name", name);
  }
};

struct Unavailable {
  bool available = false;
  std::string reason;
  template <class V>
  void fields(V& v) {
    v("available", available);
    v("reason", reason);
  }
};

struct Available {
  bool available = true;
  template <class V>
  void fields(V& v) {
    v("available", available);
  }
};

struct Own {
  bool available = true;
  bool same = true;
  template <class V>
  void fields(V& v) {
    v("available", available);
    v("same", same);
  }
};

bool password_size_ok(const std::string& p) { return p.size() >= kMinPassword && p.size() <= kMaxPassword; }

// The account a login names: by name, or, for a login with "@", the password
// account with that e-mail.
Account* find_account(Server& s, const std::string& login) {
  Account* found = s.account(login);
  if (login.find('@') != std::string::npos && s.store.Users)
    for (auto& [_, a] : *s.store.Users)
      if (a.Identity.empty() && a.Mail == login) return &a;
  return found;
}

// Runs the rest of a password request on the hashing queue, with nothing
// held on entry: the rest takes the server lock shared to check and exclusive
// only to change the store. The handler thread is free at once, and the
// answer is given when the work is done. A full queue answers 429.
void park(Call& c, std::function<void(Call&)> rest) {
  struct Parked {
    Request req;
    Response res;
    std::string route, session;
    vl::http::Later later;
  };
  auto p = std::make_shared<Parked>();
  p->later = c.res.defer();
  p->req = c.req;
  p->res.headers = c.res.headers;  // the front's own, set so far
  p->route = c.route;
  p->session = c.session;
  Server& s = c.server;
  bool queued = s.password->hashing.submit([&s, p, rest = std::move(rest)] {
    {
      std::unique_lock lock(s.mu, std::defer_lock);
      Call call{s, p->req, p->res, lock, p->route, nullptr, p->session};
      rest(call);
    }
    p->later.send(std::move(p->res));
  });
  if (queued) return;
  refuse(p->res, 429, kBusy);
  p->later.send(std::move(p->res));
}

// A sign-in changes only the sessions: the server lock is held shared.
void login(Call& c, const std::string& login, const Auth& a) {
  std::string salt, derived;
  bool have = false;
  for (int tries = 0;; ++tries) {
    std::shared_lock read(c.server.mu);
    Account* acc = find_account(c.server, login);
    if (!acc || acc->Hash.empty()) return refuse(c.res, 401, kWrongLogin);
    if (!have || acc->Salt != salt) {
      salt = acc->Salt;
      if (tries < kUnlockedTries) read.unlock();
      derived = hash(a.Password, salt);
      have = true;
      if (!read.owns_lock()) continue;  // the account is looked up again
    }
    if (!hash_matches(derived, acc->Hash)) return refuse(c.res, 401, kWrongLogin);
    return issue(c.server, c.res, *acc, "");
  }
}

void register_account(Call& c, const std::string& login, const Auth& a) {
  Server& s = c.server;
  if (!login_name_ok(login) || legacy_name(login) || reserved_name(login)) return refuse(c.res, 400, kBadLogin);
  {
    std::shared_lock read(s.mu);
    if (s.account(login)) return refuse(c.res, 409, kLoginTaken);
  }
  std::string salt = token(), code = token();
  std::string h = hash(a.Password, salt);
  c.lock.lock();
  // Another request may have taken the name meanwhile.
  if (s.account(login)) return refuse(c.res, 409, kLoginTaken);

  Account acc;
  acc.Name = login;
  acc.StorageID = "account-" + token();
  acc.Recovery = digest(code);
  acc.Salt = salt;
  acc.Hash = h;
  if (!s.store.Users) s.store.Users.emplace();
  s.store.Users->emplace(login, std::move(acc));
  if (!s.commit(c.res, Server::Touched{{login}}, c.lock)) return;
  // The lock was let go while the account was saved: found anew (a request
  // that signed in meanwhile may have renamed it; that caller signs in again).
  Account* made = s.account(login);
  if (!made) return refuse(c.res, 401, kSignIn);
  revoke(s, login);
  issue(s, c.res, *made, code);
}

void recover(Call& c, const std::string& login, const Auth& a) {
  Server& s = c.server;
  const std::string secret = digest(a.Secret);
  auto code_ok = [&](const Account* acc) {
    return acc && !acc->Recovery.empty() && vl::equal_secret(secret, acc->Recovery);
  };
  {
    std::shared_lock read(s.mu);
    if (!code_ok(find_account(s, login))) return refuse(c.res, 401, kWrongCode);
  }
  std::string salt = token(), code = token();
  std::string h = hash(a.Password, salt);
  c.lock.lock();
  // A recovery that ran meanwhile has used the code up.
  Account* acc = find_account(s, login);
  if (!code_ok(acc)) return refuse(c.res, 401, kWrongCode);
  acc->Recovery = digest(code);
  acc->Salt = salt;
  acc->Hash = h;
  if (!s.commit(c.res, Server::Touched{{acc->Name}}, c.lock)) return;
  acc = find_account(s, login);
  if (!acc) return refuse(c.res, 401, kSignIn);
  revoke(s, acc->Name);
  issue(s, c.res, *acc, code);
}

}  // namespace

void auth(Call& c) {
  Auth a;
  if (!read(c.req, c.res, a)) return;
  std::string key = login_key(a.Login);
  if (key.size() > kMaxLogin || !password_size_ok(a.Password)) return refuse(c.res, 400, kBadPassword);
  if (!c.server.password->hashing.room()) return refuse(c.res, 429, kBusy);
  if (!c.server.password->attempts.admit(c.req.remote, Clock::now())) return refuse(c.res, 429, kTooMany);
  park(c, [a = std::move(a), key = std::move(key)](Call& c) {
    if (c.route == "login") return login(c, key, a);
    if (c.route == "register") return register_account(c, key, a);
    recover(c, key, a);
  });
}

void logout(Call& c) {
  c.server.sessions.end(c.session);
  ok(c.res, true);
}

void username_get(Call& c) {
  std::string name = login_key(c.req.query.get("name"));
  if (!handle_ok(name)) return ok(c.res, Unavailable{false, "invalid"});
  if (reserved_name(name) || legacy_name(name)) return ok(c.res, Unavailable{false, "reserved"});
  if (name == c.account->Name) return ok(c.res, Own{});
  if (c.server.account(name)) return ok(c.res, Unavailable{false, "taken"});
  ok(c.res, Available{});
}

void username_post(Call& c) {
  NameBody body;
  if (!read(c.req, c.res, body)) return;
  std::string name = login_key(body.Name);
  if (!handle_ok(name)) return refuse(c.res, 400, kBadHandle);
  if (reserved_name(name) || legacy_name(name)) return refuse(c.res, 409, kReservedHandle);
  if (name == c.account->Name) return ok(c.res, UsernameResult{name});
  if (c.server.account(name)) return refuse(c.res, 409, kHandleTaken);
  std::string old = c.account->Name;
  auto moved = renameAccount(c.server, *c.account, name);
  if (!c.server.commit(c.res, c.lock)) return restoreSessions(c.server, moved, old);
  ok(c.res, UsernameResult{name});
}

namespace {

// Where a password or e-mail change stands.
enum class Step { answered, hash_current, hash_new, ready };

struct Hashed {
  std::string salt, derived;  // the current password under `salt`
  bool have = false;
  std::string new_salt, new_hash;
};

// Checks a change with the server lock held (shared will do) and finds the
// account; a refusal is answered here. Every check runs again, exclusive,
// before the change itself.
Step check_change(Call& c, const Auth& a, const Hashed& h, Account*& acc) {
  Server& s = c.server;
  // The session and the account are found anew: the lock has been let go since the gate.
  acc = s.signed_in(c.req.header("Authorization"));
  if (!acc) return refuse(c.res, 401, kSignIn), Step::answered;
  if (!acc->Identity.empty() || acc->Hash.empty()) return refuse(c.res, 403, kWrongCurrent), Step::answered;
  if (!h.have || acc->Salt != h.salt) return Step::hash_current;
  if (!hash_matches(h.derived, acc->Hash)) return refuse(c.res, 403, kWrongCurrent), Step::answered;
  if (a.Password.empty()) {
    std::string mail = vl::text::lower(vl::text::trim(a.Mail));
    if (!plain_mail(mail)) return refuse(c.res, 400, kBadMail), Step::answered;
    for (const auto& [_, other] : *s.store.Users)
      if (&other != acc && other.Mail == mail) return refuse(c.res, 409, kMailTaken), Step::answered;
    return Step::ready;
  }
  if (!password_size_ok(a.Password)) return refuse(c.res, 400, kBadNewPassword), Step::answered;
  return h.new_hash.empty() ? Step::hash_new : Step::ready;
}

// The password or e-mail change itself, on the hashing queue. It is checked
// under a shared hold, so a wrong current password never holds the server
// lock exclusive; only a change that passed takes it so, checks again and
// writes.
void change_account(Call& c, const Auth& a) {
  Server& s = c.server;
  Hashed h;
  Account* acc = nullptr;
  for (int tries = 0;; ++tries) {
    // When the account keeps changing under the hashing, the rest runs under
    // one exclusive hold, so that the request ends.
    const bool held = tries >= kUnlockedTries;
    std::shared_lock read(s.mu, std::defer_lock);
    if (!held)
      read.lock();
    else if (!c.lock.owns_lock())
      c.lock.lock();
    Step step = check_change(c, a, h, acc);
    if (step == Step::ready && !c.lock.owns_lock()) {
      read.unlock();
      c.lock.lock();
      step = check_change(c, a, h, acc);
    }
    if (step == Step::answered) return;
    if (step == Step::ready) break;
    if (step == Step::hash_current) h.salt = acc->Salt;
    // Hashed with the lock let go (the account is found anew after), unless
    // held to the end.
    if (read.owns_lock()) read.unlock();
    if (!held && c.lock.owns_lock()) c.lock.unlock();
    if (step == Step::hash_current) {
      h.derived = hash(a.Secret, h.salt);
      h.have = true;
    } else {
      h.new_salt = token();
      h.new_hash = hash(a.Password, h.new_salt);
    }
  }
  // Ready, with the lock held exclusive.
  if (a.Password.empty()) {
    std::string mail = vl::text::lower(vl::text::trim(a.Mail));
    acc->Mail = mail;
    if (!s.commit(c.res, Server::Touched{{acc->Name}}, c.lock)) return;
    return ok(c.res, mail);
  }
  acc->Salt = h.new_salt;
  acc->Hash = h.new_hash;
  const std::string name = acc->Name, mail = acc->Mail;
  if (!s.commit(c.res, Server::Touched{{name}}, c.lock)) return;
  // Every other session of the account ends; only after the change is saved.
  s.sessions.end_all(name, c.session);
  ok(c.res, mail);
}

}  // namespace

void account_post(Call& c) {
  Auth a;
  if (!read(c.req, c.res, a)) return;
  Server& s = c.server;
  if (!c.account->Identity.empty() || c.account->Hash.empty()) return refuse(c.res, 403, kWrongCurrent);
  if (!s.password->hashing.room()) return refuse(c.res, 429, kBusy);
  // A current password is a guess like a login's: counted for the caller's
  // address and for the account, so that a stolen token cannot guess on
  // without bound. Every request counts, as every login does, because a wrong
  // password is known only after the hashing.
  if (!s.password->attempts.admit_all({c.req.remote, "account " + c.account->Name}, Clock::now()))
    return refuse(c.res, 429, kTooMany);
  park(c, [a = std::move(a)](Call& c) { change_account(c, a); });
}

}  // namespace vs
