// The chip as a whole: pitch and level of rendered audio, the channel LFO and feedback inside a
// channel, the write queue, envelope clocking, mute, the output filter, clipping, the level
// detectors, and a render path that never allocates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "support/allocation_counter.h"
#include "support/frequency.h"
#include "chip_fixture.h"

namespace koru {
namespace {

using test::makeChip;
using test::render;
using test::writeAll;

constexpr float kFullCarrierPeak = 4032.0f / 32767.0f;

double rms(const std::vector<float>& x) {
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

float peakOf(const std::vector<float>& x) {
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  return peak;
}

TEST(Render, KeyCodeSoundsAtTheChipPitch) {
  struct Case {
    int hostRate;
    int chipRate;
    int keyCode;
    int mul;
    double hz;
  };
  // KC 0x4A is A4. MUL 0 halves MUL 1. The 4 MHz clock raises everything by 125000 / 111875.
  const Case cases[] = {
      {44100, 111875, 0x4A, 1, 440.0},
      {48000, 111875, 0x4A, 1, 440.0},
      {44100, 111875, 0x4A, 0, 220.0},
      {44100, 111875, 0x4A, 3, 1320.0},
      {44100, 111875, 0x3A, 1, 220.0},
      {96000, 111875, 0x5A, 1, 880.0},
      {44100, 125000, 0x4A, 1, 440.0 * 125000 / 111875},
  };
  for (const Case& c : cases) {
    auto chip = makeChip(c.hostRate, c.chipRate);
    test::setUpCarrier(*chip, 0, c.keyCode);
    chip->applyRegister(0x58, c.mul);
    render(*chip, c.hostRate / 10);
    const test::Stereo out = render(*chip, c.hostRate);
    EXPECT_NEAR(test::frequencyOf(out.right, c.hostRate), c.hz, 0.1)
        << "KC " << c.keyCode << " MUL " << c.mul << " at " << c.hostRate << " Hz, chip rate "
        << c.chipRate;
  }
}

TEST(Render, FullCarrierPeakLevel) {
  for (const int pan : {0, 127}) {
    auto chip = makeChip();
    test::setUpCarrier(*chip, 0, 0x4A, pan);
    render(*chip, 4410);
    const test::Stereo out = render(*chip, 4410);
    const auto& open = pan == 0 ? out.left : out.right;
    const auto& closed = pan == 0 ? out.right : out.left;
    // 4096 * 1024 >> 7 = 32768 per channel; * 16129 >> 5 >> 7 = 129024; >> 5 = 4032.
    EXPECT_EQ(peakOf(open), kFullCarrierPeak) << "pan " << pan;
    EXPECT_EQ(peakOf(closed), 0.0f) << "pan " << pan;

    // The output low-pass is flat at 440 Hz: only its rounding can move the peak, by one step.
    chip->applyRegister(0x06, 1);
    render(*chip, 4410);
    const test::Stereo filtered = render(*chip, 4410);
    EXPECT_NEAR(peakOf(pan == 0 ? filtered.left : filtered.right), kFullCarrierPeak, 1.5f / 32767);
  }
}

// Channel 0 plays all four operators as carriers (algorithm 7) on KC 0x4A with KF 4, MUL 1, 2, 3
// and 0 on M1, C1, M2 and C2, TL 0 and AR 31 with D1L 0 and D2R 0 so all hold full level,
// AMS-EN on C1 and C2 only, and M1 feeding back at FL 5. The channel's LFO is a square stopped at
// position 0 (pitch wave +128, amplitude wave 256): PMD 127 with PMS 7 gives a steady pitch value
// of (128 * 32 * 127 >> 12) << 2 = +508.
TEST(Render, ChannelLfoReachesAllFourOperatorsAndM1FeedsBackItsLastTwoOutputs) {
  auto chip = makeChip();
  const int slot[4] = {0, 16, 8, 24};  // register slots of M1, C1, M2, C2 of channel 0
  const int mulRegister[4] = {1, 2, 3, 0};
  const int64_t mul[4] = {2, 4, 6, 1};  // 2 * MUL, or 1 for MUL 0
  const bool amsEnable[4] = {false, true, false, true};
  writeAll(*chip, {{0x06, 0},
                   {0x00, 0},
                   {0x02, 127},
                   {0x04, 127},
                   {0x03, 64},
                   {0x20, (5 << 3) | 7},
                   {0x28, 0x4A},
                   {0x30, 4 << 2},
                   {0x1B, 1},
                   {0x19, 0x80 | 127},
                   {0x19, 0},
                   {0x38, 0x71},
                   {0x01, 0x02}});
  for (int i = 0; i < 4; ++i) {
    writeAll(*chip, {{0x40 + slot[i], mulRegister[i]},
                     {0x60 + slot[i], 0},
                     {0x80 + slot[i], 0x1F},
                     {0xA0 + slot[i], amsEnable[i] ? 0x80 : 0},
                     {0xC0 + slot[i], 0},
                     {0xE0 + slot[i], 0x0F}});
  }
  chip->applyRegister(0x08, 0x78);
  render(*chip, 500);

  // Pitch 68 * 64 + 4 = 4356, plus 508 is 4864 = 6 * 768 + 4 * 64: the start of note 4 (1637) in
  // octave block 6, which shifts it up by 3.
  const int64_t entry = (int64_t{1637} << 3) * 32 * 111875 / 44100;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(chip->op(0, i).step, (entry * mul[i]) >> 7)
        << "operator " << i << " steps at the channel's LFO pitch value";
  }

  // AMD 64 with AMS 1 gives an amplitude value of (256 * 64 >> 7) << 0 = 128: attenuation index
  // 1024 - 128 = 896, two octaves down, amplitude 256. Only AMS-EN operators take it, each at its
  // own next zero crossing. It arrives while C2's sine is well away from zero, so C2 must wait.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(chip->op(0, i).amplitude, 1024) << "operator " << i << " at full level first";
  }
  while (chip->op(0, OpmChip::kC2).lastSine < 2000) render(*chip, 1);
  chip->applyRegister(0x19, 64);
  bool crossed[4] = {};
  int c2Waited = 0;
  for (int n = 0; n < 300; ++n) {
    int32_t before[4];
    for (int i = 0; i < 4; ++i) before[i] = chip->op(0, i).lastSine;
    render(*chip, 1);
    for (int i = 0; i < 4; ++i) {
      const int32_t sine = chip->op(0, i).lastSine;
      crossed[i] = crossed[i] || (before[i] < 0 && sine >= 0) || (before[i] > 0 && sine <= 0);
      ASSERT_EQ(chip->op(0, i).amplitude, amsEnable[i] && crossed[i] ? 256 : 1024)
          << "operator " << i << ", sample " << n << " after the AMD write";
    }
    if (!crossed[OpmChip::kC2]) ++c2Waited;
  }
  EXPECT_TRUE(crossed[OpmChip::kC1] && crossed[OpmChip::kC2]);
  EXPECT_GT(c2Waited, 1) << "C2 holds its amplitude until its sine crosses zero";

