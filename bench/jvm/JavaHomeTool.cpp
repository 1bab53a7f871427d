// One launcher-like process that asks for the project's Java home and prints it:
// vorn_jvm_java_home <workspace> <out dir> <resolver cache root> <repository>.
// The resolver reads only the given cache root (no user cache, no default remote repository).
#include <exception>
#include <filesystem>
#include <iostream>

#include "provision/VornProcessLauncherJavaHome.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: vorn_jvm_java_home <workspace> <out dir> <cache root> <repository>\n";
    return 2;
  }
  try {
    std::filesystem::path root = argv[3];
    vorn::CoursierClient::JavaHomeContext context;
    context.env = vorn::EnvMap{{"COURSIER_CACHE", (root / "v1").string()},
                               {"COURSIER_ARCHIVE_CACHE", (root / "arc").string()},
                               {"HOME", (root / "home").string()},
                               {"COURSIER_REPOSITORIES", "ivy2Local"},
                               {"COURSIER_PROGRESS", "false"}};
    context.os = "linux";
    context.arch = "amd64";
    vorn::EnvMap environment{{"VORN_OUTPUT_DIR", argv[2]}};
    auto home = vorn::VornProcessLauncher::javaHome(environment, vorn::AbsolutePath(argv[1]),
                                                    {argv[4]}, context.env, context);
    std::cout << (home ? home->string() : "system") << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
