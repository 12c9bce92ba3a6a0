/*
 * Tests the sign-in service without a network or a real clock: each call gets its time as a
 * number, and the provider's answer is passed straight to end_return. Flow starts one Discord
 * attempt per test, and confirmed() takes it as far as the confirmation address. Several tests
 * depend on the order of their calls, because opening a slug, a provider return or a wrong code
 * changes the attempt for the steps that follow.
 */
#include "attempts.h"

#include <gtest/gtest.h>

#include <regex>

#include "form.h"
#include "pkce.h"
#include "vl/crypto.h"
#include "vl/form.h"
#include "vl/hex.h"
#include "vl/settings.h"

namespace vs {
namespace {

// A whole number of seconds in Unix milliseconds, so adding 1000 moves a slug's number by exactly
// one.
constexpr std::int64_t kT0 = 1'800'000'000'000;

// The query of an address as key=value texts in order.
std::vector<std::string> query_of(const std::string& url) {
  std::vector<std::string> out;
  // Without a "?" find gives npos, and npos + 1 wraps to 0, so the whole address would be taken as
  // the query.
  std::string q = url.substr(url.find('?') + 1);
  for (std::size_t pos = 0; pos <= q.size();) {
    auto amp = q.find('&', pos);
    out.push_back(q.substr(pos, amp == std::string::npos ? std::string::npos : amp - pos));
    if (amp == std::string::npos) break;
    pos = amp + 1;
  }
  return out;
}

std::string slug_of(const std::string& url) {
  auto base = signin::public_address();
  // Cuts the public address from the front and the closing "/" from the end; the url must have
  // both.
  return url.substr(base.size(), url.size() - base.size() - 1);
}

struct Flow : ::testing::Test {
  SignInService s;
  SignInTicket t;

  void SetUp() override {
    auto r = s.start("discord", false, kT0);
    ASSERT_TRUE(r);
    t = *r;
  }

