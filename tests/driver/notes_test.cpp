// Notes and voices: the note-on register stream, poly and fixed mode, stealing, reuse, noise on a
// real chip, portamento start, release, and a note heard through the chip.
#include <gtest/gtest.h>

#include <cmath>

#include "driver_fixture.h"
#include "support/allocation_counter.h"
#include "support/frequency.h"

namespace koru {
namespace {

using test::DriverFixture;
using test::Write;

// A four-operator tone with a different value in every field, as program 5.
void loadTestTone(ToneData& tone) {
  tone.set(ToneData::kCON, 4);
  tone.set(ToneData::kFL, 5);
  tone.set(ToneData::kAMS, 2);
  tone.set(ToneData::kPMS, 3);
  tone.set(ToneData::kNFRQ, 7);
  tone.set(ToneData::kLFRQ, 200);
  tone.set(ToneData::kPMD, 20);
  tone.set(ToneData::kAMD, 10);
  tone.set(ToneData::kWF, 2);
  tone.set(ToneData::kSLOT, 120);
  // TL, D1L, AR, D1R, D2R, RR, KS, DT1, MUL, DT2, AMS-EN per slot M1, M2, C1, C2.
  const int ops[4][11] = {{30, 2, 31, 5, 2, 7, 1, 3, 1, 0, 0},
                          {40, 3, 25, 6, 3, 8, 2, 0, 2, 1, 0},
                          {10, 4, 28, 7, 4, 9, 0, 5, 3, 0, 128},
                          {0, 5, 31, 8, 5, 10, 3, 7, 4, 2, 128}};
  for (int s = 0; s < 4; ++s) {
    for (int field = 0; field < 11; ++field) tone.setOp(s, field, ops[s][field]);
  }
}

// The note-on of note 69 (velocity 127) on channel 0 with the test tone, voice 0, at offset 100,
// worked out field by field.
std::vector<Write> expectedNoteOn() {
  const int t = 100;
  return {
      {0x00, 0, t},
      {0x0F, 0x07, t},  // noise off, NFRQ 7
      {0x00, 0, t},
      {0x1B, 2, t},  // LFO waveform
      {0x00, 0, t},
      {0x19, 0x94, t},  // PMD 20 | 0x80
      {0x00, 0, t},
      {0x19, 0x0A, t},  // AMD 10
      {0x00, 0, t},
      {0x18, 0xC8, t},  // LFRQ 200
      // M1: DT1 3 MUL 1, KS 1 AR 31, D1R 5, DT2 0 D2R 2, D1L 2 RR 7
      {0x40, 0x31, t},
      {0x80, 0x5F, t},
      {0xA0, 0x05, t},
      {0xC0, 0x02, t},
      {0xE0, 0x27, t},
      // M2: MUL 2, KS 2 AR 25, D1R 6, DT2 1 D2R 3, D1L 3 RR 8
      {0x48, 0x02, t},
      {0x88, 0x99, t},
      {0xA8, 0x06, t},
      {0xC8, 0x43, t},
      {0xE8, 0x38, t},
      // C1: DT1 5 MUL 3, AR 28, AMS-EN D1R 7, D2R 4, D1L 4 RR 9
      {0x50, 0x53, t},
      {0x90, 0x1C, t},
      {0xB0, 0x87, t},
      {0xD0, 0x04, t},
      {0xF0, 0x49, t},
      // C2: DT1 7 MUL 4, KS 3 AR 31, AMS-EN D1R 8, DT2 2 D2R 5, D1L 5 RR 10
      {0x58, 0x74, t},
      {0x98, 0xDF, t},
      {0xB8, 0x88, t},
      {0xD8, 0x85, t},
      {0xF8, 0x5A, t},
      // LFO restart around PMS 3 / AMS 2
      {0x01, 2, t},
      {0x38, 0x32, t},
      {0x01, 0, t},
      // FL 5, CON 4, both sides; emulator pan 64
      {0x20, 0xEC, t},
      {0x00, 0, t},
      {0x03, 64, t},
      {0x28, 0x5A, t},
      {0x30, 0x00, t},  // note 69
      {0x60, 30, t},
      {0x68, 40, t},
      {0x70, 10, t},
      {0x78, 0, t},  // TL, no extra
      {0x02, 127, t},
      {0x04, 127, t},  // volume, expression
      {0x01, 0, t},
      {0x08, 0x78, t},  // key on all four
  };
}

struct NoteFixture : DriverFixture {
  NoteFixture() {
    loadTestTone(driver->bank[5]);
    driver->channels[0].program = 5;
  }
};

TEST(Notes, NoteOnWritesTheToneThenPitchLevelsAndKeyOn) {
  NoteFixture f;
  f.driver->curOffset = 100;
  f.driver->noteOn(0, 69, 127);
  EXPECT_EQ(f.takeWrites(), expectedNoteOn());
  EXPECT_EQ(f.chip->voiceMidiChannel[0], 0);
  EXPECT_EQ(f.driver->channels[0].lastNote, 69);
  EXPECT_EQ(f.driver->activeVoices.size(), 1);
  EXPECT_EQ(f.driver->freeVoices.front(), 1);
}

// The key writes (0x08) among a note's writes.
std::vector<Write> keyWrites(const std::vector<Write>& writes) {
  std::vector<Write> keys;
  for (const Write& w : writes) {
    if (w.reg == 0x08) keys.push_back(w);
  }
  return keys;
}

// A key struck again while its note sounds restarts that note's voice: the key goes up and down
// again, so the chip starts a new attack, in both voice modes; one note-off ends it.
TEST(Notes, AKeyStruckAgainRestartsItsVoice) {
  for (const bool poly : {true, false}) {
    NoteFixture f;
    f.driver->setVoiceMode(poly);
    f.driver->noteOn(0, 60, 100);
    f.takeWrites();
    f.driver->curOffset = 3;
    f.driver->noteOn(0, 60, 90);
    const std::vector<Write> writes = f.takeWrites();
    EXPECT_EQ(writes.front(), (Write{0x08, 0, 3})) << "poly " << poly << ": the key goes up first";
    EXPECT_EQ(keyWrites(writes), (std::vector<Write>{{0x08, 0, 3}, {0x08, 0x78, 3}}))
        << "poly " << poly;
    EXPECT_EQ(f.driver->voices[0].velocity, 90) << "poly " << poly;
    if (poly) {
      EXPECT_EQ(f.driver->activeVoices.size(), 1) << "still one voice";
      EXPECT_EQ(f.driver->freeVoices.front(), 1);
    }
    f.driver->curOffset = 7;
    f.driver->noteOff(0, 60);
    EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x08, 0, 7}})) << "poly " << poly;
    EXPECT_EQ(f.driver->voices[0].note, 255);
    EXPECT_EQ(f.driver->voices[0].pitchNote, 60) << "the pitch stays for the release";
    EXPECT_EQ(f.driver->voices[0].envelopes.get(0).segment, 4) << "envelopes go into release";
    f.driver->noteOff(0, 60);
    EXPECT_TRUE(f.takeWrites().empty()) << "poly " << poly;
  }
}