  // FL 5: M1 reads its sine at phase + feedback, and the feedback for the next sample is the sum
  // of its last two outputs >> (9 - 5).
  const OpmOperator& m1 = chip->op(0, OpmChip::kM1);
  bool fedBack = false;
  for (int n = 0; n < 300; ++n) {
    const int32_t previous = m1.lastOutput;
    const uint32_t offset = static_cast<uint32_t>(m1.feedback);
    render(*chip, 1);
    const int32_t current = m1.lastOutput;
    ASSERT_EQ(current, kOpmFixedTables.sine[((m1.phase + offset) >> 10) & 1023] * 1024)
        << "sample " << n << ": M1's sine is read at its phase plus the feedback";
    ASSERT_EQ(m1.feedback, (previous + current) >> 4) << "sample " << n;
    fedBack = fedBack || (offset >> 10) != 0;
  }
  EXPECT_TRUE(fedBack) << "the feedback reaches whole sine index steps";
}

TEST(Render, OutputFilterTakesALittleOffHighNotes) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x7E);  // C8, and MUL 2: 8372 Hz
  chip->applyRegister(0x58, 2);
  render(*chip, 4410);
  const double dry = rms(render(*chip, 44100).right);
  chip->applyRegister(0x06, 1);
  render(*chip, 4410);
  const double filtered = rms(render(*chip, 44100).right);
  // 18 (1 + z^-1)^2 / (64 - 3 z^-1 + 11 z^-2) at 8372 Hz of 44100: 0.894 (-1 dB).
  EXPECT_NEAR(filtered / dry, 0.894, 0.01);
}

