#pragma once
#include <string>

namespace vs {

struct Account;
struct Store;

// An account's place in the shared catalogue.
struct SharedAccess {
  bool owner = false;
  bool member = false;  // may list and play: a member, and the owner too
};

// The owner is the account whose key (Identity, else StorageID) equals
// VELLOMAR_SHARED_OWNER, read at every call; a member is a friend of the
// owner whom the owner also lists as a friend. Call under the server lock.
SharedAccess sharedAccess(const Store& store, const Account* account);

// The account's key as the owner variable names it.
const std::string& sharedKey(const Account& account);

}  // namespace vs
