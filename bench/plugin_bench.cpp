// The whole instance through its binary interface, as a host drives it: 512-sample blocks at
// 44.1 kHz, the chip benchmark's voice as the bank tone, eight voices on four MIDI channels
// re-struck every half second, both software LFOs and 16 modulation envelopes per channel.
// Compare its figures with chip_bench's for the cost the shell and the tick add.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "platform/vst/midi_event_block.h"
#include "platform/vst/plain_host.h"
#include "plugin/koru.h"

namespace {

constexpr int32_t kRate = 44100;
constexpr int32_t kBlock = 512;
constexpr int32_t kSeconds = 60;

// The chip benchmark's voice: algorithm 4, FL 5, TL 30/0/30/0 and MUL 1/2/1/1 for M1/C1/M2/C2,
// AR 31, D1R 5, D1L 2, D2R 2, RR 7, KS 1, LFRQ 200, PMD 20, AMD 10, PMS 2, AMS 1, AMS-EN on the
// carriers.
void loadBenchmarkTone(koru::ToneData& tone) {
  using T = koru::ToneData;
  tone.set(T::kCON, 4);
  tone.set(T::kFL, 5);
  tone.set(T::kSLOT, 120);
  tone.set(T::kLFRQ, 200);
  tone.set(T::kPMD, 20);
  tone.set(T::kAMD, 10);
  tone.set(T::kPMS, 2);
  tone.set(T::kAMS, 1);
  const int32_t tl[4] = {30, 30, 0, 0};  // slots M1, M2, C1, C2
  const int32_t mul[4] = {1, 1, 2, 1};
  for (int32_t s = 0; s < 4; ++s) {
    tone.setOp(s, T::kTL, tl[s]);
    tone.setOp(s, T::kMUL, mul[s]);
    tone.setOp(s, T::kAR, 31);
    tone.setOp(s, T::kD1R, 5);
    tone.setOp(s, T::kD1L, 2);
    tone.setOp(s, T::kD2R, 2);
    tone.setOp(s, T::kRR, 7);
    tone.setOp(s, T::kKS, 1);
    tone.setOp(s, T::kAMS_EN, s >= 2 ? 128 : 0);
  }
}

// What an instance plays. kSong: the workload above. kHeld: four notes of the "init" tone held
// on MIDI channel 1 (what the silent cases are measured against). kNeverPlayed: no note at all.
// kDiedAway: the same four notes struck and released before the measured time, which starts
// once every operator is silent and every level detector has come to rest. kTail: the same with
// the compressor on MIDI channel 1 (soft knee, 3.3 s release), measured from the moment every
// operator is silent: the detector's level falls through the whole minute.
enum class Workload { kSong, kHeld, kNeverPlayed, kDiedAway, kTail };

struct Session {
  std::unique_ptr<koru::KORU> plugin = std::make_unique<koru::KORU>(vst::plainHost);
  vst::AEffect* effect = plugin->getAeffect();
  std::vector<float> left = std::vector<float>(kBlock);
  std::vector<float> right = std::vector<float>(kBlock);
  std::unique_ptr<vst::MidiEventBlock> block = std::make_unique<vst::MidiEventBlock>();
  Workload workload;

