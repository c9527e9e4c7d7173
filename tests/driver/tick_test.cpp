// The control tick: its register stream, envelope segments and loops, portamento, the delays of
// the software LFOs and the chip LFO, the chip LFO rate, the compressor.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver_fixture.h"
#include "support/allocation_counter.h"

namespace koru {
namespace {

using test::DriverFixture;
using test::Write;

int countWrites(const std::vector<Write>& writes, int reg) {
  return static_cast<int>(
      std::count_if(writes.begin(), writes.end(), [reg](const Write& w) { return w.reg == reg; }));
}

TEST(Tick, RegisterStreamOfOneTick) {
  DriverFixture f;
  f.driver->channels[0].pan = 20;
  f.driver->curOffset = 50;
  f.driver->noteOn(0, 60, 127);
  f.takeWrites();
  f.driver->curOffset = 77;
  f.driver->tick();
  std::vector<Write> expected;
  // Free voices 1..7 first: they never played, so only their pan is written (their own channel
  // h, pan 64: both sides).
  for (int h = 1; h < 8; ++h) {
    expected.push_back({0x20 + h, 0xC0, 0});
    expected.push_back({0x00, h, 0});
    expected.push_back({0x03, 64, 0});
  }
  // Voice 0: the init tone's four TLs (0, nothing added at velocity 127), note 60 (KC 0x4E),
  // pan 20 (left only), then the chip LFO rate of channel 0: LFRQ 0 with a neutral rate pair.
  const std::vector<Write> voice0 = {{0x60, 0, 0},    {0x68, 0, 0}, {0x70, 0, 0},    {0x78, 0, 0},
                                     {0x28, 0x4E, 0}, {0x30, 0, 0}, {0x20, 0x40, 0}, {0x00, 0, 0},
                                     {0x03, 20, 0},   {0x00, 0, 0}, {0x18, 0, 0}};
  expected.insert(expected.end(), voice0.begin(), voice0.end());
  EXPECT_EQ(f.takeWrites(), expected);
}

TEST(Tick, EnvelopeLoopsThenHoldsTheSustain) {
  struct Case {
    int loops;
    int passesThroughSegmentZero;  // over 40 ticks of one-tick segments
  };
  // loops 2: segments 0-3 run three times in all; 127: they cycle until note-off.
  const Case cases[] = {{0, 1}, {2, 3}, {127, 11}};
  for (const Case& c : cases) {
    EnvelopeState e;
    e.segment = 0;
    e.loops = c.loops;
    e.level = {10, 20, 30, 40, 5};
    int passes = 1;
    for (int t = 0; t < 40; ++t) {
      ToneDriver::envelopeStep(e);
      if (e.segment == 0) ++passes;
    }
    EXPECT_EQ(passes, c.passesThroughSegmentZero) << "loops " << c.loops;
    if (c.loops != 127) {
      EXPECT_EQ(e.segment, 3);
      EXPECT_EQ(e.evaluate(), 40 * 8) << "holds level[3]";
    }
  }
}

TEST(Tick, ReleasedEnvelopeGlidesToItsLastLevelAndHolds) {
  EnvelopeState e;
  e.loops = 127;
  e.level = {100, 100, 100, 100, 0};
  e.duration = {0, 0, 0, 0, 4};
  e.segment = 0;
  for (int t = 0; t < 10; ++t) ToneDriver::envelopeStep(e);
  // Note-off: the release starts from the value reached.
  e.start = e.value / 8;
  e.segment = 4;
  e.time = 0;
  const int expected[] = {800, 600, 400, 200, 0, 0, 0};
  for (const int value : expected) {
    ToneDriver::envelopeStep(e);
    EXPECT_EQ(e.value, value);
  }
  EXPECT_EQ(e.segment, 4);
  EXPECT_EQ(e.age, 17);
}

TEST(Tick, PortamentoReachesTheNoteInItsTime) {
  DriverFixture f;
  ChannelState& c = f.driver->channels[0];
  c.portamentoOn = true;
  c.portamentoTime = 10;
  c.lastNote = 60;
  f.driver->noteOn(0, 64, 100);
  VoiceState& voice = f.driver->voices[0];
  EXPECT_EQ(voice.portaOffset, -262144) << "the note starts at pitch 60";
  for (int t = 1; t <= 10; ++t) {
    f.driver->tick();
    EXPECT_EQ(voice.portaOffset, -262144 + t * 26214) << "tick " << t;
  }
  EXPECT_EQ(voice.portaOffset, -4);
  f.driver->tick();
  EXPECT_EQ(voice.portaOffset, 0) << "within 1023 it snaps to the note";
}

TEST(Tick, SoftLfoDelayCountsDownThenActs) {
  DriverFixture f;
  SoftLfoSettings& settings = f.driver->channels[0].softLfo[0];
  settings.delay = 3;
  settings.pms = 5;
  f.driver->noteOn(0, 60, 100);
  const OpmLfo& lfo = f.driver->voices[0].softLfo[0];
  EXPECT_EQ(lfo.pmsMul[0], 0) << "no effect at note-on";
  f.driver->tick();
  f.driver->tick();
  EXPECT_EQ(lfo.pmsMul[0], 0) << "counts 3, 2";
  f.driver->tick();
  EXPECT_EQ(lfo.pmsMul[0], 16) << "acts on the third tick: PMS 5";
  EXPECT_EQ(f.driver->voices[0].softLfoDelay[0], 0);
}

TEST(Tick, ChipLfoDelayWritesTheSensitivityOnItsTick) {
  DriverFixture f;
  f.driver->bank[0].set(ToneData::kPMS, 3);
  f.driver->bank[0].set(ToneData::kAMS, 1);
  f.driver->controlChange(0, 78, 5);
  f.driver->noteOn(0, 60, 100);
  const std::vector<Write> noteOn = f.takeWrites();
  EXPECT_NE(std::find(noteOn.begin(), noteOn.end(), Write{0x38, 0, 0}), noteOn.end());
  for (int t = 1; t <= 4; ++t) {
    f.driver->tick();
    EXPECT_EQ(countWrites(f.takeWrites(), 0x38), 0) << "tick " << t;
  }
  f.driver->tick();
  const std::vector<Write> fifth = f.takeWrites();
  const std::vector<Write> tail(fifth.end() - 6, fifth.end() - 2);
  EXPECT_EQ(tail, (std::vector<Write>{{0x00, 0, 0}, {0x01, 2, 0}, {0x38, 0x31, 0}, {0x01, 0, 0}}));
  f.driver->tick();
  EXPECT_EQ(countWrites(f.takeWrites(), 0x38), 0) << "once only";
}

TEST(Tick, OnlyChannelZeroVoicesGetTheChipLfoRate) {
  DriverFixture f;
  f.driver->noteOn(1, 60, 100);
  f.takeWrites();
  for (int t = 0; t < 3; ++t) {
    f.driver->tick();
    EXPECT_EQ(countWrites(f.takeWrites(), 0x18), 0);
  }
  f.driver->bank[0].set(ToneData::kLFRQ, 100);
  f.driver->noteOn(0, 62, 100);
  f.takeWrites();
  f.driver->tick();
  const std::vector<Write> writes = f.takeWrites();
  EXPECT_EQ(countWrites(writes, 0x18), 1);
  EXPECT_EQ(writes.back(), (Write{0x18, 100, 0}));
}

TEST(Tick, ChipLfoRateFollowsEnvelopesAndSoftLfos) {
  DriverFixture f;
  f.driver->bank[0].set(ToneData::kLFRQ, 100);
  ChannelState& c = f.driver->channels[0];
  // Envelope 9 aims at the LFO rate at depth 64, holding level 127 (value 1016):
  // 64 * 1016 >> 9 = 127 more.
  c.envelopes[9].target = kTargetLfoFrequency;
  c.envelopes[9].depth = 64;
  c.envelopes[9].level = {127, 127, 127, 127, 127};
  c.lfoRate = 0x4000 + (10 << 8);  // coarse 74: +20 in 8-bit resolution
  f.driver->noteOn(0, 62, 100);
  f.takeWrites();
  f.driver->tick();
  EXPECT_EQ(f.takeWrites().back(), (Write{0x18, std::min(100 + 20 + 127, 255), 0}));
}

TEST(Tick, CompressorAttenuatesTheCarriers) {
  DriverFixture f;
  f.driver->noteOn(0, 60, 127);
  f.takeWrites();
  f.chip->detectorGain[0] = 0.5f;  // -8 * log2(0.5^2 * makeup 1) = 16 steps
  f.driver->tick();
  std::vector<Write> writes = f.takeWrites();
  EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x78, 16, 0}), writes.end());
  EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x60, 0, 0}), writes.end())
      << "a modulator is not compressed";
  f.chip->detectorGain[0] = -1.0f;  // no sources
  f.driver->tick();
  writes = f.takeWrites();
  EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x78, 0, 0}), writes.end());
}

