// The names the LV2 form of KORU is known by: the plug-in, its editor, and the properties it
// reads and writes through patch messages and saves as state. The description in the bundle
// uses the same names, made from this header by lv2/make_ttl.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "tone/tone_parameters.h"

namespace koru::lv2 {

inline constexpr const char* kPluginUri = "urn:koru:KORU";
inline constexpr const char* kUiUri = "urn:koru:KORU#ui";
// Properties and messages of the plug-in: kPrefix and a name.
inline constexpr const char* kPrefix = "urn:koru:KORU#";

// The 55 tone parameters are also properties named as the parameters are ("Con", "M1-TL", ...),
// in which the sound reports their values to its editor; the current program and the whole bank
// are two more.
inline std::string parameterUri(int32_t index) { return kPrefix + toneParameterName(index); }
inline const std::string kProgramUri = std::string(kPrefix) + "program";
inline const std::string kBankUri = std::string(kPrefix) + "bank";
// The instance settings (General MIDI mode, ...), saved in the state beside the bank.
inline const std::string kSettingsUri = std::string(kPrefix) + "settings";
// General MIDI mode as the editor and the sound tell each other of it (a patch:Set of a bool).
inline const std::string kGeneralMidiUri = std::string(kPrefix) + "generalMidi";

// Ports, by index: the 55 tone parameters are control inputs after the audio outputs, in
// parameter order, each named as its parameter ("M1-TL") with a symbol made of it ("M1_TL").
enum Port : uint32_t {
  kControlPort = 0,
  kNotifyPort = 1,
  kLeftPort = 2,
  kRightPort = 3,
  kFirstParameterPort = 4
};
inline constexpr uint32_t kPortCount = kFirstParameterPort + kToneParameterCount;

// What each parameter port holds as far as one side knows: NaN until seen, which no value equals.
using ParameterPortValues = std::array<float, kToneParameterCount>;
inline ParameterPortValues unknownPortValues() {
  ParameterPortValues values{};
  values.fill(std::numeric_limits<float>::quiet_NaN());
  return values;
}

inline std::string parameterPortSymbol(int32_t index) {
  std::string symbol = toneParameterName(index);
  for (char& c : symbol) {
    if (c == '-') c = '_';
  }
  return symbol;
}

// The smallest atom buffers the plug-in asks for: every parameter reported at once fits the
// notify port with room to spare.
inline constexpr int32_t kAtomBufferBytes = 16384;

}  // namespace koru::lv2
