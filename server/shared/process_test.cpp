/*
 * Runs small system programs through runChild and checks what comes back: the captured output, the
 * exit status and the reason the child ended. The helper turns a time budget into a deadline
 * counted from the call. The long sleeps are children that must be killed, not waited out.
 */
#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vs {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

ChildResult run(const std::vector<std::string>& argv, std::string* out = nullptr, Clock::duration budget = 20s,
                std::function<bool()> gone = nullptr) {
  ChildOptions opt;
  opt.deadline = Clock::now() + budget;
  if (out) opt.out = [out](std::string_view s) { out->append(s); };
  opt.gone = std::move(gone);
  return runChild(argv, opt);
}

TEST(RunChild, CapturesOutputAndExitStatus) {
  std::string out;
  auto r = run({"printf", "%s|%s", "a b", "$HOME;`x`"}, &out);
  EXPECT_TRUE(r.ok());
  // Arguments reach the program untouched: nothing is expanded by a shell.
  EXPECT_EQ(out, "a b|$HOME;`x`");

  r = run({"false"});
  EXPECT_EQ(r.end, ChildEnd::exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(r.ok());
}

TEST(RunChild, MissingProgramDoesNotStart) {
  auto r = run({"vellomar-no-such-program-here"});
  EXPECT_EQ(r.end, ChildEnd::no_start);
  EXPECT_FALSE(r.ok());
}

TEST(RunChild, DeadlineKillsTheChild) {
  auto start = Clock::now();
  auto r = run({"sleep", "30"}, nullptr, 300ms);
  EXPECT_EQ(r.end, ChildEnd::overran);
  EXPECT_LT(Clock::now() - start, 10s);
}

// With the output closed, runChild has left its read loop, so here the deadline is kept by the
// wait in reapBy.
TEST(RunChild, DeadlineKillsAChildThatClosedItsOutput) {
  // The child stops writing but keeps running: the deadline still holds.
  auto r = run({"sh", "-c", "exec >&- ; sleep 30"}, nullptr, 300ms);
  EXPECT_EQ(r.end, ChildEnd::overran);
}

TEST(RunChild, GoneClientEndsTheChild) {
  int asked = 0;
  // False twice, then true on the third call: the child ends after about two waits of 100 ms, far
  // inside the 20 s.
  auto r = run({"sleep", "30"}, nullptr, 20s, [&] { return ++asked > 2; });
  EXPECT_EQ(r.end, ChildEnd::abandoned);
}

TEST(RunChild, DescriptorsOfTheServerDoNotLeak) {
  // Opened without close-on-exec on purpose: the runner must still keep it away.
  int fd = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are replaced in the child and open there anyway, so a lower one would prove
  // nothing.
  ASSERT_GE(fd, 3);
  std::string out;
  auto r = run({"readlink", "/proc/self/fd/" + std::to_string(fd)}, &out);
  ::close(fd);
  EXPECT_FALSE(r.ok()) << out;

  out.clear();
  r = run({"readlink", "/proc/self/fd/0"}, &out);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(out, "/dev/null\n");
}

}  // namespace
}  // namespace vs