TEST(Render, OutputClipsAtFullScale) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  chip->applyRegister(0x05, 5);  // no shift: 129024 is far past 32767
  render(*chip, 1000);
  const test::Stereo out = render(*chip, 1000);
  EXPECT_EQ(*std::max_element(out.right.begin(), out.right.end()), 1.0f);
  EXPECT_EQ(*std::min_element(out.right.begin(), out.right.end()), -1.0f);
}

// A steady carrier on channel 0 panned right; a pan write to 0 silences the right side exactly
// from the sample it takes effect on.
struct PanProbe {
  std::unique_ptr<OpmChip> chip = makeChip();
  PanProbe() {
    test::setUpCarrier(*chip, 0, 0x4A);
    render(*chip, 1000);
  }
  void panAt(int pan, int time) { chip->enqueueWrite(0x03, static_cast<uint8_t>(pan), time); }
};

// First sample of a block on which the right side is silent, or -1.
int firstSilentRight(const test::Stereo& out) {
  for (size_t i = 0; i < out.right.size(); ++i) {
    if (out.right[i] == 0.0f) return static_cast<int>(i);
  }
  return -1;
}

TEST(Render, QueuedWriteTakesEffectOnItsSample) {
  PanProbe probe;
  probe.panAt(0, 37);
  const test::Stereo out = render(*probe.chip, 64);
  EXPECT_EQ(firstSilentRight(out), 37);
  for (int i = 37; i < 64; ++i) EXPECT_EQ(out.right[i], 0.0f) << "sample " << i;
}

TEST(Render, QueueIsFirstInFirstOut) {
  PanProbe probe;
  probe.panAt(0, 5);    // due at sample 5
  probe.panAt(127, 3);  // queued behind it: waits until a later block reaches sample 3
  const test::Stereo first = render(*probe.chip, 8);
  EXPECT_EQ(firstSilentRight(first), 5);
  EXPECT_EQ(probe.chip->queueCount, 1);
  const test::Stereo second = render(*probe.chip, 8);
  EXPECT_EQ(second.right[0], 0.0f);
  EXPECT_EQ(second.right[2], 0.0f);
  EXPECT_NE(second.right[3], 0.0f) << "the later write lands on sample 3 of the next block";
  EXPECT_EQ(probe.chip->queueCount, 0);
}

// Regression: a write stamped outside the block used to hold the queue, and every write behind
// it, forever.
TEST(Render, WritesOutsideTheBlockDoNotHoldTheQueue) {
  {
    PanProbe probe;
    probe.panAt(0, -5);
    EXPECT_EQ(firstSilentRight(render(*probe.chip, 16)), 0) << "before the block: at its start";
  }
  {
    PanProbe probe;
    probe.panAt(0, 0);
    probe.panAt(127, -1);
    probe.panAt(0, 9);
    const test::Stereo out = render(*probe.chip, 16);
    EXPECT_NE(out.right[0], 0.0f) << "the negative write right behind sample 0's write applies";
    EXPECT_EQ(firstSilentRight(out), 9);
  }
  {
    PanProbe probe;
    probe.panAt(0, 20);  // beyond an 8-sample block: applied once the block is done
    probe.panAt(127, 2);
    const test::Stereo first = render(*probe.chip, 8);
    EXPECT_EQ(firstSilentRight(first), -1);
    EXPECT_EQ(probe.chip->panPosition[0], 0);
    const test::Stereo second = render(*probe.chip, 8);
    EXPECT_EQ(second.right[1], 0.0f);
    EXPECT_NE(second.right[2], 0.0f) << "the write behind it still waits for its own sample";
    EXPECT_EQ(probe.chip->queueCount, 0);
  }
}

