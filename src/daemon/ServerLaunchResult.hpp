// The outcome of making sure that a daemon runs: started by us, found running, or started and
// ended before it took `daemonLock`.
#pragma once

#include <string>
#include <variant>

#include "daemon/LaunchedServer.hpp"
#include "daemon/ServerLaunchOutputs.hpp"

namespace vorn {

struct ServerLaunchResult {
  // "Success(<server>)".
  struct Success {
    LaunchedServer server;
    bool operator==(const Success&) const = default;
    std::string toString() const { return "Success(" + server.toString() + ")"; }
  };
  // "AlreadyRunning(<server>)".
  struct AlreadyRunning {
    LaunchedServer server;
    bool operator==(const AlreadyRunning&) const = default;
    std::string toString() const { return "AlreadyRunning(" + server.toString() + ")"; }
  };
  // "ServerDied(<server>,<outputs>)".
  struct ServerDied {
    LaunchedServer server;
    ServerLaunchOutputs outputs;
    bool operator==(const ServerDied&) const = default;
    std::string toString() const {
      return "ServerDied(" + server.toString() + "," + outputs.toString() + ")";
    }
  };

  ServerLaunchResult(Success s) : kind(std::move(s)) {}         // NOLINT: family member
  ServerLaunchResult(AlreadyRunning s) : kind(std::move(s)) {}  // NOLINT
  ServerLaunchResult(ServerDied s) : kind(std::move(s)) {}      // NOLINT
  std::variant<Success, AlreadyRunning, ServerDied> kind;

  bool operator==(const ServerLaunchResult&) const = default;
  std::string toString() const {
    return std::visit([](const auto& k) { return k.toString(); }, kind);
  }
};

}  // namespace vorn
