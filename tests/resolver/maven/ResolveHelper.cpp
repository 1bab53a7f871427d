// A child process for the concurrency test: resolves one module into a given cache and prints
// the class path, one file per line. Usage: helper <cache dir> <repository url> <org:name:version>
#include <iostream>

#include "resolver/Resolve.hpp"
#include "resolver/maven/MavenUrls.hpp"

int main(int argc, char** argv) {
  using namespace vorn::resolver;
  if (argc != 4) {
    std::cerr << "usage: helper <cache dir> <repository url> <org:name:version>\n";
    return 2;
  }
  CacheSettings settings;
  settings.location = std::filesystem::path(argv[1]) / "v1";
  settings.archiveLocation = std::filesystem::path(argv[1]) / "arc";
  FileCache cache(settings);
  auto [module, version] = maven::splitCoordinates(argv[3]);
  Dependency root;
  root.module = module;
  root.version = version;
  try {
    Resolution r = Resolve::resolve(cache, {root}, {MavenRepository{argv[2], std::nullopt}});
    for (const auto& f : Artifacts::fetch(cache, r)) std::cout << f.string() << "\n";
  } catch (const vorn::Error& e) {
    std::cerr << e.toString() << "\n";
    return 1;
  }
  return 0;
}
