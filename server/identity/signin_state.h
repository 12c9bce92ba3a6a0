#pragma once
// In-memory state of the browser sign-in kept in the Server. Its lock (in the
// service) is taken before the server lock, never after it.
#include "identity/attempts.h"
#include "identity/providers/discord_client.h"

namespace vs {

struct SigninState {
  SignInService service;
  DiscordClient discord;  // the exchange of Discord; shared by all requests
};

}  // namespace vs
