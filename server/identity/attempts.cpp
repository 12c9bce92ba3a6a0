/*
 * Runs browser sign-ins held in memory, from a client's start to its finish. A slug from start or
 * link brings the browser to open_slug, which redirects it to the provider; open_direct does so
 * from the bare id. begin_return checks the way back, and end_return records the user and makes a
 * one-time code. open_slug then hands that code to a confirmation page, and finish trades it for
 * the user. tickets_ owns the attempts, links_ and views_ map slugs to attempt ids, and burned_
 * blocks slugs already opened.
 */
#include "attempts.h"

#include <chrono>
#include <cstdio>

#include "form.h"
#include "pkce.h"
#include "vl/crypto.h"
#include "vl/form.h"
#include "vl/settings.h"

namespace vs {
namespace {

const SignInRefusal kExpired{401, "Запрос входа истёк"};
const SignInRefusal kBadReturn{410, "Запрос входа недействителен или время (10 минут) истекло.", true};

std::string with_query(const std::string& address, const std::string& query) {
  return address + (address.find('?') == std::string::npos ? "?" : "&") + query;
}

BrowserStep gone(std::string text) {
  BrowserStep step;
  step.text = std::move(text);
  return step;
}

// Both sides are SHA-256 digests in hex, so their lengths agree whatever the length of the proof
// offered.
bool proof_matches(const attempt& a, std::string_view proof) {
  return vl::equal_secret(vl::sha256_hex(proof), a.proof);
}

}  // namespace

std::string dynamicSlug(std::string_view secret, std::int64_t number) {
  // start and link pass the Unix second as number, so two calls for one attempt within the same
  // second give the same slug.
  std::string d = vl::sha256_hex("gate:" + std::string(secret) + ":" + std::to_string(number));
  return d.substr(0, 16) + "-" + d.substr(16, 8);
}

const attempt* SignInService::find(std::string_view id) const {
  auto it = tickets_.find(std::string(id));
  return it == tickets_.end() ? nullptr : &it->second;
}

// Takes the attempt's slugs out of links_ and views_ first, so that open_slug can use at() on the
// ids it finds there. The id may be a reference to the map's own key, as in finish, so nothing may
// read it after the last erase.
void SignInService::remove(const std::string& id) {
  auto it = tickets_.find(id);
  if (it == tickets_.end()) return;
  for (const auto& s : it->second.links) links_.erase(s);
  if (!it->second.viewSlug.empty()) views_.erase(it->second.viewSlug);
  tickets_.erase(it);
}

void SignInService::burn(const std::string& slug, std::int64_t until) {
  burned_[slug] = until;
  burn_order_.emplace(until, slug);
}

void SignInService::cleanup(std::int64_t now) {
  // The order maps may hold stale entries: finish can remove an attempt early, leaving its entry
  // here. An entry therefore only prompts a lookup. An attempt expiring exactly at now stays, in
  // line with the "expires < now" tests elsewhere.
  while (!attempt_order_.empty() && attempt_order_.begin()->first < now) {
    auto node = attempt_order_.extract(attempt_order_.begin());
    auto it = tickets_.find(node.mapped());
    if (it != tickets_.end() && it->second.expires == node.key()) remove(node.mapped());
  }
  while (!burn_order_.empty() && burn_order_.begin()->first < now) {
    auto node = burn_order_.extract(burn_order_.begin());
    // A slug burned again has a second, later entry, so the time in burned_ decides and the
    // earlier entry passes without effect.
    auto it = burned_.find(node.mapped());
    if (it != burned_.end() && it->second < now) burned_.erase(it);
  }
}

SignInOutcome<SignInTicket> SignInService::start(std::string_view provider, bool sso_on, std::int64_t now) {
  // Tested before the cap, so an unknown provider gets 503 even when the service is full.
  if (!(provider == "discord" || (provider == "sso" && sso_on)))
    return std::unexpected(SignInRefusal{503, "Этот способ входа ещё не подключён на сервере"});
  if (tickets_.size() >= kMaxAttempts) return std::unexpected(SignInRefusal{429, "Повторите позже"});

  std::string id = vl::random_token();
  std::string proof = vl::random_token();
  attempt a;
  a.provider = std::string(provider);
  a.proof = vl::sha256_hex(proof);
  a.secret = vl::random_token();
  a.createdSec = now / 1000;
  a.expires = now + kLifetimeMs;
  std::string slug = dynamicSlug(a.secret, now / 1000);
  a.links.push_back(slug);
  links_[slug] = id;
  attempt_order_.emplace(a.expires, id);
  // The ticket carries the plain id and proof to the client. It is built before the attempt is
  // moved into the map.
  SignInTicket t{id, proof, slug, signin::public_address() + slug + "/", a.expires};
  tickets_.emplace(id, std::move(a));
  return t;
}

SignInOutcome<SignInLink> SignInService::link(std::string_view id, std::string_view proof, std::int64_t now) {
  auto it = tickets_.find(std::string(id));
  if (it == tickets_.end() || it->second.started || !proof_matches(it->second, proof) || it->second.expires < now)
    return std::unexpected(SignInRefusal{410, "Ссылка входа истекла или уже открыта"});
  attempt& a = it->second;
  std::string slug = dynamicSlug(a.secret, now / 1000);
  // Within one second the slug may already be registered; the failed insert then keeps it from
  // being listed twice. The attempt's expiry is not extended.
  if (links_.emplace(slug, it->first).second) a.links.push_back(slug);
  return SignInLink{slug, signin::public_address() + slug + "/", a.expires};
}

SignInOutcome<FinishResult> SignInService::finish(std::string_view id, std::string_view proof, std::string_view code,
                                                  std::int64_t now) {
  auto it = tickets_.find(std::string(id));
  if (it == tickets_.end() || !proof_matches(it->second, proof) || it->second.expires < now)
    return std::unexpected(kExpired);
  attempt& a = it->second;
  if (a.failed) {
    remove(it->first);
    return std::unexpected(SignInRefusal{401, "Вход отменён или не подтверждён"});
  }
  // An empty code is a poll: it answers "waiting" and costs no guess. A code sent before the
  // provider step has set subject is not checked or counted either.
  if (a.subject.empty() || code.empty()) return FinishResult{true, a.expires, {}, {}, {}};
  if (!vl::equal_secret(vl::sha256_hex(std::string(id) + std::string(code)), a.otp)) {
    // The fifth wrong code removes the attempt but gets the same answer as the first four; the
    // next finish then finds nothing and reports an expired request.
    if (++a.guesses >= kMaxGuesses) remove(it->first);
    return std::unexpected(SignInRefusal{401, "Код не подошёл"});
  }
  // Copied out before remove, which destroys the attempt that a refers to.
  FinishResult done{false, a.expires, a.provider, a.subject, a.preferred};
  remove(it->first);
  return done;
}

BrowserStep SignInService::startRedirect(const std::string& id, attempt& a) {
  a.started = true;
  BrowserStep step;
  step.kind = BrowserStep::redirect;
  step.cookie = vl::random_token();
  // The browser gets the plain cookie value and the attempt keeps its digest, which begin_return
  // compares to tie the return to the browser that was redirected.
  a.cookie = vl::sha256_hex(step.cookie);
  if (a.provider == "sso") {
    step.location = with_query(vl::settings::sso_authorize_url(),
                               vl::form_encode({
                                   {"redirect", signin::public_address() + "music/sso/callback?state=" + id},
                                   {"via", "token"},
                               }));
  } else {
    a.verifier = vl::random_token();
    step.location = with_query(vl::settings::discord_authorize_url(),
                               vl::form_encode({
                                   {"client_id", vl::settings::discord_app_id()},
                                   {"code_challenge", pkce_challenge(a.verifier)},
                                   {"code_challenge_method", "S256"},
                                   {"redirect_uri", signin::public_address() + "music/discord/callback"},
                                   {"response_type", "code"},
                                   {"scope", "identify"},
                                   {"state", id},
                               }));
  }
  return step;
}

BrowserStep SignInService::open_slug(std::string_view slug_view, std::int64_t now) {
  std::string slug(slug_view);
  // Comes first because a burned slug usually still stands in links_ or views_ until its attempt
  // is removed.
  if (burned_.contains(slug)) return gone("Эта одноразовая ссылка уже была открыта. Повторный переход заблокирован.");

  if (auto v = views_.find(slug); v != views_.end()) {
    attempt& a = tickets_.at(v->second);
    if (a.viewed || a.expires < now) {
      burn(slug, now + kLifetimeMs);
      return gone("Страница подтверждения одноразовая и уже закрыта.");
    }
    a.viewed = true;
    // Blocked as long as the attempt can live, so reloading the page does not show the code again.
    burn(slug, a.expires);
    BrowserStep step;
    step.kind = BrowserStep::confirm;
    step.id = v->second;
    step.code = a.verifier;
    step.seconds = std::max<std::int64_t>(1, (a.expires - now) / 1000);
    return step;
  }

  if (auto l = links_.find(slug); l != links_.end()) {
    std::string id = l->second;
    attempt& a = tickets_.at(id);
    // Burned even when the attempt was already started through another slug, so a second visit
    // gets the "already opened" text instead.
    burn(slug, a.expires);
    if (a.started) return gone("Сеанс входа уже запущен. Повторно открыть ссылку нельзя.");
    return startRedirect(id, a);
  }
  return gone("Ссылка устарела (действует 10 минут) или не существует.");
}

BrowserStep SignInService::open_direct(std::string_view id, std::int64_t now) {
  auto it = tickets_.find(std::string(id));
  if (it == tickets_.end() || it->second.started || it->second.expires < now)
    return gone("Ссылка устарела или уже была использована.");
  return startRedirect(it->first, it->second);
}

SignInOutcome<ProviderCall> SignInService::begin_return(std::string_view path, std::string_view state,
                                                        const std::optional<std::string>& cookie, std::string_view iss,
                                                        std::int64_t now) {
  auto it = tickets_.find(std::string(state));
  if (it == tickets_.end()) return std::unexpected(kBadReturn);
  attempt& a = it->second;
  if (!a.started || a.used || !cookie || !vl::equal_secret(vl::sha256_hex(*cookie), a.cookie) ||
      path != "/music/" + a.provider + "/callback" || a.expires < now)
    return std::unexpected(kBadReturn);
  // This refusal leaves used unset, so a later return with the right issuer can still go through.
  if (a.provider == "discord" && iss != vl::settings::discord_issuer())
    return std::unexpected(SignInRefusal{400, "Не удалось проверить источник ответа Discord"});
  // Set before the provider is asked: the lock is not held during that call, and a repeated return
  // must be refused meanwhile.
  a.used = true;
  return ProviderCall{a.provider, a.verifier};
}

SignInOutcome<std::string> SignInService::end_return(std::string_view state, const vl::Result<ProviderUser>& user) {
  auto it = tickets_.find(std::string(state));
  // Dropped while the provider was asked (expired, or ended by a finish request).
  if (it == tickets_.end()) return std::unexpected(kBadReturn);
  attempt& a = it->second;
  if (!user || user->id.empty()) {
    // The attempt stays so that the client's next finish can report the failure and remove it.
    a.failed = true;
    return std::unexpected(SignInRefusal{401, "Вход не подтверждён"});
  }
  char code[16];
  // Zero-padded to eight digits: a draw of 42 becomes "00000042", and the largest, 99999999, still
  // fits.
  std::snprintf(code, sizeof code, "%08llu", static_cast<unsigned long long>(vl::random_below(kCodeRange)));
  a.otp = vl::sha256_hex(it->first + code);
  a.subject = user->id;
  a.preferred = user->name;
  // The PKCE verifier has served its purpose by now; open_slug reads the plain code from this
  // field for the confirmation page.
  a.verifier = code;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  a.viewSlug = dynamicSlug(vl::random_token(), ns.count());
  views_[a.viewSlug] = it->first;
  return signin::public_address() + a.viewSlug + "/";
}

}  // namespace vs
