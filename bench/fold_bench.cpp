// Speed of the per-name work: folding and the byte-name conversion, in
// nanoseconds per code unit (items are code units).
#include <benchmark/benchmark.h>

#include <string>

#include "fold.h"
#include "leaf.h"
#include "utf8.h"
#include "walk.h"

namespace {

// A folder name of typical length, mixing what folding meets.
const std::u16string kName = u"２０１４年　ＸＭＡＳ旅行（株）photos_ｄａｙ１";

void BM_FoldToHalfWidth(benchmark::State& state) {
  std::u16string name;
  for (auto _ : state) {
    name = kName;  // a fresh, unfolded copy each time, as the run sees it
    benchmark::DoNotOptimize(quennet::FoldToHalfWidth(name.data()));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kName.size()));
}
BENCHMARK(BM_FoldToHalfWidth);

void BM_CopyOnly(benchmark::State& state) {
  std::u16string name;
  for (auto _ : state) {
    name = kName;
    benchmark::DoNotOptimize(name.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kName.size()));
}
BENCHMARK(BM_CopyOnly);

void BM_DecodeName(benchmark::State& state) {
  const std::string bytes = quennet::EncodeName(kName);
  std::u16string out;
  for (auto _ : state) {
    out.clear();
    quennet::AppendDecodedName(bytes, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kName.size()));
}
BENCHMARK(BM_DecodeName);

void BM_EncodeName(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    quennet::AppendEncodedName(kName, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kName.size()));
}
BENCHMARK(BM_EncodeName);

}  // namespace

BENCHMARK_MAIN();
