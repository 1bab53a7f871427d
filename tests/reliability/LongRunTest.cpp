// A thousand commands in a row through one daemon: every output whole, the same daemon all
// along, and nothing piling up in the daemon directory or in anyone's descriptor table.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Background.hpp"

namespace vorn::testing {
namespace {

TEST(LongRunTest, AThousandCommandsThroughOneDaemon) {
  Workspace ws;
  VornRunResult first = ws.run({"pid"});
  ASSERT_EQ(first.exitCode, 0) << first.describe();
  auto daemon = ws.daemonPid();
  ASSERT_TRUE(daemon);
  const std::set<std::string> filesBefore = fileNames(ws.daemonDir());
  const int daemonFdsBefore = openDescriptors(*daemon);
  const int ownFdsBefore = openDescriptors(::getpid());

  for (int i = 0; i < 1000; ++i) {
    const std::string marker = "run-" + std::to_string(i);
    VornRunResult r = ws.run({"partial", marker, ";", "echo", "", ";", "bytes", "300", "100"},
                             std::nullopt, std::chrono::milliseconds(20000));
    ASSERT_EQ(r.exitCode, 0) << marker << "\n" << r.describe();
    ASSERT_EQ(r.out, marker + "\n" + std::string(99, 'x') + "\n" + std::string(99, 'x') + "\n" +
                         std::string(99, 'x') + "\n")
        << marker;
    ASSERT_EQ(r.err, "") << marker;
  }

  EXPECT_EQ(ws.daemonPid(), daemon);
  EXPECT_TRUE(processAlive(*daemon));
  EXPECT_EQ(fileNames(ws.daemonDir()), filesBefore);
  // The JVM may open a few descriptors of its own along the way; a leak per command would show
  // as hundreds.
  EXPECT_LE(openDescriptors(*daemon), daemonFdsBefore + 4);
  EXPECT_EQ(openDescriptors(::getpid()), ownFdsBefore);

  // What the launcher hands a child it runs for the daemon: the three standard streams only.
  VornRunResult fds = ws.run({"run", "ls", "/proc/self/fd"});
  ASSERT_EQ(fds.exitCode, 0) << fds.describe();
  EXPECT_EQ(fds.out, "0\n1\n2\n3\nrun exit 0\n");
}

}  // namespace
}  // namespace vorn::testing
