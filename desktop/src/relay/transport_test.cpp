/*
 * Runs the transport command against real loopback sockets and looks at what it leaves behind: the
 * published address, the profile folder, the stored loop and whether ports still accept
 * connections. The tests cover folder naming, replacing and stopping the proxy, refused calls, and
 * how far a call gets when one of its three cells is poisoned.
 */
#include "relay/transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "vl/settings.h"

namespace {

using vl::relay::music_transport;
using vl::relay::TransportCall;

// 48 hexadecimal digits in mixed case, the one length that is accepted.
const std::string kToken = "0123456789ABCDEF0123456789ABCDEF0123456789abcdef";

// Letter case and a leading space each change the folder, as the text is hashed without being
// normalized; empty and null share the guest folder.
TEST(Transport, ProfileFolders) {
  const std::pair<nlohmann::json, std::string> cases[] = {
      {"abc", "user-ef09e0f4895a251d"},
      {"Abc", "user-0fbcbb8e2c463a85"},
      {" abc", "user-b78b042ace4fd5b0"},
      {"Гость", "user-9c3f99b926853a97"},
      {"0123456789abcdef0123456789abcdef", "user-b7fc4b7cafcbcea0"},
      {"", "guest"},
      {nullptr, "guest"},
  };
  for (const auto& [profile, folder] : cases) EXPECT_EQ(vl::relay::profile_folder(profile), folder) << profile;
}

int port_of(const std::string& url) { return std::stoi(url.substr(url.rfind(':') + 1)); }

bool accepts(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// The old loop is aborted without anyone waiting; its port closes soon after
// (within seconds even on a busy machine).
bool refused_soon(int port) {
  // 1000 tries 10 ms apart, so at least about ten seconds pass before giving up.
  for (int i = 0; i < 1000; ++i) {
    if (!accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct Fixture {
  vl::Cell<std::string> url{""};
  vl::relay::Transport transport;
  std::string api = vl::settings::default_remote_base();

  ~Fixture() {
    // The first test is for a readable cell, the second for a loop inside it.
    if (auto task = transport.relay_task->get(); task && *task) (*task)->abort();
  }

  std::string call(std::string_view session, const nlohmann::json& profile = nullptr,
                   std::string_view caller = "main") {
    auto r = music_transport(TransportCall{caller, api, session, profile}, url, transport);
    // Success becomes the text "null", so one string comparison covers both outcomes.
    return r ? "null" : r.error().text;
  }
};

TEST(Transport, EveryAcceptedTokenGetsANewPort) {
  Fixture f;
  EXPECT_EQ(f.call(kToken, "abc"), "null");
  std::string first = *f.url.get();
  ASSERT_TRUE(first.starts_with("http://127.0.0.1:")) << first;
  EXPECT_EQ(*f.transport.profile->get(), "user-ef09e0f4895a251d");
  EXPECT_TRUE(accepts(port_of(first)));

  EXPECT_EQ(f.call(kToken, "abc"), "null");
  std::string second = *f.url.get();
  // The new port is bound while the old loop still holds its own, so the two differ.
  EXPECT_NE(second, first);
  EXPECT_TRUE(refused_soon(port_of(first)));
  EXPECT_TRUE(accepts(port_of(second)));

  // Refused tokens and callers change nothing, and the running proxy serves on.
  const std::string bad_tokens[] = {kToken.substr(1), kToken + "0", "g" + kToken.substr(1), " " + kToken.substr(1)};
  // In order: 47 characters, 49 characters, then two of 48 that start with a non-digit.
  for (const auto& bad : bad_tokens) EXPECT_EQ(f.call(bad, "x"), "Войдите в Vellomar") << bad;
  // The same good token is refused once the API base is not the default one.
  f.api = "http://127.0.0.1:9";
  EXPECT_EQ(f.call(kToken, "x"), "Войдите в Vellomar");
  EXPECT_EQ(f.call("", "x", "overlay"), "Нет доступа");
  EXPECT_EQ(f.call(kToken, "x", "music-player"), "Нет доступа");
  // The checks come before any write, so neither the address nor profile "x" was stored.
  EXPECT_EQ(*f.url.get(), second);
  EXPECT_EQ(*f.transport.profile->get(), "user-ef09e0f4895a251d");
  EXPECT_TRUE(accepts(port_of(second)));

  // Sign-out: no address, the guest folder, the port closed.
  EXPECT_EQ(f.call(""), "null");
  EXPECT_EQ(*f.url.get(), "");
  EXPECT_EQ(*f.transport.profile->get(), "guest");
  EXPECT_TRUE(refused_soon(port_of(second)));
  EXPECT_FALSE(f.transport.relay_task->get().value());
}

TEST(Transport, PoisonedLocks) {
  {
    Fixture f;
    // The call stops at the profile, before the relay lock, and the listener it had bound is
    // dropped.
    f.transport.profile->poison();
    EXPECT_EQ(f.call(kToken), "Профиль занят");
    EXPECT_EQ(*f.url.get(), "");
    EXPECT_FALSE(f.transport.relay_task->get().value());
  }
  {
    Fixture f;
    ASSERT_EQ(f.call(kToken), "null");
    std::string running = *f.url.get();
    f.transport.relay_task->poison();
    EXPECT_EQ(f.call(kToken, "abc"), "Сеть занята");
    // The profile is stored before the relay lock is tried, so it changes although the call fails,
    // while the old address and loop stay as they were.
    EXPECT_EQ(*f.transport.profile->get(), "user-ef09e0f4895a251d");
    EXPECT_EQ(*f.url.get(), running);
    EXPECT_TRUE(accepts(port_of(running)));
  }
  {
    Fixture f;
    ASSERT_EQ(f.call(kToken), "null");
    std::string running = *f.url.get();
    // The address is written after the old loop is aborted, so this failure comes too late to keep
    // that loop.
    f.url.poison();
    EXPECT_EQ(f.call(kToken, "abc"), "Сеть занята");
    EXPECT_EQ(*f.transport.profile->get(), "user-ef09e0f4895a251d");
    EXPECT_FALSE(f.transport.relay_task->get().value());  // the earlier loop was cancelled
    EXPECT_TRUE(refused_soon(port_of(running)));
  }
}

}  // namespace
