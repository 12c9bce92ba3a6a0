#include "identity/session.h"

#include "identity/names.h"
#include "shared/route.h"

namespace vs {
namespace {

void rename_in(Strings& names, const std::string& from, const std::string& to) {
  if (names)
    for (auto& n : *names)
      if (n == from) n = to;
}

}  // namespace

void issue(Server& s, Response& res, const Account& account, const std::string& recovery) {
  auto now = Clock::now();
  std::erase_if(s.sessions, [&](const auto& entry) { return entry.second.Until < now; });
  std::string tok = token();
  s.sessions[digest(tok)] = Session{account.Name, now + kSessionLife};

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

void revoke(Server& s, const std::string& name) {
  std::erase_if(s.sessions, [&](const auto& entry) { return entry.second.User == name; });
}

std::vector<std::string> renameAccount(Server& s, Account& account, const std::string& name) {
  const std::string old = account.Name;
  if (account.StorageID.empty()) account.StorageID = old;
  if (account.MediaOwner.empty()) account.MediaOwner = digest(old).substr(0, 16);

  auto node = s.store.Users->extract(old);
  node.mapped().Name = name;
  node.key() = name;
  s.store.Users->insert(std::move(node));

  std::vector<std::string> moved;
  for (auto& [key, session] : s.sessions)
    if (session.User == old) {
      session.User = name;
      moved.push_back(key);
    }
  for (auto& [_, a] : *s.store.Users) {
    rename_in(a.Friends, old, name);
    rename_in(a.Requests, old, name);
  }
  if (s.store.Rooms)
    for (auto& room : *s.store.Rooms) {
      if (room.Owner == old) room.Owner = name;
      rename_in(room.Members, old, name);
    }
  if (s.store.Messages)
    for (auto& m : *s.store.Messages)
      if (m.Name == old) m.Name = name;
  if (s.store.Themes)
    for (auto& t : *s.store.Themes)
      if (t.Author == old) t.Author = name;
  return moved;
}

void restoreSessions(Server& s, const std::vector<std::string>& moved, const std::string& old_name) {
  for (const auto& key : moved) {
    auto it = s.sessions.find(key);
    if (it != s.sessions.end()) it->second.User = old_name;
  }
}

std::string publicHandle(Server& s, std::string_view preferred) {
  return publicHandle(preferred, [&](const std::string& name) { return s.account(name) != nullptr; });
}

}  // namespace vs
