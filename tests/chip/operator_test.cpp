// One operator: pitch from the key code, detune, key on and off, the envelope generator, the
// zero-crossing rule for amplitude changes, and noise.
#include <gtest/gtest.h>

#include "chip_fixture.h"

namespace koru {
namespace {

using test::makeChip;
using test::writeAll;

constexpr int kC2Slot = 24;  // C2 of channel 0

TEST(Operator, KeyCodeGivesSemitonePitchAndKc) {
  auto chip = makeChip();
  struct Case {
    int keyCode;
    int semitone;
  };
  // (octave + 1) * 12 + note - note / 4: codes 3, 7, 11, 15 alias onto 3, 6, 9 and 12.
  const Case cases[] = {{0x00, 12}, {0x02, 14},  {0x03, 15}, {0x04, 15}, {0x07, 18},
                        {0x08, 18}, {0x0B, 21},  {0x0C, 21}, {0x0E, 23}, {0x0F, 24},
                        {0x4A, 68}, {0x7E, 107}, {0xCA, 68}};
  for (const Case& c : cases) {
    chip->applyRegister(0x28, c.keyCode);
    chip->applyRegister(0x30, 0x17 << 2);
    const OpmOperator& op = chip->op(0, OpmChip::kC2);
    EXPECT_EQ(op.semitone, c.semitone) << "KC " << c.keyCode;
    EXPECT_EQ(op.kc, (c.keyCode & 127) + 1) << "KC " << c.keyCode << ": kc is KC + 1, 7 bits";
    EXPECT_EQ(op.pitch, c.semitone * 64 + 0x17) << "KC " << c.keyCode << " with KF 0x17";
  }
  chip->applyRegister(0xC0 + kC2Slot, 0xC0);  // DT2 3
  EXPECT_EQ(chip->op(0, OpmChip::kC2).pitch, 68 * 64 + 0x17 + 608) << "DT2 3 adds 608";
}

TEST(Operator, Dt1DetuneFromKeyCodeRowAndSign) {
  auto chip = makeChip();
  struct Case {
    int keyCode;
    int dt1;
    int expected;
  };
  // KC 0x4A: kc 75, row 18 = {0, 3, 6, 9}; scaled by 32 * 111875 / 44100. KC 0x7F: row 32, none.
  const Case cases[] = {{0x4A, 0, 0},    {0x4A, 1, 243}, {0x4A, 3, 730}, {0x4A, 5, -243},
                        {0x4A, 7, -730}, {0x7F, 3, 0},   {0x00, 3, 162}};
  for (const Case& c : cases) {
    chip->applyRegister(0x28, c.keyCode);
    chip->applyRegister(0x40 + kC2Slot, (c.dt1 << 4) | 1);
    EXPECT_EQ(chip->op(0, OpmChip::kC2).dt1Step, c.expected)
        << "KC " << c.keyCode << " DT1 " << c.dt1;
  }
}

// Regression: below about 620 Hz output rate the step table's top entries no longer fit 32 bits,
// and adding the detune to an entry overflowed. The phase counts modulo 2^32 and one waveform
// period is 2^20 phase units, so the sine is right as long as the step is right modulo 2^20: the
// step must equal ((entry + detune) * mul) >> 7 worked out in 64 bits, modulo 2^20, for every key
// code, key fraction, DT2 and DT1.
TEST(Operator, PhaseStepAtTinyHostRatesIsRightModuloAPeriod) {
  const auto& base = phaseIncrementBase();
  struct Case {
    int32_t hostRate;
    int32_t chipRate;
  };
  const Case cases[] = {{1, 111875}, {1, 125000}, {2, 111860}, {10, 111875}, {100, 111860}};
  for (const Case& c : cases) {
    auto chip = makeChip(c.hostRate, c.chipRate);
    const OpmOperator& op = chip->op(0, OpmChip::kC2);
    for (int keyCode = 0; keyCode < 128; ++keyCode) {
      chip->applyRegister(0x28, keyCode);
      for (int dt2 = 0; dt2 < 4; ++dt2) {
        chip->applyRegister(0xC0 + kC2Slot, dt2 << 6);
        for (int kf = 0; kf < 64; ++kf) {
          chip->applyRegister(0x30, kf << 2);
          // Octave block k of the step table holds the base increments shifted by k - 3.
          const int k = op.pitch / 768;
          const int j = op.pitch % 768;
          const int64_t v = k < 3 ? base[j] >> (3 - k) : int64_t{base[j]} << (k - 3);
          const int64_t entry = v * 32 * c.chipRate / c.hostRate;
          for (int dt1 = 0; dt1 < 8; ++dt1) {
            chip->applyRegister(0x40 + kC2Slot, (dt1 << 4) | 15);  // MUL 15: mul 30
            const int64_t detune = chip->tables.detune[4 * ((keyCode + 1) >> 2) + (dt1 & 3)];
            const int64_t exact = ((entry + ((dt1 & 4) ? -detune : detune)) * 30) >> 7;
            const uint32_t offBy = static_cast<uint32_t>(op.step) - static_cast<uint32_t>(exact);
            ASSERT_EQ(offBy % (1u << 20), 0u)
                << c.hostRate << " Hz, chip rate " << c.chipRate << ", KC " << keyCode << " DT2 "
                << dt2 << " KF " << kf << " DT1 " << dt1;
          }
        }
      }
    }
  }
}

TEST(Operator, KeyScalingRaisesTheRateIndex) {
  auto chip = makeChip();
  // KC 0x7E: kc 127. KS 3 adds 127 >> 2 = 31, so AR 1 uses row 33: mask 2^(11 - 8) - 1 = 7.
  // KS 0 adds 127 >> 5 = 3: row 5, mask 1023.
  writeAll(*chip, {{0x28, 0x7E}, {0x80 + kC2Slot, 0xC1}, {0x08, 0x40}});
  EXPECT_EQ(chip->op(0, OpmChip::kC2).rateMask, 7);
  EXPECT_EQ(chip->op(0, OpmChip::kC2).rateMatch, 3);
  chip->applyRegister(0x80 + kC2Slot, 0x01);
  EXPECT_EQ(chip->op(0, OpmChip::kC2).rateMask, 1023) << "rewriting KS/AR updates the attack";
}

// Puts C2 of channel 0 into Release at level 0: attack at AR 31 completes on the first clock.
void reachReleaseAtLevelZero(OpmChip& chip) {
  writeAll(chip, {{0x28, 0x4A}, {0x80 + kC2Slot, 0x1F}, {0xE0 + kC2Slot, 0x0F}, {0x08, 0x40}});
  chip.op(0, OpmChip::kC2).advanceEnvelope(1);
  chip.applyRegister(0x08, 0x00);
}

TEST(Operator, KeyOnAtLevelZeroSkipsTheAttack) {
  struct Case {
    int d1l;
    int state;
  };
  const Case cases[] = {{0, OpmOperator::kSustain}, {1, OpmOperator::kDecay}};
  for (const Case& c : cases) {
    auto chip = makeChip();
    reachReleaseAtLevelZero(*chip);
    const OpmOperator& op = chip->op(0, OpmChip::kC2);
    ASSERT_EQ(op.state, OpmOperator::kRelease);
    ASSERT_EQ(op.level, 0);
    chip->applyRegister(0xE0 + kC2Slot, (c.d1l << 4) | 0x0F);
    chip->applyRegister(0x08, 0x40);
    EXPECT_EQ(op.state, c.state) << "key on at level 0 with D1L " << c.d1l;
  }
}

TEST(Operator, KeyOnWhileSoundingChangesNothing) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  test::render(*chip, 300);
  const OpmOperator& op = chip->op(0, OpmChip::kC2);
  const uint32_t phase = op.phase;
  const int32_t state = op.state;
  const int32_t level = op.level;
  ASSERT_NE(phase, 0u);
  chip->applyRegister(0x08, 0x40);
  EXPECT_EQ(op.phase, phase) << "no restart: the phase runs on";
  EXPECT_EQ(op.state, state);
  EXPECT_EQ(op.level, level);
}

TEST(Operator, AttackCurveAndRates) {
  auto chip = makeChip();
  // KC 0x4A (kc 75), KS 0: key scaling 75 >> 5 = 2. AR 10: row 22, mask 63 (match 31), add 6.
  writeAll(*chip, {{0x28, 0x4A}, {0x80 + kC2Slot, 0x0A}, {0x08, 0x40}});
  OpmOperator& op = chip->op(0, OpmChip::kC2);
  ASSERT_EQ(op.state, OpmOperator::kAttack);
  for (uint32_t counter = 1; counter <= 30; ++counter) op.advanceEnvelope(counter);
  EXPECT_EQ(op.level, 1024) << "no match before counter 31";
  op.advanceEnvelope(31);  // fraction 0 + 6: no whole step yet
  EXPECT_EQ(op.level, 1024);
  EXPECT_EQ(op.levelFraction, 6);
  op.advanceEnvelope(95);  // 12 / 8 = 1 step: level += (1 * ~1024) >> 4 = -1025 >> 4 = -65
  EXPECT_EQ(op.level, 959);
  op.advanceEnvelope(159);  // fraction 4 + 6 = 10: one step, -960 >> 4 = -60
  EXPECT_EQ(op.level, 899);
  EXPECT_EQ(op.levelFraction, 2);
}

TEST(Operator, AttackRateZeroHoldsAndRateSixtyTwoCompletesAtOnce) {
  auto chip = makeChip();
  writeAll(*chip, {{0x28, 0x4A}, {0x80 + kC2Slot, 0x00}, {0x08, 0x40}});
  OpmOperator& op = chip->op(0, OpmChip::kC2);
  for (uint32_t counter = 1; counter <= 20000; ++counter) op.advanceEnvelope(counter);
  EXPECT_EQ(op.state, OpmOperator::kAttack) << "AR 0 never leaves the attack";
  EXPECT_EQ(op.level, 1024);

  chip->applyRegister(0x80 + kC2Slot, 0x1F);  // AR 31: row 64, add 128
  op.advanceEnvelope(20001);
  EXPECT_EQ(op.level, 0) << "AR 31 completes the attack at its first step";
  EXPECT_EQ(op.state, OpmOperator::kSustain) << "D1L 0 goes straight on to sustain";
}

TEST(Operator, DecayToSustainLevelThenSustainToBottom) {
  auto chip = makeChip();
  // KS 0, kc 75: D1R 31 and D2R 31 use row 64 (every clock, +8 levels); D1L 1 ends decay at 32.
  writeAll(*chip, {{0x28, 0x4A},
                   {0x80 + kC2Slot, 0x1F},
                   {0xA0 + kC2Slot, 0x1F},
                   {0xC0 + kC2Slot, 0x00},
                   {0xE0 + kC2Slot, 0x1F},
                   {0x08, 0x40}});
  OpmOperator& op = chip->op(0, OpmChip::kC2);
  uint32_t counter = 0;
  op.advanceEnvelope(++counter);
  ASSERT_EQ(op.state, OpmOperator::kDecay);
  for (int i = 0; i < 3; ++i) op.advanceEnvelope(++counter);
  EXPECT_EQ(op.level, 24);
  EXPECT_EQ(op.state, OpmOperator::kDecay);
  op.advanceEnvelope(++counter);
  EXPECT_EQ(op.level, 32);
  EXPECT_EQ(op.state, OpmOperator::kSustain) << "level >> 4 reached D1L's limit of 2";
  for (int i = 0; i < 100; ++i) op.advanceEnvelope(++counter);
  EXPECT_EQ(op.level, 32) << "D2R 0 holds the sustain level";

  chip->applyRegister(0xC0 + kC2Slot, 0x1F);
  for (int i = 0; i < 121; ++i) op.advanceEnvelope(++counter);
  EXPECT_EQ(op.level, 1000);
  op.advanceEnvelope(++counter);  // 1008 >> 4 is 63: the bottom
  EXPECT_EQ(op.level, 1024);
  EXPECT_EQ(op.state, OpmOperator::kSustainMax);
  for (int i = 0; i < 100; ++i) op.advanceEnvelope(++counter);
  EXPECT_EQ(op.level, 1024) << "SustainMax never steps";
}

TEST(Operator, KeyOffNearTheBottomGoesSilentAtOnce) {
  struct Case {
    int level;
    int state;
    int levelAfter;
  };
  const Case cases[] = {{1007, OpmOperator::kRelease, 1007},
                        {1008, OpmOperator::kReleaseMax, 1024},
                        {1020, OpmOperator::kReleaseMax, 1024}};
  for (const Case& c : cases) {
    auto chip = makeChip();
    chip->applyRegister(0x08, 0x40);
    OpmOperator& op = chip->op(0, OpmChip::kC2);
    op.level = c.level;
    chip->applyRegister(0x08, 0x00);
    EXPECT_EQ(op.state, c.state) << "key off at level " << c.level;
    EXPECT_EQ(op.level, c.levelAfter) << "key off at level " << c.level;
  }
}

TEST(Operator, ReleaseRunsAtFourTimesRrPlusTwo) {
  auto chip = makeChip();
  reachReleaseAtLevelZero(*chip);  // RR 15, KS 0, kc 75: row 2 + 62 = 64, +8 per clock
  OpmOperator& op = chip->op(0, OpmChip::kC2);
  for (uint32_t counter = 2; counter < 2 + 125; ++counter) op.advanceEnvelope(counter);
  EXPECT_EQ(op.level, 1000);
  EXPECT_EQ(op.state, OpmOperator::kRelease);
  op.advanceEnvelope(200);
  EXPECT_EQ(op.state, OpmOperator::kReleaseMax);
  EXPECT_EQ(op.level, 1024);
}

TEST(Operator, TotalLevelChangeWaitsForAZeroCrossing) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  test::render(*chip, 200);
  OpmOperator& op = chip->op(0, OpmChip::kC2);
  ASSERT_EQ(op.amplitude, 1024);
  // Stop on a sample where the sine is clearly positive, then drop TL by 6.02 dB (TL 8).
  while (op.lastSine < 1000) test::render(*chip, 1);
  chip->applyRegister(0x60 + kC2Slot, 8);
  int samples = 0;
  while (op.lastSine > 0) {
    EXPECT_EQ(op.amplitude, 1024) << "amplitude held until the sine crosses zero";
    test::render(*chip, 1);
    ++samples;
  }
  EXPECT_EQ(op.amplitude, 512) << "TL 8 is 64 index steps: half the amplitude";
  EXPECT_GT(samples, 1);
}

