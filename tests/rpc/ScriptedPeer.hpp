// The far end of an RPC connection for tests: a socket pair whose peer side is driven by a
// script on its own thread (send lines, read the client's lines, close), recording every line
// it read. Every wait has a deadline, so a faulty client fails a test instead of hanging it.
#pragma once

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/LineIo.hpp"
#include "platform/UniqueFd.hpp"
#include "rpc/VornRpcWireTransport.hpp"

namespace vorn::testing {

class ScriptedPeer {
 public:
  static constexpr std::chrono::seconds kDeadline{20};

  ScriptedPeer() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) {
      throw std::runtime_error("socketpair failed");
    }
    client_.reset(fds[0]);
    peer_.reset(fds[1]);
    // The client's reads give up after the deadline rather than hang the test.
    timeval tv{static_cast<time_t>(kDeadline.count()), 0};
    ::setsockopt(client_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(peer_.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    reader_ = std::make_unique<platform::LineReader>(platform::UniqueFd(::dup(peer_.get())));
  }
  ~ScriptedPeer() { join(); }

  // The client's transport over its side of the pair (owns dups of the descriptor).
  std::unique_ptr<VornRpcWireTransport> transport(std::string name = "DaemonRpcClient") {
    return std::make_unique<VornRpcWireTransport>(std::move(name),
                                                  platform::UniqueFd(::dup(client_.get())),
                                                  platform::UniqueFd(::dup(client_.get())));
  }
  // A descriptor of the client's side of the pair, for code that builds its own transport.
  platform::UniqueFd dupClientSide() { return platform::UniqueFd(::dup(client_.get())); }
  // Releases the test's own reference to the client side, so closing the transport ends it.
  void dropClientSide() { client_.reset(); }

  // Runs `script` on the peer thread; the peer side is shut down for writing when it returns.
  void run(std::function<void(ScriptedPeer&)> script) {
    thread_ = std::thread([this, script = std::move(script)] {
      try {
        script(*this);
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        failure_ = e.what();
      }
      ::shutdown(peer_.get(), SHUT_WR);
    });
  }
  void join() {
    if (thread_.joinable()) thread_.join();
  }

  // From the script: one line and its terminator, written at once.
  void send(const std::string& line) { platform::writeAllToFd(peer_.get(), line + "\n", "send"); }
  void sendRaw(const std::string& bytes) { platform::writeAllToFd(peer_.get(), bytes, "send"); }
  // From the script: the client's next line (recorded); throws after the deadline (IoError)
  // or at end of input.
  std::string expectLine() {
    auto line = reader_->readLine();
    if (!line) throw std::runtime_error("peer: the client closed the connection");
    std::lock_guard lock(mutex_);
    received_.push_back(*line);
    changed_.notify_all();
    return *line;
  }
  // From the script: true when the client closed its side (end of input) and sent nothing more.
  bool expectEnd() { return !reader_->readLine().has_value(); }

  // From the test (any thread): blocks until the peer has read `n` lines or the deadline.
  bool awaitReceived(std::size_t n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return received_.size() >= n; });
  }
  std::vector<std::string> received() {
    std::lock_guard lock(mutex_);
    return received_;
  }
  // What went wrong inside the script, if anything.
  std::optional<std::string> failure() {
    std::lock_guard lock(mutex_);
    return failure_;
  }

 private:
  platform::UniqueFd client_;
  platform::UniqueFd peer_;
  std::unique_ptr<platform::LineReader> reader_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> received_;
  std::optional<std::string> failure_;
};

}  // namespace vorn::testing
