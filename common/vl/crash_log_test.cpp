#include "vl/crash_log.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string temp_folder() {
  std::string tmpl = ::testing::TempDir() + "crash-log-XXXXXX";
  return ::mkdtemp(tmpl.data());
}

// A way out at a depth no stack reaches: the recursion still ends only by
// overflowing the stack, and the compiler, which cannot know a volatile's
// value, does not take it for endless.
volatile int overflow_limit = std::numeric_limits<int>::max();

int overflow(int depth) {
  volatile char pad[4096];
  pad[depth % sizeof pad] = static_cast<char>(depth);
  if (depth == overflow_limit) return pad[0];
  return overflow(depth + 1) + pad[0];
}

struct Fault {
  const char* name;
  int signal;
  const char* detail;  // how the record names where it came from
  std::function<void()> cause;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// Faults of an instruction come back to the previous (default) action after
// the record; sent signals are sent again. Either way the status stays the signal.
TEST(CrashLog, FatalSignalLeavesARecordAndEndsTheProcessByTheSignal) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers handle faults themselves";
  const Fault faults[] = {
      {"null write", SIGSEGV, ", address 0x0,", [] { *static_cast<volatile int*>(nullptr) = 1; }},
      {"stack overflow", SIGSEGV, ", address 0x", [] { std::exit(overflow(0)); }},
      {"abort", SIGABRT, ", sent by process ", [] { std::abort(); }},
      {"division by zero", SIGFPE, ", address 0x",
       [] {
         volatile int zero = 0, seven = 7;
         std::exit(seven / zero);
       }},
      {"trap", SIGILL, ", address 0x", [] { __builtin_trap(); }},
      {"sent bus error", SIGBUS, ", sent by process ", [] { ::kill(::getpid(), SIGBUS); }},
  };
  for (const auto& fault : faults) {
    std::string path = temp_folder() + "/state/app/test.log";
    EXPECT_EXIT(
        {
          if (!vl::open_log(path, "crash-test")) std::exit(2);
          vl::install_crash_handler("9.9.9");
          vl::log_line("started");
          fault.cause();
          std::exit(3);
        },
        ::testing::KilledBySignal(fault.signal), "")
        << fault.name;
    std::string log = read_file(path);
    std::string head = "fatal signal " + std::to_string(fault.signal) + " (SIG" + sigabbrev_np(fault.signal) + ")";
    auto at = log.find(head);
    ASSERT_NE(at, std::string::npos) << fault.name << "\n" << log;
    EXPECT_NE(log.find("crash-test[", 0), std::string::npos) << log;
    EXPECT_NE(log.find("]: started\n"), std::string::npos) << log;
    std::string first = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(first.find(fault.detail), std::string::npos) << fault.name << ": " << first;
    EXPECT_NE(first.find(", build 9.9.9"), std::string::npos) << first;
    auto end = log.find("end of the record of signal " + std::to_string(fault.signal) + "\n");
    ASSERT_NE(end, std::string::npos) << fault.name << "\n" << log;
    // The backtrace between them: a frame a line, several of them.
    std::string frames = log.substr(at, end - at);
    EXPECT_GE(std::count(frames.begin(), frames.end(), '\n'), 4) << frames;
  }
}

TEST(CrashLog, ALogPastItsLimitStartsAfresh) {
  std::string path = temp_folder() + "/big.log";
  std::ofstream(path) << std::string(2 << 20, 'x');
  EXPECT_EXIT(
      {
        if (!vl::open_log(path, "t")) std::exit(2);
        vl::log_line("fresh");
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(std::filesystem::file_size(path + ".1"), 2u << 20);
  std::string log = read_file(path);
  EXPECT_TRUE(log.ends_with("]: fresh\n") && log.size() < 100) << log;
}

TEST(CrashLog, WaitStatusInWords) {
  const std::pair<int, const char*> cases[] = {
      {0, "exit status 0"},
      {3 << 8, "exit status 3"},
      {SIGKILL, "killed by signal 9 (SIGKILL)"},
      {SIGSEGV | 0x80, "killed by signal 11 (SIGSEGV), core dumped"},
  };
  for (auto [status, text] : cases) EXPECT_EQ(vl::describe_wait_status(status), text);
}

}  // namespace
