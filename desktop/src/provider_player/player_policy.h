#pragma once
// Which pages the embedded player may show: a Deezer or a SoundCloud page,
// and only of the platform it was opened on. New windows never open.
#include <optional>
#include <string>
#include <string_view>

#include "vl/url.h"

namespace vl::player {

// The platform keys: the Deezer and SoundCloud site domains, the first two
// relay domains. They live as long as the program.
std::string_view deezer_key();
std::string_view soundcloud_key();

// The platform of an https address without port, user name or password whose
// host is one of the platforms' seven page hosts; nothing otherwise.
std::optional<std::string_view> provider_of_url(const Url& url);

// Whether a player opened on key may navigate its page to target.
bool player_navigation_filter(std::string_view key, std::string_view target);

}  // namespace vl::player
