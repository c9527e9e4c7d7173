// libFuzzer target for the drum kit reader: any bytes. A kit that reads must name only tones it
// has, and its text must read back to the same kit. Built and run by scripts/fuzz.sh.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "files/drum_kit.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto kit = std::make_unique<koru::DrumKit>();
  static auto again = std::make_unique<koru::DrumKit>();
  const uint32_t status =
      koru::parseDrumKit(std::string_view(reinterpret_cast<const char*>(data), size), *kit);
  const uint32_t kind = status & koru::kToneTextKindMask;
  if (kind != koru::kToneTextOk && kind != koru::kToneTextSyntax &&
      kind != koru::kToneTextLessParameter && kind != koru::kDrumKitOutOfRange &&
      kind != koru::kDrumKitNoTone && kind != koru::kDrumKitRepeated) {
    __builtin_trap();
  }
  if (kind != koru::kToneTextOk) return 0;
  for (const koru::DrumNote& note : kit->notes) {
    if (note.tone >= kit->toneCount) __builtin_trap();
  }
  const std::string text = koru::formatDrumKit(*kit);
  if (koru::parseDrumKit(text, *again) != koru::kToneTextOk) __builtin_trap();
  if (again->toneCount != kit->toneCount) __builtin_trap();
  for (int32_t n = 0; n < 128; ++n) {
    const koru::DrumNote& a = kit->notes[n];
    const koru::DrumNote& b = again->notes[n];
    if (a.tone != b.tone || a.key != b.key || a.pan != b.pan || a.attenuation != b.attenuation ||
        a.exclusiveClass != b.exclusiveClass) {
      __builtin_trap();
    }
  }
  return 0;
}
