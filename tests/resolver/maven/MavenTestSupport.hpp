// Shared pieces of the resolution tests: a download cache inside a temporary folder, and
// the class path of a resolution as "name-version.ext" file names.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "resolver/Resolve.hpp"
#include "resolver/cache/FileCache.hpp"
#include "support/FixtureRepo.hpp"
#include "support/TempDir.hpp"

namespace vorn::testing {

inline resolver::CacheSettings cacheSettingsIn(const std::filesystem::path& dir) {
  resolver::CacheSettings s;
  s.location = dir / "v1";
  s.archiveLocation = dir / "arc";
  s.sleep = [](std::chrono::milliseconds) {};
  return s;
}

inline std::vector<std::string> fileNames(const std::vector<std::filesystem::path>& files) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.filename().string());
  return out;
}

// A dependency and a module of a fixture repository, written as the tests' POM graphs read.
inline FixtureDependency d(std::string org, std::string name, std::string version,
                           std::string scope = "") {
  FixtureDependency x;
  x.org = std::move(org);
  x.name = std::move(name);
  x.version = std::move(version);
  x.scope = std::move(scope);
  return x;
}

inline FixtureModule m(std::string org, std::string name, std::string version,
                       std::vector<FixtureDependency> deps = {}) {
  FixtureModule x;
  x.org = std::move(org);
  x.name = std::move(name);
  x.version = std::move(version);
  x.dependencies = std::move(deps);
  return x;
}

inline resolver::Dependency dep(const std::string& org, const std::string& name,
                                const std::string& version) {
  resolver::Dependency d;
  d.module = {org, name};
  d.version = version;
  return d;
}

// Runs f, which must return within the deadline: a guard against hangs on hostile input, not a
// speed check. A call still running at the deadline ends the test program with a message.
template <class F>
void expectWithin(std::chrono::seconds deadline, F f) {
  auto done = std::async(std::launch::async, std::move(f));
  if (done.wait_for(deadline) != std::future_status::ready) {
    std::fprintf(stderr, "still running after %llds: hangs on this input\n",
                 static_cast<long long>(deadline.count()));
    std::abort();
  }
  done.get();
}

}  // namespace vorn::testing