TEST(Tick, FullEnvelopeOnACarrierAttenuatesUnderOneStep) {
  DriverFixture f;
  ModEnvelope& env = f.driver->channels[0].envelopes[0];
  env.target = kTargetCarriers;
  env.depth = 127;
  env.level = {127, 127, 127, 127, 127};
  f.driver->noteOn(0, 60, 127);
  // (1024 - 1016) * 127 / 1024 = 0.99 steps, which rounds to one TL step.
  std::vector<Write> writes = f.takeWrites();
  EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x78, 1, 0}), writes.end());
  f.driver->tick();
  writes = f.takeWrites();
  EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x78, 1, 0}), writes.end());
}

// An envelope of depth 0 still moves, and a note-off starts its release from the value it has
// reached, exactly as one of depth 1 (whose value every tick computes) does.
TEST(Tick, DepthZeroEnvelopesKeepTheirValueForTheRelease) {
  int starts[2] = {0, 0};
  for (int depth = 0; depth < 2; ++depth) {
    DriverFixture f;
    ModEnvelope& env = f.driver->channels[0].envelopes[3];
    env.depth = depth;
    env.target = kTargetM1;
    env.time = {40, 30, 20, 10, 50};
    env.level = {100, 20, 90, 60, 0};
    f.driver->noteOn(0, 60, 100);
    for (int t = 0; t < 37; ++t) f.driver->tick();
    f.driver->noteOff(0, 60);
    starts[depth] = f.driver->voices[0].envelopes.get(3).start;
  }
  // envelopeDuration(40) = 99 ticks: 37 ticks into segment 0 from 0 toward 100.
  EXPECT_EQ(starts[0], starts[1]);
  EXPECT_EQ(starts[1], (37 * 100 * 8 / 99) / 8);
}

