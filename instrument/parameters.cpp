// The 55 automation parameters: fields of the current program's tone, with their names, labels
// and display texts. Any of the host's threads; each call reads or writes one tone field.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "instrument/instrument.h"
#include "tone/tone_parameters.h"

namespace koru {
namespace {

const ToneParameter& parameterOf(int32_t index) { return kToneParameters[index]; }

// The low 8 bits of value * maximum truncated toward zero, the product formed exactly in double
// precision; a value that is not a number stores 0. A product that falls short of the next step
// by no more than the float's own rounding (value's unit in the last place, times the maximum)
// stores that step: the float nearest step / maximum, which getParameter returns, can lie just
// below it, and a host that writes back what it read must not lower the field.
int32_t scaledByte(float value, int32_t maximum) {
  const double exact = static_cast<double>(value) * maximum;
  double product = std::trunc(exact);
  if (!std::isfinite(product)) return 0;
  const double ulp = static_cast<double>(std::nextafter(value, INFINITY)) - value;
  if (exact >= 0.0 && product + 1.0 - exact <= ulp * maximum) product += 1.0;
  double low = std::fmod(product, 256.0);
  if (low < 0) low += 256.0;
  return static_cast<int32_t>(low);
}

}  // namespace

void Instrument::setParameter(int32_t index, float value) {
  if (index < 0 || index >= kParameters) return;
  ToneData& tone = toneDriver->bank[program()];
  const ToneParameter& parameter = parameterOf(index);
  switch (parameter.kind) {
    case ParameterKind::kSwitch:
      tone.set(parameter.field, value >= 0.5f ? 128 : 0);  // a NaN compares false: off
      break;
    case ParameterKind::kOperatorMask:
      // The operator bits sit at 0x08..0x40.
      tone.set(parameter.field, scaledByte(value, parameter.maximum) * 8);
      break;
    case ParameterKind::kValue:
      tone.set(parameter.field, scaledByte(value, parameter.maximum));
      break;
  }
}

// Hosts expect 0 to 1. Chunks and tone text store values as they come, so a field may hold more
// than its maximum (or, read as unsigned, a negative number): the answer is held to 1 then,
// while the display and the stored value stay as they are.
float Instrument::getParameter(int32_t index) const {
  if (index < 0 || index >= kParameters) return 0.0f;
  const ToneParameter& parameter = parameterOf(index);
  const uint32_t field = static_cast<uint32_t>(toneDriver->bank[program()].get(parameter.field));
  if (parameter.kind == ParameterKind::kSwitch) return field == 128 ? 1.0f : 0.0f;
  const uint32_t stored = parameter.kind == ParameterKind::kOperatorMask ? field / 8 : field;
  const double value = stored / static_cast<double>(parameter.maximum);
  return static_cast<float>(std::min(value, 1.0));
}

int32_t Instrument::parameterValue(int32_t index) const {
  if (index < 0 || index >= kParameters) return 0;
  return parameterStepsOfField(index, toneDriver->bank[program()].get(parameterOf(index).field));
}

void Instrument::setParameterValue(int32_t index, int32_t value) {
  if (index < 0 || index >= kParameters) return;
  toneDriver->bank[program()].set(parameterOf(index).field, fieldOfParameterSteps(index, value));
}

std::string Instrument::parameterName(int32_t index) { return toneParameterName(index); }

std::string Instrument::parameterLabel(int32_t index) {
  const bool inRange = index >= 0 && index < kParameters;
  if (inRange && parameterOf(index).kind == ParameterKind::kSwitch) return "\t\t";
  if (inRange && parameterOf(index).kind == ParameterKind::kOperatorMask) return "  OpMsk ";
  return "  HEX   ";
}

std::string Instrument::parameterDisplay(int32_t index) const {
  if (index < 0 || index >= kParameters) return {};
  const ToneParameter& parameter = parameterOf(index);
  const int32_t field = toneDriver->bank[program()].get(parameter.field);
  char display[16] = {};
  switch (parameter.display) {
    case ParameterDisplay::kOnWhen128:
      std::snprintf(display, sizeof display, "%s", field == 128 ? "ON" : "OFF");
      break;
    case ParameterDisplay::kOffWhenZero:
      std::snprintf(display, sizeof display, "%s", field == 0 ? "OFF" : "ON");
      break;
    case ParameterDisplay::kOperators:
      // The operators switched on, C2 first.
      std::snprintf(display, sizeof display, "%s%s%s%s", (field & 0x40) ? "C2" : "",
                    (field & 0x20) ? "M2" : "", (field & 0x10) ? "C1" : "",
                    (field & 0x08) ? "M1" : "");
      break;
    case ParameterDisplay::kWave: {
      constexpr const char* kWaveNames[4] = {"Saw", "Sqr", "Tri", "Noise"};
      std::snprintf(display, sizeof display, "%s",
                    field >= 0 && field < 4 ? kWaveNames[field] : "");
      break;
    }
    case ParameterDisplay::kHexDigit:
      std::snprintf(display, sizeof display, "%x", static_cast<unsigned>(field));
      break;
    case ParameterDisplay::kHex:
      std::snprintf(display, sizeof display, "%02X", static_cast<unsigned>(field));
      break;
  }
  return display;
}

}  // namespace koru
