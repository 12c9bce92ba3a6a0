#pragma once
// In-memory state of the browser sign-in kept in the Server. Its lock (in the
// service) is taken before the server lock, never after it.
#include <array>
#include <string_view>

#include "identity/attempts.h"
#include "identity/providers/discord.h"
#include "identity/providers/discord_client.h"
#include "identity/providers/sso.h"

namespace vs {

struct SigninState {
  SignInService service;
  DiscordClient discord;  // the exchange of Discord; shared by all requests

  // The providers, one line each, in the order "/music/providers" lists them.
  DiscordSignIn discord_signin{discord};
  SsoSignIn sso_signin;
  const std::array<const SignInProvider*, 2> providers{&discord_signin, &sso_signin};

  // The provider of that name, or null.
  const SignInProvider* provider(std::string_view name) const {
    for (const SignInProvider* p : providers)
      if (p->name() == name) return p;
    return nullptr;
  }
};

}  // namespace vs
