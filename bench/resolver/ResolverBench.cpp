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

// Times dependency resolution against repositories generated on disk and served over loopback. The
// shared graph publishes its modules, starts the server and runs one trial resolution to learn
// which files a cold run fetches; the curl benchmark then downloads that same list as a yardstick.
// Warm benchmarks fill a cache first, reset the server's counters, and fail if a timed run still
// made requests. A second, layered graph stresses version management with many paths to one
// module. Both graphs live in static variables, so their setup is shared between runs and stays
// outside the timed loops.
struct Graph {
  std::filesystem::path dir;
  std::unique_ptr<testing::LoopbackHttpServer> server;
  std::vector<std::string> servedPaths;  // what a cold resolution downloads

  Graph() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so it needs the writable buffer of a string rather
    // than a literal.
    dir = mkdtemp(tmpl.data());
    testing::FixtureRepo repo(dir / "repo");
    std::string jar(128 * 1024, 'j');
    auto add = [&](testing::FixtureModule m) {
      // The jar is added by hand on the next lines with a fixed 128 KiB body, under the path that
      // belongs to the module's coordinates.
      m.jar = false;
      repo.addModule(m);
      repo.addFile(testing::FixtureRepo::artifactPath(m.org, m.name, m.version, "jar"), jar);
    };
    testing::FixtureModule root{"com.tavoris", "vorn-runner-daemon_3", "1.0"};
    for (int i = 0; i < 9; ++i) {
      testing::FixtureModule mid{"org.mid", "mid" + std::to_string(i), "1.0"};
      for (int j = 0; j < 8; ++j) {
        // Module i takes leaves 5i to 5i + 7, modulo 40, so neighbours overlap by three: mid0 has
        // 0 to 7 and mid1 has 5 to 12. For i = 8 the range wraps round to 0 to 7 again. Together
        // the nine cover all 40 leaves.
        mid.dependencies.push_back({"org.leaf", "leaf" + std::to_string((i * 5 + j) % 40), "1.0"});
      }
      add(mid);
      root.dependencies.push_back({"org.mid", mid.name, "1.0"});
    }
    for (int i = 0; i < 40; ++i) add({"org.leaf", "leaf" + std::to_string(i), "1.0"});
    add(root);
    server = std::make_unique<testing::LoopbackHttpServer>(dir / "repo");
    std::filesystem::path probe = dir / "probe";
    // This trial run exists for its request log. The GET paths in it are the files that the curl
    // benchmark must fetch to do the same transfer.
    coldClassPath(probe);
    for (const auto& r : server->requests()) {
      if (r.method == "GET") servedPaths.push_back(r.path);
    }
    std::filesystem::remove_all(probe);
  }
  ~Graph() { std::filesystem::remove_all(dir); }

  // Cold just when cacheDir is new or empty. The warm benchmark calls it again and again with one
  // folder, so the same code then finds its files in the cache.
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
    // A new folder name for each iteration keeps a run from finding the files of the one before.
    std::filesystem::path cache = g.dir / ("cold" + std::to_string(n++));
    auto cp = g.coldClassPath(cache);
    benchmark::DoNotOptimize(cp);
    // Deleting the cache is left out of the measured time.
    state.PauseTiming();
    std::filesystem::remove_all(cache);
    state.ResumeTiming();
  }
  state.counters["files"] = static_cast<double>(g.servedPaths.size());
}
// Wall time is used because waiting for the server does not show up as CPU time of the benchmark
// thread.
BENCHMARK(BM_ColdResolution)->Unit(benchmark::kMillisecond)->UseRealTime();

