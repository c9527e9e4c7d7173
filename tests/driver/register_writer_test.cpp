// The register writer: where writes go, key code and fraction, pan, and the level compositions.
#include <gtest/gtest.h>

#include <array>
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

// Voice 2 playing `note` for channel 0 under a bend: its pitch written.
VoiceState& writeBentPitch(DriverFixture& f, int note, int bend, int bendRange) {
  f.driver->channels[0].bend = bend;
  f.driver->channels[0].bendRange = bendRange;
  VoiceState& voice = f.driver->voices[2];
  voice.channel = 0;
  voice.note = note;
  f.driver->writePitch(2);
  return voice;
}

TEST(RegisterWriter, PitchToKeyCodeAndFraction) {
  const PitchCase cases[] = {
      {61, 0, 2, 0, 0x50, 0x00},       // C# of octave 5
      {69, 0, 2, 0, 0x5A, 0x00},       //
      {60, 8191, 2, 0, 0x50, 0xFC},    // just under note 62
      {69, 0, 2, 1, 0x58, 0x14},       // 4 MHz: 125861 / 65536 semitone lower
      {72, 0, 2, 2, 0x5E, 0x00},       // 3.579545 MHz: 144 / 65536 higher, below one KF step
      {64, -4096, 12, 0, 0x4C, 0x00},  // bend of -6 semitones: note 58 (A#)
      // The low end holds instead of wrapping: the lowest key code below note 1. Note 96 is the
      // top key code; above it, see NotesAboveTheTopKeyPlayOctavesDownOnRaisedMultiples.
      {1, 0, 2, 0, 0x00, 0x00},
      {0, 0, 2, 0, 0x00, 0x00},
      {60, -8192, 95, 0, 0x00, 0x00},
      {96, 0, 2, 0, 0x7E, 0x00},
  };
  for (const PitchCase& c : cases) {
    DriverFixture f;
    f.driver->clockIndex = c.clockIndex;
    writeBentPitch(f, c.note, c.bend, c.bendRange);
    EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x2A, c.keyCode, 0}, {0x32, c.keyFraction, 0}}))
        << "note " << c.note << " bend " << c.bend << " range " << c.bendRange << " clock "
        << c.clockIndex;
  }
}

// The chip's key codes end at note 96 (octave 7, C). A higher note plays one or more octaves
// lower with every operator's multiple raised as many octaves (MUL 0 is one half: 0 -> 1 -> 2);
// a multiple that would pass 15 holds there (that operator runs above 33 kHz either way).
TEST(RegisterWriter, NotesAboveTheTopKeyPlayOctavesDownOnRaisedMultiples) {
  struct Case {
    const char* what;
    std::array<int, 4> muls;  // M1, M2, C1, C2
    int note;
    int bend;
    int bendRange;
    int keyCode;
    int keyFraction;
    std::array<int, 4> written;  // the multiples written; -1: none written
  };
  const Case cases[] = {
      {"one octave", {1, 1, 1, 1}, 97, 0, 2, 0x70, 0x00, {2, 2, 2, 2}},         // note 85
      {"MUL 0 is a half", {0, 1, 2, 7}, 108, 0, 2, 0x7E, 0x00, {1, 2, 4, 14}},  // note 96
      {"two octaves", {0, 1, 2, 3}, 109, 0, 2, 0x70, 0x00, {2, 4, 8, 12}},      // note 85
      {"a multiple held at 15", {1, 1, 4, 1}, 109, 0, 2, 0x70, 0x00, {4, 4, 15, 4}},
      {"MUL 8 held at 15", {8, 1, 1, 1}, 100, 0, 2, 0x74, 0x00, {15, 2, 2, 2}},  // note 88
      // 127 + 95 semitones less 1/8192 is 221.988: eleven octaves down, 89.988; every multiple
      // is past 15 from five octaves on.
      {"note 127 bent up 95", {0, 0, 0, 0}, 127, 8191, 95, 0x75, 0xFC, {15, 15, 15, 15}},
      // A bend of +2 from note 94 reaches 96 - 1/4096 semitone: note 95 with the top fraction,
      // unshifted; +2 from note 96 is note 98, played as 86.
      {"a bend to just under 96", {1, 1, 1, 1}, 94, 8191, 2, 0x7D, 0xFC, {-1, -1, -1, -1}},
      {"a bend past 97", {1, 1, 1, 1}, 96, 4096, 4, 0x71, 0x00, {2, 2, 2, 2}},
  };
  for (const Case& c : cases) {
    DriverFixture f;
    ToneData& tone = f.driver->bank[0];
    for (int s = 0; s < 4; ++s) tone.setOp(s, ToneData::kMUL, c.muls[s]);
    tone.setOp(2, ToneData::kDT1, 3);
    VoiceState& voice = writeBentPitch(f, c.note, c.bend, c.bendRange);
    std::vector<Write> expected;
    for (int s = 0; s < 4; ++s) {
      // DT1 3 on C1 stays in the upper bits beside its raised multiple.
      if (c.written[s] >= 0) {
        expected.push_back({0x42 + 8 * s, (s == 2 ? 0x30 : 0) | c.written[s], 0});
      }
    }
    expected.push_back({0x2A, c.keyCode, 0});
    expected.push_back({0x32, c.keyFraction, 0});
    EXPECT_EQ(f.takeWrites(), expected) << c.what;

    // Written again, nothing about the multiples changes; back under the top they return.
    f.driver->writePitch(2);
    EXPECT_EQ(f.takeWrites().size(), 2u) << c.what << ": only the key code and fraction again";
    voice.note = 60;
    f.driver->channels[0].bend = 0;
    f.driver->writePitch(2);
    const std::vector<Write> back = f.takeWrites();
    EXPECT_EQ(back.size(), c.written[0] >= 0 ? 6u : 2u) << c.what;
    if (c.written[0] >= 0) {
      EXPECT_EQ(back[3], (Write{0x5A, c.muls[3], 0})) << c.what;
    }
  }
}

