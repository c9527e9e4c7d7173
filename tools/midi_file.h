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
  uint8_t status = 0;  // 0x80..0xEF, or 0xF0 for a system exclusive message
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  // A system exclusive message's bytes in MidiSong::systemExclusive, F0 to F7.
  uint32_t sysexOffset = 0;
  uint32_t sysexSize = 0;
};

struct MidiSong {
  int32_t format = 0;
  int32_t tracks = 0;
  int32_t ticksPerQuarter = 0;
  std::vector<MidiEvent> events;  // sorted by time; events at one time keep track, then file order
  std::vector<uint8_t> systemExclusive;  // the bytes of the system exclusive events, one by one
  double lengthSeconds = 0.0;            // the last event of any kind, end of track included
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

// General MIDI's System On message, F0 7E 7F 09 01 F7.
inline constexpr uint8_t kGeneralMidiOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
// Puts GM System On before the song's first event, unless the song sends it itself (to any
// device number).
void startWithGeneralMidiOn(MidiSong& song);
// The file's faults name the path.
MidiReadResult readMidiFile(const std::string& path);

}  // namespace koru
