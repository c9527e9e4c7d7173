// Sends MIDI channel messages to a plug-in as one event block at delta frame 0, the way a host
// hands events over before a block.
#pragma once

#include <array>
#include <initializer_list>
#include <vector>

#include "platform/vst/vst_abi.h"

namespace koru::test {

inline void sendMidi(vst::AEffect* effect, std::initializer_list<std::array<int, 3>> messages) {
  std::vector<vst::VstMidiEvent> events(messages.size());
  std::vector<char> block(sizeof(vst::VstEvents) + messages.size() * sizeof(void*));
  auto* list = reinterpret_cast<vst::VstEvents*>(block.data());
  list->numEvents = static_cast<int32_t>(messages.size());
  int i = 0;
  for (const auto& m : messages) {
    events[i].type = vst::kVstMidiType;
    events[i].byteSize = sizeof(vst::VstMidiEvent);
    for (int k = 0; k < 3; ++k) events[i].midiData[k] = static_cast<char>(m[k]);
    list->events[i] = reinterpret_cast<vst::VstEvent*>(&events[i]);
    ++i;
  }
  effect->dispatcher(effect, vst::effProcessEvents, 0, 0, list, 0.0f);
}

}  // namespace koru::test
