// KORUEdit, the instance's editor: lives as long as the instance, opens the panel (CForm) into
// the host's window and closes it, and answers MIDI learn and reload requests from the audio
// thread through words that it keeps for the form.
#pragma once

#include <cstdint>

#include "editor/cform.h"
#include "platform/gui/aeff_gui_editor.h"

namespace koru {

class KORU;
class ToneDriver;

class KORUEdit : public gui::AEffGUIEditor {
 public:
  // The host is given a window a little smaller than the panel: the panel's last 8 columns and
  // 7 rows lie outside it.
  static constexpr int32_t kWindowWidth = 692;
  static constexpr int32_t kWindowHeight = 493;

  explicit KORUEdit(KORU* plugin);
  ~KORUEdit() override;

  bool getRect(void** rect) override;
  bool open(void* window) override;
  void close() override;

  // The panel without a window, drawn into memory only: for tests and the snapshot tool.
  bool openHeadless();
  CForm* getForm() const { return form; }

  // Audio thread. The tag of the control holding the panel's focus, or -1 with none or with no
  // panel; the focus is ended, so that one touch binds one controller.
  int32_t takeLearnTarget();
  // Any thread: the open panel reloads its controls from the current tone at its next idle.
  void refreshForm();

  // GUI thread. A control's edit gesture (a drag, a click, typed keys) reaches the host as the
  // begin and end of an edit of the parameter the control changes; a control that changes none
  // (the file commands, DEC/HEX) tells the host nothing.
  void beginEdit(int32_t tag) override;
  void endEdit(int32_t tag) override;
  // The panel changed the tone field behind control `tag`: the host hears the parameter's new
  // value, inside the control's gesture or, for an edit without one (a wheel step), inside an
  // edit of its own.
  void parameterEdited(int32_t tag);

 private:
  bool build(void* window);

  ToneDriver* driver;
  KORU* plugin;
  gui::CBitmap* background;
  CForm* form = nullptr;
  LearnWords words;
  int32_t editing = -1;  // the parameter of the gesture in progress, or -1
  vst::ERect hostRect{0, 0, kWindowHeight, kWindowWidth};
};

}  // namespace koru
