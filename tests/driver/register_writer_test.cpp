// The register writer: where writes go, key code and fraction, pan, and the level compositions.
#include <gtest/gtest.h>

#include <cmath>

#include "driver_fixture.h"

namespace koru {
namespace {

using test::DriverFixture;
using test::Write;

TEST(RegisterWriter, WritesGoToTheQueueAndTheDeviceStampedWithTheOffset) {
  DriverFixture f;
  test::RecordingDevice device;
  f.driver->curOffset = 300;
  f.driver->writeRegister(0x28, 0x4A);
  f.driver->hardware = &device;
  f.driver->curOffset = 441;
  f.driver->writeRegister(0x08, 0x78);
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x28, 0x4A, 300}, {0x08, 0x78, 441}}));
  // 441 samples at 44.1 kHz are 10 ms.
  EXPECT_EQ(device.sent, (std::vector<Write>{{0x08, 0x78, 10}}));
}

TEST(RegisterWriter, FullQueueDropsTheWriteUntilDrained) {
  DriverFixture f;
  for (int i = 0; i < 65535; ++i) f.driver->writeRegister(0x07, 0);
  f.driver->writeRegister(0x00, 3);
  EXPECT_EQ(f.chip->queueCount, 65535);
  float left[1];
  float right[1];
  float* out[2] = {left, right};
  f.chip->render(1, out, true);
  f.driver->writeRegister(0x00, 3);
  EXPECT_EQ(f.chip->queueCount, 1) << "the queue accepts again once drained";
}

struct PitchCase {
  int note;
  int bend;
  int bendRange;
  int clockIndex;
  int keyCode;
  int keyFraction;
};

TEST(RegisterWriter, PitchToKeyCodeAndFraction) {
  const PitchCase cases[] = {
      {61, 0, 2, 0, 0x50, 0x00},       // C# of octave 5
      {69, 0, 2, 0, 0x5A, 0x00},       //
      {60, 8191, 2, 0, 0x50, 0xFC},    // just under note 62
      {69, 0, 2, 1, 0x58, 0x14},       // 4 MHz: 125861 / 65536 semitone lower
      {72, 0, 2, 2, 0x5E, 0x00},       // 3.579545 MHz: 144 / 65536 higher, below one KF step
      {64, -4096, 12, 0, 0x4C, 0x00},  // bend of -6 semitones: note 58 (A#)
      // The ends hold instead of wrapping: the lowest key code below note 1, the highest with
      // the top fraction above note 96.
      {1, 0, 2, 0, 0x00, 0x00},
      {0, 0, 2, 0, 0x00, 0x00},
      {60, -8192, 95, 0, 0x00, 0x00},
      {96, 0, 2, 0, 0x7E, 0x00},
      {97, 0, 2, 0, 0x7E, 0xFC},
      {127, 8191, 95, 0, 0x7E, 0xFC},
  };
  for (const PitchCase& c : cases) {
    DriverFixture f;
    f.driver->clockIndex = c.clockIndex;
    f.driver->channels[0].bend = c.bend;
    f.driver->channels[0].bendRange = c.bendRange;
    VoiceState& voice = f.driver->voices[2];
    voice.channel = 0;
    voice.note = c.note;
    f.driver->writePitch(2);
    EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x2A, c.keyCode, 0}, {0x32, c.keyFraction, 0}}))
        << "note " << c.note << " bend " << c.bend << " range " << c.bendRange << " clock "
        << c.clockIndex;
  }
}

TEST(RegisterWriter, PitchFollowsTheReleasedNoteAndSkipsVoicesWithoutOne) {
  DriverFixture f;
  VoiceState& voice = f.driver->voices[0];
  voice.note = 255;
  voice.pitchNote = 61;
  f.driver->writePitch(0);
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x28, 0x50, 0}, {0x30, 0, 0}}));
  voice.pitchNote = 255;
  f.driver->writePitch(0);
  EXPECT_TRUE(f.takeWrites().empty());
}

TEST(RegisterWriter, PanChoosesTheChipSidesAndTheEmulatorsPan) {
  struct Case {
    int pan;
    int sides;
  };
  const Case cases[] = {{0, 0x40}, {31, 0x40}, {32, 0xC0}, {64, 0xC0}, {96, 0xC0}, {97, 0x80}};
  for (const Case& c : cases) {
    DriverFixture f;
    f.driver->bank[0].set(ToneData::kFL, 5);
    f.driver->bank[0].set(ToneData::kCON, 4);
    f.driver->writePan(c.pan, 3);
    EXPECT_EQ(f.takeWrites(),
              (std::vector<Write>{{0x23, 0x2C | c.sides, 0}, {0x00, 3, 0}, {0x03, c.pan, 0}}))
        << "pan " << c.pan;
  }
}

TEST(RegisterWriter, VelocityCurve) {
  EXPECT_FLOAT_EQ(ToneDriver::velocityCurve(127, 127), 127.0f);
  EXPECT_FLOAT_EQ(ToneDriver::velocityCurve(64, 127), 64.0f) << "sense 127 is linear";
  // Sense 71: exponent 1 / e; 127 * (64 / 127)^0.3679 = 98.70.
  EXPECT_NEAR(ToneDriver::velocityCurve(64, 71), 98.70f, 0.01f);
  // Sense 0: exponent 1 / e^(127 / 56) = 0.10354; 127 * (1 / 127)^0.10354 = 76.91.
  EXPECT_NEAR(ToneDriver::velocityCurve(1, 0), 76.91f, 0.01f);
}

