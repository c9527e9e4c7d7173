// The LFO: waveform tables, frequency code, stepping, depths and per-channel sensitivities.
#include <gtest/gtest.h>

#include <cmath>

#include "chip/opm_lfo.h"
#include "chip/opm_tables.h"

namespace koru {
namespace {

OpmLfo makeLfo(int hostRate = 44100, int chipRate = 111875) {
  OpmLfo lfo;
  lfo.init(hostRate, chipRate);
  return lfo;
}

// Runs the LFO until its position has travelled `units` (256 per cycle); returns the step calls.
int64_t stepsToTravel(OpmLfo& lfo, int64_t units) {
  uint32_t seed = 1;
  int64_t travelled = 0;
  int64_t steps = 0;
  int32_t previous = lfo.position;
  while (travelled < units) {
    lfo.step(seed);
    ++steps;
    travelled += (lfo.position - previous) & 511;
    previous = lfo.position;
  }
  return steps;
}

TEST(Lfo, WaveformTables) {
  const OpmLfo lfo;
  struct Case {
    int index;
    int pmSaw, pmTriangle, amSaw, amTriangle;
  };
  const Case cases[] = {{0, 0, 0, 255, 255},         {127, 127, 127, 128, 128},
                        {128, -127, 127, 127, 127},  {255, 0, 0, 0, 0},
                        {256, 0, 0, 255, 0},         {383, 127, -127, 128, 127},
                        {384, -127, -127, 127, 128}, {511, 0, 0, 0, 255}};
  for (const Case& c : cases) {
    EXPECT_EQ(lfo.pmSaw[c.index], c.pmSaw) << "pmSaw " << c.index;
    EXPECT_EQ(lfo.pmTriangle[c.index], c.pmTriangle) << "pmTriangle " << c.index;
    EXPECT_EQ(lfo.amSaw[c.index], c.amSaw) << "amSaw " << c.index;
    EXPECT_EQ(lfo.amTriangle[c.index], c.amTriangle) << "amTriangle " << c.index;
  }
}

TEST(Lfo, InitLeavesItRunningAtRestWithDefaultTimeStep) {
  const OpmLfo lfo = makeLfo();
  EXPECT_EQ(lfo.running, 1);
  EXPECT_EQ(lfo.timeStep, 5195) << "111875 * 2048 / 44100";
  EXPECT_EQ(lfo.period, 1 << 30);
  EXPECT_EQ(lfo.counterStep, 16);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(lfo.pmOut[i], 0);
    EXPECT_EQ(lfo.amOut[i], 0);
  }
  EXPECT_EQ(makeLfo(100, 111875).timeStep, 2291200) << "the driver's LFOs step 100 times a second";
}

// Chip rates no clock gives: 0 or below holds the LFO (its time used to run down until the
// 32-bit sum overflowed), and a rate far above the host's is held to a step that keeps the sum
// inside 32 bits (2^30: one advance a step at the slowest frequency).
TEST(Lfo, ChipRatesOutsideAnyClockKeepTimeInRange) {
  struct Case {
    int hostRate;
    int chipRate;
    int32_t timeStep;
  };
  const Case cases[] = {{44100, 0, 0},
                        {44100, -111875, 0},
                        {44100, -2147483647, 0},
                        {44100, 2147483647, 99728945},  // 2147483647 * 2048 / 44100
                        {1, 2147483647, 1 << 30}};
  for (const Case& c : cases) {
    OpmLfo lfo = makeLfo(c.hostRate, c.chipRate);
    EXPECT_EQ(lfo.timeStep, c.timeStep) << c.chipRate;
    lfo.setFrequency(0xFF);
    lfo.setWaveform(1);
    uint32_t seed = 1;
    for (int i = 0; i < 1000000; ++i) lfo.step(seed);
    EXPECT_GE(lfo.time, 0) << c.chipRate;
    EXPECT_LT(lfo.time, lfo.period) << c.chipRate;
    if (c.timeStep == 0) {
      EXPECT_EQ(lfo.position, 0) << c.chipRate << ": held";
    }
  }
}

TEST(Lfo, FrequencyCodePeriods) {
  struct Case {
    int lfrq;
    double hz;         // the rounded figure the chip is known for
    double tolerance;  // relative
  };
  // About chipRate * counterStep / 2^(16 + d) Hz at 44.1 kHz output and the default clock;
  // 224 to 239 and 240 to 255 share period 2^16, and 240 doubles the step of 224.
  const Case cases[] = {{0, 0.00083, 0.01},
                        {200, 5.12, 0.002},
                        {224, 13.66, 0.002},
                        {240, 27.31, 0.002},
                        {255, 52.9, 0.002}};
  for (const Case& c : cases) {
    OpmLfo lfo = makeLfo();
    lfo.setFrequency(c.lfrq);
    const int cycles = c.lfrq == 0 ? 1 : 20;
    const int64_t steps = stepsToTravel(lfo, 256 * cycles);
    const double hz = cycles * 44100.0 / static_cast<double>(steps);
    EXPECT_NEAR(hz, c.hz, c.hz * c.tolerance) << "LFRQ " << c.lfrq;
  }
}

TEST(Lfo, FrequencyChangeKeepsThePosition) {
  OpmLfo lfo = makeLfo();
  lfo.setFrequency(0xF0);
  uint32_t seed = 1;
  for (int i = 0; i < 1000; ++i) lfo.step(seed);
  const int32_t position = lfo.position;
  ASSERT_NE(position, 0);
  lfo.setFrequency(0x80);
  EXPECT_EQ(lfo.position, position);
  EXPECT_EQ(lfo.time, 0) << "the time accumulator restarts";
}

TEST(Lfo, SquareAtFullDepthReachesTheExtremes) {
  OpmLfo lfo = makeLfo();
  lfo.setWaveform(OpmLfo::kSquare);
  lfo.setDepth(0x80 | 127);
  lfo.setDepth(127);
  lfo.setChannelSensitivity(0x73, 2);  // PMS 7, AMS 3
  EXPECT_EQ(lfo.pmOut[2], 508) << "128 * 32 * 127 >> 12 = 127, shifted by 2";
  EXPECT_EQ(lfo.amOut[2], 1016) << "(256 * 127 >> 7) << 2";
  lfo.position = 128;
  lfo.refreshWave();
  lfo.refreshPm();
  lfo.refreshAm();
  EXPECT_EQ(lfo.pmOut[2], -508);
  EXPECT_EQ(lfo.amOut[2], 0);
  EXPECT_EQ(lfo.pmOut[3], 0) << "other channels keep PMS 0";
}

TEST(Lfo, PitchValueRoundsTowardZeroAndStepsForHighSensitivity) {
  OpmLfo lfo = makeLfo();
  lfo.setDepth(0x80 | 127);
  lfo.setChannelSensitivity(0x10, 0);  // PMS 1
  lfo.setChannelSensitivity(0x60, 1);  // PMS 6: x32, then << 1
  struct Case {
    int position;
    int pms1;
    int pms6;
  };
  // Saw: position 128 is -127; -127 * 127 = -16129, / 4096 toward zero is -3 (not -4).
  // PMS 6 at position 2: 2 * 32 * 127 >> 12 = 1, then << 1.
  const Case cases[] = {{1, 0, 0}, {2, 0, 2}, {128, -3, -252}, {127, 3, 252}};
  for (const Case& c : cases) {
    lfo.position = c.position;
    lfo.refreshWave();
    lfo.refreshPm();
    EXPECT_EQ(lfo.pmOut[0], c.pms1) << "PMS 1 at position " << c.position;
    EXPECT_EQ(lfo.pmOut[1], c.pms6) << "PMS 6 at position " << c.position;
  }
}

TEST(Lfo, DepthRegisterSelectsPitchOrAmplitude) {
  OpmLfo lfo = makeLfo();
  lfo.setDepth(0x80 | 40);
  EXPECT_EQ(lfo.pmd, 40);
  EXPECT_EQ(lfo.amd, 0);
  lfo.setDepth(90);
  EXPECT_EQ(lfo.pmd, 40);
  EXPECT_EQ(lfo.amd, 90);
}

TEST(Lfo, AmsZeroGivesNoAmplitudeModulation) {
  OpmLfo lfo = makeLfo();
  lfo.setDepth(127);
  lfo.setChannelSensitivity(0x70, 0);  // PMS 7, AMS 0
  lfo.setChannelSensitivity(0x01, 1);  // AMS 1
  EXPECT_EQ(lfo.amOut[0], 0);
  EXPECT_EQ(lfo.amOut[1], 255 * 127 >> 7) << "saw at position 0 starts at full attenuation";
}

TEST(Lfo, StoppedLfoHoldsPositionZeroUntilStartedAndAdvanced) {
  OpmLfo lfo = makeLfo();
  lfo.setFrequency(0xFF);
  lfo.setDepth(0x80 | 127);
  lfo.setChannelSensitivity(0x70, 0);
  uint32_t seed = 1;
  for (int i = 0; i < 200; ++i) lfo.step(seed);
  ASSERT_NE(lfo.pmOut[0], 0);
  lfo.stop();
  EXPECT_EQ(lfo.position, 0);
  EXPECT_EQ(lfo.pmOut[0], 0);
  for (int i = 0; i < 1000; ++i) lfo.step(seed);
  EXPECT_EQ(lfo.position, 0) << "a stopped LFO does not advance";
  lfo.start();
  EXPECT_EQ(lfo.pmOut[0], 0) << "start alone does not move the waveform";
  for (int i = 0; i < 1000; ++i) lfo.step(seed);
  EXPECT_NE(lfo.position, 0);
}

TEST(Lfo, TriangleMovesTwiceAsFast) {
  OpmLfo saw = makeLfo();
  OpmLfo triangle = makeLfo();
  saw.setFrequency(0xC8);
  triangle.setFrequency(0xC8);
  triangle.setWaveform(OpmLfo::kTriangle);
  uint32_t seed = 1;
  for (int i = 0; i < 4410; ++i) {
    saw.step(seed);
    triangle.step(seed);
  }
  EXPECT_EQ(triangle.position, (2 * saw.position) & 511);
}

TEST(Lfo, NoiseDrawsFromTheSharedSeed) {
  OpmLfo lfo = makeLfo();
  lfo.setWaveform(OpmLfo::kNoise);
  lfo.setFrequency(0xFF);
  uint32_t seed = 12345;
  while (seed == 12345) lfo.step(seed);
  const uint32_t expectedSeed = 12345u * 1566083941u + 1u;
  EXPECT_EQ(seed, expectedSeed) << "one draw per advance";
  EXPECT_EQ(lfo.position, static_cast<int32_t>(expectedSeed >> 23));
  EXPECT_EQ(lfo.pmWave, lfo.pmSaw[lfo.position]);
  EXPECT_EQ(lfo.amWave, lfo.amSaw[lfo.position]);
}

// A step long enough for many advances at once (the tone driver steps its LFOs at a host rate of
// 100) lands where the advances one by one land: position, counter, time, outputs and the seed,
// for every waveform and frequency code.
TEST(Lfo, ManyAdvancesInOneStepLandWhereSingleOnesDo) {
  // The advance as the hardware takes it, one at a time.
  struct Plain {
    int32_t position = 0, counter = 0, time = 0;
    uint32_t seed = 1;
    void step(const OpmLfo& lfo) {
      time += lfo.timeStep;
      while (time >= lfo.period) {
        time -= lfo.period;
        counter += lfo.counterStep;
        const int32_t c = counter >> 4;
        counter &= 15;
        if (lfo.waveform == OpmLfo::kNoise) {
          seed = nextNoiseSeed(seed);
          position = static_cast<int32_t>(seed >> 23);
        } else {
          position = (position + c * (lfo.waveform == OpmLfo::kTriangle ? 2 : 1)) & 511;
        }
      }
    }
  };
  for (const int32_t hostRate : {100, 441, 44100}) {
    for (int32_t waveform = 0; waveform < 4; ++waveform) {
      for (const int32_t lfrq : {0, 77, 160, 239, 255}) {
        OpmLfo lfo = makeLfo(hostRate);
        lfo.setWaveform(waveform);
        lfo.setFrequency(lfrq);
        lfo.setDepth(0x80 | 100);
        lfo.setDepth(90);
        lfo.setChannelSensitivity(0x73, 0);
        OpmLfo model = lfo;
        Plain plain;
        uint32_t seed = 1;
        for (int32_t n = 0; n < 3000; ++n) {
          lfo.step(seed);
          plain.step(lfo);
          ASSERT_EQ(lfo.position, plain.position) << waveform << " " << lfrq << " " << n;
          ASSERT_EQ(lfo.counter, plain.counter) << waveform << " " << lfrq << " " << n;
          ASSERT_EQ(lfo.time, plain.time) << waveform << " " << lfrq << " " << n;
          ASSERT_EQ(seed, plain.seed) << waveform << " " << lfrq << " " << n;
          // The outputs of the position reached.
          model.position = plain.position;
          model.refreshWave();
          model.refreshPm();
          model.refreshAm();
          ASSERT_EQ(lfo.pmOut[0], model.pmOut[0]) << waveform << " " << lfrq << " " << n;
          ASSERT_EQ(lfo.amOut[0], model.amOut[0]) << waveform << " " << lfrq << " " << n;
        }
      }
    }
  }
}

}  // namespace
}  // namespace koru