TEST(Operator, NoiseDrawsAtMostOncePerSample) {
  struct Case {
    int hostRate;
    int nfrq;
    int samples;
    int minDraws;
    int maxDraws;
  };
  // NFRQ 31: one chip sample per value is faster than the output rate, so one draw per sample.
  // NFRQ 0: chipRate / 32 = 3496 values per second, so every sample draws at output rates below
  // that, down to 1 Hz. Regression: below chipRate / 64 = 1748 Hz the countdown per sample
  // overflowed 32 bits, turned negative and stopped the noise.
  const Case cases[] = {{44100, 31, 44100, 44100, 44100},
                        {44100, 0, 44100, 3495, 3497},
                        {1748, 0, 1748, 1748, 1748},
                        {1000, 0, 1000, 1000, 1000},
                        {1, 0, 10, 10, 10}};
  for (const Case& c : cases) {
    auto chip = makeChip(c.hostRate);
    test::setUpCarrier(*chip, 0, 0x4A);
    chip->applyRegister(0x0F, 0x80 | c.nfrq);
    int draws = 0;
    uint32_t seed = chip->noiseSeed;
    for (int i = 0; i < c.samples; ++i) {
      test::render(*chip, 1);
      if (chip->noiseSeed != seed) ++draws;
      seed = chip->noiseSeed;
    }
    EXPECT_GE(draws, c.minDraws) << "NFRQ " << c.nfrq << " at " << c.hostRate << " Hz";
    EXPECT_LE(draws, c.maxDraws) << "NFRQ " << c.nfrq << " at " << c.hostRate << " Hz";
  }
}

TEST(Operator, NoiseAmplitudeIsLinearAndFollowsTheSeed) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 0, 0x4A);
  chip->applyRegister(0x0F, 0x9F);
  test::render(*chip, 10);
  const OpmOperator& op = chip->op(0, OpmChip::kC2);
  EXPECT_EQ(op.amplitude, 256) << "noise level table at index 1024";
  uint32_t seed = chip->noiseSeed * 1566083941u + 1u;
  const int expected = (seed & 0x80000000u) ? 1 : -1;
  test::render(*chip, 1);
  EXPECT_EQ(op.noiseValue, expected) << "sign from bit 31 of the next seed";
  // Noise output reaches the channel as (value * 256) << 12, scaled by 2^-7.
  EXPECT_EQ(chip->channelOut[0], expected * 256 * 4096 / 128);
}

}  // namespace
}  // namespace koru
