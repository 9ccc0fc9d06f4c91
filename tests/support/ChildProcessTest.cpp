#include "support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace test_support {
namespace {

// Whether pid is a live (not yet ended) process of the group. Killed
// processes whose parent went are reaped by whoever inherits them, a moment
// later: until then they are zombies, which count as gone.
bool liveInGroup(pid_t pid, pid_t group) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) {
    return false;
  }
  // The command name, in parentheses, may hold spaces: the fields after it
  // are state, parent and group.
  std::istringstream fields(stat.substr(stat.rfind(')') + 1));
  char state = 0;
  pid_t parent = 0;
  pid_t processGroup = 0;
  fields >> state >> parent >> processGroup;
  return processGroup == group && state != 'Z' && state != 'X';
}

bool goneWithin(pid_t pid, pid_t group, int ms) {
  for (int waited = 0; liveInGroup(pid, group); waited += 10) {
    if (waited >= ms) {
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

struct GrandchildCase {
  const char* name;
  // A shell line that starts `sleep 60` in the background, prints its id
  // and then closes its standard output.
  const char* script;
};

// A peer's workers (processes the child started) stop with it, whether the
// child waits for them, ignores SIGTERM with them, or has already ended
// without them.
TEST(ChildProcessTest, StopLeavesNoProcessOfTheChildBehind) {
  const GrandchildCase cases[] = {
      {"waits for it", "sleep 60 >/dev/null & echo $!; exec >/dev/null; wait"},
      {"ignores SIGTERM", "trap '' TERM; sleep 60 >/dev/null & echo $!; exec >/dev/null; wait"},
      {"ended before it", "sleep 60 >/dev/null & echo $!"},
  };
  for (const GrandchildCase& c : cases) {
    SCOPED_TRACE(c.name);
    ChildProcess::Options options;
    options.captureOutput = true;
    ChildProcess child({"/bin/sh", "-c", c.script}, options);
    ASSERT_TRUE(child.started());
    const pid_t group = child.pid();
    const std::string printed = child.output(10000);
    ASSERT_FALSE(printed.empty());
    const pid_t grandchild = std::stoi(printed);
    ASSERT_TRUE(liveInGroup(grandchild, group));

    child.stop();
    EXPECT_FALSE(child.alive());
    EXPECT_TRUE(goneWithin(grandchild, group, 10000));
  }
}

TEST(ChildProcessTest, TheExitCodeIsKeptUntilStop) {
  ChildProcess child({"/bin/sh", "-c", "exit 3"});
  EXPECT_EQ(child.waitForExit(10000), 3);
  EXPECT_FALSE(child.alive());
  EXPECT_EQ(child.waitForExit(0), 3);
  child.stop();
  EXPECT_TRUE(child.started());
}

}  // namespace
}  // namespace test_support
