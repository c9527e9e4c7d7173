// The 55 automation parameters: fields of the current program's tone, with their names, labels
// and display texts. Any of the host's threads; each call reads or writes one tone field.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "plugin/koru.h"

namespace koru {
namespace {

// Names in parameter order: the tone-wide fields, then 11 per operator in the order M1, C1, M2,
// C2 (each at most 7 characters).
constexpr const char* kWideNames[11] = {"Con", "FL",  "AMS", "PMS", "NFQ",  "NoiseEn",
                                        "SPD", "AMD", "PMD", "WF",  "OpMsk"};
constexpr const char* kOperatorNames[4] = {"M1", "C1", "M2", "C2"};
constexpr const char* kFieldNames[11] = {"TL", "AR",  "D1R", "D1L", "D2R", "RR",
                                         "KS", "MUL", "DT1", "DT2", "AME"};

// Largest value of each field, for the 0..1 scaling of the host's parameters.
constexpr int32_t kWideMaximum[11] = {7, 7, 3, 7, 31, 1, 255, 127, 127, 3, 15};
constexpr int32_t kFieldMaximum[11] = {127, 31, 31, 15, 31, 15, 3, 15, 7, 3, 1};

constexpr int32_t kOpMask = 10;
constexpr int32_t kNoiseSwitch = 5;

int32_t maximumOf(int32_t index) {
  return index < 11 ? kWideMaximum[index] : kFieldMaximum[(index - 11) % 11];
}

// The low 8 bits of value * maximum truncated toward zero, the product formed exactly in double
// precision; a value that is not a number stores 0.
int32_t scaledByte(float value, int32_t maximum) {
  const double product = std::trunc(static_cast<double>(value) * maximum);
  if (!std::isfinite(product)) return 0;
  double low = std::fmod(product, 256.0);
  if (low < 0) low += 256.0;
  return static_cast<int32_t>(low);
}

// Fixed-size texts the host gets: labels and displays are at most 8 characters.
constexpr size_t kTextSize = 16;

}  // namespace

void KORU::setParameter(int32_t index, float value) {
  if (index < 0 || index >= kParameters) return;
  ToneData& tone = driver->bank[curProgram];
  const int32_t field = ToneDriver::parameterField(index);
  if (ToneDriver::isSwitchParameter(index)) {
    tone.set(field, value >= 0.5f ? 128 : 0);  // a NaN compares false: off
  } else if (index == kOpMask) {
    tone.set(field, scaledByte(value, 15) * 8);  // the operator bits sit at 0x08..0x40
  } else {
    tone.set(field, scaledByte(value, maximumOf(index)));
  }
}

// Hosts expect 0 to 1. Chunks and tone text store values as they come, so a field may hold more
// than its maximum (or, read as unsigned, a negative number): the answer is held to 1 then,
// while the display and the stored value stay as they are.
float KORU::getParameter(int32_t index) {
  if (index < 0 || index >= kParameters) return 0.0f;
  const uint32_t field =
      static_cast<uint32_t>(driver->bank[curProgram].get(ToneDriver::parameterField(index)));
  if (ToneDriver::isSwitchParameter(index)) return field == 128 ? 1.0f : 0.0f;
  const double value =
      index == kOpMask ? (field / 8) / 15.0 : field / static_cast<double>(maximumOf(index));
  return static_cast<float>(std::min(value, 1.0));
}

void KORU::getParameterName(int32_t index, char* text) {
  if (index < 0 || index >= kParameters) {
    vst::copyText(text, "", kTextSize);
  } else if (index < 11) {
    vst::copyText(text, kWideNames[index], kTextSize);
  } else {
    const std::string name =
        std::string(kOperatorNames[(index - 11) / 11]) + "-" + kFieldNames[(index - 11) % 11];
    vst::copyText(text, name.c_str(), kTextSize);
  }
}

void KORU::getParameterLabel(int32_t index, char* text) {
  if (ToneDriver::isSwitchParameter(index)) {
    vst::copyText(text, "\t\t", kTextSize);
  } else if (index == kOpMask) {
    vst::copyText(text, "  OpMsk ", kTextSize);
  } else {
    vst::copyText(text, "  HEX   ", kTextSize);
  }
}

void KORU::getParameterDisplay(int32_t index, char* text) {
  if (index < 0 || index >= kParameters) {
    vst::copyText(text, "", kTextSize);
    return;
  }
  const int32_t field = driver->bank[curProgram].get(ToneDriver::parameterField(index));
  char display[kTextSize] = {};
  if (index == kNoiseSwitch) {
    std::snprintf(display, sizeof display, "%s", field == 128 ? "ON" : "OFF");
  } else if (ToneDriver::isSwitchParameter(index)) {
    std::snprintf(display, sizeof display, "%s", field == 0 ? "OFF" : "ON");
  } else if (index == kOpMask) {
    // The operators switched on, C2 first.
    std::snprintf(display, sizeof display, "%s%s%s%s", (field & 0x40) ? "C2" : "",
                  (field & 0x20) ? "M2" : "", (field & 0x10) ? "C1" : "",
                  (field & 0x08) ? "M1" : "");
  } else if (index == 9) {
    constexpr const char* kWaveNames[4] = {"Saw", "Sqr", "Tri", "Noise"};
    std::snprintf(display, sizeof display, "%s", field >= 0 && field < 4 ? kWaveNames[field] : "");
  } else if (index == 4) {
    std::snprintf(display, sizeof display, "%x", static_cast<unsigned>(field));
  } else {
    std::snprintf(display, sizeof display, "%02X", static_cast<unsigned>(field));
  }
  vst::copyText(text, display, kTextSize);
}

}  // namespace koru