  explicit Session(Workload kind = Workload::kSong) : workload(kind) {
    koru::ToneDriver& driver = plugin->instrument().driver();
    if (workload == Workload::kSong) {
      loadBenchmarkTone(driver.bank[0]);
      for (int32_t c = 0; c < 4; ++c) setUpChannel(driver.channels[c]);
    } else {
      driver.bank[0].setInit();
    }
    effect->dispatcher(effect, vst::effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    effect->dispatcher(effect, vst::effSetBlockSize, 0, kBlock, nullptr, 0.0f);
    effect->dispatcher(effect, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
    if (workload == Workload::kTail) {
      driver.setCompressorSource(0, 16);
      driver.setCompressorThreshold(0, 40);
      driver.setCompressorRelease(0, 127);
    }
    const bool played = workload != Workload::kSong && workload != Workload::kNeverPlayed;
    if (played) {
      block->clear();
      for (const int32_t note : kHeldNotes) block->add(0, 0x90, note, 100);
      effect->dispatcher(effect, vst::effProcessEvents, 0, 0, block->list(), 0.0f);
    }
    if (workload == Workload::kDiedAway || workload == Workload::kTail) {
      for (int32_t i = 0; i < kRate / kBlock; ++i) process();
      block->clear();
      for (const int32_t note : kHeldNotes) block->add(0, 0x80, note, 0);
      effect->dispatcher(effect, vst::effProcessEvents, 0, 0, block->list(), 0.0f);
      while (!atRest(workload == Workload::kTail)) process();
    }
  }

  static constexpr int32_t kHeldNotes[4] = {60, 64, 67, 72};

  static void setUpChannel(koru::ChannelState& ch) {
    ch.softLfo[0].pmd = 30;
    ch.softLfo[0].freq = 50;
    ch.softLfo[1].amd = 40;
    ch.softLfo[1].freq = 70;
    ch.softLfo[1].target = koru::kTargetCarriers;
    for (int32_t e = 0; e < 16; ++e) {
      koru::ModEnvelope& env = ch.envelopes[e];
      env.target = e % 2 == 0 ? koru::kTargetCarriers : koru::kTargetPitch;
      env.depth = 4 + e;
      env.loops = 127;
      env.time = {20 + e, 30, 10, 40, 50};
      env.level = {127, 80, 100, 60, 0};
    }
  }

  // Every operator silent and, unless only the operators count, every detector's level gone.
  bool atRest(bool operatorsOnly = false) {
    koru::OpmChip& chip = plugin->instrument().chip();
    for (const koru::OpmOperator& op : chip.operators) {
      if (!op.silent()) return false;
    }
    if (operatorsOnly) return true;
    for (const koru::LevelDetector& detector : chip.detectors) {
      if (detector.envelope != 0.0f) return false;
    }
    return true;
  }

  void process() {
    float* outputs[2] = {left.data(), right.data()};
    effect->processReplacing(effect, nullptr, outputs, kBlock);
  }

  // Note off and on again for two notes on each of four channels.
  void strike(int32_t round, int32_t at) {
    block->clear();
    for (int32_t i = 0; i < 8; ++i) {
      const int32_t channel = i / 2;
      const int32_t note = 48 + 5 * i + (round % 4);
      const int32_t old = 48 + 5 * i + ((round + 3) % 4);
      block->add(at, 0x80 | channel, old, 0);
      block->add(at, 0x90 | channel, note, 100);
    }
    effect->dispatcher(effect, vst::effProcessEvents, 0, 0, block->list(), 0.0f);
  }

  // One block at `position` of the workload.
  void step(int64_t position, int64_t& nextStrike, int32_t& round) {
    if (workload == Workload::kSong && nextStrike < position + kBlock) {
      strike(round++, static_cast<int32_t>(nextStrike - position));
      nextStrike += kRate / 2;
    }
    process();
  }

  int64_t run() {
    const int64_t total = int64_t{kRate} * kSeconds;
    int64_t nextStrike = 0;
    int32_t round = 0;
    for (int64_t position = 0; position < total; position += kBlock) {
      step(position, nextStrike, round);
    }
    return total;
  }
};

// Sixteen instances in one process, as a host with sixteen tracks runs them: every instance's
// block in turn, then the next block. Each costs what one alone does (nothing is shared between
// instances but the constant tables).
constexpr int32_t kInstances = 16;

// Runs every session of `sessions` block by block; returns the frames of all.
int64_t runTogether(std::vector<std::unique_ptr<Session>>& sessions) {
  const int64_t total = int64_t{kRate} * kSeconds;
  std::vector<int64_t> nextStrike(sessions.size(), 0);
  std::vector<int32_t> round(sessions.size(), 0);
  for (int64_t position = 0; position < total; position += kBlock) {
    for (size_t i = 0; i < sessions.size(); ++i)
      sessions[i]->step(position, nextStrike[i], round[i]);
  }
  return total * static_cast<int64_t>(sessions.size());
}

std::vector<std::unique_ptr<Session>> sixteenSessions() {
  std::vector<std::unique_ptr<Session>> sessions;
  for (int32_t i = 0; i < kInstances; ++i) sessions.push_back(std::make_unique<Session>());
  return sessions;
}

void runWorkload(benchmark::State& state, Workload workload) {
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Session session(workload);
    state.ResumeTiming();
    frames += session.run();
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

void BM_PluginWorkload(benchmark::State& state) { runWorkload(state, Workload::kSong); }
void BM_FourNotesHeld(benchmark::State& state) { runWorkload(state, Workload::kHeld); }
void BM_NeverPlayed(benchmark::State& state) { runWorkload(state, Workload::kNeverPlayed); }
void BM_DiedAway(benchmark::State& state) { runWorkload(state, Workload::kDiedAway); }
void BM_DetectorTail(benchmark::State& state) { runWorkload(state, Workload::kTail); }
BENCHMARK(BM_PluginWorkload)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FourNotesHeld)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_NeverPlayed)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DiedAway)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_DetectorTail)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// x_realtime counts one instance's seconds: sixteen instances keeping up with real time show 16.
void BM_SixteenInstances(benchmark::State& state) {
  int64_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<Session>> sessions = sixteenSessions();
    state.ResumeTiming();
    frames += runTogether(sessions);
  }
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SixteenInstances)->Unit(benchmark::kMillisecond)->MinTime(4.0);

