/*
 * Exercises the shell's commands without opening a window: proxy and link checks, tray texts, the
 * refusals of the music commands and their behaviour when shared cells are poisoned. Pure
 * functions are called directly. Tests that need services put a fresh set into the global
 * application state and reset it at the end, so later tests don't inherit their cells. Expected
 * texts are the exact messages the user sees, which also shows which check fired first.
 */
#include "main/commands.h"

#include <gtest/gtest.h>

#include "main/app.h"
#include "main/commands/links.h"
#include "main/commands/music.h"
#include "main/commands/network.h"
#include "main/commands/tray_window.h"

namespace {

TEST(Commands, ProxyAddresses) {
  // An empty second text means accepted. "System" isn't the keyword and doesn't parse as an
  // address, while the socks address parses and fails on its scheme. Blanks around an address and
  // a path after it are tolerated.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"system", ""},
      {"System", "Проверьте адрес"},
      {"socks5://h:1080", "Нужен адрес HTTP или HTTPS без пароля"},
      {"http://u@h:3128", "Нужен адрес HTTP или HTTPS без пароля"},
      {"http://u:p@h:3128", "Нужен адрес HTTP или HTTPS без пароля"},
      {" http://h:3128/p ", ""},
      {"https://proxy.test", ""},
  };
  for (auto [address, error] : cases) {
    auto r = vl::shell::check_proxy_address(address);
    EXPECT_EQ(r ? "" : r.error().text, error) << address;
  }
}

TEST(Commands, ExternalLinks) {
  // The second text is the link to open or the error. Accepted links come back normalised, with a
  // lower-case host and no default port. Artists' subdomains of bandcamp.com pass, but
  // evilbandcamp.com doesn't, since a subdomain match needs a dot before the domain.
  const std::pair<const char*, const char*> cases[] = {
      {"https://www.deezer.com:443/track/1", "https://www.deezer.com/track/1"},
      {"HTTPS://WWW.Deezer.COM/x", "https://www.deezer.com/x"},
      {"https://artist.bandcamp.com/album/x", "https://artist.bandcamp.com/album/x"},
      {"https://bandcamp.com/", "https://bandcamp.com/"},
      {"https://id.vellomar.app/music/x", "https://id.vellomar.app/music/x"},
      {"https://www.deezer.com:8443/x", "Неизвестный сервис"},
      {"http://www.deezer.com/x", "Неизвестный сервис"},
      {"https://www.soundcloud.com/x", "Неизвестный сервис"},
      {"https://www.archive.org/x", "Неизвестный сервис"},
      {"https://u@www.deezer.com/x", "Неизвестный сервис"},
      {"https://evilbandcamp.com/", "Неизвестный сервис"},
      {"not a url", "Некорректная ссылка"},
  };
  for (auto [link, want] : cases) {
    auto r = vl::shell::allowed_external_link(link);
    EXPECT_EQ(r ? *r : r.error().text, want) << link;
  }
}

TEST(Commands, TrayTexts) {
  std::string long_title;
  for (int i = 0; i < 200; ++i) long_title += "ж";
  auto t = vl::shell::tray_texts(long_title, false, true, true, true);
  // The letter takes two bytes in UTF-8, so the limit of 105 characters is 210 bytes.
  EXPECT_EQ(t.track, long_title.substr(0, 210));
  EXPECT_EQ(t.toggle, "Продолжить");
  EXPECT_EQ(t.favorite, "Убрать из любимых");
  EXPECT_TRUE(t.hide_on_close && t.toggle_enabled && t.track_items_enabled);
  // Hiding on close is asked for but stays off, because it also needs a signed-in user; the toggle
  // reads as pause since active comes before the empty title.
  auto empty = vl::shell::tray_texts("", true, false, false, true);
  EXPECT_EQ(empty.track, "Vellomar");
  EXPECT_EQ(empty.toggle, "Пауза");
  EXPECT_EQ(empty.favorite, "В любимые");
  EXPECT_FALSE(empty.hide_on_close || empty.toggle_enabled || empty.track_items_enabled);
  EXPECT_EQ(vl::shell::tray_texts("", false, false, true, false).toggle, "Моя волна");
}

TEST(Commands, PoisonedCellsAndForeignCallers) {
  auto& state = vl::shell::app_state();
  state.services = std::make_unique<vl::shell::Services>();
  auto cells = vl::new_catalog_state();
  // The services share these cells with the local set, so poisoning one through cells is seen by
  // the commands.
  state.services->now_playing = cells.now_playing;
  state.services->proxy_setting = cells.proxy_setting;
  state.services->transport_url = cells.transport_url;
  // Goes through the command table like a real call: find the name, decode the arguments, run the
  // body. It returns the JSON text or the error text, and "?" for an unknown name. The decoded
  // value is used unchecked, so the arguments given must fit the command.
  auto call = [](const char* name, const char* label, const char* args) {
    for (const auto& c : vl::shell::command_table())
      if (std::string(name) == c.name) {
        auto decoded = vl::shell::decode_args(c, nlohmann::json::parse(args));
        auto r = c.body(vl::shell::Call{label, *decoded});
        return r ? r->dump() : r.error().text;
      }
    return std::string("?");
  };
  cells.proxy_setting->poison();
  EXPECT_EQ(call("proxy", "main", R"({"address":"system"})"), "Прокси занят");
  // Still the address error with the cell poisoned: the check comes before the write.
  EXPECT_EQ(call("proxy", "main", R"({"address":"System"})"), "Проверьте адрес");
  cells.now_playing->poison();
  // The now-playing command ignores a refused write and answers null.
  EXPECT_EQ(call("playing", "main", R"({"title":"t","artist":"a","compact":true,"hide":false})"), "null");
  // Windows other than the main one, including a provider's own, may not drive the transport or
  // the player.
  for (const char* label : {"overlay", "music-player", "music-www-deezer-com"}) {
    EXPECT_EQ(call("music_transport", label, R"({"session":""})"), "Нет доступа");
    EXPECT_EQ(call("music_panel", label, R"({"action":"hide"})"), "Нет доступа");
  }
  EXPECT_EQ(call("music_transport", "main", R"({"session":"","profile":"abc"})"), "null");
  // The profile cell receives a name derived from the given profile, not the raw "abc".
  EXPECT_EQ(state.transport.profile->get().value(), "user-ef09e0f4895a251d");
  state.transport.profile->poison();
  EXPECT_EQ(call("music_transport", "main", R"({"session":""})"), "Профиль занят");
  // A fresh profile cell, so the next failure can come only from the transport address.
  state.transport.profile = std::make_shared<vl::Cell<std::string>>("");
  cells.transport_url->poison();
  EXPECT_EQ(call("music_transport", "main", R"({"session":""})"), "Сеть занята");
  state.services.reset();
}