// A voice of channel 0 playing bank tone 0 with algorithm 4: C1 and C2 carriers, M1 and M2 not.
struct LevelProbe {
  DriverFixture f;
  test::RecordingDevice device;
  LevelProbe(int velocity) {
    f.driver->bank[0].set(ToneData::kCON, 4);
    VoiceState& voice = f.driver->voices[1];
    voice.channel = 0;
    voice.velocity = velocity;
  }
  int attenuation(int slot) { return f.driver->extraAttenuation(1, slot); }
};

TEST(RegisterWriter, VelocityAttenuatesCarriersOnlyByDefault) {
  LevelProbe probe(64);
  // -8 * log2((64 / 127)^2) = 15.82, rounded to 16 steps.
  EXPECT_EQ(probe.attenuation(ToneData::kC1), 16);
  EXPECT_EQ(probe.attenuation(ToneData::kC2), 16);
  EXPECT_EQ(probe.attenuation(ToneData::kM1), 0);
  EXPECT_EQ(probe.attenuation(ToneData::kM2), 0);
  probe.f.driver->channels[0].velocitySense[ToneData::kC2] = 0;
  probe.f.driver->channels[0].velocitySense[ToneData::kM1] = 127;
  EXPECT_EQ(probe.attenuation(ToneData::kC2), 0) << "sense 0: velocity has no effect";
  EXPECT_EQ(probe.attenuation(ToneData::kM1), 16) << "a modulator given sense 127";
}

TEST(RegisterWriter, VolumeAndExpressionFoldIntoCarriersForARealChip) {
  LevelProbe probe(127);
  ChannelState& c = probe.f.driver->channels[0];
  c.volume = 64;
  EXPECT_EQ(probe.attenuation(ToneData::kC2), 0) << "the emulator applies volume itself";
  probe.f.driver->hardware = &probe.device;
  // -8 * log2((64 * 127 / 16129)^2) = 15.82 steps.
  EXPECT_EQ(probe.attenuation(ToneData::kC2), 16);
  EXPECT_EQ(probe.attenuation(ToneData::kM1), 0);
  c.volume = 127;
  c.expression = 0;
  EXPECT_EQ(probe.attenuation(ToneData::kC1), 127) << "silence";
  probe.f.driver->hardware = nullptr;
  probe.f.driver->recording = true;
  EXPECT_EQ(probe.attenuation(ToneData::kC1), 127) << "the S98 log hears levels as TL too";
}

TEST(RegisterWriter, OperatorLevelClampsAndFollowsTheLevelController) {
  LevelProbe probe(127);
  ToneDriver& d = *probe.f.driver;
  d.bank[0].setOp(ToneData::kM2, ToneData::kTL, 20);
  ChannelState& c = d.channels[0];
  const ToneData eff = d.effectiveTone(0, 0);
  struct Case {
    int pair;
    int base;
  };
  // Coarse offset ((pair & 0x7FFF) - 0x4000) >> 8 moves TL 20 by -64..63, clamped to 0..127.
  const Case cases[] = {{0x4000, 20}, {0x7F00, 83}, {0x0000, 0}, {0x3000, 4}, {0x40FE, 20}};
  for (const Case& k : cases) {
    c.levelOffset[ToneData::kM2] = k.pair;
    EXPECT_EQ(d.baseLevel(eff, 0, ToneData::kM2), k.base) << "pair " << k.pair;
  }
  d.hardware = &probe.device;
  c.expression = 0;
  d.writeOperatorLevel(100, 1, ToneData::kC2);
  d.writeOperatorLevel(100, 1, ToneData::kM2);
  EXPECT_EQ(probe.f.takeWrites(), (std::vector<Write>{{0x79, 127, 0}, {0x69, 100, 0}}))
      << "TL is clamped to 127";
}

TEST(RegisterWriter, EnvelopesAndSoftLfosReachLevelsAndPitch) {
  LevelProbe probe(127);
  ToneDriver& d = *probe.f.driver;
  ChannelState& c = d.channels[0];
  VoiceState& voice = d.voices[1];
  // Envelope 3 on C1's level at depth 40, its value at 512: (1024 - 512) * 40 / 1024 = 20.
  c.envelopes[3].target = kTargetC1;
  c.envelopes[3].depth = 40;
  EnvelopeState running = voice.envelopes.get(3);
  running.segment = 0;
  running.level[0] = 64;
  voice.envelopes.set(3, running);
  EXPECT_EQ(probe.attenuation(ToneData::kC1), 20);
  EXPECT_EQ(probe.attenuation(ToneData::kC2), 0) << "only C1 is targeted";
  // Default envelopes target the carriers at depth 0, which adds nothing.
  c.envelopes[3].target = kTargetPitch;
  voice.note = 60;
  d.writePitch(1);
  // 40 * 512 * 32 = 655360 = 10 semitones: note 70, KC 0x5C.
  const std::vector<Write> writes = probe.f.takeWrites();
  EXPECT_EQ(writes, (std::vector<Write>{{0x29, 0x5C, 0}, {0x31, 0x00, 0}}));
}

}  // namespace
}  // namespace koru
