#pragma once
#include <string_view>

#include "discord_client.h"
#include "provider.h"
#include "vl/result.h"

namespace vs {

// Turns a Discord authorisation code and its PKCE verifier into the Discord
// user's id and user name. No client secret is sent.
vl::Result<ProviderUser> discordID(const DiscordClient& client, std::string_view code, std::string_view verifier);

}  // namespace vs
