#pragma once
#include <string>
#include <vector>

#include "vl/url.h"

namespace vl::shell {

// The one rule for addresses the shell opens or lets a window follow: https,
// no user name, password or explicit port, and a host that is listed in full
// or lies under a listed domain. Hosts compare as the URL parser writes them.
struct LinkPolicy {
  std::vector<std::string> hosts;    // matched in full
  std::vector<std::string> domains;  // the domain itself and every subdomain of it

  bool allows(const Url& url) const;
};

// The hosts of a setting that lists them separated by blanks.
std::vector<std::string> host_list(const std::string& setting);

}  // namespace vl::shell
