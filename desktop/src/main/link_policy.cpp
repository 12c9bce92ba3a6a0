/*
 * Checks parsed URLs against the listed hosts and domains, and splits a setting into such a list.
 */
#include "main/link_policy.h"

#include <algorithm>
#include <sstream>

#include "vl/domain.h"

namespace vl::shell {

bool LinkPolicy::allows(const Url& url) const {
  // An address with ":443" still passes, because the parser drops the default port of https.
  if (url.scheme != "https" || !url.username.empty() || !url.password.empty() || url.port || !url.host) return false;
  const std::string& host = *url.host;
  return std::ranges::find(hosts, host) != hosts.end() ||
         std::ranges::any_of(domains, [&](const std::string& d) { return host_in_domain(host, d); });
}

std::vector<std::string> host_list(const std::string& setting) {
  std::istringstream in(setting);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

}  // namespace vl::shell
