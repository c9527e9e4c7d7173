// Integer access to the edited tone by parameter index and editor tag: the chunk format and the
// editor use it. Tags 0..54 are the host parameters; 56..59, 62..65 and 66..73 are editor-only
// choices of the same tone.
#include "driver/tone_driver.h"
#include "tone/tone_parameters.h"

namespace koru {

int32_t ToneDriver::parameterField(int32_t index) {
  if (index < 0 || index >= kParameterCount) return -1;
  return kToneParameters[index].field;
}

bool ToneDriver::isSwitchParameter(int32_t index) {
  return index >= 0 && index < kParameterCount &&
         kToneParameters[index].kind == ParameterKind::kSwitch;
}

int32_t ToneDriver::getToneParam(int32_t tag) const { return getToneParam(tag, editProgram); }

void ToneDriver::setToneParam(int32_t value, int32_t tag) { setToneParam(value, tag, editProgram); }

int32_t ToneDriver::getToneParam(int32_t tag, int32_t program) const {
  const ToneData& tone = bank[program & (kTones - 1)];
  if (tag >= 0 && tag < kParameterCount) return parameterByte(tone, tag);
  if (tag >= 56 && tag <= 59) return (tone.get(ToneData::kSLOT) >> (tag - 56 + 3)) & 1;
  if (tag >= 62 && tag <= 65) return tone.get(ToneData::kWF) == tag - 62 ? 1 : 0;
  if (tag >= 66 && tag <= 73) return tone.get(ToneData::kCON) == tag - 66 ? 1 : 0;
  return 0;
}

void ToneDriver::setToneParam(int32_t value, int32_t tag, int32_t program) {
  ToneData& tone = bank[program & (kTones - 1)];
  const int32_t b = value & 0xFF;
  if (tag >= 0 && tag < kParameterCount) {
    setParameterByte(tone, tag, b);
    return;
  }
  if (tag >= 56 && tag <= 59) {
    const int32_t bit = 8 << (tag - 56);
    const int32_t slot = tone.get(ToneData::kSLOT);
    tone.set(ToneData::kSLOT, b != 0 ? (slot | bit) : (slot & ~bit));
    return;
  }
  if (tag >= 62 && tag <= 65 && b == 1) tone.set(ToneData::kWF, tag - 62);
  if (tag >= 66 && tag <= 73 && b == 1) tone.set(ToneData::kCON, tag - 66);
}

}  // namespace koru
