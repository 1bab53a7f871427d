// A graph of 50 modules (a root, 9 direct dependencies, 40 shared below them; each with a POM,
// a 128 KiB jar and their .sha1 files) served by the loopback server.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/Subprocess.hpp"
#include "provision/CoursierClient.hpp"
#include "resolver/Resolve.hpp"
#include "support/FixtureRepo.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace {

using namespace vorn;

struct Graph {
  std::filesystem::path dir;
  std::unique_ptr<testing::LoopbackHttpServer> server;
  std::vector<std::string> servedPaths;  // what a cold resolution downloads

  Graph() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    testing::FixtureRepo repo(dir / "repo");
    std::string jar(128 * 1024, 'j');
    auto add = [&](testing::FixtureModule m) {
      m.jar = false;
      repo.addModule(m);
      repo.addFile(testing::FixtureRepo::artifactPath(m.org, m.name, m.version, "jar"), jar);
    };
    testing::FixtureModule root{"com.tavoris", "vorn-runner-daemon_3", "1.0"};
    for (int i = 0; i < 9; ++i) {
      testing::FixtureModule mid{"org.mid", "mid" + std::to_string(i), "1.0"};
      for (int j = 0; j < 8; ++j) {
        mid.dependencies.push_back({"org.leaf", "leaf" + std::to_string((i * 5 + j) % 40), "1.0"});
      }
      add(mid);
      root.dependencies.push_back({"org.mid", mid.name, "1.0"});
    }
    for (int i = 0; i < 40; ++i) add({"org.leaf", "leaf" + std::to_string(i), "1.0"});
    add(root);
    server = std::make_unique<testing::LoopbackHttpServer>(dir / "repo");
    std::filesystem::path probe = dir / "probe";
    coldClassPath(probe);
    for (const auto& r : server->requests()) {
      if (r.method == "GET") servedPaths.push_back(r.path);
    }
    std::filesystem::remove_all(probe);
  }
  ~Graph() { std::filesystem::remove_all(dir); }

  std::vector<std::filesystem::path> coldClassPath(const std::filesystem::path& cacheDir) {
    resolver::CacheSettings s;
    s.location = cacheDir / "v1";
    s.archiveLocation = cacheDir / "arc";
    resolver::FileCache cache(s);
    resolver::Dependency d;
    d.module = {"com.tavoris", "vorn-runner-daemon_3"};
    d.version = "1.0";
    auto r = resolver::Resolve::resolve(cache, {d}, {resolver::MavenRepository{server->url(), {}}});
    return resolver::Artifacts::fetch(cache, r);
  }
};

Graph& graph() {
  static Graph g;
  return g;
}

void BM_ColdResolution(benchmark::State& state) {
  Graph& g = graph();
  int n = 0;
  for (auto _ : state) {
    std::filesystem::path cache = g.dir / ("cold" + std::to_string(n++));
    auto cp = g.coldClassPath(cache);
    benchmark::DoNotOptimize(cp);
    state.PauseTiming();
    std::filesystem::remove_all(cache);
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(g.servedPaths.size());
}
BENCHMARK(BM_ColdResolution)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer limit: curl fetching the same files, 6 at a time, in one process.
void BM_CurlParallelSameFiles(benchmark::State& state) {
  Graph& g = graph();
  int n = 0;
  for (auto _ : state) {
    std::filesystem::path out = g.dir / ("curl" + std::to_string(n++));
    platform::SpawnSpec spec;
    spec.argv = {"curl",   "--parallel",   "--parallel-max", "6", "--no-progress-meter",
                 "--fail", "--create-dirs"};
    for (size_t i = 0; i < g.servedPaths.size(); ++i) {
      spec.argv.push_back("-o");
      spec.argv.push_back((out / std::to_string(i)).string());
      spec.argv.push_back(g.server->url() + g.servedPaths[i]);
    }
    spec.out = platform::Redirect::null();
    auto child = platform::Subprocess::spawn(spec);
    if (child.wait() != 0) state.SkipWithError("curl failed");
    state.PauseTiming();
    std::filesystem::remove_all(out);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CurlParallelSameFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

// Everything in the download cache, no launcher cache file: resolution and artifact lookup.
void BM_WarmResolution(benchmark::State& state) {
  Graph& g = graph();
  std::filesystem::path cache = g.dir / "warm";
  g.coldClassPath(cache);
  g.server->resetCounts();
  for (auto _ : state) {
    auto cp = g.coldClassPath(cache);
    benchmark::DoNotOptimize(cp);
  }
  if (g.server->totalRequests() != 0) state.SkipWithError("a warm run made requests");
}
BENCHMARK(BM_WarmResolution)->Unit(benchmark::kMillisecond);

// A launcher run with a usable vorn-daemon-classpath file.
void BM_WarmResolveVornDaemon(benchmark::State& state) {
  Graph& g = graph();
  CoursierClient::Context ctx;
  ctx.version = "1.0";
  ctx.env.set("HOME", (g.dir / "home").string());
  ctx.env.set("COURSIER_CACHE", (g.dir / "daemon-cache").string());
  ctx.env.set("COURSIER_REPOSITORIES", g.server->url());
  ctx.env.set("CI", "1");
  std::string out = (g.dir / "out").string();
  CoursierClient::resolveVornDaemon(out, {g.server->url()}, ctx);
  g.server->resetCounts();
  for (auto _ : state) {
    auto cp = CoursierClient::resolveVornDaemon(out, {g.server->url()}, ctx);
    benchmark::DoNotOptimize(cp);
  }
  if (g.server->totalRequests() != 0) state.SkipWithError("the cache file was not used");
}
BENCHMARK(BM_WarmResolveVornDaemon)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
