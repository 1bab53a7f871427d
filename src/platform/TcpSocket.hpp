// Loopback TCP client sockets: the launcher only ever talks to a daemon on 127.0.0.1.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/UniqueFd.hpp"

namespace vorn::platform {

// A connected TCP socket; the destructor closes it. Move-only.
class TcpSocket {
 public:
  // A blocking connect to 127.0.0.1:port with no time limit of its own. Throws IoError
  // "Cannot connect to 127.0.0.1:<port>: <system error>" (e.g. "Connection refused").
  static TcpSocket connectLoopback(int port);

  TcpSocket(TcpSocket&&) noexcept = default;
  TcpSocket& operator=(TcpSocket&&) noexcept = default;

  int fd() const { return fd_.get(); }
  bool isOpen() const { return fd_.valid(); }
  int port() const { return port_; }
  int localPort() const { return localPort_; }
  // Up to `size` bytes; 0 at the end of the stream. Throws IoError.
  size_t read(char* buf, size_t size);
  // All of `data`. Throws IoError (a closed peer included; no SIGPIPE).
  void writeAll(std::string_view data);
  // Ends both directions for every descriptor of the socket (dups included): blocked reads
  // return the end of the stream. Errors are ignored (nothing to do about them).
  void shutdownBoth() noexcept;
  // A second descriptor of the same socket (close-on-exec), owned by the caller. Throws IoError.
  UniqueFd duplicate() const;
  // Closes the socket. Throws IoError when the system reports a failure.
  void close();
  // "Socket[addr=/127.0.0.1,port=<port>,localport=<local port>]" ("Socket[unconnected]"
  // once closed).
  std::string description() const;

 private:
  TcpSocket(UniqueFd fd, int port, int localPort)
      : fd_(std::move(fd)), port_(port), localPort_(localPort) {}
  UniqueFd fd_;
  int port_ = 0;
  int localPort_ = 0;
};

}  // namespace vorn::platform
