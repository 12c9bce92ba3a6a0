/*
 * Forwards the current track to the now-playing cell and to Discord presence. The cell takes a
 * positional array, so title, artist, compact and hide must keep that order; its refusal is
 * ignored, while the presence update's result becomes the answer.
 */
#include "discord_rpc/presence.h"

#include "main/app.h"
#include "main/commands/presence.h"

namespace vl::shell {

Result<nlohmann::json> cmd_playing(const Call& call) {
  const auto& a = call.args;
  app_state().services->now_playing->set(nlohmann::json::array({a["title"], a["artist"], a["compact"], a["hide"]}));
  return nullptr;
}

Result<nlohmann::json> cmd_discord_presence(const Call& call) {
  const auto& a = call.args;
  return discord::update_presence(app_state().discord, a["enabled"], a["title"].get<std::string>(),
                                  a["artist"].get<std::string>(), a["art"].get<std::string>(), a["playing"],
                                  a["showArt"], a["showTime"], a["elapsed"].get<double>(), a["duration"].get<double>());
}

}  // namespace vl::shell