TEST(Commands, ProviderWindowNavigation) {
  // The first argument is the host the window was opened on. Bandcamp reaches subdomains at any
  // depth, while the other hosts are held to themselves, so even a sibling such as
  // account.deezer.com is refused.
  EXPECT_TRUE(vl::shell::site_navigation_allowed("music.yandex.ru", "https://music.yandex.ru/album/1"));
  EXPECT_TRUE(vl::shell::site_navigation_allowed("bandcamp.com", "https://a.b.bandcamp.com/x"));
  EXPECT_FALSE(vl::shell::site_navigation_allowed("www.deezer.com", "https://account.deezer.com/"));
  EXPECT_FALSE(vl::shell::site_navigation_allowed("www.deezer.com", "http://www.deezer.com/"));
  EXPECT_FALSE(vl::shell::site_navigation_allowed("www.deezer.com", "https://www.deezer.com:8443/"));
  EXPECT_FALSE(vl::shell::site_navigation_allowed("vk.com", "https://x.vk.com/"));
  // Refused like any other target that isn't an https address on the window's host.
  EXPECT_FALSE(vl::shell::site_navigation_allowed("www.deezer.com", "about:blank"));
}

TEST(Commands, LinkChecksOfTheMusicCommands) {
  auto& state = vl::shell::app_state();
  state.services = std::make_unique<vl::shell::Services>();
  // The panel command dereferences this cell for every action, so it must exist even when the
  // action is refused.
  state.services->transport_url = vl::new_catalog_state().transport_url;
  // Calls the body directly, skipping the table and its argument decoding, so the JSON must
  // already hold each key the command reads.
  auto run = [](const vl::shell::Body& body, const char* args) {
    auto r = body(vl::shell::Call{"main", nlohmann::json::parse(args)});
    return r ? r->dump() : r.error().text;
  };
  // Opening is stricter than navigating: an artist's Bandcamp subdomain can't start a window,
  // though a window on bandcamp.com may move to one.
  const std::pair<const char*, const char*> window[] = {
      {"nope", "Некорректная ссылка"},
      {"http://www.deezer.com/x", "Неизвестная площадка"},
      {"https://www.deezer.com:8443/x", "Неизвестная площадка"},
      {"https://deezer.com/x", "Неизвестная площадка"},
      {"https://artist.bandcamp.com/", "Неизвестная площадка"},
  };
  for (auto [link, want] : window)
    EXPECT_EQ(run(vl::shell::cmd_provider_window, (R"({"link":")" + std::string(link) + R"("})").c_str()), want)
        << link;
  // Refusals of the embedded player that come before any window work, in the order they are checked.
  const std::pair<const char*, const char*> panel[] = {
      {R"({"action":"close","bounds":[-1,0,0,0]})", "null"},
      {R"({"action":"hide"})", "null"},
      {R"({"action":"bounds","bounds":[0,0,10,10]})", "null"},
      {R"({"action":"Open"})", "Нет размера"},
      {R"({"action":"CLOSE","bounds":[0,0,0,100]})", "Размер окна"},
      {R"({"action":"show","bounds":[0,0,24000,16000]})", "Неизвестная команда"},
      {R"({"action":"open","bounds":[0,0,24001,100]})", "Размер окна"},
      {R"({"action":"open","bounds":[0,0,100,16001]})", "Размер окна"},
      {R"({"action":"open","bounds":[0,0,100,0]})", "Размер окна"},
      {R"({"action":"open","bounds":[-1,0,100,100]})", "Размер окна"},
      {R"({"action":"open","bounds":[0,-5,100,100]})", "Размер окна"},
      {R"({"action":"open","bounds":[0,0,1,1]})", "Проверьте ссылку"},
      {R"({"action":"open","bounds":[0,0,1,1],"link":"nope"})", "Проверьте ссылку"},
      {R"({"action":"open","bounds":[0,0,1,1],"link":"https://api.deezer.com/"})", "Неизвестная площадка"},
      {R"({"action":"open","bounds":[0,0,1,1],"link":"https://u@www.deezer.com/"})", "Неизвестная площадка"},
      {R"({"action":"open","bounds":[0,0,1,1],"link":"https://music.apple.com/"})", "Неизвестная площадка"},
  };
  for (auto [args, want] : panel) {
    auto decoded = nlohmann::json::parse(args);
    // Stands in for the decoding step by adding omitted optional arguments as null.
    for (const char* key : {"link", "bounds"})
      if (!decoded.contains(key)) decoded[key] = nullptr;
    EXPECT_EQ(run(vl::shell::cmd_music_panel, decoded.dump().c_str()), want) << args;
  }
  state.services.reset();
}

}  // namespace
