/*
 * Decides from an account's key and its friendships whether it owns the shared catalogue, belongs
 * to it or neither.
 */
#include "access.h"

#include <algorithm>
#include <cstdlib>

#include "store/records.h"

namespace vs {
namespace {

bool lists(const Strings& names, const std::string& name) {
  return names && std::find(names->begin(), names->end(), name) != names->end();
}

}  // namespace

const std::string& sharedKey(const Account& account) {
  return account.Identity.empty() ? account.StorageID : account.Identity;
}

SharedAccess sharedAccess(const Store& store, const Account* account) {
  // Read at every use: the owner can be changed without a restart.
  const char* env = std::getenv("VELLOMAR_SHARED_OWNER");
  const std::string owner = env ? env : "";
  // An empty owner stops here, or an account with both ids empty would match it.
  if (owner.empty() || account == nullptr) return {};
  if (sharedKey(*account) == owner) return {.owner = true, .member = true};
  if (!account->Friends || !store.Users) return {};
  // Both lists must name each other: an owner listing "m" gives m nothing while m's own Friends
  // lacks the owner.
  for (const auto& name : *account->Friends) {
    auto it = store.Users->find(name);
    if (it == store.Users->end()) continue;
    if (sharedKey(it->second) == owner && lists(it->second.Friends, account->Name)) {
      return {.owner = false, .member = true};
    }
  }
  return {};
}

}  // namespace vs