// A held envelope of depth 0 is not stepped, only aged; a controller that changes its level wakes
// it, and its release then starts from the new level, as a stepped one's does.
TEST(Tick, HeldEnvelopesWakeWhenTheirLevelsChange) {
  int starts[2] = {0, 0};
  int ages[2] = {0, 0};
  for (int depth = 0; depth < 2; ++depth) {
    DriverFixture f;
    f.driver->controlChange(0, 79, 5);  // edit envelope 5
    f.driver->controlChange(0, 95, depth);
    f.driver->controlChange(0, 107, 90);  // level[1]
    f.driver->controlChange(0, 111, 40);  // level[3], the sustain
    f.driver->noteOn(0, 60, 100);
    for (int t = 0; t < 50; ++t) f.driver->tick();  // one-tick segments: long in the hold
    f.driver->controlChange(0, 111, 77);  // the running envelope takes the new sustain at once
    for (int t = 0; t < 3; ++t) f.driver->tick();
    f.driver->noteOff(0, 60);
    starts[depth] = f.driver->voices[0].envelopes.get(5).start;
    ages[depth] = f.driver->voices[0].envelopes.age();
  }
  EXPECT_EQ(starts[0], 77);
  EXPECT_EQ(starts[1], 77);
  EXPECT_EQ(ages[0], 53);
  EXPECT_EQ(ages[1], 53);
}

TEST(Tick, AllocatesNothing) {
  DriverFixture f;
  for (int v = 0; v < 8; ++v) f.driver->noteOn(v % 2, 50 + v, 100);
  f.driver->noteOff(0, 50);
  const long before = test::allocationCount();
  for (int t = 0; t < 50; ++t) f.driver->tick();
  EXPECT_EQ(test::allocationCount(), before);
}

}  // namespace
}  // namespace koru
