/*
 * Opens links in the browser after checking them against a host policy built from the settings,
 * and registers this program as the handler of its URL scheme.
 */
#include "platform/links.h"

#include "main/commands/links.h"
#include "main/link_policy.h"
#include "platform/process.h"
#include "vl/settings.h"

namespace vl::shell {
namespace {

// The service hosts, the sign-in host and the Bandcamp domain with its subdomains.
LinkPolicy external_policy() {
  LinkPolicy policy{host_list(settings::external_hosts()), {settings::bandcamp_domain()}};
  // A sign-in base that does not parse or has no host adds nothing, and the other hosts still
  // apply.
  if (auto signin = parse_url(settings::signin_base()); signin && signin->host) policy.hosts.push_back(*signin->host);
  return policy;
}

}  // namespace

Result<std::string> allowed_external_link(std::string_view link) {
  auto url = parse_url(link);
  if (!url) return fail("Некорректная ссылка");
  if (!external_policy().allows(*url)) return fail("Неизвестный сервис");
  // Returns the text of the parsed URL that the policy judged, not the raw input, so the browser
  // gets what was checked.
  return url->href();
}

Result<nlohmann::json> cmd_external(const Call& call) {
  auto link = allowed_external_link(call.args["link"].get<std::string>());
  if (!link) return std::unexpected(link.error());
  if (auto opened = platform::open_in_browser(*link); !opened) return std::unexpected(opened.error());
  return nullptr;
}

Result<nlohmann::json> cmd_register_login(const Call&) {
  auto program = platform::self_path();
  if (!program) return std::unexpected(program.error());
  if (auto r = platform::register_url_scheme(*program); !r) return std::unexpected(r.error());
  return nullptr;
}

}  // namespace vl::shell
