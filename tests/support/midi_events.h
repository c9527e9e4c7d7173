// Sends MIDI channel messages to a plug-in as one event block at delta frame 0, the way a host
// hands events over before a block.
#pragma once

#include <array>
#include <initializer_list>
#include <memory>

#include "platform/vst/midi_event_block.h"
#include "platform/vst/vst_abi.h"

namespace koru::test {

inline void sendMidi(vst::AEffect* effect, std::initializer_list<std::array<int, 3>> messages) {
  auto block = std::make_unique<vst::MidiEventBlock>();
  for (const auto& m : messages) block->add(0, m[0], m[1], m[2]);
  effect->dispatcher(effect, vst::effProcessEvents, 0, 0, block->list(), 0.0f);
}

}  // namespace koru::test
