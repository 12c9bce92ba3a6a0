#pragma once
// Sessions and the answer of every sign-in, shared by password and browser
// sign-in. All of it runs with the server lock held.
#include <string>
#include <string_view>
#include <vector>

#include "http/request.h"
#include "store/server.h"

namespace vs {

inline constexpr auto kSessionLife = std::chrono::hours(24);

// The answer of every sign-in; keys in this order.
struct SessionGrant {
  bool shared = false;
  std::string name, provider, storageID, mail, token, recovery;
  Library library;
  Profile profile;
  bool external = false;
  template <class V>
  void fields(V& v) {
    v("shared", shared);
    v("name", name);
    v("provider", provider);
    v("storageID", storageID);
    v("mail", mail);
    v("token", token);
    v("recovery", recovery);
    v("library", library);
    v("profile", profile);
    v("external", external);
  }
};

// Drops expired sessions, starts a new 24-hour session for the account and
// answers its SessionGrant. `recovery` is the new plain recovery code, or "".
void issue(Server& s, Response& res, const Account& account, const std::string& recovery);

// Ends every session of the account name.
void revoke(Server& s, const std::string& name);

// Renames the account everywhere in the store and moves its sessions to the
// new name; saves nothing. Gives the digests of the moved sessions: when the
// caller's commit fails, hand them to restoreSessions so they keep working
// under the old name the rolled-back store has again.
std::vector<std::string> renameAccount(Server& s, Account& account, const std::string& name);
void restoreSessions(Server& s, const std::vector<std::string>& moved, const std::string& old_name);

// A free handle for a new browser account, from the provider's user name.
std::string publicHandle(Server& s, std::string_view preferred);

}  // namespace vs