TEST(Render, FullQueueDropsFurtherWrites) {
  auto chip = makeChip();
  for (int i = 0; i < 65535; ++i) chip->enqueueWrite(0x07, 0, 0);  // ignored register
  EXPECT_EQ(chip->queueCount, 65535);
  chip->enqueueWrite(0x00, 5, 0);
  EXPECT_EQ(chip->queueCount, 65535) << "the 65536th write vanishes";
  render(*chip, 4);
  EXPECT_EQ(chip->queueCount, 0);
  EXPECT_EQ(chip->selectedChannel, 0) << "the dropped write never reached the decoder";
  chip->enqueueWrite(0x00, 5, 0);
  render(*chip, 4);
  EXPECT_EQ(chip->selectedChannel, 5) << "the ring wrapped and works on";
}

TEST(Render, OperatorResetRegisterDropsTheWritesBehindIt) {
  auto chip = makeChip();
  chip->enqueueWrite(0x01, 0x80, 0);
  chip->enqueueWrite(0x28, 0x10, 0);
  chip->enqueueWrite(0x00, 3, 1);
  render(*chip, 4);
  EXPECT_EQ(chip->op(0, 0).kc, 89) << "KC write after the reset was dropped";
  EXPECT_EQ(chip->selectedChannel, 0);
  EXPECT_EQ(chip->queueCount, 0);
}

TEST(Render, EnvelopeClockRunsAtAThirdOfTheTickRate) {
  struct Case {
    int hostRate;
    int samples;
  };
  // chipRate / 6 = 18645.8 envelope clocks per second at any output rate.
  const Case cases[] = {{44100, 44100}, {8000, 8000}, {192000, 192000}};
  for (const Case& c : cases) {
    auto chip = makeChip(c.hostRate);
    int samplesWithClock = 0;
    for (int i = 0; i < c.samples; ++i) {
      const uint32_t before = chip->envelopeCounter;
      render(*chip, 1);
      if (chip->envelopeCounter != before) ++samplesWithClock;
    }
    EXPECT_NEAR(chip->envelopeCounter, 18645.8, 1.0) << "clocks in one second at " << c.hostRate;
    if (c.hostRate == 44100) {
      EXPECT_NEAR(samplesWithClock / 44100.0, 0.4228, 0.001) << "share of samples with a clock";
    }
  }
}

// Regression: from a host rate of 2^30 up, two host rates (one chip tick) overflowed 32 bits. The
// accumulator falls by chipRate per sample and rises by 2 * hostRate per tick whenever it is below
// zero, so after n samples the chip has ticked ceil(n * chipRate / (2 * hostRate)) times and
// clocked the envelope at every third tick. A host rate below 1 counts as 1.
TEST(Render, EnvelopeClockCountIsExactAtExtremeHostRates) {
  struct Case {
    int32_t hostRate;
    int32_t chipRate;
    int32_t samples;
  };
  const Case cases[] = {{0, 111875, 3},
                        {1, 125000, 3},
                        {1000, 111860, 5000},
                        {1 << 30, 111875, 120000},
                        {INT32_MAX, 125000, 180000}};
  for (const Case& c : cases) {
    auto chip = makeChip(c.hostRate, c.chipRate);
    const int64_t tickStep = 2 * int64_t{std::max(c.hostRate, 1)};
    int32_t rendered = 0;
    while (rendered < c.samples) {
      const int32_t block = std::min(c.samples - rendered, 4096);
      render(*chip, block);
      rendered += block;
      const int64_t ticks = (int64_t{rendered} * c.chipRate + tickStep - 1) / tickStep;
      ASSERT_EQ(int64_t{chip->envelopeCounter}, ticks / 3)
          << "after " << rendered << " samples at " << c.hostRate << " Hz, chip rate "
          << c.chipRate;
    }
  }
}