// Sounding pitch of voice v's C2 in cents above note 1 (key code 0x00), from the registers last
// written: semitone of the key code, key fraction in 1/64 semitone, and the octaves its multiple
// adds over MUL 1 (MUL 0 is a half).
struct PitchRegisters {
  int keyCode = 0;
  int keyFraction = 0;
  int mul = 1;
  void take(const std::vector<Write>& writes, int v) {
    for (const Write& w : writes) {
      if (w.reg == 0x28 + v) keyCode = w.data;
      if (w.reg == 0x30 + v) keyFraction = w.data;
      if (w.reg == 0x58 + v) mul = w.data & 15;
    }
  }
  double cents() const {
    constexpr int kCodes[16] = {0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1};
    const int semitone = (keyCode >> 4) * 12 + kCodes[keyCode & 15];
    return 100.0 * (semitone + (keyFraction >> 2) / 64.0) +
           1200.0 * std::log2(mul == 0 ? 0.5 : mul);
  }
};

// A glide and a bend across the top key: at every tick the chip plays the voice's pitch to within
// one key fraction step (1/64 semitone, truncated), above and below the top alike, so the sound
// never jumps where the octave and the multiples change.
TEST(RegisterWriter, GlidesAndBendsAcrossTheTopKeyKeepThePitch) {
  DriverFixture f;
  ChannelState& c = f.driver->channels[0];
  c.portamentoOn = true;
  c.portamentoTime = 40;
  c.bendRange = 12;
  f.driver->noteOn(0, 88, 100);
  f.driver->noteOn(0, 106, 100);  // glides up from 88 over 40 ticks
  const int v = f.driver->findVoice(0, 106);
  PitchRegisters regs;
  regs.take(f.takeWrites(), v);
  auto check = [&](const char* what, int tick) {
    const VoiceState& voice = f.driver->voices[v];
    const double intended =
        100.0 * (106 - 1) + 100.0 * (voice.portaOffset + c.bend * 8 * c.bendRange) / 65536.0;
    EXPECT_LE(regs.cents(), intended + 1e-6) << what << " tick " << tick;
    EXPECT_GT(regs.cents(), intended - 100.0 / 64) << what << " tick " << tick;
  };
  check("glide", 0);
  for (int t = 1; t <= 45; ++t) {
    f.driver->tick();
    regs.take(f.takeWrites(), v);
    check("glide", t);
  }
  EXPECT_EQ(regs.mul, 2) << "note 106 plays an octave down on MUL 2";
  // Down from +12 over the top and back: 118 to 94 and back to 106.
  for (int t = 0; t <= 64; ++t) {
    const int bend = t <= 32 ? 8191 - t * 511 : -8192 + (t - 32) * 256;
    f.driver->pitchBend(0, bend + 8192);
    regs.take(f.takeWrites(), v);
    check("bend", t);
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