// When eight notes sound, the ninth takes the oldest voice, and that voice's key goes up before
// anything else is written, so the new note starts its envelope as on a free voice.
TEST(Notes, NinthNoteStealsTheOldestVoiceWithItsKeyUpFirst) {
  NoteFixture f;
  test::RecordingDevice device;  // a real chip hears the same
  f.driver->hardware = &device;
  for (int n = 0; n < 8; ++n) f.driver->noteOn(0, 60 + n, 100);
  f.takeWrites();
  device.sent.clear();
  f.driver->noteOn(0, 70, 100);
  const std::vector<Write> writes = f.takeWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(writes.front(), (Write{0x08, 0x00, 0})) << "voice 0's key up first";
  EXPECT_EQ(keyWrites(writes), (std::vector<Write>{{0x08, 0x00, 0}, {0x08, 0x78, 0}}));
  EXPECT_EQ(device.sent, writes);
  EXPECT_EQ(f.driver->voices[0].note, 70);
  f.driver->noteOff(0, 60);
  EXPECT_TRUE(f.takeWrites().empty()) << "the first note has no voice any more";

  // A voice whose note was let go is free again: the next note takes it without a key up.
  f.driver->noteOff(0, 63);
  f.takeWrites();
  f.driver->noteOn(0, 71, 100);
  EXPECT_EQ(keyWrites(f.takeWrites()), (std::vector<Write>{{0x08, 0x7B, 0}}));
}

