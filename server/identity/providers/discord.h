#pragma once
#include <string_view>

#include "discord_client.h"
#include "provider.h"
#include "vl/result.h"

namespace vs {

// Turns a Discord authorisation code and its PKCE verifier into the Discord
// user's id and user name. No client secret is sent.
vl::Result<ProviderUser> discordID(const DiscordClient& client, std::string_view code, std::string_view verifier);

// Discord as a sign-in provider: always offered; a return without a code
// (the user declined) names nobody.
class DiscordSignIn final : public SignInProvider {
 public:
  explicit DiscordSignIn(const DiscordClient& client) : client_(client) {}
  std::string_view name() const override { return "discord"; }
  bool on() const override { return true; }
  vl::Result<ProviderUser> user(const Request& ret, std::string_view state, std::string_view verifier) const override;

 private:
  const DiscordClient& client_;
};

}  // namespace vs
