// An editor built on the kit: the VST editor operations on one side (size, open, close, idle,
// keys, wheel, all on the host's GUI thread), the frame's editor interface on the other, whose
// begin- and end-edit notifications go to the host. Constructing one registers it with its
// effect, which then tells the host that it has an editor.
#pragma once

#include <cstdint>

#include "platform/gui/cframe.h"
#include "platform/vst/aeff_editor.h"
#include "platform/vst/audio_effect.h"

namespace gui {

class AEffGUIEditor : public vst::AEffEditor, public VSTGUIEditorInterface {
 public:
  explicit AEffGUIEditor(vst::AudioEffect* effect);
  ~AEffGUIEditor() override;

  bool getRect(void** rect) override;
  bool open(void* window) override;
  void close() override;
  void idle() override;
  bool onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) override;
  bool onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) override;
  bool onWheel(float distance) override;

  void beginEdit(int32_t index) override;
  void endEdit(int32_t index) override;
  vst::AudioEffect* getEffect() const { return effect; }

 protected:
  vst::ERect rect{};
};

}  // namespace gui