// What a listener hears of the stolen voice's note: its fundamental as loud as the same note on a
// free voice (within 1 dB). The tone decays, so the first note's envelope is far down when its
// voice is taken; carrying it on would start the new note 20 dB or more too quietly.
TEST(Notes, AStolenVoicesNoteSoundsAsOnAFreeVoice) {
  constexpr int kRate = 44100;
  constexpr int kNinth = 79;
  auto render = [](bool eightFirst) {
    DriverFixture f;
    ToneData& tone = f.driver->bank[0];
    tone.setOp(3, ToneData::kD1R, 12);  // C2, the carrier: a struck tone falling to D1L 8 and on
    tone.setOp(3, ToneData::kD1L, 8);
    tone.setOp(3, ToneData::kD2R, 6);
    std::vector<float> left(kRate), right(kRate);
    float* out[2] = {left.data(), right.data()};
    // Eight pure sines an octave and more under the ninth, held for one second of ticks.
    if (eightFirst) {
      for (int n = 0; n < 8; ++n) f.driver->noteOn(0, 48 + n, 127);
    }
    for (int t = 0; t < 100; ++t) {
      f.chip->render(441, out, true);
      f.driver->tick();
    }
    f.driver->noteOn(0, kNinth, 127);
    f.chip->render(kRate / 10, out, true);
    return left;
  };
  // The init tone's carrier at MUL 1 sounds an octave over the note: note 69 is 880 Hz.
  const double hz = 880.0 * std::pow(2.0, (kNinth - 69) / 12.0);
  const std::vector<float> stolen = render(true);
  const std::vector<float> free = render(false);
  const double db = 20.0 * std::log10(test::amplitudeAt(stolen.data() + 441, 3528, hz, kRate) /
                                      test::amplitudeAt(free.data() + 441, 3528, hz, kRate));
  EXPECT_NEAR(db, 0.0, 1.0) << "the stolen voice's note against the same note on a free voice";
}

TEST(Notes, ReuseOffFalsePrefersTheVoiceThatLastPlayedTheChannel) {
  for (const bool reuseOff : {true, false}) {
    NoteFixture f;
    f.driver->reuseOff = reuseOff;
    f.driver->noteOn(0, 60, 100);
    f.driver->noteOff(0, 60);  // voice 0 goes to the back of the free list
    f.driver->noteOn(0, 62, 100);
    const int expected = reuseOff ? 1 : 0;
    EXPECT_EQ(f.driver->voices[expected].note, 62) << "reuseOff " << reuseOff;
    EXPECT_EQ(f.driver->activeVoices.front(), expected);
  }
}

TEST(Notes, FixedModeIsMonophonicWithLegato) {
  NoteFixture f;
  f.driver->setVoiceMode(false);
  f.driver->channels[1].program = 5;
  f.driver->noteOn(9, 60, 100);  // MIDI channel 10 plays as channel 1, on voice 1
  std::vector<Write> writes = f.takeWrites();
  EXPECT_EQ(writes.back(), (Write{0x08, 0x79, 0}));
  f.driver->noteOn(1, 64, 100);
  writes = f.takeWrites();
  for (const Write& w : writes) EXPECT_NE(w.reg, 0x08) << "no second key on";
  EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x29, 0x54, 0}), writes.end())
      << "the pitch moves to note 64";
  f.driver->noteOff(1, 60);
  EXPECT_TRUE(f.takeWrites().empty());
  f.driver->allNotesOff(1);
  EXPECT_TRUE(f.takeWrites().empty()) << "fixed-mode notes are not in the voice lists";
  f.driver->noteOff(9, 64);
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x08, 1, 0}}));
}

