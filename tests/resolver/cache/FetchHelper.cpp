// Fetches one URL through a download cache in its own process and prints the local path (or
// the failure) on standard output. Arguments: <cache root> <url>.
#include <iostream>

#include "resolver/cache/FileCache.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: vorn_cache_fetch_helper <cache root> <url>\n";
    return 2;
  }
  vorn::resolver::CacheSettings settings;
  settings.location = argv[1];
  vorn::resolver::FileCache cache(settings);
  auto result = cache.file(argv[2]);
  if (result.isFailure()) {
    std::cout << result.failure()->error << "\n";
    return 1;
  }
  std::cout << result.get().string() << "\n";
  return 0;
}
