// The domains' states are made and ended here, the one place that knows them
// all, so that the store names none of them.
#include "identity/password_state.h"
#include "identity/signin_state.h"
#include "library/state.h"
#include "media/state.h"
#include "profile/state.h"
#include "shared/state.h"
#include "social/state.h"
#include "store/server.h"

namespace vs {

Server::Server()
    : password(std::make_unique<PasswordState>()),
      signin(std::make_unique<SigninState>()),
      media(std::make_unique<MediaState>()),
      profile(std::make_unique<ProfileState>()),
      social(std::make_unique<SocialState>()),
      library(std::make_unique<LibraryState>()),
      shared(std::make_unique<SharedState>()),
      kept{social.get(), library.get()} {}

Server::~Server() = default;

}  // namespace vs
