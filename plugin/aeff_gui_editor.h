// The VST 2.4 editor of a KORU instance: the host's editor calls (size, open, close, idle, keys,
// wheel, all on the host's GUI thread) handed to the editor, with VST's key numbers turned into
// the GUI kit's. Constructing one registers it with its effect, which then tells the host that
// it has an editor.
#pragma once

#include <cstdint>

#include "editor/koru_edit.h"
#include "instrument/editor_link.h"
#include "platform/vst/aeff_editor.h"
#include "platform/vst/audio_effect.h"

namespace koru {

class KORU;

// The EditorMaker of KORU instances with the editor window.
void makeKoruEditor(KORU& instance);

class AEffGUIEditor : public vst::AEffEditor {
 public:
  AEffGUIEditor(vst::AudioEffectX* effect, EditorLink* link);
  ~AEffGUIEditor() override;

  bool getRect(void** rect) override;
  bool open(void* window) override;
  void close() override;
  void idle() override;
  bool onKeyDown(int32_t character, int32_t virtualKey, int32_t modifiers) override;
  bool onKeyUp(int32_t character, int32_t virtualKey, int32_t modifiers) override;
  bool onWheel(float distance) override;

  KORUEdit& koruEditor() { return editor; }

  // A key as the host hands it (its character, VST's virtual key number and modifier bits) in
  // the kit's terms; a virtual key the kit does not know becomes none.
  static gui::KeyCode keyCode(int32_t character, int32_t virtualKey, int32_t modifiers);

 private:
  KORUEdit editor;
  // The window the host is given, at the panel's scale (rewritten at each request).
  vst::ERect hostRect{};
};

}  // namespace koru