TEST(Render, MutedChipKeepsRunningButLeavesTheOutput) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  chip->detectorSources[0] = 1;
  chip->detectors[0].updateCoefficients();  // times 0: the envelope is the level itself
  chip->muted = 1;
  const test::Stereo replaced = render(*chip, 256, true, 0.5f);
  EXPECT_EQ(peakOf(replaced.left), 0.0f);
  EXPECT_EQ(peakOf(replaced.right), 0.0f);
  const uint32_t phase = chip->op(0, OpmChip::kC2).phase;
  const test::Stereo added = render(*chip, 256, false, 0.25f);
  EXPECT_EQ(std::count(added.right.begin(), added.right.end(), 0.25f), 256)
      << "adding leaves the host's buffer alone";
  EXPECT_NE(chip->op(0, OpmChip::kC2).phase, phase) << "the operators keep running";
  EXPECT_EQ(chip->op(0, OpmChip::kC2).level, 0) << "the attack ran while muted";
  EXPECT_GT(chip->detectors[0].envelope, 0.0f) << "the detectors keep running";

  chip->muted = 0;
  const test::Stereo mixed = render(*chip, 256, false, 0.25f);
  EXPECT_GT(peakOf(mixed.right), 0.25f) << "unmuted, adding mixes the chip in";
}

TEST(Render, FilterResumesFromItsStateWhenSwitchedBackOn) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  chip->applyRegister(0x06, 1);
  render(*chip, 333);
  const OpmChip::FilterState held = chip->filter[1];
  ASSERT_NE(held.y1, 0);
  chip->applyRegister(0x06, 0);
  render(*chip, 500);
  EXPECT_EQ(chip->filter[1].y1, held.y1);
  EXPECT_EQ(chip->filter[1].x1, held.x1);
  EXPECT_EQ(chip->filter[1].y2, held.y2);
  EXPECT_EQ(chip->filter[1].x2, held.x2);
}

TEST(Render, ResetSilencesButKeepsTheRestOfTheChipSettings) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  writeAll(*chip, {{0x05, 2}, {0x06, 1}});
  chip->muted = 1;
  chip->detectorSources[0] = 1;
  chip->detectors[0].updateCoefficients();
  render(*chip, 500);
  const float envelope = chip->detectors[0].envelope;
  ASSERT_GT(envelope, 0.0f);
  chip->reset();
  EXPECT_EQ(chip->outputShift, 3);
  EXPECT_EQ(chip->filterOn, 1);
  EXPECT_EQ(chip->muted, 1);
  EXPECT_EQ(chip->detectors[0].envelope, envelope) << "the detectors' own state survives";
  EXPECT_EQ(chip->detectorSources[0], 0);
  EXPECT_EQ(chip->gainRight[0], 0);
  EXPECT_EQ(chip->op(0, OpmChip::kC2).state, OpmOperator::kReleaseMax);
}

TEST(Render, RateChangeKeepsTheNoteAndMovesItsStep) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  render(*chip, 1000);
  chip->changeRates(48000, chip->chipRate);
  EXPECT_EQ(chip->op(0, OpmChip::kC2).state, OpmOperator::kSustain) << "envelopes survive";
  EXPECT_EQ(chip->lfos[0].timeStep, 111875 * 2048 / 48000);
  const test::Stereo out = render(*chip, 48000);
  EXPECT_NEAR(test::frequencyOf(out.right, 48000), 440.0, 0.1);
}

TEST(Render, DetectorsFollowTheirSourceChannels) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  test::setUpCarrier(*chip, 1, 0x3A, 0);
  chip->voiceMidiChannel[0] = 2;
  chip->voiceMidiChannel[1] = 3;
  // Detector 5 follows MIDI channels 2 and 3 at once, with no smoothing and half depth.
  LevelDetector& d = chip->detectors[5];
  d.updateCoefficients();  // times 0: the envelope is the level itself
  d.depth = 0.5f;
  d.depthRest = 0.5f;
  d.threshold = 1000.0f;
  chip->detectorSources[5] = (1 << 2) | (1 << 3);
  chip->detectorSources[6] = 1 << 9;  // a channel nobody plays
  render(*chip, 500);
  for (int i = 0; i < 300; ++i) {
    render(*chip, 1);
    // Volumes 127: each channel's level is channelOut * 16129 >> 14.
    const float x = std::fabs(static_cast<float>((chip->channelOut[0] * 16129) >> 14) +
                              static_cast<float>((chip->channelOut[1] * 16129) >> 14));
    const float expected = x > 1000.0f ? 0.5f + 1000.0f * 0.5f / x : 1.0f;
    ASSERT_FLOAT_EQ(chip->detectorGain[5], expected) << "sample " << i;
    ASSERT_EQ(chip->detectorGain[6], 1.0f) << "a silent source stays at unity gain";
    ASSERT_EQ(chip->detectorGain[0], -1.0f) << "a detector with no sources reports -1";
  }
}