TEST(Notes, FixedModeLegatoGlidesWithAPortamentoTime) {
  NoteFixture f;
  f.driver->setVoiceMode(false);
  ChannelState& c = f.driver->channels[2];
  c.portamentoTime = 10;
  f.driver->noteOn(2, 60, 100);
  EXPECT_EQ(f.driver->voices[2].portaOffset, 0) << "no glide into the first note";
  f.driver->noteOn(2, 64, 100);
  EXPECT_EQ(f.driver->voices[2].portaOffset, -4 * 65536);
  EXPECT_EQ(f.driver->voices[2].portaStep, 4 * 65536 / 10);
}

// Regression: the first glide after a channel reset started 255 - n semitones away.
TEST(Notes, FirstPortamentoAfterResetStartsAtTheNote) {
  NoteFixture f;
  ChannelState& c = f.driver->channels[0];
  c.portamentoOn = true;
  c.portamentoTime = 20;
  f.driver->noteOn(0, 60, 100);
  EXPECT_EQ(f.driver->voices[0].portaOffset, 0);
  EXPECT_EQ(f.driver->voices[0].portaStep, 0);
  f.driver->noteOn(0, 67, 100);
  EXPECT_EQ(f.driver->voices[1].portaOffset, -7 * 65536);
  EXPECT_EQ(f.driver->voices[1].portaStep, 7 * 65536 / 20);
}

TEST(Notes, NoiseTonesGoToVoiceSevenOnARealChip) {
  NoteFixture f;
  test::RecordingDevice device;
  f.driver->hardware = &device;
  ToneData& noise = f.driver->bank[9];
  noise.set(ToneData::kNE, 128);
  noise.set(ToneData::kNFRQ, 20);
  f.driver->channels[3].program = 9;
  f.driver->channels[3].volume = 64;
  f.driver->noteOn(3, 50, 127);
  const std::vector<Write> writes = f.takeWrites();
  EXPECT_EQ(writes.front(), (Write{0x00, 7, 0}));
  EXPECT_EQ(writes[1], (Write{0x0F, 0x94, 0})) << "NE | NFRQ 20";
  EXPECT_EQ(writes.back(), (Write{0x08, 0x47, 0})) << "SLOT 64 on voice 7";
  EXPECT_EQ(device.sent.size(), writes.size()) << "every write reaches the device too";
  for (const Write& w : writes) {
    EXPECT_NE(w.reg, 0x02) << "volume folds into TL on a real chip";
    EXPECT_NE(w.reg, 0x18) << "only MIDI channel 1 sets the one LFO of a real chip";
  }
  // The init tone's carrier C2 at TL 0, volume 64: 16 steps.
  EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x7F, 16, 0}), writes.end());
  f.driver->noteOn(3, 52, 127);
  EXPECT_EQ(f.driver->voices[7].note, 52) << "the next noise note takes voice 7 again";
}

TEST(Notes, AllNotesOffAndAllSoundOff) {
  NoteFixture f;
  f.driver->noteOn(0, 60, 100);
  f.driver->noteOn(0, 64, 100);
  f.driver->noteOn(1, 67, 100);
  f.takeWrites();
  f.driver->allNotesOff(0);
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x08, 0, 0}, {0x08, 1, 0}}));
  f.driver->allSoundOff(1);
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x09, 2, 0}}));
  EXPECT_TRUE(f.driver->activeVoices.empty());
  EXPECT_EQ(f.driver->freeVoices.size(), 8);
}

