#include "platform/TcpSocket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/FileIo.hpp"
#include "shared/Error.hpp"

namespace vorn::platform {

TcpSocket TcpSocket::connectLoopback(int port) {
  std::string where = "127.0.0.1:" + std::to_string(port);
  // The cast to 16 bits below would turn 70000 into 4464, a different port.
  if (port < 0 || port > 65535) throw IoError("Cannot connect to " + where + ": port out of range");
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) throw IoError(systemErrorText("Cannot create a socket", errno));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  while (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno == EINTR) continue;
    throw IoError(systemErrorText("Cannot connect to " + where, errno));
  }
  // Lines are small and answered one by one; do not let Nagle hold them back.
  int one = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in local{};
  socklen_t len = sizeof local;
  // Stays 0 when getsockname fails, which does not undo the connection.
  int localPort = 0;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&local), &len) == 0) {
    localPort = ntohs(local.sin_port);
  }
  return TcpSocket(std::move(fd), port, localPort);
}

size_t TcpSocket::read(char* buf, size_t size) {
  for (;;) {
    ssize_t n = ::recv(fd_.get(), buf, size, 0);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    throw IoError(systemErrorText("Cannot read from socket", errno));
  }
}

void TcpSocket::writeAll(std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd_.get(), data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw IoError(systemErrorText("Cannot write to socket", errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

void TcpSocket::shutdownBoth() noexcept {
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

UniqueFd TcpSocket::duplicate() const {
  // The flag is set in the same call, so no child started by another thread can keep the copy past
  // its exec.
  int copy = ::fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw IoError(systemErrorText("Cannot duplicate socket", errno));
  return UniqueFd(copy);
}

void TcpSocket::close() {
  if (!fd_) return;
  // Ownership ends before the close, so the destructor cannot close the number again even when
  // this throws. By then it may belong to another file. Linux frees the descriptor on EINTR too,
  // so there is no retry.
  int fd = fd_.release();
  if (::close(fd) != 0 && errno != EINTR) {
    throw IoError(systemErrorText("Cannot close socket", errno));
  }
}

std::string TcpSocket::description() const {
  if (!fd_) return "Socket[unconnected]";
  return "Socket[addr=/127.0.0.1,port=" + std::to_string(port_) +
         ",localport=" + std::to_string(localPort_) + "]";
}

}  // namespace vorn::platform
