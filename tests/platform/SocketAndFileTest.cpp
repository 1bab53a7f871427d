// Loopback connects and exclusive file creation.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/ExclusiveFile.hpp"
#include "platform/TcpSocket.hpp"
#include "platform/UniqueFd.hpp"
#include "shared/Error.hpp"
#include "support/FileText.hpp"
#include "support/TempDir.hpp"

namespace vorn::platform {
namespace {

using testing::readText;
using testing::TempDir;

// A socket bound to 127.0.0.1 on a free port; listening only when asked.
struct BoundSocket {
  UniqueFd fd{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  int port = 0;
  // The checks use EXPECT, not ASSERT, because gtest's ASSERT macros return from the enclosing
  // function and so cannot be used in a constructor.
  explicit BoundSocket(bool listening) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The zeroed address asked for port 0, which lets the kernel pick a free one. Only after the
    // bind can getsockname tell which port that was.
    socklen_t len = sizeof addr;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
    if (listening) ::listen(fd.get(), 4);
  }
};

TEST(TcpSocketTest, ConnectsAndTalks) {
  BoundSocket server(true);
  // One thread is enough: the kernel completes the handshake for a listening socket, so the
  // connect returns before accept is called.
  TcpSocket s = TcpSocket::connectLoopback(server.port);
  UniqueFd peer(::accept(server.fd.get(), nullptr, nullptr));
  s.writeAll("ping\n");
  // The zeroed eight bytes leave a terminator after the five read, which EXPECT_STREQ needs.
  char buf[8] = {};
  ASSERT_EQ(::read(peer.get(), buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "ping\n");
  ASSERT_EQ(::write(peer.get(), "pong", 4), 4);
  // Closing the peer ends the stream. Without it the loop below would block after "pong" instead
  // of getting 0.
  peer.reset();
  std::string got;
  for (size_t n; (n = s.read(buf, sizeof buf)) > 0;) got.append(buf, n);
  EXPECT_EQ(got, "pong");
  EXPECT_EQ(s.description(), "Socket[addr=/127.0.0.1,port=" + std::to_string(server.port) +
                                 ",localport=" + std::to_string(s.localPort()) + "]");
  EXPECT_THROW(s.writeAll(std::string(1 << 20, 'x')), IoError);  // peer gone, no SIGPIPE
  s.close();
  EXPECT_FALSE(s.isOpen());
  EXPECT_EQ(s.description(), "Socket[unconnected]");
}

TEST(TcpSocketTest, RefusedWhileNobodyListens) {
  // The bound socket keeps the port reserved without listening on it, so no other program can
  // answer and the connect is refused.
  BoundSocket server(false);
  try {
    TcpSocket::connectLoopback(server.port);
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot connect to 127.0.0.1:" + std::to_string(server.port) +
                                         ": Connection refused");
  }
}

TEST(ExclusiveFileTest, CreatesOnlyWhenTheNameIsFree) {
  TempDir dir;
  auto path = dir.path() / "daemonLock";
  EXPECT_TRUE(createFileExclusively(path, "12:34"));
  // A taken name is reported as false, not thrown, and the first content must survive the second
  // attempt.
  EXPECT_FALSE(createFileExclusively(path, "56:78"));
  EXPECT_EQ(readText(path), "12:34");
  EXPECT_TRUE(removeFile(path));
  EXPECT_FALSE(removeFile(path));
  try {
    // A missing parent folder is different from a taken name: it throws.
    createFileExclusively(dir.path() / "missing" / "f", "");
    FAIL();
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot create " + (dir.path() / "missing" / "f").string() +
                                         ": No such file or directory");
  }
}

}  // namespace
}  // namespace vorn::platform
