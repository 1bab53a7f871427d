// The resolver and the archive cache as one launcher-like process, for bench/resolution/rows.py:
//
//   vorn_resolution_tool daemon <repository> <cache root> <out dir>
//     resolveVornDaemon once (cold with fresh folders); prints the class path's length.
//   vorn_resolution_tool warm <repository> <cache root> <out dir> <calls>
//     resolveVornDaemon once, then `calls` more timed one by one; prints the median in
//     microseconds (the cache file present: no resolver runs).
//   vorn_resolution_tool unpack <archive url> <cache root>
//     the archive through the download cache into the archive cache (<cache root>/arc).
//
// The resolver reads only the given cache root (no user cache, no other repository).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "provision/CoursierClient.hpp"
#include "resolver/cache/FileCache.hpp"
#include "resolver/jvm/ArchiveCache.hpp"

namespace {

using namespace vorn;

CoursierClient::Context contextFor(const std::string& repository,
                                   const std::filesystem::path& root) {
  CoursierClient::Context ctx;
  ctx.version = "1.0";
  ctx.env.set("HOME", (root / "home").string());
  ctx.env.set("COURSIER_CACHE", (root / "v1").string());
  ctx.env.set("COURSIER_REPOSITORIES", repository);
  ctx.env.set("COURSIER_PROGRESS", "false");
  ctx.env.set("CI", "1");
  return ctx;
}

int usage() {
  std::cerr << "usage: vorn_resolution_tool daemon <repository> <cache root> <out dir>\n"
               "       vorn_resolution_tool warm <repository> <cache root> <out dir> <calls>\n"
               "       vorn_resolution_tool unpack <archive url> <cache root>\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (args.size() == 4 && args[0] == "daemon") {
      auto cp = CoursierClient::resolveVornDaemon(args[3], {args[1]}, contextFor(args[1], args[2]));
      std::cout << cp.size() << "\n";
      return 0;
    }
    if (args.size() == 5 && args[0] == "warm") {
      auto ctx = contextFor(args[1], args[2]);
      CoursierClient::resolveVornDaemon(args[3], {args[1]}, ctx);
      std::vector<double> took;
      for (int i = 0, n = std::atoi(args[4].c_str()); i < n; ++i) {
        auto start = std::chrono::steady_clock::now();
        auto cp = CoursierClient::resolveVornDaemon(args[3], {args[1]}, ctx);
        took.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                .count());
        if (cp.empty()) return 1;
      }
      if (took.empty()) return usage();
      std::nth_element(took.begin(), took.begin() + took.size() / 2, took.end());
      std::cout << took[took.size() / 2] << "\n";
      return 0;
    }
    if (args.size() == 3 && args[0] == "unpack") {
      std::filesystem::path root = args[2];
      resolver::CacheSettings s;
      s.location = root / "v1";
      s.archiveLocation = root / "arc";
      resolver::FileCache cache(s);
      resolver::ArchiveCache archives(cache);
      std::cout << archives.get({resolver::ArchiveType::Tgz, args[1]}).string() << "\n";
      return 0;
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
}
