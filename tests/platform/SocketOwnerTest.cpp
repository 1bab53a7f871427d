/*
 * Checks who owns the listeners that a loopback connection could reach, and who owns a file. The
 * lookup is tested in two ways: with fixed socket tables passed in as text, where each row has its
 * own uid so that the result shows which rows matched, and without tables, against a real socket
 * this process opens. The live checks compare with the effective uid of the test process, so they
 * hold for whichever user runs them.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/SocketOwner.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn::platform {
namespace {

// Lines as the kernel writes them (port 0x1F90 = 8080), trimmed after the uid.
constexpr std::string_view kTcp =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n"
    "   0: 0100007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000\n"
    "   1: 00000000:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1001\n"
    "   2: 0100007F:1F90 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1002\n"
    "   3: 0100007F:1F91 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1003\n"
    "   4: 0200007F:1F90 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1004\n";
constexpr std::string_view kTcp6 =
    "  sl  local_address                         remote_address                        st "
    "tx_queue rx_queue tr tm->when retrnsmt   uid\n"
    "   0: 00000000000000000000000000000000:1F90 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  2000\n"
    "   1: 0000000000000000FFFF00000100007F:1F90 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  2001\n"
    "   2: 00000000000000000000000001000000:1F90 00000000000000000000000000000000:0000 0A "
    "00000000:00000000 00:00000000 00000000  2002\n";

TEST(SocketOwnerTest, ListenersThatAConnectionTo127001CanReach) {
  // 127.0.0.1 and any IPv4 address, any IPv6 address and the mapped 127.0.0.1 listen on 8080;
  // not a connection (state 01), another port, 127.0.0.2 or ::1.
  EXPECT_EQ(loopbackListenerOwners(8080, kTcp, kTcp6),
            (std::vector<uint32_t>{1000, 1001, 2000, 2001}));
  // 8081 is 0x1F91, which only the row with uid 1003 has.
  EXPECT_EQ(loopbackListenerOwners(8081, kTcp, kTcp6), (std::vector<uint32_t>{1003}));
  EXPECT_TRUE(loopbackListenerOwners(8082, kTcp, kTcp6).empty());
  EXPECT_TRUE(loopbackListenerOwners(8080, "", "").empty());
  // Headings, blank lines and rows that do not parse give no owner and no error.
  EXPECT_TRUE(loopbackListenerOwners(8080, "heading\n   0: garbage\n\n", "heading").empty());
}

TEST(SocketOwnerTest, OurOwnListenerIsOurs) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // Port 0 in the zeroed address lets the kernel choose, so the name must be read after the bind.
  ASSERT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const int port = ntohs(addr.sin_port);
  EXPECT_TRUE(loopbackListenerOwners(port).empty()) << "bound, not listening";
  ASSERT_EQ(::listen(fd.get(), 4), 0);
  // The same socket is found once it listens, and as a single entry: exactly one uid is expected.
  EXPECT_EQ(loopbackListenerOwners(port), std::vector<uint32_t>{::geteuid()});
}

TEST(SocketOwnerTest, FileOwner) {
  testing::TempDir dir;
  testing::writeText(dir.path() / "socketPort", "1");
  EXPECT_EQ(fileOwner(dir.path() / "socketPort"), ::geteuid());
  try {
    // A missing file has no owner to return, so the call must throw.
    fileOwner(dir.path() / "gone");
    FAIL();
  } catch (const IoError& e) {
    // The c_str() of a temporary is valid here because the string lives until the comparison's
    // full expression ends.
    EXPECT_STREQ(e.what(), ("Cannot read the status of " + (dir.path() / "gone").string() +
                            ": No such file or directory")
                               .c_str());
  }
}

}  // namespace
}  // namespace vorn::platform