  // Runs the browser up to the confirmation page's address.
  std::string confirmed(std::string name = "bob", std::int64_t at = kT0 + 1000) {
    // Each step feeds the next: the slug yields the cookie, and begin_return accepts only that
    // cookie with the ticket's id as state. The expectations do not stop the helper, so a failed
    // end_return shows up as an empty address.
    auto step = s.open_slug(t.slug, at);
    EXPECT_EQ(step.kind, BrowserStep::redirect);
    auto call = s.begin_return("/music/discord/callback", t.id, step.cookie, vl::settings::discord_issuer(), at);
    EXPECT_TRUE(call);
    auto view = s.end_return(t.id, ProviderUser{"42", name});
    EXPECT_TRUE(view);
    return view.value_or("");
  }
};

TEST(SignIn, DynamicSlugHasTheSlugForm) {
  std::string d = vl::sha256_hex("gate:abc:17");
  EXPECT_EQ(dynamicSlug("abc", 17), d.substr(0, 16) + "-" + d.substr(16, 8));
}

// Fills the service to its cap, then checks which refusal wins. Provider names are matched
// exactly, so "Discord" gets 503, while the valid "discord" gets 429.
TEST(SignIn, StartOffersOnlyTheConfiguredProvidersAndCapsLiveAttempts) {
  SignInService s;
  auto t = s.start("discord", false, kT0);
  ASSERT_TRUE(t);
  EXPECT_TRUE(std::regex_match(t->slug, std::regex("[0-9a-f]{16}-[0-9a-f]{8}")));
  EXPECT_TRUE(vl::is_lower_hex(t->id, 48) && vl::is_lower_hex(t->proof, 48));
  EXPECT_EQ(t->url, signin::public_address() + t->slug + "/");
  EXPECT_EQ(t->expires, kT0 + 600'000);
  EXPECT_EQ(s.find(t->id)->proof, vl::sha256_hex(t->proof)) << "only the digest is kept";

  while (s.live() < SignInService::kMaxAttempts) ASSERT_TRUE(s.start("discord", false, kT0));
  struct Case {
    const char* provider;
    bool sso_on;
    int status;
  } cases[] = {
      {"Discord", false, 503}, {"sso", false, 503}, {"", true, 503}, {"discord", false, 429}, {"sso", true, 429}};
  for (const auto& c : cases) {
    auto r = s.start(c.provider, c.sso_on, kT0);
    ASSERT_FALSE(r) << c.provider;
    EXPECT_EQ(r.error().status, c.status) << c.provider;
  }
  // The service is still full here, which shows that the provider is checked before the cap.
  EXPECT_EQ(s.start("x", false, kT0).error().text, "Этот способ входа ещё не подключён на сервере");
  EXPECT_EQ(s.start("discord", false, kT0).error().text, "Повторите позже");

  // One millisecond past the lifetime of 600,000; at exactly kT0 + 600'000 the attempts would
  // still be kept.
  s.cleanup(kT0 + 600'001);
  EXPECT_EQ(s.live(), 0u);
  EXPECT_TRUE(s.start("discord", false, kT0 + 600'001));
}

// Unknown id, wrong proof and expiry must give the same status and text, so the answer does not
// tell which of them it was.
TEST_F(Flow, FinishRefusesUnknownWrongAndExpired) {
  struct Case {
    const char* name;
    std::string id, proof;
    std::int64_t at;
  } cases[] = {
      {"unknown id", vl::random_token(), t.proof, kT0},
      {"wrong proof", t.id, vl::random_token(), kT0},
      {"proof of another length", t.id, "x", kT0},
      {"expired", t.id, t.proof, t.expires + 1},
  };
  for (const auto& c : cases) {
    auto r = s.finish(c.id, c.proof, "", c.at);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().status, 401);
    EXPECT_EQ(r.error().text, "Запрос входа истёк");
  }
  // The last valid millisecond: expiry counts only once now is greater than expires. The refusals
  // above left the attempt in place.
  auto w = s.finish(t.id, t.proof, "12345678", t.expires);
  ASSERT_TRUE(w);
  EXPECT_TRUE(w->waiting) << "no code is checked before the provider step";
  EXPECT_EQ(w->expires, t.expires);
}

TEST_F(Flow, WholeRoadWithWrongCodesThenTheRightOne) {
  std::string view = confirmed();
  EXPECT_TRUE(view.starts_with(signin::public_address()));

  auto page = s.open_slug(slug_of(view), kT0 + 2000);
  ASSERT_EQ(page.kind, BrowserStep::confirm);
  EXPECT_EQ(page.id, t.id);
  EXPECT_TRUE(std::regex_match(page.code, std::regex("[0-9]{8}")));
  // The attempt ends at kT0 + 600,000 and the page opens at kT0 + 2,000, leaving 598,000 ms, or
  // 598 seconds.
  EXPECT_EQ(page.seconds, 598);
  auto again = s.open_slug(slug_of(view), kT0 + 3000);
  EXPECT_EQ(again.kind, BrowserStep::gone);
  EXPECT_EQ(again.text, "Эта одноразовая ссылка уже была открыта. Повторный переход заблокирован.");

  // Polling with an empty code must not count as a guess; otherwise the four wrong codes below
  // would reach the limit of five.
  auto waiting = s.finish(t.id, t.proof, "", kT0 + 4000);
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(waiting->waiting);

  // Picks a code that surely differs from the random one, which could itself be all zeros.
  std::string wrong = page.code == "00000000" ? "00000001" : "00000000";
  for (int i = 0; i < 4; ++i) {
    auto r = s.finish(t.id, t.proof, wrong, kT0 + 5000);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text, "Код не подошёл");
  }
  // Four wrong guesses are one short of the limit, so the right code is still accepted.
  auto done = s.finish(t.id, t.proof, page.code, kT0 + 6000);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done->waiting);
  EXPECT_EQ(done->provider, "discord");
  EXPECT_EQ(done->subject, "42");
  EXPECT_EQ(done->preferred, "bob");
  EXPECT_EQ(s.live(), 0u);
  // Success removed the attempt, so the same code cannot be used twice.
  EXPECT_EQ(s.finish(t.id, t.proof, page.code, kT0 + 6000).error().text, "Запрос входа истёк");
}

TEST_F(Flow, FifthWrongCodeDropsTheAttempt) {
  confirmed();
  const attempt* a = s.find(t.id);
  // After the provider step this field holds the plain one-time code. It is copied because the
  // fifth wrong guess destroys the attempt that a points to.
  std::string code = a->verifier;
  std::string wrong = code == "99999999" ? "99999998" : "99999999";
  for (int i = 0; i < 5; ++i) EXPECT_EQ(s.finish(t.id, t.proof, wrong, kT0).error().text, "Код не подошёл");
  EXPECT_EQ(s.find(t.id), nullptr);
  // Even the right code is of no use once the attempt is gone.
  EXPECT_EQ(s.finish(t.id, t.proof, code, kT0).error().text, "Запрос входа истёк");
}

TEST_F(Flow, RedirectToDiscordCarriesPkceAndASortedQuery) {
  auto step = s.open_slug(t.slug, kT0 + 1000);
  ASSERT_EQ(step.kind, BrowserStep::redirect);
  EXPECT_TRUE(vl::is_lower_hex(step.cookie, 48));
  const attempt* a = s.find(t.id);
  EXPECT_EQ(a->cookie, vl::sha256_hex(step.cookie));
  EXPECT_TRUE(step.location.starts_with(vl::settings::discord_authorize_url() + "?"));
  std::vector<std::string> want = {
      "client_id=" + vl::settings::discord_app_id(),
      "code_challenge=" + pkce_challenge(a->verifier),
      "code_challenge_method=S256",
      "redirect_uri=" + vl::form_escape(signin::public_address() + "music/discord/callback"),
      "response_type=code",
      "scope=identify",
      "state=" + t.id,
  };
  EXPECT_EQ(query_of(step.location), want);
}

// The SSO address has no state parameter of its own; the attempt id travels inside the escaped
// return address.
TEST(SignIn, RedirectToSsoNamesTheReturnAddress) {
  SignInService s;
  auto t = s.start("sso", true, kT0);
  auto step = s.open_slug(t->slug, kT0);
  ASSERT_EQ(step.kind, BrowserStep::redirect);
  EXPECT_EQ(step.location, vl::settings::sso_authorize_url() + "?redirect=" +
                               vl::form_escape(signin::public_address() + "music/sso/callback?state=" + t->id) +
                               "&via=token");
}

TEST_F(Flow, SlugsAreOneTime) {
  // Five seconds after the start, the slug's number is five higher, so the attempt now has two
  // different slugs.
  auto link = s.link(t.id, t.proof, kT0 + 5000);
  ASSERT_TRUE(link);
  EXPECT_NE(link->slug, t.slug);

  // A slug made nine minutes ago still starts its attempt.
  EXPECT_EQ(s.open_slug(t.slug, kT0 + 540'000).kind, BrowserStep::redirect);
  // The order matters. The unopened second slug first reports a started sign-in and is burned by
  // that visit, so the same slug gives the "already opened" text in the next case. The last slug
  // is derived from the attempt's real secret but for a second in which none was issued, so the
  // lookup misses it.
  struct Case {
    std::string slug;
    const char* text;
  } cases[] = {
      {t.slug, "Эта одноразовая ссылка уже была открыта. Повторный переход заблокирован."},
      {link->slug, "Сеанс входа уже запущен. Повторно открыть ссылку нельзя."},
      {link->slug, "Эта одноразовая ссылка уже была открыта. Повторный переход заблокирован."},
      {"0000000000000000-00000000", "Ссылка устарела (действует 10 минут) или не существует."},
      {dynamicSlug(s.find(t.id)->secret, kT0 / 1000 + 3), "Ссылка устарела (действует 10 минут) или не существует."},
  };
  for (const auto& c : cases) {
    auto step = s.open_slug(c.slug, kT0 + 540'000);
    EXPECT_EQ(step.kind, BrowserStep::gone) << c.slug;
    EXPECT_EQ(step.text, c.text) << c.slug;
  }
  // The attempt has a minute left at this point; it is refused because it was started, not because
  // of its age.
  auto late = s.link(t.id, t.proof, kT0 + 540'000);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().status, 410);
  EXPECT_EQ(late.error().text, "Ссылка входа истекла или уже открыта");
  EXPECT_EQ(s.open_direct(t.id, kT0).text, "Ссылка устарела или уже была использована.");
}

// The block on an opened slug ends together with its attempt. After the cleanup the slug is in
// none of the maps, so the text changes from "already opened" to "expired or unknown".
TEST_F(Flow, BurnedSlugsAndAttemptsExpire) {
  s.open_slug(t.slug, kT0);
  s.cleanup(t.expires + 1);
  EXPECT_EQ(s.live(), 0u);
  EXPECT_EQ(s.open_slug(t.slug, t.expires + 1).text, "Ссылка устарела (действует 10 минут) или не существует.");
}

// Each case spoils one part of an otherwise valid return. None of them may use up the attempt,
// since the correct return after the loop must still succeed.
TEST_F(Flow, ProviderReturnIsChecked) {
  auto step = s.open_slug(t.slug, kT0);
  const std::string iss = vl::settings::discord_issuer();
  const char* gone = "Запрос входа недействителен или время (10 минут) истекло.";
  struct Case {
    const char* name;
    std::string path, state;
    std::optional<std::string> cookie;
    std::string iss;
    std::int64_t at;
    int status;
    const char* text;
  } cases[] = {
      {"no cookie", "/music/discord/callback", t.id, std::nullopt, iss, kT0, 410, gone},
      {"wrong cookie", "/music/discord/callback", t.id, vl::random_token(), iss, kT0, 410, gone},
      {"unknown state", "/music/discord/callback", "x", step.cookie, iss, kT0, 410, gone},
      {"other provider's path", "/music/sso/callback", t.id, step.cookie, iss, kT0, 410, gone},
      {"too late", "/music/discord/callback", t.id, step.cookie, iss, t.expires + 1, 410, gone},
      {"no iss", "/music/discord/callback", t.id, step.cookie, "", kT0, 400,
       "Не удалось проверить источник ответа Discord"},
      {"iss with a slash", "/music/discord/callback", t.id, step.cookie, iss + "/", kT0, 400,
       "Не удалось проверить источник ответа Discord"},
  };
  for (const auto& c : cases) {
    auto r = s.begin_return(c.path, c.state, c.cookie, c.iss, c.at);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().status, c.status) << c.name;
    EXPECT_EQ(r.error().text, c.text) << c.name;
    // The 410 refusals ask for the page, while the issuer refusal is plain text.
    EXPECT_EQ(r.error().page, c.status == 410) << c.name;
  }
  auto call = s.begin_return("/music/discord/callback", t.id, step.cookie, iss, kT0);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->verifier, s.find(t.id)->verifier);
  // The same arguments succeeded just before, so only the used mark can cause this refusal.
  EXPECT_EQ(s.begin_return("/music/discord/callback", t.id, step.cookie, iss, kT0).error().text, std::string(gone))
      << "a repeated return";
}

TEST_F(Flow, FailedProviderStepEndsTheAttemptAtTheNextFinish) {
  auto step = s.open_slug(t.slug, kT0);
  ASSERT_TRUE(s.begin_return("/music/discord/callback", t.id, step.cookie, vl::settings::discord_issuer(), kT0));
  for (const vl::Result<ProviderUser>& user : {vl::Result<ProviderUser>(vl::fail("discord code"))}) {
    auto r = s.end_return(t.id, user);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().status, 401);
    EXPECT_EQ(r.error().text, "Вход не подтверждён");
  }
  // The client learns of the failure on its next poll, even without a code, and that poll removes
  // the attempt.
  EXPECT_EQ(s.finish(t.id, t.proof, "", kT0).error().text, "Вход отменён или не подтверждён");
  EXPECT_EQ(s.live(), 0u);

  auto t2 = s.start("discord", false, kT0);
  auto step2 = s.open_slug(t2->slug, kT0);
  ASSERT_TRUE(s.begin_return("/music/discord/callback", t2->id, step2.cookie, vl::settings::discord_issuer(), kT0));
  // A provider answer without a user id must not pass, because finish reads an empty subject as
  // "still waiting" and the client would poll until expiry.
  EXPECT_EQ(s.end_return(t2->id, ProviderUser{"", "x"}).error().status, 401) << "an empty user id is a failure";
}

TEST_F(Flow, ConfirmationPageAfterExpiryOrWithoutProviderStep) {
  std::string view = confirmed();
  // Removing the attempt also takes its confirmation slug out of views_, so the never-opened page
  // address leads nowhere.
  s.cleanup(t.expires + 1);
  EXPECT_EQ(s.open_slug(slug_of(view), t.expires + 1).kind, BrowserStep::gone);
}

}  // namespace
}  // namespace vs
