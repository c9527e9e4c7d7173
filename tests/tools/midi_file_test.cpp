// The MIDI file reader: times from the tempo map, running status, skipped system and meta
// events, and the faults of untrusted files.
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
              {0, "\xf0\x03\x7e\x7f\xf7"},  // system exclusive, skipped
              {0, "\xff\x01\x02hi"},        // text meta event, skipped
              {480, "\x80\x3c\x40"},
              {240, "\xe0\x01\x40"}});
  const MidiReadResult read = parseMidiFile(midi.bytes());
  ASSERT_TRUE(read.ok) << read.error;
  const std::vector<MidiEvent>& e = read.song.events;
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].status, 0xC0);
  EXPECT_EQ(e[0].data1, 5);
  EXPECT_DOUBLE_EQ(e[1].seconds, 0.25) << "tick 240 at 120 BPM";
  EXPECT_EQ(e[2].status, 0x90);
  EXPECT_EQ(e[2].data1, 0x3E) << "running status";
  EXPECT_DOUBLE_EQ(e[3].seconds, 0.5 + 0.5) << "tick 720: 0.5 s, then 240 ticks at 60 BPM";
  EXPECT_EQ(e[4].status, 0xE0);
  EXPECT_DOUBLE_EQ(e[4].seconds, 1.5);
  EXPECT_DOUBLE_EQ(read.song.lengthSeconds, 1.5);
  EXPECT_EQ(read.song.tracks, 2);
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
