// Speed of the emulator alone on the reference workload, in times real time. Run with
// --workload-once to render the workload a single time (for instruction counting under callgrind),
// or --checksum to print a checksum of its output.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/chip_workload.h"

namespace {

void BM_ChipWorkload(benchmark::State& state) {
  auto chip = std::make_unique<koru::OpmChip>();
  int64_t frames = 0;
  for (auto _ : state) {
    koru::bench::setUpWorkload(*chip);
    frames += koru::bench::renderWorkload(*chip);
  }
  state.SetItemsProcessed(frames);
  // Seconds of audio per second of work.
  state.counters["x_realtime"] = benchmark::Counter(
      static_cast<double>(frames) / koru::bench::kWorkloadRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChipWorkload)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--workload-once") == 0) {
    auto chip = std::make_unique<koru::OpmChip>();
    koru::bench::setUpWorkload(*chip);
    const int64_t frames = koru::bench::renderWorkload(*chip);
    std::printf("frames %lld\n", static_cast<long long>(frames));
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--checksum") == 0) {
    auto chip = std::make_unique<koru::OpmChip>();
    koru::bench::setUpWorkload(*chip);
    uint64_t checksum = 0;
    koru::bench::renderWorkload(*chip, &checksum);
    std::printf("checksum %016llx\n", static_cast<unsigned long long>(checksum));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