// Eight instances on each thread, on one thread and on two (sixteen instances), as a host spreads
// its tracks over its cores. x_realtime counts the seconds of all instances on all threads: with
// nothing shared between instances (no cache line that two of them write) two threads do twice
// what one does, on a machine with two idle cores.
void BM_EightInstancesPerThread(benchmark::State& state) {
  // Made before the timed loop, which then plays them on from where the last pass left them.
  std::vector<std::unique_ptr<Session>> sessions;
  for (int32_t i = 0; i < kInstances / 2; ++i) sessions.push_back(std::make_unique<Session>());
  int64_t frames = 0;
  for (auto _ : state) frames += runTogether(sessions);
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EightInstancesPerThread)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(4.0)
    ->Threads(1)
    ->Threads(2)
    ->UseRealTime();

// For instruction counts under callgrind (bench/instructions-per-sample.sh): the workload named
// on the command line once, set up outside the counted function.
[[gnu::noinline]] int64_t runOnce(Session& session) { return session.run(); }
[[gnu::noinline]] int64_t runSixteenOnce(std::vector<std::unique_ptr<Session>>& sessions) {
  return runTogether(sessions);
}

int countOnce(const char* name) {
  const std::pair<const char*, Workload> kinds[] = {{"song", Workload::kSong},
                                                    {"held", Workload::kHeld},
                                                    {"never-played", Workload::kNeverPlayed},
                                                    {"died-away", Workload::kDiedAway},
                                                    {"tail", Workload::kTail}};
  if (std::strcmp(name, "sixteen") == 0) {
    std::vector<std::unique_ptr<Session>> sessions = sixteenSessions();
    // The frames of all sixteen: the count per frame is then the cost of one instance's sample.
    std::printf("frames %lld\n", static_cast<long long>(runSixteenOnce(sessions)));
    return 0;
  }
  for (const auto& [label, workload] : kinds) {
    if (std::strcmp(name, label) != 0) continue;
    Session session(workload);
    std::printf("frames %lld\n", static_cast<long long>(runOnce(session)));
    return 0;
  }
  std::fprintf(stderr, "unknown workload %s\n", name);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--workload-once") == 0) {
    return countOnce(argc > 2 ? argv[2] : "song");
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
