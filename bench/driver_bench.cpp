// Cost of the driver's control tick against the chip's rendering of the 441 samples (10 ms at
// 44.1 kHz) one tick stands for: eight sounding voices whose channels use all 128 modulation
// envelopes and both software LFOs. With --stream-checksum, a checksum of the register stream of
// a long random session instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "driver/tone_driver.h"

namespace {

struct Rig {
  std::unique_ptr<koru::OpmChip> chip = std::make_unique<koru::OpmChip>();
  std::unique_ptr<koru::ToneDriver> driver;

  Rig() {
    driver = std::make_unique<koru::ToneDriver>(chip.get());
    chip->setUp();
    koru::ToneData& tone = driver->bank[0];
    tone.set(koru::ToneData::kCON, 4);
    tone.set(koru::ToneData::kFL, 5);
    tone.set(koru::ToneData::kSLOT, 120);
    for (int32_t ch = 0; ch < 8; ++ch) {
      koru::ChannelState& c = driver->channels[ch];
      // Every envelope moves: four looping segments of different lengths, aimed in turn at the
      // carriers, the pitch, one operator and the LFO rate.
      const int32_t targets[4] = {koru::kTargetCarriers, koru::kTargetPitch, koru::kTargetM2,
                                  koru::kTargetLfoFrequency | koru::kTargetC1};
      for (int32_t e = 0; e < koru::ChannelState::kEnvelopes; ++e) {
        koru::ModEnvelope& env = c.envelopes[e];
        env.target = targets[e % 4];
        env.depth = 1 + e % 8;
        env.loops = 127;
        env.time = {10 + e % 20, 20, 5 + e % 7, 30, 40};
        env.level = {127, 60 + e % 30, 90, 20, 0};
      }
      c.softLfo[0].pmd = 40;
      c.softLfo[0].freq = 60;
      c.softLfo[1].amd = 50;
      c.softLfo[1].freq = 70;
      c.softLfo[1].wave = 2;
      driver->noteOn(ch, 48 + 3 * ch, 100);
    }
  }

  void drainQueue() {
    chip->queueCount = 0;
    chip->queueRead = chip->queueWrite;
  }
};

void BM_DriverTick(benchmark::State& state) {
  Rig rig;
  for (int i = 0; i < 20; ++i) rig.driver->tick();  // into the envelopes' loops
  for (auto _ : state) {
    rig.driver->tick();
    rig.drainQueue();
  }
  state.counters["ticks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DriverTick)->Unit(benchmark::kMicrosecond);

// The chip rendering the same eight voices for the 441 samples of one tick.
void BM_ChipRender441(benchmark::State& state) {
  Rig rig;
  std::vector<float> left(441);
  std::vector<float> right(441);
  float* outputs[2] = {left.data(), right.data()};
  for (int i = 0; i < 20; ++i) {
    rig.driver->tick();
    rig.chip->render(441, outputs, true);
  }
  rig.drainQueue();
  for (auto _ : state) {
    rig.chip->render(441, outputs, true);
    benchmark::DoNotOptimize(left.data());
  }
}
BENCHMARK(BM_ChipRender441)->Unit(benchmark::kMicrosecond);

// For instruction counts under callgrind (bench/tick-instructions.sh): a fixed number of ticks or
// of 441-sample renders, each in a function of its own.
[[gnu::noinline]] void runTicks(Rig& rig, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    rig.driver->tick();
    rig.drainQueue();
  }
}

[[gnu::noinline]] void runRenders(Rig& rig, int32_t count, float* const* outputs) {
  for (int32_t i = 0; i < count; ++i) rig.chip->render(441, outputs, true);
}

// A long random session for comparing the register stream before and after a change to the
// driver: notes, bends, programs and every controller on all sixteen channels, with the chip
// rendering between ticks so that the compressors hear it. Every write is folded into a checksum.
uint64_t streamChecksum() {
  auto chip = std::make_unique<koru::OpmChip>();
  auto driver = std::make_unique<koru::ToneDriver>(chip.get());
  chip->setUp();
  std::mt19937 random(16);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  // Tones that differ: every program gets random values in the fields the tick reads.
  for (int32_t program = 0; program < koru::ToneDriver::kTones; ++program) {
    for (int32_t index = 0; index < koru::kToneParameterCount; ++index) {
      koru::setParameterByte(driver->bank[program], index, pick(0, 127));
    }
  }
  std::vector<float> left(441);
  std::vector<float> right(441);
  float* outputs[2] = {left.data(), right.data()};
  uint64_t checksum = 1469598103934665603u;
  // The writes queued since the last look; the chip applies them when it renders.
  int32_t seen = chip->queueWrite;
  auto take = [&] {
    for (; seen != chip->queueWrite; seen = (seen + 1) & (koru::OpmChip::kQueueSize - 1)) {
      const int32_t at = seen;
      for (const int64_t x : {int64_t{chip->queueRegister[at]}, int64_t{chip->queueData[at]},
                              int64_t{chip->queueTime[at]}}) {
        checksum = (checksum ^ static_cast<uint64_t>(x)) * 1099511628211u;
      }
    }
  };
  for (int32_t step = 0; step < 400000; ++step) {
    const int32_t channel = pick(0, 15);
    const int32_t kind = pick(0, 99);
    if (kind < 25) {
      driver->tick();
      chip->render(441, outputs, true);
    } else if (kind < 45) {
      driver->noteOn(channel, pick(24, 100), pick(1, 127));
    } else if (kind < 62) {
      driver->noteOff(channel, pick(24, 100));
    } else if (kind < 66) {
      driver->pitchBend(channel, pick(0, 16383));
    } else if (kind < 68) {
      driver->programChange(channel, pick(0, 127));
    } else {
      // Mostly the envelope controllers, so that many envelopes move at once.
      const int32_t controller = pick(0, 2) == 0 ? pick(0, 127) : pick(95, 113);
      driver->controlChange(channel, controller, pick(0, 127));
      if (pick(0, 3) == 0) driver->controlChange(channel, 79, pick(0, 127));
    }
    take();
  }
  return checksum;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--stream-checksum") == 0) {
    std::printf("stream %016llx\n", static_cast<unsigned long long>(streamChecksum()));
    return 0;
  }
  if (argc > 1 && std::strcmp(argv[1], "--count-once") == 0) {
    Rig rig;
    for (int i = 0; i < 20; ++i) rig.driver->tick();
    rig.drainQueue();
    runTicks(rig, 1000);
    std::vector<float> left(441);
    std::vector<float> right(441);
    float* outputs[2] = {left.data(), right.data()};
    runRenders(rig, 1000, outputs);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
