// The daemon the launcher talks to, as far as the launcher knows it: a process of its own that
// can be watched, or a stand-in without a process (a negative id in `processId`).
#pragma once

#include <string>
#include <variant>

#include "platform/ProcessHandle.hpp"

namespace vorn {

struct LaunchedServer {
  // A daemon that is an operating-system process. Text form "OsProcess(<pid>)".
  struct OsProcess {
    platform::ProcessHandle process;
    bool operator==(const OsProcess&) const = default;
    std::string toString() const { return "OsProcess(" + process.toString() + ")"; }
  };
  // A daemon without a process of its own. Text form "TestStub".
  struct TestStub {
    bool operator==(const TestStub&) const = default;
    std::string toString() const { return "TestStub"; }
  };

  LaunchedServer(OsProcess p) : kind(std::move(p)) {}  // NOLINT: a family member is the family
  LaunchedServer(TestStub s) : kind(s) {}              // NOLINT
  std::variant<OsProcess, TestStub> kind;

  // OsProcess: its process is still the one started; TestStub: always (nothing to watch).
  bool isAlive() const;
  bool operator==(const LaunchedServer&) const = default;
  std::string toString() const;
};

}  // namespace vorn
