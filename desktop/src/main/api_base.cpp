/*
 * Decides which API base the client uses and starts the catalogue server. A readable VELLOMAR_API
 * value comes first; failing that, VELLOMAR_DATA or VELLOMAR_LOCAL starts a server child whose
 * first output line is the base; otherwise the default remote base is taken. Services gathers the
 * results and is handed out only when every step has succeeded.
 */
#include "main/api_base.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "catalog/server.h"
#include "vl/crash_log.h"
#include "vl/settings.h"
#include "vl/url.h"
#include "vl/utf8.h"

namespace vl::shell {
namespace {

constexpr auto kListenLineWait = std::chrono::seconds(10);
constexpr std::size_t kListenLineMax = 64 * 1024;
constexpr const char* kServerProgram = "vellomar-server";
constexpr std::string_view kLoopbackPrefix = "http://127.0.0.1:";

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Drops the child's handles without ending it: it sees the end of its input and stops.
void release(platform::Child& child) {
  if (child.stdin_write >= 0) close(child.stdin_write);
  if (child.stdout_read >= 0) close(child.stdout_read);
  child = {};
}

// Runs the server program that lies beside this executable and takes the base from the first line
// it prints. api is written only on success, and the child comes back with its input still open,
// since closing that tells it to stop.
Result<platform::Child> start_server_child(std::string& api) {
  auto self = platform::self_path();
  if (!self) return std::unexpected(self.error());
  // The slash is kept: "/opt/v/app" gives "/opt/v/". Without a slash, npos + 1 wraps to 0 and the
  // folder is empty.
  std::string dir = self->substr(0, self->rfind('/') + 1);
  std::string program = dir + kServerProgram;
  auto child = platform::spawn_with_pipes(program, {program, "--child"});
  if (!child) return std::unexpected(child.error());
  auto line = platform::read_first_line(child->stdout_read, kListenLineWait, kListenLineMax);
  close(child->stdout_read);
  // Marks the handle as closed, so release does not close the same number a second time.
  child->stdout_read = -1;
  auto base = api_from_listen_line(line);
  if (!base) {
    release(*child);
    return std::unexpected(base.error());
  }
  api = *base;
  return *child;
}

// The child is meant to live as long as this process: any end of it before
// is worth a line in the log.
void watch_server_child(pid_t pid) {
  platform::watch_child(pid, [pid](int status) {
    log_line("the server child " + std::to_string(pid) + " ended unexpectedly: " + describe_wait_status(status));
  });
}

}  // namespace

Result<std::string> api_from_override(std::string_view value) {
  auto url = parse_url(value);
  if (!url) return std::unexpected(url.error());
  // The host is compared as text, so "localhost" does not count as loopback.
  if (url->scheme != "https" && url->host != "127.0.0.1") return fail("VELLOMAR_API requires HTTPS");
  std::string base(value);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

Result<std::string> api_from_listen_line(const platform::LineRead& read) {
  using platform::LineStatus;
  if (read.status == LineStatus::error) return fail(std::strerror(read.error));
  if (read.status != LineStatus::line) return fail("API startup failed");
  if (!valid_utf8(read.text)) return fail("stream did not contain valid UTF-8");
  // Tested before the trimming below, so a line that starts with a blank is refused.
  if (read.text.compare(0, kLoopbackPrefix.size(), kLoopbackPrefix) != 0) return fail("API startup failed");
  std::string_view line = read.text;
  while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
  while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
  return std::string(line);
}

Result<std::unique_ptr<Services>> resolve_api_base() {
  auto services = std::make_unique<Services>();
  const char* override_value = std::getenv("VELLOMAR_API");
  // A value that is not valid UTF-8 counts as unset, but a readable one that is refused ends the
  // start with its error instead of falling through.
  if (override_value && valid_utf8(override_value)) {
    auto base = api_from_override(override_value);
    if (!base) return std::unexpected(base.error());
    services->api = *base;
  } else if (std::getenv("VELLOMAR_DATA") || std::getenv("VELLOMAR_LOCAL")) {
    auto child = start_server_child(services->api);
    if (!child) return std::unexpected(child.error());
    services->server_process = *child;
  } else {
    services->api = settings::default_remote_base();
  }

  auto cells = new_catalog_state();
  auto catalog = catalog::start_catalog_server(cells, false);
  if (!catalog) {
    if (services->server_process) release(*services->server_process);
    return std::unexpected(catalog.error());
  }
  services->catalog = *catalog;
  services->now_playing = cells.now_playing;
  services->proxy_setting = cells.proxy_setting;
  services->transport_url = cells.transport_url;
  // Comes last, so a child released on the failure path above is not logged as an unexpected end.
  if (services->server_process) watch_server_child(services->server_process->pid);
  return services;
}

}  // namespace vl::shell
