// Standard MIDI Files (format 0 and 1) read into a time-ordered list of channel messages with
// their times in seconds from the tempo map. Used by koru-render; the bytes are untrusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace koru {

struct MidiEvent {
  double seconds = 0.0;
  int64_t tick = 0;
  uint8_t status = 0;  // 0x80..0xEF
  uint8_t data1 = 0;
  uint8_t data2 = 0;
};

struct MidiSong {
  int32_t format = 0;
  int32_t tracks = 0;
  int32_t ticksPerQuarter = 0;
  std::vector<MidiEvent> events;  // sorted by time; events at one time keep track, then file order
  double lengthSeconds = 0.0;     // the last event of any kind, end of track included
};

struct MidiReadResult {
  bool ok = false;
  MidiSong song;
  std::string error;  // one line, for the user
};

// Largest MIDI file read: a long song of many tracks takes a few hundred kB. At two or three bytes
// an event the limit still allows millions of events.
inline constexpr size_t kMaxSongBytes = 16 << 20;

MidiReadResult parseMidiFile(std::string_view bytes);
// The file's faults name the path.
MidiReadResult readMidiFile(const std::string& path);

}  // namespace koru