// The transfer limit: curl fetching the same files, 6 at a time, in one process.
void BM_CurlParallelSameFiles(benchmark::State& state) {
  Graph& g = graph();
  int n = 0;
  for (auto _ : state) {
    std::filesystem::path out = g.dir / ("curl" + std::to_string(n++));
    platform::SpawnRequest job;
    // With --fail an HTTP error becomes a non-zero exit code, which the check after wait turns
    // into a failed benchmark. --create-dirs makes the output folder, which does not exist yet.
    job.argv = {"curl",   "--parallel",   "--parallel-max", "6", "--no-progress-meter",
                "--fail", "--create-dirs"};
    for (size_t i = 0; i < g.servedPaths.size(); ++i) {
      job.argv.push_back("-o");
      // curl pairs the -o options with the URLs in order. Numbered names keep two paths with the
      // same last part from overwriting each other.
      job.argv.push_back((out / std::to_string(i)).string());
      job.argv.push_back(g.server->url() + g.servedPaths[i]);
    }
    job.out = platform::Redirect::null();
    auto child = platform::Subprocess::spawn(job);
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
  // Reset after the cache has been filled, so the check after the loop counts just the requests of
  // timed runs.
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
  // The untimed first call does the real resolution and leaves its result in the out folder for
  // the timed calls to reuse.
  CoursierClient::resolveVornDaemon(out, {g.server->url()}, ctx);
  g.server->resetCounts();
  for (auto _ : state) {
    auto cp = CoursierClient::resolveVornDaemon(out, {g.server->url()}, ctx);
    benchmark::DoNotOptimize(cp);
  }
  if (g.server->totalRequests() != 0) state.SkipWithError("the cache file was not used");
}
BENCHMARK(BM_WarmResolveVornDaemon)->Unit(benchmark::kMicrosecond);

// Six layers of four modules, each depending on every module of the next layer and managing
// its layer's key at its own version; the bottom module declares every key. 4^6 paths reach
// it, each with other managed versions: resolution must stay bounded, not follow every path.
struct LayeredGraph {
  std::filesystem::path dir;
  std::unique_ptr<testing::LoopbackHttpServer> server;
  static constexpr int kLayers = 6, kWidth = 4;

  LayeredGraph() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX").string();
    dir = mkdtemp(tmpl.data());
    testing::FixtureRepo repo(dir / "repo");
    testing::FixtureModule bottom{"org.layer", "bottom", "1.0"};
    for (int i = 0; i < kLayers; ++i) {
      // The bottom module asks for every key at 1.0, while the layers above manage those keys at
      // 1.0 to 1.3. The inner loop publishes all four versions, so whichever one is selected
      // exists in the repository.
      bottom.dependencies.push_back({"org.key", "k" + std::to_string(i), "1.0"});
      for (int j = 0; j < kWidth; ++j) {
        repo.addModule({"org.key", "k" + std::to_string(i), "1." + std::to_string(j)});
      }
    }
    repo.addModule(bottom);
    for (int i = 0; i < kLayers; ++i) {
      for (int j = 0; j < kWidth; ++j) {
        testing::FixtureModule m{"org.layer", name(i, j), "1.0"};
        // Module j of layer i pins key i to version 1.j. A path through l0m2 and l1m3, for
        // instance, manages k0 at 1.2 and k1 at 1.3, so different paths bring different sets of
        // pins to the bottom.
        m.managed = {{"org.key", "k" + std::to_string(i), "1." + std::to_string(j)}};
        if (i + 1 == kLayers) {
          m.dependencies = {{"org.layer", "bottom", "1.0"}};
        } else {
          // Full links between neighbouring layers multiply the paths by four per layer. With the
          // four roots that makes 4096 paths through just 24 layer modules.
          for (int k = 0; k < kWidth; ++k)
            m.dependencies.push_back({"org.layer", name(i + 1, k), "1.0"});
        }
        repo.addModule(m);
      }
    }
    server = std::make_unique<testing::LoopbackHttpServer>(dir / "repo");
  }
  ~LayeredGraph() { std::filesystem::remove_all(dir); }
  static std::string name(int layer, int i) {
    return "l" + std::to_string(layer) + "m" + std::to_string(i);
  }

  // The cache folder is the same on every call, so the first call downloads and later ones can
  // reuse the files. The roots are the four modules of layer 0.
  size_t resolve() {
    resolver::CacheSettings s;
    s.location = dir / "cache/v1";
    s.archiveLocation = dir / "cache/arc";
    resolver::FileCache cache(s);
    std::vector<resolver::Dependency> roots;
    for (int j = 0; j < kWidth; ++j) {
      resolver::Dependency d;
      d.module = {"org.layer", name(0, j)};
      d.version = "1.0";
      roots.push_back(d);
    }
    auto r =
        resolver::Resolve::resolve(cache, roots, {resolver::MavenRepository{server->url(), {}}});
    return resolver::Artifacts::fetch(cache, r).size();
  }
};

// Warm: everything downloaded once before timing.
void BM_WarmLayeredManagedGraph(benchmark::State& state) {
  // Static because the library may call this function several times while it settles on an
  // iteration count; the graph and its cache then survive between calls.
  static LayeredGraph g;
  size_t files = g.resolve();
  for (auto _ : state) benchmark::DoNotOptimize(g.resolve());
  state.counters["files"] = static_cast<double>(files);
}
BENCHMARK(BM_WarmLayeredManagedGraph)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
