/*
 * Serves one account's profile to a reader and replaces the caller's own: the new profile is read,
 * checked against the media folder, stored in the account and committed before the answer.
 */
#include "profile/profile.h"

#include <filesystem>

#include "profile/card.h"

namespace vs {

void profile_get(Call& c) {
  // The name exactly as sent: no trimming, no change of case.
  const Account* a = c.server.account(c.req.query.get("name"));
  // A hidden profile gets the same refusal as an unknown name; its own account still sees it.
  if (!a || (a != c.account && !a->Profile.Visible)) return refuse(c.res, 404, "Профиль закрыт");
  ok(c.res, a->Profile);
}

void profile_put(Call& c) {
  Profile p;
  if (!c.read_and_enter(p)) return;
  auto folder = profile::folder(c.server);
  auto refusal = profile::check_profile(p, profile::media_prefix(*c.account), [&](const std::string& name) {
    std::error_code ec;
    return std::filesystem::exists(folder / name, ec);
  });
  if (refusal) return refuse(c.res, refusal->status, refusal->text);
  c.account->Profile = p;
  if (!c.server.commit_released(c.res, Server::Touched{{c.account->Name}}, c.lock)) return;
  ok(c.res, p);
}

}  // namespace vs
