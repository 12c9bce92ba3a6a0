#pragma once
#include <string>

namespace vs {

// Who the provider says the user is: its user id and user name (may be empty).
struct ProviderUser {
  std::string id;
  std::string name;
};

}  // namespace vs
