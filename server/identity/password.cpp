#include "identity/password.h"

#include <functional>
#include <memory>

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

// Hashing runs with the server lock released; when the account keeps changing
// under it this many times, the next hash runs under the lock so the request
// ends.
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

// hash() of the password with the lock released (the caller must look its
// records up again), or held after too many tries. Runs on the hashing queue.
std::string derive_unlocked(Call& c, const std::string& password, const std::string& salt, int tries) {
  if (tries >= kUnlockedTries) return hash(password, salt);
  c.lock.unlock();
  std::string out = hash(password, salt);
  c.lock.lock();
  return out;
}

// Runs the rest of a password request on the hashing queue, with the server
// lock held on entry as for any route: the handler thread is free at once,
// and the answer is given when the work is done. A full queue answers 429.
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
      std::unique_lock lock(s.mu);
      Call call{s, p->req, p->res, lock, p->route, nullptr, p->session};
      rest(call);
    }
    p->later.send(std::move(p->res));
  });
  if (queued) return;
  refuse(p->res, 429, kBusy);
  p->later.send(std::move(p->res));
}

void login(Call& c, const std::string& login, const Auth& a) {
  std::string salt, derived;
  bool have = false;
  for (int tries = 0;; ++tries) {
    Account* acc = find_account(c.server, login);
    if (!acc || acc->Hash.empty()) return refuse(c.res, 401, kWrongLogin);
    if (have && acc->Salt == salt) {
      if (!hash_matches(derived, acc->Hash)) return refuse(c.res, 401, kWrongLogin);
      return issue(c.server, c.res, *acc, "");
    }
    salt = acc->Salt;
    derived = derive_unlocked(c, a.Password, salt, tries);
    have = true;
  }
}

void register_account(Call& c, const std::string& login, const Auth& a) {
  Server& s = c.server;
  if (!login_name_ok(login) || legacy_name(login) || reserved_name(login)) return refuse(c.res, 400, kBadLogin);
  if (s.account(login)) return refuse(c.res, 409, kLoginTaken);
  std::string salt = token(), code = token();
  std::string h = derive_unlocked(c, a.Password, salt, 0);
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
  if (!code_ok(find_account(s, login))) return refuse(c.res, 401, kWrongCode);
  std::string salt = token(), code = token();
  std::string h = derive_unlocked(c, a.Password, salt, 0);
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
  c.server.sessions.erase(c.session);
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

// The password or e-mail change itself, on the hashing queue.
void change_account(Call& c, const Auth& a) {
  Server& s = c.server;
  Account* acc = nullptr;
  std::string salt, derived, new_salt, new_hash;
  bool have = false, have_new = false;
  for (int tries = 0;; ++tries) {
    // The lock has been released since the gate: the session and the account are found anew.
    acc = s.signed_in(c.req.header("Authorization"));
    if (!acc) return refuse(c.res, 401, kSignIn);
    if (!acc->Identity.empty() || acc->Hash.empty()) return refuse(c.res, 403, kWrongCurrent);
    if (!have || acc->Salt != salt) {
      salt = acc->Salt;
      derived = derive_unlocked(c, a.Secret, salt, tries);
      have = true;
      continue;
    }
    if (!hash_matches(derived, acc->Hash)) return refuse(c.res, 403, kWrongCurrent);
    if (a.Password.empty()) break;
    if (!password_size_ok(a.Password)) return refuse(c.res, 400, kBadNewPassword);
    if (!have_new) {
      new_salt = token();
      new_hash = derive_unlocked(c, a.Password, new_salt, tries);
      have_new = true;
      continue;
    }
    acc->Salt = new_salt;
    acc->Hash = new_hash;
    const std::string name = acc->Name, mail = acc->Mail;
    if (!s.commit(c.res, Server::Touched{{name}}, c.lock)) return;
    // Every other session of the account ends; only after the change is saved.
    std::erase_if(s.sessions, [&](const auto& e) { return e.second.User == name && e.first != c.session; });
    return ok(c.res, mail);
  }

  std::string mail = vl::text::lower(vl::text::trim(a.Mail));
  if (!plain_mail(mail)) return refuse(c.res, 400, kBadMail);
  for (const auto& [_, other] : *s.store.Users)
    if (&other != acc && other.Mail == mail) return refuse(c.res, 409, kMailTaken);
  acc->Mail = mail;
  if (!s.commit(c.res, Server::Touched{{acc->Name}}, c.lock)) return;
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
