/*
 * Maps a control's tag to a kind, and the kind to a field of the current tone, for reading and for
 * writing. No value is kept here: each call goes through the link, so buttons sharing one field
 * agree without being told of each other.
 */
#include "editor/panel_values.h"

#include "editor/panel_controls.h"
#include "tone/tone_parameters.h"

namespace koru {

namespace {

// Parameter tags skip the table search and count as sliders even when they are switches, since
// both kinds are handled alike. An unknown tag becomes a display, which reads as 0 and ignores
// writes.
PanelKind kindOf(int32_t tag) {
  if (tag >= 0 && tag < kToneParameterCount) return PanelKind::kSlider;
  const PanelControl* control = findPanelControl(tag);
  return control != nullptr ? control->kind : PanelKind::kDisplay;
}

// The operator mask's bit of an enable button: M1 at 0x08 up to C2 at 0x40.
int32_t enableBit(int32_t tag) { return 8 << (tag - kFirstEnableTag); }

}  // namespace

int32_t panelValue(const EditorLink& link, int32_t tag) {
  switch (kindOf(tag)) {
    case PanelKind::kSlider:
    case PanelKind::kSwitch:
      return parameterByteOfField(tag, link.toneField(kToneParameters[tag].field));
    case PanelKind::kEnable:
      return (link.toneField(ToneData::kSLOT) & enableBit(tag)) != 0 ? 1 : 0;
    case PanelKind::kWave:
      return link.toneField(ToneData::kWF) == tag - kFirstWaveTag ? 1 : 0;
    case PanelKind::kAlgorithm:
      return link.toneField(ToneData::kCON) == tag - kFirstAlgorithmTag ? 1 : 0;
    default:
      return 0;
  }
}

void setPanelValue(EditorLink& link, int32_t tag, int32_t value) {
  const int32_t b = value & 0xFF;
  switch (kindOf(tag)) {
    case PanelKind::kSlider:
    case PanelKind::kSwitch:
      link.setToneField(kToneParameters[tag].field, fieldOfParameterByte(tag, b));
      return;
    case PanelKind::kEnable: {
      const int32_t slot = link.toneField(ToneData::kSLOT);
      // Only this operator's bit changes: switching off tag 57 (bit 0x10) turns a mask of 0x78
      // into 0x68.
      link.setToneField(ToneData::kSLOT,
                        b != 0 ? (slot | enableBit(tag)) : (slot & ~enableBit(tag)));
      return;
    }
    case PanelKind::kWave:
      // A 0 is ignored because the field always holds one choice; a button is released by choosing
      // another.
      if (b == 1) link.setToneField(ToneData::kWF, tag - kFirstWaveTag);
      return;
    case PanelKind::kAlgorithm:
      if (b == 1) link.setToneField(ToneData::kCON, tag - kFirstAlgorithmTag);
      return;
    default:
      return;
  }
}

}  // namespace koru
