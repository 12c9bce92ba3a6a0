/*
 * Carries a browser sign-in from its start in the client to a session. The client posts a start,
 * asks for a link and then posts finish until the flow is done; meanwhile the browser opens the
 * slug address, is sent to the provider and comes back with a state. The steps of a flow live in
 * the SignInService under its own lock, and accounts live in the store under the server lock. The
 * sign-in lock is let go before the provider is asked and before an account is saved, so neither
 * holds up other sign-ins.
 */
#include "identity/signin.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>

#include "form.h"
#include "identity/names.h"
#include "identity/session.h"
#include "identity/signin_state.h"
#include "pages.h"
#include "store/server.h"
#include "vl/hex.h"

namespace vs {
namespace {

// Each provider's name and whether it is offered.
std::map<std::string, bool> offered(const SigninState& signin) {
  std::map<std::string, bool> flags;
  for (const SignInProvider* p : signin.providers) flags.emplace(p->name(), p->on());
  return flags;
}

// The body of every non-GET request of the sign-in.
struct flowInput {
  // One shape serves all three routes: start reads Provider, link reads ID and Proof, and finish
  // reads ID, Proof and Code.
  std::string Provider, Email, ID, Proof, Code;
  template <class V>
  void fields(V& v) {
    v("Provider", Provider);
    v("Email", Email);
    v("ID", ID);
    v("Proof", Proof);
    v("Code", Code);
  }
};

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A refusal seen by a browser becomes an HTML page whose status and content policy come from
// renderGone, not from r.status; any other goes out through refuse.
void refuse_with(Response& res, const SignInRefusal& r) {
  if (r.page) {
    auto page = renderGone(r.text);
    res.status = page.status;
    res.set("Cache-Control", "no-store, no-cache, must-revalidate");
    res.set("Pragma", "no-cache");
    res.set("Content-Type", "text/html; charset=utf-8");
    res.set("Content-Security-Policy", page.csp);
    res.body = std::move(page.html);
    return;
  }
  refuse(res, r.status, r.text);
}

void show(Response& res, const SignInPage& page) {
  res.status = page.status;
  res.set("Cache-Control", "no-store, no-cache, must-revalidate");
  res.set("Pragma", "no-cache");
  res.set("Content-Type", "text/html; charset=utf-8");
  res.set("Content-Security-Policy", page.csp);
  res.body = page.html;
}

// no-store keeps the browser from repeating an old redirect without asking the server, which would
// skip the flow's own checks.
void redirect(Response& res, const std::string& location) {
  res.status = 302;
  res.set("Cache-Control", "no-store");
  res.set("Location", location);
}

// What the browser gets for a slug or a direct start. The confirmation page is
// built after the sign-in lock is released.
void answer_step(Response& res, const BrowserStep& step, std::unique_lock<std::mutex>& lock) {
  switch (step.kind) {
    case BrowserStep::gone:
      lock.unlock();
      refuse_with(res, SignInRefusal{410, step.text, true});
      return;
    case BrowserStep::redirect:
      lock.unlock();
      // The cookie ties the provider's return to this browser for ten minutes. SameSite must be
      // Lax: the return is a navigation from another site, and Strict would withhold the cookie
      // there.
      res.add("Set-Cookie",
              std::string(kSignInCookie) + "=" + step.cookie + "; Path=/; Max-Age=600; HttpOnly; Secure; SameSite=Lax");
      redirect(res, step.location);
      return;
    case BrowserStep::confirm:
      lock.unlock();
      show(res, renderDynamicDone(step.id, step.code, step.seconds));
      return;
  }
}

void browser(Server& server, const Request& req, Response& res) {
  // Slugs and states travel in the address, so the browser is told not to pass it on as a
  // referrer.
  res.set("Referrer-Policy", "no-referrer");
  res.set("Content-Security-Policy", "default-src 'none'");
  res.set("Cache-Control", "no-store");
  SignInService& svc = server.signin->service;
  std::unique_lock lock(svc.mu);
  svc.cleanup(now_ms());

  // The slug is the 25 characters after the first "/": 16 hex, "-" and 8 hex. A trailing "/" falls
  // outside the cut.
  if (slug_path(req.path)) return answer_step(res, svc.open_slug(req.path.substr(1, 25), now_ms()), lock);
  if (req.path == "/music/open") return answer_step(res, svc.open_direct(req.query.get("id"), now_ms()), lock);

  // A provider return.
  std::string state = req.query.get("state");
  std::vector<std::string> cookies;
  for (auto v : req.header_values("Cookie")) cookies.emplace_back(v);
  auto call =
      svc.begin_return(req.path, state, signin::first_cookie(cookies, kSignInCookie), req.query.get("iss"), now_ms());
  if (!call) {
    lock.unlock();
    return refuse_with(res, call.error());
  }
  // The provider may take long to answer, so the lock is released while it is asked.
  lock.unlock();
  vl::Result<ProviderUser> user = ProviderUser{};
  if (const SignInProvider* provider = server.signin->provider(call->provider))
    user = provider->user(req, state, call->verifier);
  lock.lock();
  // The flow is found anew by its state, since other requests may have changed the flows
  // meanwhile. A failed `user` is handed over too, so that the service settles the flow either
  // way.
  auto view = svc.end_return(state, user);
  lock.unlock();
  if (!view) return refuse_with(res, view.error());
  redirect(res, *view);
}

// Finds or makes the account of a finished sign-in and answers its grant.
// Takes the server lock (the sign-in lock is not held: saves let it go).
void finish_account(Server& server, Response& res, const FinishResult& done) {
  std::unique_lock lock(server.mu);
  if (!server.store.Users) server.store.Users.emplace();
  auto& users = *server.store.Users;
  // The provider is part of the digest, so subject "42" at two providers gives two accounts.
  const std::string key = digest(done.provider + ":" + done.subject);
  // Users is keyed by name, so an identity is found by going through every account. It is a lambda
  // because the search must be repeated after each commit: a pointer from before it may no longer
  // hold.
  auto find = [&]() -> Account* {
    Account* found = nullptr;
    for (auto& [name, account] : *server.store.Users)
      if (account.Identity == key) found = &account;
    return found;
  };
  Account* found = find();
  auto taken = [&](const std::string& name) { return users.contains(name); };

  if (!found) {
    Account a;
    // The name is chosen and inserted under one hold of the lock, so no other request can take it
    // in between.
    a.Name = publicHandle(done.preferred, taken);
    a.Identity = key;
    a.Provider = done.provider;
    // A random storage key does not depend on the handle, so a later rename leaves it valid.
    a.StorageID = "account-" + token();
    std::string name = a.Name;
    users.emplace(name, std::move(a));
    if (!server.commit(res, Server::Touched{{name}}, lock)) return;
    found = find();  // the lock was let go while the account was saved
    // The account may have been removed or changed while the lock was free; no session is issued
    // for one that is not there.
    if (!found) return refuse(res, 401, kSignIn);
    return issue(server, res, *found, "");
  }
  if (found->Provider.empty()) {
    found->Provider = done.provider;
    const std::string legacy = done.provider + "_";
    // A name made of the provider and the first 16 or 20 digits of the key, such as "discord_" and
    // 16 hex digits, is replaced by a public handle. Any other name is kept and just the provider
    // is saved.
    if (found->Name == legacy + key.substr(0, 16) || found->Name == legacy + key.substr(0, 20)) {
      // Copied before the rename overwrites it, because restoreSessions needs the old name if the
      // commit fails.
      std::string old = found->Name;
      std::string name = publicHandle(done.preferred, taken);
      auto moved = renameAccount(server, *found, name);
      if (!server.commit(res, lock)) return restoreSessions(server, moved, old);  // a rename touches other accounts too
    } else if (!server.commit(res, Server::Touched{{found->Name}}, lock)) {
      return;
    }
    found = find();
    if (!found) return refuse(res, 401, kSignIn);
  }
  issue(server, res, *found, "");
}

void client_route(Server& server, const Request& req, Response& res) {
  flowInput in;
  if (!read(req, res, in)) return;
  SignInService& svc = server.signin->service;
  std::unique_lock lock(svc.mu);
  // One reading of the clock serves both the cleanup and the route, so a flow cannot expire
  // between the two.
  const std::int64_t now = now_ms();
  svc.cleanup(now);

  if (req.method == "POST" && req.path == "/music/start") {
    const SignInProvider* provider = server.signin->provider(in.Provider);
    // An unknown provider and one that is switched off both arrive as false, and start decides the
    // refusal.
    auto ticket = svc.start(in.Provider, provider && provider->on(), now);
    lock.unlock();
    if (!ticket) return refuse_with(res, ticket.error());
    return ok(res, *ticket);
  }
  if (req.method == "POST" && req.path == "/music/link") {
    auto link = svc.link(in.ID, in.Proof, now);
    lock.unlock();
    if (!link) return refuse_with(res, link.error());
    return ok(res, *link);
  }
  if (req.method == "POST" && req.path == "/music/finish") {
    auto done = svc.finish(in.ID, in.Proof, in.Code, now);
    if (!done) return refuse_with(res, done.error());
    // The browser has not finished yet; the client gets the expiry and asks again, and no account
    // is touched.
    if (done->waiting) return ok(res, SignInWaiting{true, done->expires});
    lock.unlock();  // the flow is spent; its account is saved without holding up other sign-ins
    return finish_account(server, res, *done);
  }
  refuse(res, 401, "Запрос входа истёк");
}

}  // namespace

bool slug_path(std::string_view p) {
  // Only a 27th character that is "/" is dropped; with any other the length test fails. That test
  // comes first, so the fixed positions after it are within the text.
  if (p.size() == 27 && p.back() == '/') p.remove_suffix(1);
  return p.size() == 26 && p[0] == '/' && p[17] == '-' && vl::is_lower_hex(p.substr(1, 16), 16) &&
         vl::is_lower_hex(p.substr(18), 8);
}

void identity(Server& server, const Request& req, Response& res) {
  // Has to come before the general GET case, where browser would take this path for a provider
  // return.
  if (req.method == "GET" && req.path == "/music/providers") return ok(res, offered(*server.signin));
  if (req.method == "GET") return browser(server, req, res);
  client_route(server, req, res);
}

}  // namespace vs
