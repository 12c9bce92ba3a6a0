/*
 * Finds the user in two calls: the code and verifier buy an access token, and the token then
 * fetches the profile. A transport error is passed on with its own text, while a bad status,
 * broken JSON or a missing field gives one fixed text for the step, "discord code" or "discord
 * profile".
 */
#include "discord.h"

#include <nlohmann/json.hpp>
#include <sstream>

#include "../form.h"
#include "vl/ascii.h"
#include "vl/form.h"
#include "vl/settings.h"

namespace vs {
namespace {

// A body cut at this size inside its JSON object no longer parses, so the step fails.
constexpr std::size_t kMaxAnswerBytes = 64 * 1024;

using Json = nlohmann::json;

// One JSON value from the start of the bytes; what follows it is not read.
std::optional<Json> first_value(const std::string& bytes) {
  // Extraction from a stream stops after one value, where Json::parse on the string would refuse
  // trailing bytes.
  std::istringstream in(bytes);
  Json j;
  try {
    in >> j;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
  return j;
}

// A string member matched without regard to letter case (an exact match wins);
// null or absent gives the empty text, another type fails.
std::optional<std::string> string_member(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end()) {
    // There is no break, so of several keys that differ only in case the last one visited wins.
    for (auto i = obj.begin(); i != obj.end(); ++i)
      if (vl::iequals(i.key(), key)) it = i;
  }
  // Absent and empty look alike to callers, which decide for themselves: an empty token or id
  // fails, an empty user name passes.
  if (it == obj.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

vl::Result<ProviderUser> DiscordSignIn::user(const Request& ret, std::string_view, std::string_view verifier) const {
  std::string code = ret.query.get("code");
  // Declining is a success with an empty id, not an error, and no request is sent.
  if (code.empty()) return ProviderUser{};
  return discordID(client_, code, verifier);
}

vl::Result<ProviderUser> discordID(const DiscordClient& client, std::string_view code, std::string_view verifier) {
  // OAuth wants the same redirect_uri here as in the authorisation request. The path is joined
  // without a slash, so public_address() has to end in one.
  std::string form = vl::form_encode({
      {"client_id", vl::settings::discord_app_id()},
      {"code", std::string(code)},
      {"code_verifier", std::string(verifier)},
      {"grant_type", "authorization_code"},
      {"redirect_uri", signin::public_address() + "music/discord/callback"},
  });
  auto token_answer = client.post_form(vl::settings::discord_token_url(), form, kMaxAnswerBytes);
  if (!token_answer) return std::unexpected(token_answer.error());
  if (token_answer->status != 200) return vl::fail("discord code");
  auto token_json = first_value(token_answer->body);
  if (!token_json) return vl::fail("discord code");
  auto access = string_member(*token_json, "access_token");
  if (!access || access->empty()) return vl::fail("discord code");

  auto user_answer = client.get(vl::settings::discord_user_url(), *access, kMaxAnswerBytes);
  if (!user_answer) return std::unexpected(user_answer.error());
  if (user_answer->status != 200) return vl::fail("discord profile");
  auto user_json = first_value(user_answer->body);
  if (!user_json) return vl::fail("discord profile");
  auto id = string_member(*user_json, "id");
  auto name = string_member(*user_json, "username");
  if (!id || !name || id->empty()) return vl::fail("discord profile");
  return ProviderUser{*id, *name};
}

}  // namespace vs
