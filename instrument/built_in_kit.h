// The General MIDI drum kit every instance plays: its text, built into the module, and the kit
// read from it once. Any thread.
#pragma once

#include <string_view>

#include "files/drum_kit.h"

namespace koru {

std::string_view builtInKitText();
// The kit of that text; empty (every note silent) if the text does not read as a kit, which the
// build's check of the text rules out.
const DrumKit& builtInKit();

}  // namespace koru
