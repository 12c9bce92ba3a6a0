/*
 * Starts, ends and renames sessions, and answers a sign-in with the account's data. A session
 * refers to its account by name, so a rename has to move both. The list renameAccount returns is
 * what restoreSessions needs to put the sessions back when saving fails.
 */
#include "identity/session.h"

#include "identity/names.h"
#include "shared/route.h"
#include "store/names.h"

namespace vs {

void issue(Server& s, Response& res, const Account& account, const std::string& recovery) {
  auto now = Clock::now();
  std::string tok = token();
  // The session is stored under the token's digest; the plain token goes out in the answer.
  s.sessions.start(digest(tok), Session{account.Name, now + kSessionLife}, now);

  SessionGrant grant;
  auto role = sharedAccess(s, account);
  grant.shared = role.owner || role.member;
  grant.name = account.Name;
  grant.provider = account.Provider;
  grant.storageID = account.StorageID.empty() ? account.Name : account.StorageID;
  grant.mail = account.Mail;
  grant.token = std::move(tok);
  grant.recovery = recovery;
  grant.library = account.Library;
  grant.profile = account.Profile;
  grant.external = !account.Identity.empty();
  ok(res, grant);
}

// Call it before issue, or the new session ends as well.
void revoke(Server& s, const std::string& name) { s.sessions.end_all(name); }

std::vector<std::string> renameAccount(Server& s, Account& account, const std::string& name) {
  const std::string old = account.Name;
  // Fixed before the name changes: an account "anna" without a StorageID keeps "anna" after
  // becoming "bea", as issue would have reported before.
  if (account.StorageID.empty()) account.StorageID = old;
  if (account.MediaOwner.empty()) account.MediaOwner = digest(old).substr(0, 16);

  // The new name must be free, or the insert fails and the account is lost with the node.
  auto node = s.store.Users->extract(old);
  node.mapped().Name = name;
  node.key() = name;
  s.store.Users->insert(std::move(node));

  auto moved = s.sessions.rename(old, name);
  walk_names(s.store, [&](std::string& held) {
    if (held == old) held = name;
  });
  return moved;
}

void restoreSessions(Server& s, const std::vector<std::string>& moved, const std::string& old_name) {
  s.sessions.restore(moved, old_name);
}

std::string publicHandle(Server& s, std::string_view preferred) {
  return publicHandle(preferred, [&](const std::string& name) { return s.account(name) != nullptr; });
}

}  // namespace vs
