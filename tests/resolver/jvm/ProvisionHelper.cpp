// A separate process that unpacks one archive through the archive cache, so that tests can run
// two at once: vorn_jvm_provision_helper <cache root> <archive url> <type> <go file>.
// Waits (at most 20 s) for <go file> to exist, then prints "unpacked" when this process did the
// unpacking and "dir=<folder>" at the end; errors go to stderr with exit code 1.
#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "resolver/cache/FileCache.hpp"
#include "resolver/jvm/ArchiveCache.hpp"
#include "resolver/jvm/ArchiveType.hpp"

int main(int argc, char** argv) {
  using namespace vorn::resolver;
  if (argc != 5) {
    std::cerr << "usage: vorn_jvm_provision_helper <cache root> <url> <type> <go file>\n";
    return 2;
  }
  std::filesystem::path root = argv[1];
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!std::filesystem::exists(argv[4]) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  try {
    vorn::EnvMap env{{"COURSIER_CACHE", (root / "v1").string()},
                     {"COURSIER_ARCHIVE_CACHE", (root / "arc").string()},
                     {"HOME", (root / "home").string()}};
    FileCache cache(CacheSettings::fromEnv(env));
    ArchiveCache archives(cache);
    archives.onUnpacked([](const std::filesystem::path&) { std::cout << "unpacked\n"; });
    auto type = parseArchiveType(argv[3]);
    if (!type) throw std::runtime_error(std::string("bad type ") + argv[3]);
    std::filesystem::path dir = archives.get({*type, argv[2]});
    std::cout << "dir=" << dir.string() << "\n";
    return 0;
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
