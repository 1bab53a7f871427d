// Whole-process time of the Java home: each iteration starts vorn_jvm_java_home and waits.
// The runtime archive is sized like a JDK's (about 50 MiB in 200 files); it is served from
// 127.0.0.1 and is already in the download cache, so the cold case measures the index module's
// resolution from the warm cache, the unpacking and the rename, not the network.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "platform/Subprocess.hpp"
#include "provision/VornProcessLauncherJavaHome.hpp"
#include "resolver/jvm/ArchiveExtract.hpp"
#include "support/FixtureArchive.hpp"
#include "support/FixtureRepo.hpp"
#include "support/JvmTestSupport.hpp"
#include "support/LoopbackHttpServer.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::testing::ArchiveMember;
using vorn::testing::FixtureFormat;

std::string pseudoRandom(size_t size, uint32_t seed) {
  std::string out(size, '\0');
  for (auto& c : out) {
    seed = seed * 1664525u + 1013904223u;
    // Half the bytes random, half a small alphabet: compresses about as well as a JDK.
    c = static_cast<char>((seed >> 24) & ((seed & 0x100) ? 0xff : 0x0f));
  }
  return out;
}

struct Fixture {
  vorn::testing::TempDir tmp;
  vorn::testing::LoopbackHttpServer server{tmp / "www"};
  std::string repo = server.url() + "/maven";

  Fixture() {
    auto members = vorn::testing::fakeRuntime("jdk-17.0.9+9", "17.0.9");
    members.push_back(ArchiveMember::dir("jdk-17.0.9+9/lib/"));
    for (int i = 0; i < 200; ++i)
      members.push_back(ArchiveMember::file("jdk-17.0.9+9/lib/f" + std::to_string(i),
                                            pseudoRandom(256 * 1024, static_cast<uint32_t>(i))));
    vorn::testing::writeArchive(tmp / "www/jdk/temurin-17.tar.gz", FixtureFormat::TarGz, members);
    vorn::testing::FixtureRepo fixtureRepo(tmp / "www" / "maven");
    std::string json =
        R"({"temurin": {"1.17.0.9": "tgz+)" + server.url() + R"(/jdk/temurin-17.tar.gz"}})";
    vorn::testing::publishJvmIndexModule(fixtureRepo, "0.0.5", json);
    vorn::testing::writeText(tmp / "ws" / ".vorn-jvm-version", "temurin:17\n");
    vorn::testing::writeText(tmp / "ws" / ".vorn-jvm-index-version", "0.0.5\n");
  }

  void run() const {
    vorn::platform::SpawnRequest job;
    job.argv = {VORN_JVM_JAVA_HOME_TOOL, (tmp / "ws").string(), (tmp / "out").string(),
                (tmp / "cache").string(), repo};
    job.out = vorn::platform::Redirect::null();
    job.err = vorn::platform::Redirect::null();
    if (vorn::platform::Subprocess::spawn(job).wait() != 0)
      throw std::runtime_error("vorn_jvm_java_home failed");
  }
  void dropArchiveCacheAndCacheFile() const {
    vorn::testing::TempDir::removeTree(tmp / "cache" / "arc");
    fs::remove(tmp / "out" / "vorn-daemon" / "cache" / "java-home");
  }
};

const Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_WarmJavaHomeProcess(benchmark::State& state) {
  const Fixture& f = fixture();
  f.run();  // provisions and writes the cache file
  for (auto _ : state) f.run();
}
BENCHMARK(BM_WarmJavaHomeProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColdArchiveCacheWarmDownloadCache(benchmark::State& state) {
  const Fixture& f = fixture();
  f.run();  // fills the download cache
  for (auto _ : state) {
    state.PauseTiming();
    f.dropArchiveCacheAndCacheFile();
    state.ResumeTiming();
    f.run();
  }
}
BENCHMARK(BM_ColdArchiveCacheWarmDownloadCache)->Unit(benchmark::kMillisecond)->UseRealTime();

// The warm call alone, in this process: two setting lookups, one file read and decoding, one
// directory test.
void BM_WarmJavaHomeInProcess(benchmark::State& state) {
  const Fixture& f = fixture();
  f.run();
  vorn::CoursierClient::JavaHomeContext context;
  context.env = vorn::EnvMap{{"COURSIER_CACHE", (f.tmp / "cache" / "v1").string()},
                             {"HOME", (f.tmp / "cache" / "home").string()}};
  vorn::EnvMap environment{{"VORN_OUTPUT_DIR", (f.tmp / "out").string()}};
  vorn::AbsolutePath workspace(f.tmp / "ws");
  for (auto _ : state)
    benchmark::DoNotOptimize(vorn::VornProcessLauncher::javaHome(environment, workspace, {f.repo},
                                                                 context.env, context));
}
BENCHMARK(BM_WarmJavaHomeInProcess)->Unit(benchmark::kMicrosecond);

// The floor under both: starting and reaping a process that does nothing.
void BM_SpawnTrueProcess(benchmark::State& state) {
  for (auto _ : state) {
    vorn::platform::SpawnRequest job;
    job.argv = {"/bin/true"};
    vorn::platform::Subprocess::spawn(job).wait();
  }
}
BENCHMARK(BM_SpawnTrueProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The unpacking alone, in this process, of the same archive.
void BM_UnpackRuntimeArchive(benchmark::State& state) {
  const Fixture& f = fixture();
  fs::path target = f.tmp / "unpack";
  for (auto _ : state) {
    state.PauseTiming();
    vorn::testing::TempDir::removeTree(target);
    state.ResumeTiming();
    vorn::resolver::ArchiveExtract::extract(f.tmp / "www/jdk/temurin-17.tar.gz",
                                            vorn::resolver::ArchiveType::Tgz, target);
  }
}
BENCHMARK(BM_UnpackRuntimeArchive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
