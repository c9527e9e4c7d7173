// The 55 tone parameters: the fields of a tone as the host's automation parameters, the chunk's
// program record and the editor's controls present them (the same index is the parameter
// number, the record's byte and the control's tag). One table, read by the plug-in, the driver's
// integer access and the editor. Constant data; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tone/tone_data.h"

namespace koru {

// How a parameter's field stores its value.
enum class ParameterKind : int32_t {
  kValue,         // 0..maximum as it is
  kSwitch,        // off 0, on 128: the register bit itself
  kOperatorMask,  // four operator bits at 0x08..0x40, the key-on register's form
};

// How the host is shown a parameter's stored value.
enum class ParameterDisplay : int32_t {
  kHex,          // "%02X"
  kHexDigit,     // "%x"
  kWave,         // the waveform's name
  kOnWhen128,    // "ON" for 128, "OFF" otherwise
  kOffWhenZero,  // "OFF" for 0, "ON" otherwise
  kOperators,    // the operators switched on, C2 first: "C2M2C1M1"
};

struct ToneParameter {
  const char* group;  // "" for the tone-wide fields, else the operator's label
  const char* label;  // the name within the group; the whole name is "group-label"
  int32_t field;      // ToneData field index
  int32_t maximum;    // largest value: the host's 1.0
  ParameterKind kind;
  ParameterDisplay display;
};

inline constexpr int32_t kToneParameterCount = 55;

namespace detail {

struct FieldRow {
  const char* label;
  int32_t field;
  int32_t maximum;
  ParameterKind kind;
  ParameterDisplay display;
};

// The tone-wide parameters, 0..10.
inline constexpr FieldRow kWideRows[11] = {
    {"Con", ToneData::kCON, 7, ParameterKind::kValue, ParameterDisplay::kHex},
    {"FL", ToneData::kFL, 7, ParameterKind::kValue, ParameterDisplay::kHex},
    {"AMS", ToneData::kAMS, 3, ParameterKind::kValue, ParameterDisplay::kHex},
    {"PMS", ToneData::kPMS, 7, ParameterKind::kValue, ParameterDisplay::kHex},
    {"NFQ", ToneData::kNFRQ, 31, ParameterKind::kValue, ParameterDisplay::kHexDigit},
    {"NoiseEn", ToneData::kNE, 1, ParameterKind::kSwitch, ParameterDisplay::kOnWhen128},
    {"SPD", ToneData::kLFRQ, 255, ParameterKind::kValue, ParameterDisplay::kHex},
    {"AMD", ToneData::kAMD, 127, ParameterKind::kValue, ParameterDisplay::kHex},
    {"PMD", ToneData::kPMD, 127, ParameterKind::kValue, ParameterDisplay::kHex},
    {"WF", ToneData::kWF, 3, ParameterKind::kValue, ParameterDisplay::kWave},
    {"OpMsk", ToneData::kSLOT, 15, ParameterKind::kOperatorMask, ParameterDisplay::kOperators},
};

// The 11 parameters of each operator, in their order within its group; `field` is the operator
// field index.
inline constexpr FieldRow kOperatorRows[11] = {
    {"TL", ToneData::kTL, 127, ParameterKind::kValue, ParameterDisplay::kHex},
    {"AR", ToneData::kAR, 31, ParameterKind::kValue, ParameterDisplay::kHex},
    {"D1R", ToneData::kD1R, 31, ParameterKind::kValue, ParameterDisplay::kHex},
    {"D1L", ToneData::kD1L, 15, ParameterKind::kValue, ParameterDisplay::kHex},
    {"D2R", ToneData::kD2R, 31, ParameterKind::kValue, ParameterDisplay::kHex},
    {"RR", ToneData::kRR, 15, ParameterKind::kValue, ParameterDisplay::kHex},
    {"KS", ToneData::kKS, 3, ParameterKind::kValue, ParameterDisplay::kHex},
    {"MUL", ToneData::kMUL, 15, ParameterKind::kValue, ParameterDisplay::kHex},
    {"DT1", ToneData::kDT1, 7, ParameterKind::kValue, ParameterDisplay::kHex},
    {"DT2", ToneData::kDT2, 3, ParameterKind::kValue, ParameterDisplay::kHex},
    {"AME", ToneData::kAMS_EN, 1, ParameterKind::kSwitch, ParameterDisplay::kOffWhenZero},
};

constexpr std::array<ToneParameter, kToneParameterCount> makeToneParameters() {
  std::array<ToneParameter, kToneParameterCount> table{};
  int32_t i = 0;
  for (const FieldRow& row : kWideRows) {
    table[i++] = {"", row.label, row.field, row.maximum, row.kind, row.display};
  }
  for (const int32_t slot : ToneData::kPresentationOrder) {
    for (const FieldRow& row : kOperatorRows) {
      table[i++] = {ToneData::kSlotLabels[slot],
                    row.label,
                    ToneData::opField(slot, row.field),
                    row.maximum,
                    row.kind,
                    row.display};
    }
  }
  return table;
}

}  // namespace detail

// Parameters 0..10 are tone-wide; 11 + 11 * k + j is field j of the k-th operator in the
// presentation order M1, C1, M2, C2.
inline constexpr std::array<ToneParameter, kToneParameterCount> kToneParameters =
    detail::makeToneParameters();

// The parameter (0..54) whose field is `field`, or -1 for a field that is none's.
constexpr int32_t parameterOfField(int32_t field) {
  for (int32_t p = 0; p < kToneParameterCount; ++p) {
    if (kToneParameters[p].field == field) return p;
  }
  return -1;
}

// A parameter's whole name: its label, after its operator's ("M1-TL"); empty past the 55.
inline std::string toneParameterName(int32_t index) {
  if (index < 0 || index >= kToneParameterCount) return {};
  const ToneParameter& parameter = kToneParameters[index];
  return parameter.group[0] == '\0' ? std::string(parameter.label)
                                    : std::string(parameter.group) + "-" + parameter.label;
}

// A parameter's value in its own steps (0..maximum: a switch 0 or 1, the operator mask 0..15)
// from its field's stored value, a value past the range read as the maximum; and the field
// value of such steps, held to the range first.
inline int32_t parameterStepsOfField(int32_t index, int32_t field) {
  const ToneParameter& parameter = kToneParameters[index];
  const uint32_t stored = static_cast<uint32_t>(field);
  if (parameter.kind == ParameterKind::kSwitch) return stored == 128 ? 1 : 0;
  const uint32_t steps = parameter.kind == ParameterKind::kOperatorMask ? stored / 8 : stored;
  return static_cast<int32_t>(steps < static_cast<uint32_t>(parameter.maximum) ? steps
                                                                               : parameter.maximum);
}

inline int32_t fieldOfParameterSteps(int32_t index, int32_t steps) {
  const ToneParameter& parameter = kToneParameters[index];
  steps = steps < 0 ? 0 : steps > parameter.maximum ? parameter.maximum : steps;
  if (parameter.kind == ParameterKind::kSwitch) return steps != 0 ? 128 : 0;
  if (parameter.kind == ParameterKind::kOperatorMask) return steps * 8;
  return steps;
}

// Parameter `index` (0..54) of a tone as one byte, the form the chunk's program record and the
// editor's integer access use: a switch as 1 when on (128 stored) and 0 otherwise, any other
// field as its low 8 bits (SLOT with its operator bits in place).
inline int32_t parameterByteOfField(int32_t index, int32_t value) {
  if (kToneParameters[index].kind == ParameterKind::kSwitch) return value == 128 ? 1 : 0;
  return value & 0xFF;
}

inline int32_t parameterByte(const ToneData& tone, int32_t index) {
  return parameterByteOfField(index, tone.get(kToneParameters[index].field));
}

// The field value such a byte (its low 8 bits) stores: a switch 128 for 1 and 0 for anything
// else.
inline int32_t fieldOfParameterByte(int32_t index, int32_t byte) {
  const int32_t b = byte & 0xFF;
  if (kToneParameters[index].kind == ParameterKind::kSwitch) return b == 1 ? 128 : 0;
  return b;
}

inline void setParameterByte(ToneData& tone, int32_t index, int32_t byte) {
  tone.set(kToneParameters[index].field, fieldOfParameterByte(index, byte));
}

}  // namespace koru
