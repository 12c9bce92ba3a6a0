// vellomar-server: loads the store, binds, announces its address on standard
// output and serves until its listener fails or, as a child of the desktop
// client, until its standard input ends.
#include <dirent.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <thread>

#include "main/front.h"
#include "shared/files.h"
#include "store/server.h"
#include "vl/cpus.h"
#include "vl/crash_log.h"
#include "vl/http/server.h"
#include "vl/settings.h"

namespace {

constexpr const char* kDefaultAddress = "127.0.0.1:47681";
constexpr const char* kChildAddress = "127.0.0.1:0";
// File bytes go out on the I/O threads: one per processor the process may
// use, at least two.
constexpr std::size_t kMinIoThreads = 2;
constexpr std::size_t kHandlerThreads = 64;

[[noreturn]] void fatal(const std::string& text) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s %s\n", stamp, text.c_str());
  std::fflush(stderr);
  vl::log_line(text);
  ::_exit(1);
}

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string data_folder() {
  std::string dir = env("VELLOMAR_DATA");
  if (!dir.empty()) return dir;
  std::string config = env("XDG_CONFIG_HOME");
  if (config.empty()) {
    std::string home = env("HOME");
    if (home.empty()) fatal("neither $XDG_CONFIG_HOME nor $HOME are defined");
    config = home + "/.config";
  }
  return config + "/" + vl::settings::app_id() + "/server";
}

void make_folders(const std::string& dir) {
  for (std::size_t i = 1; i <= dir.size(); ++i) {
    if (i < dir.size() && dir[i] != '/') continue;
    std::string part = dir.substr(0, i);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) fatal("mkdir " + part + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) fatal("mkdir " + dir + ": not a directory");
}

// Child mode: the client stops the server by closing its standard input.
void watch_input() {
  std::thread([] {
    char buf[4096];
    while (true) {
      ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
      if (n > 0 || (n < 0 && errno == EINTR)) continue;
      break;
    }
    ::_exit(0);
  }).detach();
}

// Temporary files left behind by a process that was killed mid-request.
void remove_stale(const std::string& dir, std::string_view prefix) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.starts_with(prefix)) ::unlink((dir + "/" + std::string(name)).c_str());
  }
  ::closedir(d);
}

// Requests run on 64 handler threads; left alone the allocator gives each its
// own arena, and every arena keeps what it once held (up to 2 MiB of freed
// memory each once a large buffer has raised the thresholds), so the resident
// size crept up for as long as new threads met new peaks while the live heap
// stayed at a few MiB. A few arenas, and fixed thresholds that hand large
// buffers back at once, keep it near what is in use.
void settle_allocator() {
  constexpr int kArenas = 4;
  constexpr int kGiveBackBytes = 128 << 10;
  ::mallopt(M_ARENA_MAX, kArenas);
  ::mallopt(M_MMAP_THRESHOLD, kGiveBackBytes);
  ::mallopt(M_TRIM_THRESHOLD, kGiveBackBytes);
}

// Many connections each hold a descriptor; allow as many as the system lets us.
void raise_file_limit() {
  rlimit lim{};
  if (::getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
    lim.rlim_cur = lim.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &lim);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vl::install_crash_handler(vl::settings::app_version());
  // A client that hangs up mid-answer must not end the process, nor a write
  // past a file-size limit: both fail that one request.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  settle_allocator();
  raise_file_limit();
  bool child = argc > 1 && std::string_view(argv[1]) == "--child";

  std::string dir = data_folder();
  make_folders(dir);
  // Fatal signals and stops leave their record beside the store (without
  // the file, on standard error).
  (void)vl::open_log(dir + "/server.log", "vellomar-server");
  auto loaded = vs::load(dir + "/store.json");
  if (!loaded) fatal(loaded.error().text);
  std::unique_ptr<vs::Server> server = std::move(*loaded);
  remove_stale(dir, ".upload-");  // profile upload bodies
  vs::sweepShared(*server);       // shared-catalogue imports; audio the stored list does not name goes aside

  std::string address = env("VELLOMAR_ADDR");
  if (address.empty()) address = kDefaultAddress;
  if (child) {
    watch_input();
    address = kChildAddress;
  }

  vl::http::Options options;
  options.io_threads = std::max<std::size_t>(kMinIoThreads, vl::usable_cpus());
  options.handler_threads = kHandlerThreads;
  vs::Server& s = *server;
  vl::http::Handler handler;
  handler.note = vs::note;
  handler.quick = [&s](const vl::http::Request& head) { return vs::quick(s, head); };
  handler.quick_policy = vs::quick_policy;
  handler.policy = [&s](const vl::http::Request& head) { return vs::body_policy(s, head); };
  handler.handle = [&s](vl::http::Request& req, vl::http::Response& res) { vs::handle(s, req, res); };
  handler.try_handle = [&s](vl::http::Request& req, vl::http::Response& res) { return vs::try_handle(s, req, res); };
  auto bound = vl::http::Listener::bind(address, options, std::move(handler));
  if (!bound) fatal(bound.error().text);
  auto listener = std::move(*bound);

  std::string line = "http://" + listener->address() + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);

  auto served = listener->run();
  fatal(served ? std::string("listener stopped") : served.error().text);
}
