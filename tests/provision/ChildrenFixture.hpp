// A workspace, output directory and class path below a folder whose name holds blanks, quotes,
// a dollar sign and a newline, and two ways to make the helper program the project's "java":
// a fake Java home remembered in the Java-home cache file, or "system" with the helper's
// folder first on the PATH of the launcher's process environment.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "launcher/BuildInfo.hpp"
#include "provision/CoursierJavaHome.hpp"
#include "provision/VornProcessLauncherJavaCommand.hpp"
#include "shared/AbsolutePath.hpp"
#include "shared/EnvMap.hpp"
#include "support/JvmTestSupport.hpp"

namespace vorn::testing {

class ChildrenFixture : public ::testing::Test {
 protected:
  ChildrenFixture()
      : base(tmp / "a b 'single' \"double\" $HOME\nnext line"),
        workspace(base / "work space"),
        outDir(base / "out dir"),
        classPath{AbsolutePath(base / "lib one.jar"), AbsolutePath(base / "it's.jar")},
        fakeHome(base / "jdk \"home\""),
        fakeBin(base / "path bin"),
        report(tmp / "report.json") {
    for (const auto& dir : {workspace.path(), outDir.path(), fakeHome / "bin", fakeBin}) {
      std::filesystem::create_directories(dir);
    }
    std::filesystem::create_symlink(VORN_CHILDREN_HELPER, fakeHome / "bin" / "java");
    std::filesystem::create_symlink(VORN_CHILDREN_HELPER, fakeBin / "java");
    launch.processEnv = {{"PATH", "/usr/bin:/bin"},
                         {"HOME", (tmp / "home").string()},
                         {"JAVA_OPTS", "  -Xss4m "},
                         {"FAKE_JAVA_REPORT", report.string()}};
    // Nothing the provisioning might try leaves this machine.
    launch.javaHomeContext.env = cacheEnv(tmp.path());
    launch.javaHomeContext.env.set("COURSIER_REPOSITORIES", "ivy2Local");
    launch.javaHomeContext.gitHubIndexUrl = "http://127.0.0.1:1/index.json";
  }

  // The effective environment: the process environment plus variables of the launcher's own
  // making, which stay out of the children's environment.
  EnvMap effectiveEnv() const {
    EnvMap env = launch.processEnv;
    env.set("VORN_OUTPUT_DIR", outDir.string());
    env.set("VORN_BSP_OUTPUT_DIR", (base / "bsp out").string());
    return env;
  }

  // `vorn-jvm-version` set to `id` (none: the built-in default), its Java home remembered as
  // `home` in the cache file, as a warm earlier run leaves it.
  void useJavaHome(const std::optional<std::string>& id, const std::filesystem::path& home) const {
    if (id) writeText(workspace / ".vorn-jvm-version", *id + "\n");
    const std::string key = CoursierClient::javaHomeKey(id.value_or(BuildInfo::defaultJvmVersion()),
                                                        Versions::coursierJvmIndexVersion(), {});
    writeText(outDir / "vorn-daemon" / "cache" / "java-home",
              nlohmann::json::array({key, home.string()}).dump());
  }
  void useSystemJava() {
    writeText(workspace / ".vorn-jvm-version", "system\n");
    launch.processEnv.set("PATH", fakeBin.string() + ":/usr/bin:/bin");
  }

  // The fake java's report, once it has written it (within the limit).
  nlohmann::json waitForReport(std::chrono::seconds limit = std::chrono::seconds(30)) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(report)) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "no report from the fake java";
        return nlohmann::json::object();
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nlohmann::json::parse(readText(report));
  }

  static std::vector<std::string> argvOf(const nlohmann::json& r) {
    return r.value("argv", std::vector<std::string>{});
  }
  static EnvMap envOf(const nlohmann::json& r) {
    EnvMap env;
    const nlohmann::json vars = r.value("env", nlohmann::json::object());
    for (const auto& [k, v] : vars.items()) {
      env.set(k, v.get<std::string>());
    }
    return env;
  }

  TempDir tmp{"vorn-children"};
  std::filesystem::path base;
  AbsolutePath workspace, outDir;
  std::vector<AbsolutePath> classPath;
  std::filesystem::path fakeHome, fakeBin, report;
  VornProcessLauncher::LaunchEnvironment launch;
};

}  // namespace vorn::testing
