// General MIDI mode: switching it on and off, drum channels and their kit (fixed keys, pans,
// levels, exclusive classes, noise drums on voice 7), the sustain pedal, GM's controllers.
#include <gtest/gtest.h>

#include <algorithm>

#include "driver_fixture.h"

namespace koru {
namespace {

using test::DriverFixture;
using test::Write;

// A kit of two tones: 0 a sine (the init tone, C2 the carrier at TL 0), 1 the same with noise.
// Note 36 plays tone 0 at key 33, pan 30, 8 TL steps down; 38 tone 0 at key 50; 42 and 46 the
// noise tone in class 1; 80 and 81 tone 0 in class 5.
DrumKit testKit() {
  DrumKit kit;
  for (ToneData& tone : kit.tones) tone.setInit();
  kit.tones[1].set(ToneData::kNE, 128);
  kit.tones[1].set(ToneData::kNFRQ, 31);
  kit.toneCount = 2;
  auto map = [&](int32_t note, int32_t tone, int32_t key, int32_t pan, int32_t attenuation,
                 int32_t exclusiveClass) {
    kit.notes[note] = {tone, key, pan, attenuation, exclusiveClass, "test"};
  };
  map(36, 0, 33, 30, 8, 0);
  map(38, 0, 50, 64, 0, 0);
  map(42, 1, 60, 64, 0, 1);
  map(46, 1, 60, 64, 0, 1);
  map(80, 0, 88, 64, 0, 5);
  map(81, 0, 88, 64, 0, 5);
  return kit;
}

struct GmFixture : DriverFixture {
  GmFixture() {
    driver->setDrumKit(testKit());
    driver->setGeneralMidi(true);
    takeWrites();
  }
  std::vector<Write> writesOf(int reg, const std::vector<Write>& writes) {
    std::vector<Write> found;
    for (const Write& w : writes) {
      if (w.reg == reg) found.push_back(w);
    }
    return found;
  }
  // The voice of a sounding note, or -1.
  int voiceOf(int channel, int note) { return driver->findVoice(channel, note); }
};

// The chip's key code of a MIDI note at the 3.58 MHz clock: octave (note - 1) / 12 and the note
// codes 0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14 from C#.
int keyCodeOf(int note) {
  constexpr int kCodes[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};
  return ((note - 1) / 12) << 4 | kCodes[(note - 1) % 12];
}

TEST(GeneralMidi, SystemOnAndOffSwitchChannelTenAndThePedal) {
  DriverFixture f;
  f.driver->setDrumKit(testKit());
  EXPECT_FALSE(f.driver->generalMidi) << "an instance starts outside GM mode";
  EXPECT_FALSE(f.driver->controlChange(0, 64, 127)) << "64 is free for MIDI learn outside GM";
  f.driver->noteOn(9, 36, 100);
  EXPECT_FALSE(ToneDriver::isDrumVoice(f.driver->voices[f.driver->findVoice(9, 36)]))
      << "channel 10 plays its program outside GM mode";

  f.driver->channels[3].program = 40;
  f.driver->setVoiceMode(false);
  f.takeWrites();
  f.driver->setGeneralMidi(true);
  const std::vector<Write> damped = f.takeWrites();
  for (int v = 0; v < 8; ++v) {
    EXPECT_NE(std::find(damped.begin(), damped.end(), Write{0x09, v, 0}), damped.end())
        << "GM System On damps voice " << v;
  }
  EXPECT_TRUE(f.driver->polyMode);
  EXPECT_EQ(f.driver->channels[3].program, 0) << "programs start over";
  EXPECT_TRUE(f.driver->channels[9].drums);
  EXPECT_FALSE(f.driver->channels[0].drums);
  EXPECT_TRUE(f.driver->controlChange(0, 64, 127)) << "the pedal in GM mode";
  f.driver->noteOn(9, 36, 100);
  EXPECT_TRUE(ToneDriver::isDrumVoice(f.driver->voices[f.driver->findVoice(9, 36)]));

  f.driver->setGeneralMidi(false);
  EXPECT_FALSE(f.driver->channels[9].drums);
  EXPECT_FALSE(f.driver->channels[0].sustain);
  EXPECT_EQ(f.driver->channels[0].mapSelect, 1) << "back in the map every channel starts in";
  EXPECT_FALSE(f.driver->controlChange(0, 64, 0));
}

TEST(GeneralMidi, BankSelectMakesAnyChannelADrumOrAMelodicOne) {
  GmFixture f;
  const struct {
    int channel, bank;
    bool drums;
  } cases[] = {{0, 120, true}, {0, 121, false}, {9, 121, false}, {9, 120, true}, {5, 7, false}};
  for (const auto& c : cases) {
    EXPECT_TRUE(f.driver->controlChange(c.channel, 0, c.bank));
    EXPECT_EQ(f.driver->channels[c.channel].drums, c.drums)
        << "channel " << c.channel << ", " << c.bank;
  }
  f.driver->noteOn(5, 36, 100);
  EXPECT_FALSE(ToneDriver::isDrumVoice(f.driver->voices[f.voiceOf(5, 36)]))
      << "another bank value leaves a melodic channel melodic";
}

// A drum sounds at its key with its own pan and level, whatever the channel's bend, tuning and
// portamento; the channel's pan moves the note's pan.
TEST(GeneralMidi, ADrumPlaysAtItsFixedKeyPanAndLevel) {
  GmFixture f;
  ChannelState& drums = f.driver->channels[9];
  f.driver->pitchBend(9, 16383);
  f.driver->controlChange(9, 101, 0);
  f.driver->controlChange(9, 100, 2);
  f.driver->controlChange(9, 6, 70);  // coarse tuning +6 semitones
  drums.portamentoOn = true;
  drums.portamentoTime = 20;
  drums.lastNote = 20;
  f.driver->controlChange(9, 10, 74);
  f.takeWrites();
  f.driver->noteOn(9, 36, 100);
  const int v = f.voiceOf(9, 36);
  ASSERT_NE(v, -1);
  const std::vector<Write> writes = f.takeWrites();
  EXPECT_EQ(f.writesOf(0x28 + v, writes), (std::vector<Write>{{0x28 + v, keyCodeOf(33), 0}}));
  EXPECT_EQ(f.writesOf(0x30 + v, writes), (std::vector<Write>{{0x30 + v, 0, 0}}));
  EXPECT_NE(std::find(writes.begin(), writes.end(), Write{0x03, 40, 0}), writes.end())
      << "pan 30 moved by the channel's 74: 40";
  EXPECT_EQ(f.driver->effectiveField(9, f.driver->voices[v].program,
                                     ToneData::opField(ToneData::kC2, ToneData::kTL)),
            8)
      << "the note's 8 steps on the carrier";
  EXPECT_EQ(f.driver->voices[v].portaOffset, 0) << "no glide";
  f.driver->tick();
  const std::vector<Write> ticked = f.takeWrites();
  EXPECT_EQ(f.writesOf(0x28 + v, ticked).back().data, keyCodeOf(33)) << "the tick keeps the key";
  EXPECT_EQ(f.writesOf(0x20 + v, ticked).back().data & 0xC0, 0xC0) << "pan 40 sounds both sides";

  // The same tuning moves a melodic note: note 60 at +6 semitones sounds as 66, bend aside.
  f.driver->pitchBend(0, 8192);
  f.driver->controlChange(0, 101, 0);
  f.driver->controlChange(0, 100, 2);
  f.driver->controlChange(0, 6, 70);
  f.driver->noteOn(0, 60, 100);
  const int m = f.voiceOf(0, 60);
  EXPECT_EQ(f.writesOf(0x28 + m, f.takeWrites()).back().data, keyCodeOf(66));
}

TEST(GeneralMidi, ADrumIgnoresItsNoteOffAndRestartsWhenStruckAgain) {
  GmFixture f;
  f.driver->noteOn(9, 38, 100);
  const int v = f.voiceOf(9, 38);
  f.takeWrites();
  f.driver->noteOff(9, 38);
  EXPECT_TRUE(f.takeWrites().empty()) << "the key stays on: the tone's decay ends the drum";
  EXPECT_EQ(f.voiceOf(9, 38), -1) << "its voice is free for the next note";
  EXPECT_TRUE(f.driver->voices[v].keyHeld);

  // Struck again while it still sounds (no note-off between): it restarts on its own voice, with
  // the key let up first so that the chip starts the envelope again.
  f.driver->noteOn(9, 38, 100);
  const int again = f.voiceOf(9, 38);
  f.takeWrites();
  f.driver->noteOn(9, 38, 90);
  const std::vector<Write> keys = f.writesOf(0x08, f.takeWrites());
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (Write{0x08, again, 0}));
  EXPECT_EQ(keys[1], (Write{0x08, 0x40 | again, 0}));
  EXPECT_EQ(f.voiceOf(9, 38), again);

