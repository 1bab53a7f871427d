// Encodes and decodes a console line {"$type":"Stdout","data":{"$type":"Print","s":"..."}}
// through the framework, and parses and dumps the same text with the bare library, at a short
// line (80 bytes) and a long one (8 KiB of text).
#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <variant>

#include "JsonTestSupport.hpp"
#include "shared/json/Codecs.hpp"

namespace {

using namespace vorn::json;

using vorn::json::testing::Console;
using vorn::json::testing::consoleCodec;
using vorn::json::testing::Print;
// Measures JSON throughput on one Stdout line, through the typed codecs and through the bare
// library. makeLine builds the line at a requested encoded size, and the benchmarks derive their
// input from it before timing starts. Encode and decode go through envelopeCodec, while the parse
// and dump cases work on the same encoded text or its tree. All of them report bytes relative to
// the size of that encoded text, so their rates can be compared.
struct Stdout {
  std::optional<Console> data;
  bool operator==(const Stdout&) const = default;
};
struct Stderr {
  std::optional<Console> data;
  bool operator==(const Stderr&) const = default;
};
using Envelope = std::variant<Stdout, Stderr>;

const Codec<Envelope>& envelopeCodec() {
  // Both statics are built on the first call, console first because the second one uses it. The
  // calls inside the timed loops then just return the finished codec.
  static const auto console = optional(consoleCodec());
  static const auto c = tagged<Envelope>(
      alt<Stdout>("Stdout", record<Stdout>(field("data", &Stdout::data, console))),
      alt<Stderr>("Stderr", record<Stderr>(field("data", &Stderr::data, console))));
  return c;
}

// Printable text with a line feed now and then, sized so the whole line is `lineBytes` long.
Envelope makeLine(std::size_t lineBytes) {
  // The cost of the envelope is measured by encoding an empty text. In the compact form shown at
  // the top it is 50 bytes.
  const std::size_t overhead = envelopeCodec().encode(Stdout{Print{""}}).size();
  std::string s;
  for (std::size_t i = 0; s.size() + overhead < lineBytes; ++i) {
    // The first line feed falls at i = 60. With 50 bytes of overhead the 80-byte line takes 30
    // letters and has no line feed at all.
    s += (i % 61 == 60) ? '\n' : static_cast<char>('a' + i % 26);
  }
  // Each line feed renders as two bytes.
  while (envelopeCodec().encode(Stdout{Print{s}}).size() > lineBytes) s.pop_back();
  // For 8192 bytes the first loop gives 8142 characters, 133 of them line feeds, so the encoding
  // is 133 bytes too long. Trimming stops at 8011 characters with 131 line feeds: 50 + 8011 + 131
  // = 8192.
  return Stdout{Print{s}};
}

std::size_t sizeOf(const benchmark::State& state) {
  return static_cast<std::size_t>(state.range(0));
}

void BM_FrameworkEncode(benchmark::State& state) {
  const Envelope line = makeLine(sizeOf(state));
  const std::size_t bytes = envelopeCodec().encode(line).size();
  for (auto _ : state) benchmark::DoNotOptimize(envelopeCodec().encode(line));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_FrameworkDecode(benchmark::State& state) {
  const std::string text = envelopeCodec().encode(makeLine(sizeOf(state)));
  for (auto _ : state) benchmark::DoNotOptimize(envelopeCodec().decode(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_BareParse(benchmark::State& state) {
  const std::string text = envelopeCodec().encode(makeLine(sizeOf(state)));
  for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_BareOrderedParse(benchmark::State& state) {
  const std::string text = envelopeCodec().encode(makeLine(sizeOf(state)));
  // Json is the tree type that dumpCompact takes below; the previous benchmark builds the
  // library's default type, which keeps object keys sorted.
  for (auto _ : state) benchmark::DoNotOptimize(Json::parse(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_BareDump(benchmark::State& state) {
  const std::string text = envelopeCodec().encode(makeLine(sizeOf(state)));
  // Parsed once outside the loop, so the timing covers the dump alone.
  const Json tree = Json::parse(text);
  for (auto _ : state) benchmark::DoNotOptimize(dumpCompact(tree));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

constexpr int64_t kShort = 80;
// The argument is the size of the whole encoded line, envelope included.
constexpr int64_t kLong = 8 * 1024;

BENCHMARK(BM_FrameworkEncode)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_FrameworkDecode)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_BareParse)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_BareOrderedParse)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_BareDump)->Arg(kShort)->Arg(kLong);

}  // namespace

BENCHMARK_MAIN();
