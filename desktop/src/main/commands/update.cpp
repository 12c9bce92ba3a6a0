/*
 * Checks a manifest for a newer program and replaces the running one on request. The check fetches
 * JSON, compares versions and offers an address only if it passes the host rule. The install
 * repeats that rule, streams the program into a staging file, tests its size and leading bytes,
 * fetches the detached signature and verifies the file as read back from disk. Only then does it
 * start the swap script and ask the event loop to quit. Both paths build their client from the
 * user's proxy setting, and an early return drops the staged file.
 */
#include "main/commands/update.h"

#include <unistd.h>

#include <charconv>
#include <chrono>
#include <memory>

#include "main/app.h"
#include "main/link_policy.h"
#include "main/signature_stream.h"
#include "platform/gui.h"
#include "platform/process.h"
#include "platform/program_update.h"
#include "vl/hex.h"
#include "vl/http/client.h"
#include "vl/json_reader.h"
#include "vl/settings.h"
#include "vl/url.h"

namespace vl::shell {
namespace {

constexpr std::chrono::seconds kCheckTime{10};
constexpr std::chrono::seconds kDownloadTime{120};
constexpr std::size_t kManifestCap = 1 << 20;
constexpr std::size_t kMinProgramBytes = 1'000'000;
// No build of the client comes near this; a larger announced or delivered
// program is refused before it reaches the disk.
constexpr std::size_t kProgramCap = std::size_t(512) << 20;
constexpr std::size_t kSignatureBytes = 64;
constexpr std::size_t kSignerKeyBytes = 32;
// Two literals, because a hex escape takes every hex digit after it and would swallow the E.
constexpr std::string_view kProgramMagic =
    "\x7f"
    "ELF";
constexpr int kRedirects = 5;
constexpr const char* kCorrupt = "Файл обновления повреждён";

// The user's proxy setting as the updater reads it: a broken cell is no proxy.
std::string proxy_text() {
  const auto& services = app_state().services;
  if (!services || !services->proxy_setting) return "";
  return services->proxy_setting->get().value_or("");
}

std::string status_error(long status, const std::string& url) {
  return "HTTP status " + std::to_string(status) + " for url (" + url + ")";
}

// GET with the updater's client; a failure status is the client's error.
Result<http::Answer> fetch(const http::Client& client, const std::string& url, std::size_t cap) {
  // The cap bounds the body held in memory, which for the manifest is 1 MiB.
  http::ClientRequest req;
  req.url = url;
  req.cap = cap;
  auto answer = client.send(req);
  if (!answer) return std::unexpected(answer.error());
  // Statuses outside 400 to 599 are handed back as answers, so a caller that needs exactly 200
  // must check for it.
  if (answer->status >= 400 && answer->status <= 599) return fail(status_error(answer->status, url));
  return answer;
}

// The detached signature lies beside the program: ".sig" after its path.
std::string signature_url(const std::string& url) {
  // Dereferenced unchecked: the caller must pass an address that already parsed, as the install
  // does after its address rule.
  auto u = parse_url(url);
  if (u->path.empty()) u->path.emplace_back();
  // The suffix goes on the last path segment, not the end of the text: /v0.3.4/vellomar becomes
  // /v0.3.4/vellomar.sig, and a query would stay behind it.
  u->path.back() += ".sig";
  return u->href();
}

// The release key from the build's settings, when it is one.
std::optional<std::string> release_key() {
  // A key is 32 bytes, so the setting must hold 64 hex digits; anything else counts as no key.
  auto key = unhex(settings::update_signer());
  if (!key || key->size() != kSignerKeyBytes) return std::nullopt;
  return key;
}

}  // namespace

void remove_stale_updates() {
  if (auto self = platform::self_path()) platform::remove_stale_staging(*self);
}

std::string update_user_agent() { return "VellomarMusic/" + settings::app_version(); }

Result<std::unique_ptr<http::Client>> update_client(const std::string& proxy, std::chrono::seconds timeout) {
  auto p = http::Proxy::from_setting(proxy);
  if (!p) return std::unexpected(p.error());
  http::ClientOptions o;
  o.user_agent = update_user_agent();
  o.ca_file = settings::outbound_ca_file();
  o.proxy = *p;
  o.exchange = timeout;
  // A move on the same host only, so every address fetched passes the same rule.
  o.redirects = {.follow = kRedirects, .https_only = true, .same_host = true, .fail_beyond = true};
  return std::make_unique<http::Client>(std::move(o));
}

UpdateVersion parse_version(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  std::uint32_t parts[3] = {0, 0, 0};
  for (auto& part : parts) {
    auto dot = text.find('.');
    std::string_view piece = text.substr(0, dot);
    // from_chars takes no plus sign, so one is dropped here; a minus stays and makes the unsigned
    // parse fail.
    if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
    std::uint32_t v = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
    // The whole piece must be consumed and fit: "3x" stops early and 4294967296 overflows, and
    // both leave the 0.
    if (!piece.empty() && ec == std::errc() && end == piece.data() + piece.size()) part = v;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return {parts[0], parts[1], parts[2]};
}

bool update_url_allowed(std::string_view text) {
  auto u = parse_url(text);
  return u && LinkPolicy{host_list(settings::update_hosts()), {}}.allows(*u);
}

nlohmann::json update_info(const nlohmann::json& manifest) {
  // Yields a member only if the manifest is an object and the value a string; the rest reads as
  // absent, so a malformed manifest gives no update instead of an exception.
  auto member = [&](const char* key) -> std::optional<std::string> {
    if (!manifest.is_object()) return std::nullopt;
    auto it = manifest.find(key);
    if (it == manifest.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  const std::string& current = settings::app_version();
  // Without a version the latest falls back to the running one, which is never newer than itself.
  const std::string latest = member("version").value_or(current);
  const auto url = member("url");
  // Versions compare as numbers, major first, so 0.10.0 is newer than 0.3.3. A newer version with
  // a missing or refused address is still shown as latest but isn't available.
  const bool available = parse_version(latest) > parse_version(current) && url && update_url_allowed(*url);
  nlohmann::json info = nlohmann::json::object();
  info["current"] = current;
  info["latest"] = latest;
  info["available"] = available;
  info["url"] = available ? *url : "";
  info["notes"] = member("notes").value_or("");
  return info;
}

Result<nlohmann::json> check_update_impl(const std::string& proxy) {
  // Clears leftovers before any network work, so they go even when the check itself fails.
  remove_stale_updates();
  auto client = update_client(proxy, kCheckTime);
  if (!client) return std::unexpected(client.error());
  const std::string& url = settings::update_manifest_url();
  auto answer = fetch(**client, url, kManifestCap);
  if (!answer) return std::unexpected(answer.error());
  auto manifest = vl::read_json(answer->body);
  if (!manifest) return fail("error decoding response body: not a JSON document");
  return update_info(*manifest);
}

Result<nlohmann::json> install_update_impl(const std::string& url, const std::string& proxy) {
  // The address comes from the command's caller, not from the earlier check, so the rule is
  // applied again.
  if (!update_url_allowed(url)) return fail("Недопустимый адрес обновления");
  auto key = release_key();
  if (!key) return fail(kCorrupt);  // no signer: nothing could pass, so nothing is fetched
  auto client = update_client(proxy, kDownloadTime);
  if (!client) return std::unexpected(client.error());
  auto self = platform::self_path();
  if (!self) return std::unexpected(self.error());

  // The program goes to its staging file as it arrives; whatever fails below
  // removes that file with the object.
  http::ClientRequest req;
  req.url = url;
  // One byte above the limit, so a body cut off at the cap would still count as too large below.
  req.cap = kProgramCap + 1;
  auto stream = (*client)->open(req);
  if (!stream) return std::unexpected(stream.error());
  if (stream->status() >= 400 && stream->status() <= 599) return fail(status_error(stream->status(), url));
  // An announced length allows an early refusal, before a staging file exists. Without one the
  // download goes on, and the running count decides.
  if (auto announced = stream->length(); announced && (*announced > kProgramCap || *announced < kMinProgramBytes))
    return fail(kCorrupt);
  auto staged = platform::StagedProgram::create(*self);
  if (!staged) return std::unexpected(staged.error());
  std::size_t size = 0;
  std::string head;
  for (;;) {
    auto piece = stream->read();
    if (!piece) return std::unexpected(piece.error());
    if (piece->empty()) break;
    size += piece->size();
    // Tested before the write, so the staging file never grows past the limit.
    if (size > kProgramCap) return fail(kCorrupt);
    // Collects the first four bytes across pieces, since the first piece may be shorter than the
    // magic.
    if (head.size() < kProgramMagic.size()) head += piece->substr(0, kProgramMagic.size() - head.size());
    if (auto w = staged->write(*piece); !w) return std::unexpected(w.error());
  }
  if (size < kMinProgramBytes || !head.starts_with(kProgramMagic)) return fail(kCorrupt);
  if (auto done = staged->finish(); !done) return std::unexpected(done.error());

  http::ClientRequest sig;
  sig.url = signature_url(url);
  // One byte more than a signature has, so a longer body can't be cut to exactly 64.
  sig.cap = kSignatureBytes + 1;
  auto signature = (*client)->send(sig);
  if (!signature) return std::unexpected(signature.error());
  // Stricter than for the program: even another success status is refused.
  if (signature->status != 200) return fail(kCorrupt);
  // The signature is checked over the file as it lies on the disk, which is
  // what the script will put in place.
  Ed25519Stream check(*key, signature->body);
  if (auto read = staged->read_back([&](std::string_view piece) { check.update(piece); }); !read)
    return std::unexpected(read.error());
  if (!check.verify()) return fail(kCorrupt);

  // The script gets this process's id because the swap has to wait until it ends. If the start
  // fails, the staged file is removed on return.
  if (auto started = platform::start_program_swap(::getpid(), *staged, *self); !started)
    return std::unexpected(started.error());
  // From here the file must outlive the object, as the script still needs it; keeping it any
  // earlier would leave it behind after a failure.
  staged->keep();
  // The orderly end; the script takes over once this process is gone.
  platform::on_loop(quit_app);
  return nullptr;
}

Result<nlohmann::json> cmd_check_update(const Call&) { return check_update_impl(proxy_text()); }

Result<nlohmann::json> cmd_install_update(const Call& call) {
  return install_update_impl(call.args["url"].get<std::string>(), proxy_text());
}

}  // namespace vl::shell
