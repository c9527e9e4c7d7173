// libFuzzer target for the tone text reader: any bytes, into a bank of "init" tones. Built and run
// by scripts/fuzz.sh (clang), which CI runs for a bounded time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "files/tone_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto bank = std::make_unique<koru::ToneBank>();
  const uint32_t status =
      koru::parseToneText(std::string_view(reinterpret_cast<const char*>(data), size), *bank);
  const uint32_t kind = status & koru::kToneTextKindMask;
  if (kind != koru::kToneTextOk && kind != koru::kToneTextSyntax &&
      kind != koru::kToneTextLessParameter) {
    __builtin_trap();
  }
  return 0;
}
