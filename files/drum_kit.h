// A drum kit for General MIDI's percussion notes: the tones that play them and, per note, which
// tone sounds at which fixed key, pan and level, and which notes cut each other. Its text form is
// tone text with one "NOTE:" line per note. The instrument reads the kit built into the module,
// koru-bank checks and rewrites kit files, the driver plays it. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/tone_text.h"

namespace koru {

struct DrumNote {
  int32_t tone = -1;           // the kit tone that plays the note; -1: the note is silent
  int32_t key = 60;            // the note the tone sounds at, whatever the channel's bend
  int32_t pan = 64;            // 0 left .. 127 right, before the channel's own pan moves it
  int32_t attenuation = 0;     // TL steps (0.75 dB) added to the tone's carriers
  int32_t exclusiveClass = 0;  // a note cuts the sounding notes of its class; 0: none
  std::string name;            // what the note plays, for people ("Closed Hi-Hat")
};

struct DrumKit {
  ToneBank tones;  // numbered from 0, as the text's "@:" lines number them
  int32_t toneCount = 0;
  std::array<DrumNote, 128> notes;
};

// Kit faults beyond the tone text's own kinds (files/tone_text.h), with a line number below.
inline constexpr uint32_t kDrumKitOutOfRange = 0x70000000;  // a NOTE value outside its range
inline constexpr uint32_t kDrumKitNoTone = 0x80000000;      // a NOTE names a tone not in the text
inline constexpr uint32_t kDrumKitRepeated = 0x90000000;    // a second NOTE line for one note

// Reads a kit: every NOTE line "NOTE: note tone key pan attenuation class name", every other line
// as tone text reads it. Returns kToneTextOk or the first fault's kind and line; `kit` is whole
// only on kToneTextOk. `origin`, when given, tells where the tones' values came from.
uint32_t parseDrumKit(std::string_view text, DrumKit& kit, ToneTextOrigin* origin = nullptr);

// The kit as its text: the header lines, the NOTE lines in note order, the tones 0..toneCount-1.
// CR LF line ends, so that the text reads back to the same kit.
std::string formatDrumKit(const DrumKit& kit);

// What a fault's kind means, for a message after "FILE:LINE: "; the tone text's words for its
// kinds.
const char* drumKitProblem(uint32_t status);

// Whether a text is a kit rather than a bank: it has a NOTE line.
bool looksLikeDrumKit(std::string_view text);

}  // namespace koru
