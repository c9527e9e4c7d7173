// The driver's state: the "init" bank, channel reset, overrides and effective tones, the
// compressor settings handed to the chip, and envelope evaluation.
#include <gtest/gtest.h>

#include <cmath>

#include "driver_fixture.h"

namespace koru {
namespace {

using test::DriverFixture;

TEST(ToneBank, NewDriverHoldsInitTones) {
  DriverFixture f;
  for (int t = 0; t < ToneDriver::kTones; ++t) {
    const ToneData& tone = f.driver->bank[t];
    ASSERT_EQ(tone.name(), "init") << "tone " << t;
    for (int i = 0; i < ToneData::kName; ++i) {
      int expected = 0;
      if (i == ToneData::kPAN || i == ToneData::kSLOT) expected = 64;
      if (i >= ToneData::kOperators) {
        // The remainder turns a flat index into a field within its operator, so one set of
        // expectations serves all the operators, whose fields are stored one operator after
        // another.
        const int field = (i - ToneData::kOperators) % ToneData::kOperatorFieldCount;
        if (field == ToneData::kAR) expected = 31;
        if (field == ToneData::kRR) expected = 4;
        if (field == ToneData::kMUL) expected = 1;
      }
      ASSERT_EQ(tone.get(i), expected) << "tone " << t << " field " << i;
    }
    for (int i = ToneData::kLFRQ; i <= ToneData::kNFRQ; ++i) ASSERT_EQ(tone.get(i), 0);
  }
}

TEST(ToneBank, NameKeepsFifteenBytesAndTheBytesAfterItsEnd) {
  ToneData tone;
  tone.setName("a name longer than fifteen");
  EXPECT_EQ(tone.name(), "a name longer t");
  tone.setName("init");
  EXPECT_EQ(tone.name(), "init");
  EXPECT_EQ(tone.nameByte(4), 0);
  // Byte 4, once the m of "name", is now the zero; byte 5 still holds the e that followed it.
  EXPECT_EQ(tone.nameByte(5), 'e') << "bytes after the terminating zero are left as they were";
  EXPECT_EQ(tone.get(ToneData::kName), 'i' | 'n' << 8 | 'i' << 16 | 't' << 24)
      << "the first four name bytes, little-endian in field 51";
}

TEST(ToneBank, ChannelsStartInDirectEditMapAndResetKeepsProgramBendMapAndLoops) {
  DriverFixture f;
  for (const ChannelState& c : f.driver->channels) EXPECT_EQ(c.mapSelect, 1);
  ChannelState& c = f.driver->channels[3];
  // Each value set here except the map differs from its default, so the checks below can tell a
  // kept field from a reset one.
  c.program = 9;
  c.bend = -300;
  c.volume = 10;
  c.lastNote = 60;
  c.envelopes[7].loops = 5;
  c.envelopes[7].depth = 40;
  c.softLfo[1].freq = 3;
  c.overlay.set(ToneData::kCON, 5);
  c.envelopeSelect = 12;
  f.driver->resetChannel(3);
  EXPECT_EQ(c.program, 9);
  EXPECT_EQ(c.bend, -300);
  EXPECT_EQ(c.mapSelect, 1);
  // The split runs through a single envelope: its loops survive while its depth is cleared, so a
  // reset cannot simply assign a default envelope.
  EXPECT_EQ(c.envelopes[7].loops, 5);
  EXPECT_EQ(c.envelopes[7].depth, 0);
  EXPECT_EQ(c.volume, 127);
  EXPECT_EQ(c.lastNote, 255);
  EXPECT_EQ(c.softLfo[1].freq, 96);
  EXPECT_EQ(c.softLfo[0].target, kTargetPitch);
  EXPECT_EQ(c.softLfo[1].target, kTargetCarriers);
  // -1 marks a field with no override, because 0 is a valid one.
  EXPECT_EQ(c.overlay.get(ToneData::kCON), -1);
  EXPECT_EQ(c.envelopeSelect, 0);
}

TEST(ToneBank, EffectiveToneTakesOverridesButNeverSlotOrName) {
  DriverFixture f;
  ToneData& tone = f.driver->bank[5];
  tone.set(ToneData::kCON, 4);
  tone.set(ToneData::kSLOT, 120);
  tone.setOp(ToneData::kC1, ToneData::kTL, 33);
  tone.set(ToneData::kNFRQ, 9);
  tone.setName("bright");

  const ToneData plain = f.driver->effectiveTone(2, 5);
  for (int i = 0; i < ToneData::kFieldCount; ++i) {
    // Fields that cannot be overridden are not copied from the bank either: the bank's SLOT of 120
    // comes out as 64.
    if (!ToneData::isOverridable(i)) continue;
    EXPECT_EQ(plain.get(i), tone.get(i)) << "field " << i;
  }
  EXPECT_EQ(plain.get(ToneData::kSLOT), 64) << "SLOT stays the init value";
  EXPECT_EQ(plain.name(), "init");

  ChannelState& c = f.driver->channels[2];
  // Replaces the bank's TL of 33 with 0, which fails if an override is tested for being nonzero
  // instead of for -1.
  c.overlay.setOp(ToneData::kC1, ToneData::kTL, 0);
  c.overlay.set(ToneData::kSLOT, 8);
  const ToneData overridden = f.driver->effectiveTone(2, 5);
  EXPECT_EQ(overridden.op(ToneData::kC1, ToneData::kTL), 0) << "an override of 0 counts";
  EXPECT_EQ(overridden.get(ToneData::kCON), 4);
  EXPECT_EQ(overridden.get(ToneData::kSLOT), 64);

  // Index 2 is C1. The reset must clear the velocity sense as well as the overlay, after which TL
  // falls back to the bank's 33.
  c.velocitySense[2] = 10;
  f.driver->resetChannelOverrides(2);
  EXPECT_EQ(f.driver->effectiveTone(2, 5).op(ToneData::kC1, ToneData::kTL), 33);
  EXPECT_EQ(c.velocitySense[2], -1);
}

TEST(ToneBank, ResetHandsTheCompressorDefaultsToTheChannelsDetector) {
  DriverFixture f;
  // Bits 4 and 5 are set beforehand so that the zero below can only come from the reset.
  f.chip->detectorSources[4] = 0x30;
  f.driver->resetChannel(4);
  const LevelDetector& d = f.chip->detectors[4];
  const ChannelState& c = f.driver->channels[4];
  EXPECT_EQ(f.chip->detectorSources[4], 0) << "source 127 switches the compressor off";
  EXPECT_FLOAT_EQ(d.threshold, 32768.0f) << "threshold 0: 2^0 * 32768";
  EXPECT_FLOAT_EQ(d.depth, 90.0f / 127.0f);
  EXPECT_FLOAT_EQ(d.depthRest, 1.0f - 90.0f / 127.0f);
  // 16129 is 127 squared, and 400 and 1600 are the squares of 20 and 40: about 0.0248 s of attack
  // and, with the factor 3.33, 0.331 s of release.
  EXPECT_FLOAT_EQ(d.attackTime, 400.0f / 16129.0f);
  EXPECT_FLOAT_EQ(d.releaseTime, 1600.0f * 3.3333333f / 16129.0f);
  // A per-sample decay factor: at 44.1 kHz the attack time is about 1094 samples, over which
  // repeated multiplication falls to 1/e.
  EXPECT_FLOAT_EQ(d.attackCoef, std::exp(-1.0f / (44100.0f * 400.0f / 16129.0f)));
  EXPECT_FLOAT_EQ(d.releaseRest, 1.0f - d.releaseCoef);
  // x = 32768 at threshold 0, so the makeup gain is 32768 / 32768.
  EXPECT_FLOAT_EQ(c.makeupGain, 1.0f);
}

TEST(ToneBank, CompressorSourceSelectsConsecutiveChannelsAndKnee) {
  DriverFixture f;
  struct Case {
    int value;
    int sources;
    int softKnee;
  };
  // first = v & 15; (v >> 5) & 3 more channels, wrapping at 16; knee from bit 4.
  const Case cases[] = {{0x05, 0x0020, 0}, {0x30, 0x0003, 1}, {0x6F, 0x8007, 0}, {0x25, 0x0060, 0}};
  // 0x6F starts at channel 15 and adds three more, which wrap to 0, 1 and 2: bit 15 plus 0x0007
  // gives 0x8007. Bit 4 is clear, so the knee is hard.
  for (const Case& c : cases) {
    f.driver->setCompressorSource(1, c.value);
    EXPECT_EQ(f.chip->detectorSources[1], c.sources) << "value " << c.value;
    EXPECT_EQ(f.chip->detectors[1].softKnee, c.softKnee) << "value " << c.value;
  }
}

TEST(ToneBank, EnvelopeEvaluationIsLinearWithinASegment) {
  struct Case {
    int start, level, duration, time;
    int expected;
  };
  // (t * level + (d - t) * start) * 8 / d, truncated; level * 8 when d is 0.
  const Case cases[] = {{10, 100, 62, 31, 440},
                        {101, 10, 3, 1, 565},
                        {0, 127, 1000, 1000, 1016},
                        {50, 7, 0, 0, 56},
                        {127, 0, 4, 0, 1016}};
  // The factor 8 is applied before dividing, which keeps part of the fraction: 101 to 10 at 1 of 3
  // gives 212 * 8 / 3 = 565, whereas 212 / 3 * 8 would give 560.
  for (const Case& c : cases) {
    EnvelopeState e;
    e.segment = 2;
    e.start = c.start;
    e.level[2] = c.level;
    e.duration[2] = c.duration;
    e.time = c.time;
    EXPECT_EQ(e.evaluate(), c.expected) << c.start << " -> " << c.level << " at " << c.time;
    // The stored value matters beyond the return value: a release starts from value / 8.
    EXPECT_EQ(e.value, c.expected) << "the value is kept";
  }
  // Durations follow the square of the setting, so half the range gives about a quarter of the
  // longest time.
  EXPECT_EQ(envelopeDuration(127), 1000);
  EXPECT_EQ(envelopeDuration(64), 253) << "64 * 64 * 1000 / 16129 = 253.9";
}

// The envelope's division by its segment duration is a multiply and shift; it must equal the
// division for every numerator an envelope can produce. The quotient changes only at multiples
// of d, so checking each multiple and the value just below it covers every numerator < 2^20.
TEST(ToneBank, DurationDivisionIsExact) {
  for (int32_t d = 1; d <= kMaxEnvelopeDuration; ++d) {
    // The bound leaves room for the largest numerator: 127 * 1000 * 8 = 1016000, below 1048576.
    for (int32_t n = 0; n < (1 << 20); n += d) {
      ASSERT_EQ(divideByDuration(n, d), n / d) << n << " / " << d;
      if (n == 0) continue;
      ASSERT_EQ(divideByDuration(n - 1, d), (n - 1) / d) << n - 1 << " / " << d;
    }
    // The last multiple of d usually falls short of the bound, so the top numerator is checked on
    // its own: for 1000 the loop ends at 1048000.
    ASSERT_EQ(divideByDuration((1 << 20) - 1, d), ((1 << 20) - 1) / d) << "top, / " << d;
  }
  // An arithmetic shift alone would round down to -5.
  EXPECT_EQ(divideByDuration(-17, 4), -4) << "truncates toward zero below 0";
  // A numerator beyond the 20-bit range must still match plain division, here 699050.
  EXPECT_EQ(divideByDuration(1 << 21, 3), (1 << 21) / 3);
}

}  // namespace
}  // namespace koru
