// The general reader on objects of many keys (a RunSubprocess with a large environment, the JVM
// index), beside the library's own ordered reader, whose cost grows with the square of the key
// count. The goal: an object of 100,000 keys well under a second (it takes milliseconds).
#include <benchmark/benchmark.h>

#include <string>

#include "shared/EnvMap.hpp"
#include "shared/json/Codecs.hpp"

namespace {

using namespace vorn::json;

std::string manyKeys(int64_t n) {
  std::string text = "{";
  for (int64_t i = 0; i < n; ++i) {
    if (i > 0) text += ',';
    text += "\"VAR_" + std::to_string(i) + "\":\"value of " + std::to_string(i) + '"';
  }
  return text + "}";
}

void BM_ReaderManyKeys(benchmark::State& state) {
  const std::string text = manyKeys(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(parseJson(text));
  state.SetComplexityN(state.range(0));
}

// The same text read into the environment map the codecs fill.
void BM_ReaderManyKeysToEnvMap(benchmark::State& state) {
  const std::string line = manyKeys(state.range(0));
  const auto codec = map<vorn::EnvMap>(text());
  for (auto _ : state) benchmark::DoNotOptimize(codec.decode(line));
}

void BM_LibraryOrderedManyKeys(benchmark::State& state) {
  const std::string text = manyKeys(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetComplexityN(state.range(0));
}

}  // namespace

BENCHMARK(BM_ReaderManyKeys)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK(BM_ReaderManyKeysToEnvMap)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryOrderedManyKeys)
    ->RangeMultiplier(2)
    ->Range(5000, 20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

BENCHMARK_MAIN();
