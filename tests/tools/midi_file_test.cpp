// The MIDI file reader: times from the tempo map, running status, system exclusive messages kept
// whole, skipped meta events, GM System On put first, and the faults of untrusted files.
#include <gtest/gtest.h>

#include <string>

#include "midi_fixture.h"
#include "tools/midi_file.h"

namespace koru {
namespace {

using test::MidiBuilder;

TEST(MidiFile, TimesFollowTheTempoMap) {
  // PPQ 480: 120 BPM for the first beat, then 60 BPM.
  MidiBuilder midi(480);
  midi.track({{0, "\xff\x51\x03\x07\xa1\x20"},      // 500000 us per quarter
              {480, "\xff\x51\x03\x0f\x42\x40"}});  // 1000000 us per quarter
  midi.track({{0, "\xc0\x05"},                      // program change: one data byte
              {240, "\x90\x3c\x64"},
              {0, "\x3e\x50"},              // running status: another note on
              {0, "\xf0\x03\x7e\x7f\xf7"},  // system exclusive, kept whole
              {0, "\xff\x01\x02hi"},        // text meta event, skipped
              {480, "\x80\x3c\x40"},
              {240, "\xe0\x01\x40"}});
  const MidiReadResult read = parseMidiFile(midi.bytes());
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<MidiEvent>& e = read.song.events;
  ASSERT_EQ(e.size(), 6u);
  EXPECT_EQ(e[0].status, 0xC0);
  EXPECT_EQ(e[0].data1, 5);
  EXPECT_DOUBLE_EQ(e[1].seconds, 0.25) << "tick 240 at 120 BPM";
  EXPECT_EQ(e[2].status, 0x90);
  EXPECT_EQ(e[2].data1, 0x3E) << "running status";
  EXPECT_EQ(e[3].status, 0xF0);
  EXPECT_DOUBLE_EQ(e[3].seconds, 0.25);
  const std::vector<uint8_t> sysex(
      read.song.systemExclusive.begin() + e[3].sysexOffset,
      read.song.systemExclusive.begin() + e[3].sysexOffset + e[3].sysexSize);
  EXPECT_EQ(sysex, (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0xF7})) << "F0 and its bytes";
  EXPECT_DOUBLE_EQ(e[4].seconds, 0.5 + 0.5) << "tick 720: 0.5 s, then 240 ticks at 60 BPM";
  EXPECT_EQ(e[5].status, 0xE0);
  EXPECT_DOUBLE_EQ(e[5].seconds, 1.5);
  EXPECT_DOUBLE_EQ(read.song.lengthSeconds, 1.5);
  EXPECT_EQ(read.song.tracks, 2);
}

// Only whole messages are kept: a message sent in packets (F0 without F7, then F7 escapes) and
// escaped bytes are passed over. GM System On goes first unless the song sends it itself.
TEST(MidiFile, GeneralMidiOnIsPutFirstUnlessTheSongSendsIt) {
  MidiBuilder parts(96);
  parts.track({{0, "\xf0\x03\x7e\x7f\x09"},  // the first packet: no F7
               {0, "\xf7\x02\x01\xf7"},      // the rest as an escape
               {0, "\xf7\x01\xfa"},          // an escaped real-time byte
               {10, "\x99\x24\x64"}});
  MidiReadResult read = parseMidiFile(parts.bytes());
  ASSERT_TRUE(read.ok) << read.error;
  ASSERT_EQ(read.song.events.size(), 1u);
  startWithGeneralMidiOn(read.song);
  ASSERT_EQ(read.song.events.size(), 2u);
  const MidiEvent& on = read.song.events[0];
  EXPECT_EQ(on.status, 0xF0);
  EXPECT_EQ(on.seconds, 0.0);
  EXPECT_EQ(std::vector<uint8_t>(read.song.systemExclusive.begin() + on.sysexOffset,
                                 read.song.systemExclusive.begin() + on.sysexOffset + on.sysexSize),
            (std::vector<uint8_t>{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}));

  MidiBuilder sends(96);
  sends.track({{0, "\x99\x24\x64"}, {5, "\xf0\x05\x7e\x10\x09\x01\xf7"}});  // device 16
  read = parseMidiFile(sends.bytes());
  ASSERT_TRUE(read.ok) << read.error;
  startWithGeneralMidiOn(read.song);
  EXPECT_EQ(read.song.events.size(), 2u) << "the song's own GM System On stands";
}

TEST(MidiFile, TracksMergeByTimeThenTrack) {
  MidiBuilder midi(96);
  midi.track({{10, "\x91\x40\x40"}});
  midi.track({{10, "\x92\x41\x40"}, {0, "\x92\x42\x40"}});
  midi.track({{5, "\x93\x43\x40"}});
  const MidiReadResult read = parseMidiFile(midi.bytes());
  ASSERT_TRUE(read.ok) << read.error;
  const int order[] = {0x43, 0x40, 0x41, 0x42};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(read.song.events[i].data1, order[i]);
}

TEST(MidiFile, FaultsOfUntrustedFiles) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  MidiBuilder good(480);
  good.track({{0, "\x90\x3c\x64"}, {480, "\x80\x3c\x40"}});
  const std::string valid = good.bytes();
  std::string lying = valid;
  lying[21] = static_cast<char>(0x7F);  // track length far beyond the file
  std::string format2 = valid;
  format2[9] = 2;
  std::string smpte = valid;
  smpte[12] = static_cast<char>(0xE7);
  MidiBuilder noStatus(480);
  noStatus.track({{0, "\x3c\x64"}});
  MidiBuilder cut(480);
  cut.track({{0, "\x90\x3c"}});
  const Case cases[] = {
      {"empty", "", "not a MIDI file"},
      {"not MIDI", "RIFF....WAVEfmt ", "not a MIDI file"},
      {"header only", valid.substr(0, 14), "ends before track 1"},
      {"truncated track", valid.substr(0, valid.size() - 3), "claims"},
      {"track length lies", lying, "claims"},
      {"format 2", format2, "format 2"},
      {"SMPTE division", smpte, "SMPTE"},
      {"data without status", noStatus.bytes(), "without a status byte"},
      {"event cut short", cut.bytes(), "cut short"},
  };
  for (const Case& c : cases) {
    const MidiReadResult read = parseMidiFile(c.bytes);
    EXPECT_FALSE(read.ok) << c.name;
    EXPECT_NE(read.error.find(c.error), std::string::npos) << c.name << ": " << read.error;
  }
  EXPECT_TRUE(parseMidiFile(valid).ok);
}

}  // namespace
}  // namespace koru