TEST(LevelDetector, CoefficientsAndKnees) {
  EXPECT_FLOAT_EQ(LevelDetector::coefficient(44100.0f, 0.01f), 0.99773499f);
  EXPECT_EQ(LevelDetector::coefficient(44100.0f, 0.0f), 0.0f) << "time 0 follows at once";

  LevelDetector d;
  d.attackTime = 0.0f;
  d.releaseTime = 1.0f;
  d.updateCoefficients();
  d.threshold = 1000.0f;
  d.depth = 0.5f;
  d.depthRest = 0.5f;
  EXPECT_FLOAT_EQ(d.process(4000.0f), 0.625f) << "hard knee: 0.5 + 1000 * 0.5 / 4000";
  EXPECT_EQ(d.envelope, 4000.0f);
  d.softKnee = 1;
  // o = 4, q = 1 + 4 * (1 + 0.715 * 4) = 16.44; 0.5 + 500 * (1 - 1 / 16.44) / 4000.
  EXPECT_NEAR(d.process(4000.0f), 0.61739659f, 1e-6f);
  const float before = d.envelope;
  d.process(0.0f);
  EXPECT_FLOAT_EQ(d.envelope, before * d.releaseCoef) << "falling levels use the release";
  d.envelope = 1e-39f;
  d.process(0.0f);
  EXPECT_EQ(d.envelope, 0.0f) << "subnormal levels are flushed";
}

// The soft knee far below the threshold, where the knee's quotient would be subnormal: the gain
// is still the formula's, computed one single-precision step after another.
TEST(LevelDetector, SoftKneeFarBelowTheThresholdKeepsTheFormula) {
  const auto formula = [](const LevelDetector& d) {
    const float o = d.envelope / d.threshold;
    const float q = 1.0f + o * (1.0f + 0.715f * o);
    return d.depthRest + d.threshold * d.depth * (1.0f - 1.0f / q) / d.envelope;
  };
  for (const int32_t value : {0, 20, 64, 127}) {  // the threshold controller's range
    for (const float depth : {0.0f, 90.0f / 127.0f, 1.0f}) {
      LevelDetector d;
      d.softKnee = 1;
      d.threshold = std::exp2(-static_cast<float>(value) / 16.0f) * 32768.0f;
      d.depth = depth;
      d.depthRest = 1.0f - depth;
      // From well above the knee's rounding edge (o = 2^-26) down to the smallest level kept.
      for (float level = d.threshold * 0x1p-20f; level >= 0x1p-126f; level *= 0.8f) {
        d.envelope = level;
        ASSERT_EQ(d.gain(), formula(d)) << "threshold " << value << " level " << level;
      }
    }
  }
}

TEST(Render, WholeBlockAllocatesNothing) {
  auto chip = makeChip();
  for (int ch = 0; ch < 8; ++ch) {
    test::setUpCarrier(*chip, ch, 0x30 + ch, ch * 16);
    writeAll(*chip, {{0x00, ch}, {0x18, 0xC8}, {0x19, 0x94}, {0x19, 0x0A}, {0x38 + ch, 0x21}});
    chip->detectorSources[ch] = 1 << ch;
  }
  chip->applyRegister(0x0F, 0x85);  // noise on channel 7
  std::vector<float> left(4096);
  std::vector<float> right(4096);
  float* outputs[2] = {left.data(), right.data()};
  for (int i = 0; i < 1000; ++i) chip->enqueueWrite(0x28, static_cast<uint8_t>(i), i % 4096);
  const long before = test::allocationCount();
  chip->render(4096, outputs, true);
  chip->render(4096, outputs, false);
  EXPECT_EQ(test::allocationCount(), before) << "render must not touch the heap";
  EXPECT_GT(peakOf(left), 0.0f);
}

}  // namespace
}  // namespace koru
