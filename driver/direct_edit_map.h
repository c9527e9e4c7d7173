// The operator rows of the direct-edit controller map: each row is a group of four controllers,
// one per operator in the presentation order M1, C1, M2, C2, that edits one operator field of
// the channel's tone overrides. The driver's controller handling and the tests walk this table.
#pragma once

#include <cstdint>

#include "tone/tone_data.h"

namespace koru {

struct DirectOperatorEdit {
  // How the channel's voices hear the edit: the operator register holding the field, the total
  // level (with its extra attenuation), or the AMS-EN bit of register 0xA0 (stored as 0 or 128).
  enum class Write : int32_t { kRegister, kLevel, kSwitch };

  int32_t first;    // controller of M1; C1, M2 and C2 follow
  int32_t field;    // operator field (ToneData::kTL, ...)
  int32_t maximum;  // the field's largest value; the top bits of the 7-bit value give it
  bool inverted;    // a larger controller value is a shorter time or a louder level
  int32_t reg;      // the operator register's base (0x40, 0x60, 0x80, 0xA0, 0xC0, 0xE0)
  Write write;
};

inline constexpr DirectOperatorEdit kDirectOperatorEdits[] = {
    {16, ToneData::kTL, 127, true, 0x60, DirectOperatorEdit::Write::kLevel},
    {20, ToneData::kMUL, 15, false, 0x40, DirectOperatorEdit::Write::kRegister},
    {24, ToneData::kDT1, 7, false, 0x40, DirectOperatorEdit::Write::kRegister},
    {28, ToneData::kDT2, 3, false, 0xC0, DirectOperatorEdit::Write::kRegister},
    {39, ToneData::kKS, 3, false, 0x80, DirectOperatorEdit::Write::kRegister},
    {43, ToneData::kAR, 31, true, 0x80, DirectOperatorEdit::Write::kRegister},
    {47, ToneData::kD1R, 31, true, 0xA0, DirectOperatorEdit::Write::kRegister},
    {51, ToneData::kD2R, 31, true, 0xC0, DirectOperatorEdit::Write::kRegister},
    {55, ToneData::kD1L, 15, true, 0xE0, DirectOperatorEdit::Write::kRegister},
    {59, ToneData::kRR, 15, true, 0xE0, DirectOperatorEdit::Write::kRegister},
    {70, ToneData::kAMS_EN, 1, false, 0xA0, DirectOperatorEdit::Write::kSwitch},
};

// The row a controller belongs to, or null.
constexpr const DirectOperatorEdit* directOperatorEdit(int32_t controller) {
  for (const DirectOperatorEdit& edit : kDirectOperatorEdits) {
    if (controller >= edit.first && controller < edit.first + 4) return &edit;
  }
  return nullptr;
}

}  // namespace koru