TEST(Notes, SilenceAllFreesEveryVoiceAndResetsTheOperators) {
  NoteFixture f;
  f.driver->noteOn(0, 60, 100);
  f.driver->noteOn(4, 61, 100);
  f.driver->silenceAll();
  EXPECT_EQ(f.chip->queueCount, 0) << "the operator reset also empties the queue";
  EXPECT_TRUE(f.driver->activeVoices.empty());
  EXPECT_EQ(f.driver->voices[0].note, 255);
  EXPECT_EQ(f.chip->op(0, OpmChip::kC2).state, OpmOperator::kReleaseMax);
}

TEST(Notes, InitToneNoteSoundsThroughTheChip) {
  DriverFixture f;
  f.driver->noteOn(0, 69, 127);
  std::vector<float> left(44100);
  std::vector<float> right(44100);
  float* out[2] = {left.data(), right.data()};
  f.chip->render(4410, out, true);
  f.chip->render(44100, out, true);

  // Note 69 is KC 0x5A: octave block 6 at the start of note A (2062 at the chip's rate), MUL 1.
  const int64_t entry = (int64_t{2062} << 3) * 32 * 111875 / 44100;
  const double expectedHz = static_cast<double>((entry * 2) >> 7) * 44100.0 / 1048576.0;
  double first = -1;
  double last = -1;
  int crossings = 0;
  float peak = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    peak = std::max(peak, std::fabs(left[i]));
    if (left[i - 1] < 0 && left[i] >= 0) {
      const double at = static_cast<double>(i - 1) + left[i - 1] / (left[i - 1] - left[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  EXPECT_NEAR((crossings - 1) * 44100.0 / (last - first), expectedHz, 0.1);
  // Full carrier (32768) at the centre pan (11394 of 16129), through the filter at its default
  // output level: ((32768 * 11394) >> 5 >> 7) & ~7 = 91152, >> 5 = 2848.
  EXPECT_NEAR(peak * 32767.0f, 2848.0f, 1.5f);
  EXPECT_EQ(left, right) << "centre pan: both sides alike";
}

TEST(Notes, OutOfRangeMidiValuesStayInsideTheTables) {
  NoteFixture f;
  f.driver->noteOn(16 + 2, 128 + 60, 256 + 100);  // channel 2, note 60, velocity 100
  EXPECT_EQ(f.driver->voices[0].channel, 2);
  EXPECT_EQ(f.driver->voices[0].note, 60);
  EXPECT_EQ(f.driver->voices[0].velocity, 100);
  f.driver->noteOff(-14, 60);  // channel 2 again
  EXPECT_EQ(f.driver->voices[0].note, 255);
  EXPECT_TRUE(f.driver->controlChange(32 + 2, 128 + 7, 90));
  EXPECT_EQ(f.driver->channels[2].volume, 90);
  f.driver->pitchBend(2, 0x4000 + 8192);
  EXPECT_EQ(f.driver->channels[2].bend, 0);
  f.driver->programChange(2, 200);
  EXPECT_EQ(f.driver->channels[2].program, 200 & 127);
}

TEST(Notes, NotePathAllocatesNothing) {
  NoteFixture f;
  f.driver->reuseOff = false;
  const long before = test::allocationCount();
  for (int round = 0; round < 3; ++round) {
    for (int n = 0; n < 12; ++n) f.driver->noteOn(n % 3, 48 + n, 100);
    for (int n = 0; n < 12; n += 2) f.driver->noteOff(n % 3, 48 + n);
    f.driver->allNotesOff(0);
    f.driver->allSoundOff(1);
  }
  f.driver->setVoiceMode(false);
  f.driver->noteOn(1, 60, 100);
  f.driver->noteOff(1, 60);
  f.driver->silenceAll();
  EXPECT_EQ(test::allocationCount(), before);
}

}  // namespace
}  // namespace koru