  // A melodic note that gets a voice a drum left keyed on lets that key up before its key-on.
  f.driver->noteOff(9, 38);
  for (int n = 0; n < 8; ++n) f.driver->noteOn(0, 60 + n, 100);
  const std::vector<Write> all = f.takeWrites();
  const std::vector<Write> melodicKeys = f.writesOf(0x08, all);
  EXPECT_NE(std::find(melodicKeys.begin(), melodicKeys.end(), Write{0x08, again, 0}),
            melodicKeys.end());
}

// Open and closed hi-hat share class 1 (and voice 7, their noise's); the triangles share class 5
// and voices of their own: the new note damps the sounding one, let go or not.
TEST(GeneralMidi, ExclusiveClassesCutEachOther) {
  GmFixture f;
  f.driver->noteOn(9, 81, 100);
  const int open = f.voiceOf(9, 81);
  f.driver->noteOff(9, 81);
  f.driver->noteOn(9, 36, 100);
  f.takeWrites();
  f.driver->noteOn(9, 80, 100);
  const std::vector<Write> writes = f.takeWrites();
  EXPECT_EQ(writes.front(), (Write{0x09, open, 0})) << "the open triangle is damped first";
  EXPECT_NE(f.voiceOf(9, 36), -1) << "the kick is in no class and plays on";
  EXPECT_EQ(f.writesOf(0x09, writes).size(), 1u);

  f.driver->noteOn(9, 46, 100);
  EXPECT_EQ(f.voiceOf(9, 46), 7) << "noise drums play on voice 7";
  f.driver->noteOn(9, 42, 100);
  EXPECT_EQ(f.voiceOf(9, 46), -1) << "the closed hi-hat cut the open one";
  EXPECT_EQ(f.voiceOf(9, 42), 7);
}

// Drums and notes share the eight voices: notes leave voice 7 to the noise drums while another
// is free, a noise drum takes voice 7 from whatever plays there, and past eight the oldest goes.
TEST(GeneralMidi, DrumsAndNotesShareTheEightVoices) {
  GmFixture f;
  for (int n = 0; n < 7; ++n) f.driver->noteOn(0, 60 + n, 100);
  for (int n = 0; n < 7; ++n) EXPECT_NE(f.voiceOf(0, 60 + n), 7) << "note " << 60 + n;
  f.driver->noteOn(0, 70, 100);
  EXPECT_EQ(f.voiceOf(0, 70), 7) << "the eighth note takes voice 7, the last one free";
  f.driver->noteOn(9, 42, 100);
  EXPECT_EQ(f.voiceOf(9, 42), 7);
  EXPECT_EQ(f.voiceOf(0, 70), -1) << "the noise drum took voice 7 from the note";
  const int oldest = f.voiceOf(0, 60);
  f.driver->noteOn(9, 36, 100);
  EXPECT_EQ(f.voiceOf(9, 36), oldest) << "a drum steals the oldest voice as a note does";
}

// A program change on a drum channel keeps the one kit: GM's other kit numbers play it too.
TEST(GeneralMidi, ADrumChannelsProgramChangeKeepsTheKit) {
  GmFixture f;
  f.driver->programChange(9, 16);
  f.driver->noteOn(9, 36, 100);
  EXPECT_EQ(f.driver->voices[f.voiceOf(9, 36)].program, ToneDriver::kDrumProgram + 36);
  f.driver->noteOn(9, 37, 100);
  EXPECT_EQ(f.voiceOf(9, 37), -1) << "a note the kit does not map is silent";
}

TEST(GeneralMidi, ThePedalHoldsNotesUntilItGoesUp) {
  GmFixture f;
  f.driver->noteOn(0, 60, 100);
  const int v = f.voiceOf(0, 60);
  f.driver->controlChange(0, 64, 127);
  f.takeWrites();
  f.driver->noteOff(0, 60);
  EXPECT_TRUE(f.takeWrites().empty()) << "held by the pedal";
  EXPECT_EQ(f.voiceOf(0, 60), v);

  // Struck again under the pedal: the held note ends and the new one takes a voice.
  f.driver->noteOn(0, 60, 100);
  const std::vector<Write> restruck = f.takeWrites();
  EXPECT_EQ(restruck.front(), (Write{0x08, v, 0}));
  const int again = f.voiceOf(0, 60);
  EXPECT_NE(again, v);
  f.driver->noteOn(1, 64, 100);
  f.driver->noteOff(1, 64);
  EXPECT_EQ(f.voiceOf(1, 64), -1) << "the pedal of channel 1 holds only its own notes";

  f.driver->noteOff(0, 60);
  f.takeWrites();
  f.driver->controlChange(0, 64, 0);
  EXPECT_EQ(f.takeWrites(), (std::vector<Write>{{0x08, again, 0}})) << "pedal up lets go";
  EXPECT_EQ(f.voiceOf(0, 60), -1);

  // Reset All Controllers lifts the pedal too.
  f.driver->controlChange(0, 64, 127);
  f.driver->noteOn(0, 62, 100);
  f.driver->noteOff(0, 62);
  f.driver->controlChange(0, 121, 0);
  EXPECT_EQ(f.voiceOf(0, 62), -1);
  EXPECT_FALSE(f.driver->channels[0].sustain);
}

// With every voice busy a new note takes, in this order: a voice already released, then a note
// only the sustain pedal holds, then the oldest key still down; among those alike the oldest.
TEST(GeneralMidi, ANewNoteTakesReleasedThenPedalHeldVoicesBeforeAKeyStillDown) {
  GmFixture f;
  for (int n = 60; n < 64; ++n) f.driver->noteOn(0, n, 100);
  f.driver->controlChange(1, 64, 127);
  for (int n = 70; n < 74; ++n) f.driver->noteOn(1, n, 100);
  for (int n = 70; n < 74; ++n) f.driver->noteOff(1, n);
  f.driver->noteOff(0, 62);
  struct Taken {
    int channel, note;
  };
  const Taken order[] = {{0, 62}, {1, 70}, {1, 71}, {1, 72}, {1, 73}, {0, 60}};
  int voiceOfNote[2][128];
  for (int n = 60; n < 74; ++n) {
    voiceOfNote[0][n] = f.voiceOf(0, n);
    voiceOfNote[1][n] = f.voiceOf(1, n);
  }
  voiceOfNote[0][62] = f.driver->freeVoices.front();
  f.takeWrites();
  int newNote = 80;
  for (const Taken& t : order) {
    const int expected = voiceOfNote[t.channel][t.note];
    f.driver->noteOn(2, newNote, 100);
    EXPECT_EQ(f.voiceOf(2, newNote), expected) << "note " << newNote << " takes the voice of "
                                               << t.note << " on channel " << t.channel + 1;
    // A voice still keyed (the pedal's or a key down) lets its key up before the new note.
    const std::vector<Write> keys = f.writesOf(0x08, f.takeWrites());
    const bool wasKeyed = !(t.channel == 0 && t.note == 62);
    EXPECT_EQ(keys.size(), wasKeyed ? 2u : 1u) << "note " << newNote;
    ++newNote;
  }
}

// GM's controllers where KORU's maps would edit tones: the wheel is vibrato depth, NRPNs reach
// no chip setting, the mode messages only end notes, 121 keeps volume and pan.
TEST(GeneralMidi, ControllersFollowGeneralMidi) {
  GmFixture f;
  EXPECT_TRUE(f.driver->controlChange(0, 1, 90));
  EXPECT_EQ(f.driver->channels[0].softLfo[0].pmd, 90);
  EXPECT_EQ(f.driver->channels[0].softLfo[0].target, kTargetPitch);
  EXPECT_EQ(f.driver->channels[0].overlay.get(ToneData::kLFRQ), -1) << "no tone edit";

  f.driver->controlChange(0, 99, 0);
  f.driver->controlChange(0, 98, 0);
  f.driver->controlChange(0, 6, 127);
  EXPECT_EQ(f.driver->clockIndex, 0) << "NRPN 0 does not switch the chip clock";

  f.driver->noteOn(0, 60, 100);
  EXPECT_TRUE(f.driver->controlChange(0, 126, 0));
  EXPECT_TRUE(f.driver->polyMode) << "mono mode stays off";
  EXPECT_EQ(f.voiceOf(0, 60), -1);

  f.driver->controlChange(0, 7, 80);
  f.driver->controlChange(0, 10, 20);
  f.driver->controlChange(0, 11, 50);
  f.driver->pitchBend(0, 0);
  f.driver->controlChange(0, 121, 0);
  const ChannelState& c = f.driver->channels[0];
  EXPECT_EQ(c.volume, 80);
  EXPECT_EQ(c.pan, 20);
  EXPECT_EQ(c.expression, 127);
  EXPECT_EQ(c.bend, 0);
  EXPECT_EQ(c.softLfo[0].pmd, 0);
  EXPECT_FALSE(f.driver->controlChange(0, 91, 40)) << "reverb is left to MIDI learn";
}

}  // namespace
}  // namespace koru
