/*
 * Builds the JSON requests that set or clear the profile activity and sends them over one
 * connection that DiscordRpc keeps between calls. update_presence opens the connection when there
 * is none, writes one frame and reads one reply, all under the lock. A failed exchange closes it,
 * so the next enabled call connects afresh. The request builders share no state with it and take
 * pid and clock as arguments.
 */
#include "discord_rpc/presence.h"

#include <unistd.h>

#include <chrono>
#include <cmath>

#include "discord_rpc/ipc.h"
#include "vl/settings.h"
#include "vl/utf8.h"

namespace vl::discord {
namespace {

constexpr std::size_t kTextChars = 128;

std::uint64_t to_u64(double v) {
  // Written as a negation so that NaN, which fails the comparison, also gives 0.
  if (!(v > 0)) return 0;
  // 2^64 is the first double out of range; converting it or more would be undefined behaviour.
  if (v >= 18446744073709551616.0) return UINT64_MAX;
  return std::uint64_t(std::trunc(v));
}

void close_connection(DiscordRpc& rpc) {
  if (rpc.fd >= 0) close(rpc.fd);
  rpc.fd = -1;
}

// The default handler throws on malformed UTF-8; this one substitutes a replacement character, so
// a broken title cannot stop an update.
std::string dump(const nlohmann::json& v) { return v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace); }

}  // namespace

nlohmann::json presence_request(const std::string& title, const std::string& artist, const std::string& art,
                                bool playing, bool show_art, bool show_time, double elapsed, double duration,
                                std::uint32_t pid, std::uint64_t now) {
  nlohmann::json activity = nullptr;
  if (!title.empty()) {
    const std::string& site = settings::product_site();
    nlohmann::json assets = {{"large_text", "Vellomar"}, {"large_url", site}};
    if (show_art && art.compare(0, 8, "https://") == 0) assets["large_image"] = art;
    std::string state = artist.empty() ? "Vellomar" : playing ? artist : artist + " · Пауза";
    activity = {
        {"assets", assets},
        {"buttons", nlohmann::json::array({{{"label", "Открыть Vellomar"}, {"url", site}}})},
        {"details", first_chars(title, kTextChars)},
        {"details_url", site},
        {"name", "Vellomar"},
        {"state", first_chars(state, kTextChars)},
        {"state_url", site},
        {"type", 2},
    };
    if (playing && show_time && elapsed >= 0 && duration > 1) {
      std::uint64_t e = to_u64(elapsed), d = to_u64(duration);
      // Both times are in seconds: at clock 500, 20 into a track of 60, start is 480 and end is
      // 540. A position beyond the clock starts at 0.
      std::uint64_t start = e > now ? 0 : now - e;
      std::uint64_t end = start > UINT64_MAX - d ? UINT64_MAX : start + d;  // saturate instead of wrapping
      activity["timestamps"] = {{"end", end}, {"start", start}};
    }
  }
  return {{"args", {{"activity", activity}, {"pid", pid}}},
          {"cmd", "SET_ACTIVITY"},
          {"nonce", "vl-" + std::to_string(pid)}};
}

nlohmann::json clear_request(std::uint32_t pid) {
  return {{"args", {{"activity", nullptr}, {"pid", pid}}}, {"cmd", "SET_ACTIVITY"}, {"nonce", "clear"}};
}

bool update_presence(DiscordRpc& rpc, bool enabled, const std::string& title, const std::string& artist,
                     const std::string& art, bool playing, bool show_art, bool show_time, double elapsed,
                     double duration) {
  std::lock_guard lock(rpc.mu);
  if (rpc.poisoned) return false;
  auto pid = std::uint32_t(getpid());
  if (!enabled) {
    // The result is ignored because the connection is closed either way.
    if (rpc.fd >= 0) (void)discord::write_frame(rpc.fd, discord::kOpFrame, dump(clear_request(pid)));
    close_connection(rpc);
    return false;
  }
  if (rpc.fd < 0) rpc.fd = discord::connect_ipc();
  if (rpc.fd < 0) return false;
  auto now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto request = presence_request(title, artist, art, playing, show_art, show_time, elapsed, duration, pid,
                                  now > 0 ? std::uint64_t(now) : 0);
  // The reply's content is not looked at; that a whole frame arrived is enough.
  if (discord::write_frame(rpc.fd, discord::kOpFrame, dump(request)) && discord::read_frame(rpc.fd)) return true;
  close_connection(rpc);
  return false;
}

}  // namespace vl::discord
