/*
 * Carries out the commands that pages send: handlers take named arguments from the Call, check
 * them, act on app_state() or the platform layer, and answer with JSON or an error text. Decisions
 * that need no window, such as link checks, tray texts and folder names, sit in plain functions
 * that the handlers call. Handlers that use app_state().services need setup_app to have filled it
 * first. The hide_on_close flag stored by cmd_update_tray later decides what closing the main
 * window does.
 */
#include "bodies.h"

#include <cstring>
#include <future>
#include <sstream>

#include "../discord_rpc/presence.h"
#include "../platform/gui.h"
#include "../platform/links.h"
#include "../platform/tray.h"
#include "app.h"
#include "vl/settings.h"
#include "vl/url.h"

namespace vl {
namespace {

constexpr std::size_t kTrayTitleChars = 105;
constexpr std::size_t kSessionTokenBytes = 48;
constexpr int kProviderWidth = 1080;
constexpr int kProviderHeight = 740;

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// Accepts a listed host, the host of the sign-in base, or the bandcamp domain with its subdomains.
// Hosts are compared exactly, case included, so callers pass the host as parse_url gives it.
bool host_allowed(const std::string& host) {
  for (const auto& h : words(settings::external_hosts()))
    if (host == h) return true;
  if (auto signin = parse_url(settings::signin_base()); signin && signin->host && host == *signin->host) return true;
  const std::string& domain = settings::bandcamp_domain();
  if (host == domain) return true;
  // The character before the suffix must be a dot: with domain "a.com", "x.a.com" passes and
  // "xa.com" does not. The size test also keeps the index in range and refuses a bare ".a.com".
  return host.size() > domain.size() + 1 && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// b must lie between 1 and 63; with 0 the right shift would be by 64, which is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

}  // namespace

// Counts characters, not bytes, so a cut never splits a well-formed one: three characters of
// "Пауза" are six bytes.
std::string first_chars(std::string_view text, std::size_t n) {
  std::size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    unsigned char c = text[i];
    // The lead byte gives the length: 0xD0 shifted right by 5 is 6, so two bytes. Continuation
    // bytes are skipped unchecked, which is why i may pass the end on a cut-off last character.
    i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
    ++count;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

Result<void> check_proxy_address(std::string_view address) {
  if (address.empty() || address == "system") return {};
  auto url = parse_url(address);
  if (!url) return fail("Проверьте адрес");
  if ((url->scheme != "http" && url->scheme != "https") || !url->host || url->host->empty() || !url->username.empty() ||
      !url->password.empty())
    return fail("Нужен адрес HTTP или HTTPS без пароля");
  return {};
}

Result<std::string> allowed_external_link(std::string_view link) {
  auto url = parse_url(link);
  if (!url) return fail("Некорректная ссылка");
  if (!url->username.empty() || !url->password.empty() || url->port || url->scheme != "https" || !url->host ||
      !host_allowed(*url->host))
    return fail("Неизвестный сервис");
  // Answers the parsed URL written out again, so what is opened is what was checked and not the
  // caller's spelling.
  return url->href();
}

// Hiding on close needs a signed-in user; without one, closing the window ends the client. For the
// toggle text, active outranks the title: a paused track gives "Продолжить", and no track at all
// gives "Моя волна".
TrayTexts tray_texts(std::string_view title, bool active, bool liked, bool logged, bool hide) {
  TrayTexts t;
  t.hide_on_close = logged && hide;
  t.track = title.empty() ? "Vellomar" : first_chars(title, kTrayTitleChars);
  t.toggle = active ? "Пауза" : !title.empty() ? "Продолжить" : "Моя волна";
  t.toggle_enabled = logged;
  t.track_items_enabled = !title.empty();
  t.favorite = liked ? "Убрать из любимых" : "В любимые";
  return t;
}

// SipHash with one round for each block and three to finish. profile_folder names folders by the
// result, so a change to any step would give the same profile a different folder.
std::uint64_t siphash13(std::string_view data) {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;  // the key is all zero bits
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    // Bytes are put together low end first by hand, so the result does not depend on the machine's
    // byte order.
    for (int k = 0; k < 8; ++k) m |= std::uint64_t(static_cast<unsigned char>(data[i + k])) << (8 * k);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  // The last block holds the 0 to 7 leftover bytes, with the length modulo 256 in its top byte.
  // For 10 bytes it is 10 << 56 plus data[8] and data[9] in the two lowest bytes.
  std::uint64_t b = std::uint64_t(n) << 56;
  for (std::size_t k = 0; i + k < n; ++k) b |= std::uint64_t(static_cast<unsigned char>(data[i + k])) << (8 * k);
  v3 ^= b;
  round();
  v0 ^= b;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// A null, empty or non-string profile shares the "guest" folder. Hashing gives other profiles a
// name of fixed length that has no characters unfit for a path.
std::string profile_folder(const nlohmann::json& profile) {
  if (!profile.is_string() || profile.get<std::string>().empty()) return "guest";
  // "user-", 16 hex digits and the ending zero take 22 bytes.
  char buf[24];
  // The added 0xff byte is part of what is hashed; leaving it out would rename the folders.
  std::snprintf(buf, sizeof buf, "user-%016llx",
                static_cast<unsigned long long>(siphash13(profile.get<std::string>() + "\xff")));
  return buf;
}

Result<nlohmann::json> cmd_endpoints(const Call&) {
  const auto& s = *app_state().services;
  return nlohmann::json{{"api", s.api}, {"catalog", s.catalog}};
}

Result<nlohmann::json> cmd_proxy(const Call& call) {
  std::string address = call.args["address"];
  // Checked before it is stored, so a refused address leaves the former setting in place.
  if (auto ok = check_proxy_address(address); !ok) return std::unexpected(ok.error());
  if (!app_state().services->proxy_setting->set(address)) return fail("Прокси занят");
  return nullptr;
}

Result<nlohmann::json> cmd_playing(const Call& call) {
  const auto& a = call.args;
  // The values go by position, so their order here must match what the reader of the cell expects.
  app_state().services->now_playing->set(nlohmann::json::array({a["title"], a["artist"], a["compact"], a["hide"]}));
  return nullptr;
}

Result<nlohmann::json> cmd_external(const Call& call) {
  auto link = allowed_external_link(call.args["link"].get<std::string>());
  if (!link) return std::unexpected(link.error());
  if (auto opened = platform::open_in_browser(*link); !opened) return std::unexpected(opened.error());
  return nullptr;
}

Result<nlohmann::json> cmd_update_tray(const Call& call) {
  const auto& a = call.args;
  auto t = tray_texts(a["title"].get<std::string>(), a["active"], a["liked"], a["logged"], a["hide"]);
  auto& controls = app_state().tray;
  controls.hide_on_close = t.hide_on_close;
  platform::tray_set_text(controls.track, t.track);
  platform::tray_set_text(controls.toggle, t.toggle);
  // The toggle depends on being signed in, as it can start music without a track; favorite,
  // previous and next need a current track.
  platform::tray_set_enabled(controls.toggle, t.toggle_enabled);
  platform::tray_set_enabled(controls.favorite, t.track_items_enabled);
  platform::tray_set_enabled(controls.previous, t.track_items_enabled);
  platform::tray_set_enabled(controls.next, t.track_items_enabled);
  platform::tray_set_text(controls.favorite, t.favorite);
  platform::tray_set_tooltip(t.track);
  return nullptr;
}

Result<nlohmann::json> cmd_focus_window(const Call&) {
  show_main_window();
  return nullptr;
}

Result<nlohmann::json> cmd_register_login(const Call&) {
  auto program = platform::self_path();
  if (!program) return std::unexpected(program.error());
  if (auto r = platform::register_url_scheme(*program); !r) return std::unexpected(r.error());
  return nullptr;
}

Result<nlohmann::json> cmd_discord_presence(const Call& call) {
  const auto& a = call.args;
  // A false answer is not an error: it covers presence switched off as well as a failed connection
  // or exchange.
  return update_presence(app_state().discord, a["enabled"], a["title"].get<std::string>(),
                         a["artist"].get<std::string>(), a["art"].get<std::string>(), a["playing"], a["showArt"],
                         a["showTime"], a["elapsed"].get<double>(), a["duration"].get<double>());
}

// The updater and the overlay window are not part of this build yet.
Result<nlohmann::json> cmd_check_update(const Call&) { return fail("Обновление недоступно"); }
Result<nlohmann::json> cmd_install_update(const Call&) { return fail("Обновление недоступно"); }
Result<nlohmann::json> cmd_overlay(const Call& call) {
  if (!call.args["enabled"].get<bool>()) return nullptr;  // no overlay open, nothing to close
  return fail("Оверлей недоступен");
}

Result<nlohmann::json> cmd_provider_window(const Call& call) {
  auto url = parse_url(call.args["link"].get<std::string>());
  if (!url) return fail("Некорректная ссылка");
  bool known = false;
  if (url->scheme == "https" && url->username.empty() && url->password.empty() && !url->port && url->host)
    for (const auto& h : words(settings::provider_window_hosts())) known |= *url->host == h;
  if (!known) return fail("Неизвестная площадка");
  std::string host = *url->host;
  // Dots become dashes, so host "a.b.com" gets the label "music-a-b-com", and the same host gives
  // the same label each time.
  std::string label = "music-" + host;
  for (char& c : label)
    if (c == '.') c = '-';
  // The host is copied into the filter, which therefore does not depend on this call's variables.
  auto filter = [host](const std::string& uri) { return site_navigation_allowed(host, uri); };
  // Windows belong to the event loop; this task waits for it.
  std::promise<Result<void>> done;
  // The lambda borrows local variables by reference, which holds only because get() below blocks
  // until the result is set. Returning before that would leave it with dangling references.
  platform::on_loop([&] {
    done.set_value(platform::open_site_window(label, "Vellomar · " + host, url->href(), kProviderWidth,
                                              kProviderHeight, filter));
  });
  if (auto r = done.get_future().get(); !r) return std::unexpected(r.error());
  return nullptr;
}

bool site_navigation_allowed(const std::string& host, std::string_view target) {
  auto t = parse_url(target);
  if (!t || t->scheme != "https" || t->port || !t->username.empty() || !t->password.empty() || !t->host) return false;
  if (*t->host == host) return true;
  const std::string& bandcamp = settings::bandcamp_domain();
  // Subdomains are allowed only for the bandcamp domain; a window of another host stays on that
  // exact host. The dot is part of the comparison, so a longer name that merely ends alike is
  // refused.
  return host == bandcamp && t->host->size() > host.size() + 1 &&
         t->host->compare(t->host->size() - host.size() - 1, host.size() + 1, "." + host) == 0;
}

Result<nlohmann::json> cmd_music_transport(const Call& call) {
  if (call.label != kMainLabel) return fail("Нет доступа");
  const std::string session = call.args["session"];
  // An empty session skips these checks. Otherwise it must be exactly 48 hex digits, and the
  // client must be using the default remote base.
  if (!session.empty()) {
    bool hex = session.size() == kSessionTokenBytes;
    for (char c : session) hex &= std::isxdigit(static_cast<unsigned char>(c)) != 0;
    if (app_state().services->api != settings::default_remote_base() || !hex) return fail("Войдите в Vellomar");
  }
  if (!app_state().transport.profile->set(profile_folder(call.args["profile"]))) return fail("Профиль занят");
  // No relay proxy is part of this build: the transport stays direct.
  if (!app_state().services->transport_url->set("")) return fail("Сеть занята");
  return nullptr;
}

Result<nlohmann::json> cmd_music_panel(const Call& call) {
  if (call.label != kMainLabel) return fail("Нет доступа");
  const std::string action = call.args["action"];
  // Answered before bounds is read, as these actions need none.
  if (action == "close" || action == "hide") return nullptr;  // no player is ever open in this build
  const auto& bounds = call.args["bounds"];
  if (bounds.is_null()) return fail("Нет размера");
  // The first two numbers may not be negative; the third must be 1 to 24000 and the fourth 1 to
  // 16000, ends included.
  if (bounds[0].get<std::int64_t>() < 0 || bounds[1].get<std::int64_t>() < 0 || bounds[2].get<std::int64_t>() < 1 ||
      bounds[2].get<std::int64_t>() > 24000 || bounds[3].get<std::int64_t>() < 1 || bounds[3].get<std::int64_t>() > 16000)
    return fail("Размер окна");
  if (action != "bounds" && action != "open") return fail("Неизвестная команда");
  if (action == "bounds") return nullptr;
  if (!app_state().services->transport_url->get()) return fail("Сеть занята");
  const auto& link_arg = call.args["link"];
  // A link that is not a string, such as null, is turned into empty text, because get would throw
  // on it.
  auto url = parse_url(link_arg.is_string() ? link_arg.get<std::string>() : std::string());
  if (!url) return fail("Проверьте ссылку");
  bool known = false;
  if (url->scheme == "https" && url->username.empty() && url->password.empty() && !url->port && url->host)
    for (const auto& h : words(settings::player_hosts())) known |= *url->host == h;
  if (!known) return fail("Неизвестная площадка");
  // Even a listed link ends in an error, but its text differs from that of a refused one.
  return fail("Встроенный плеер недоступен");
}

}  // namespace vl
