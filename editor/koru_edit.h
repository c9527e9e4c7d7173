// KORUEdit, the instrument's editor: opens the panel (CForm) into a window the host gives and
// closes it, runs it at the host's idle, passes keys and the wheel to it, and turns the panel's
// edit gestures into the instrument's edit reports. It knows the instrument only through
// EditorLink and no plug-in format; each shell wraps it in its format's editor. GUI thread.
#pragma once

#include <cstdint>

#include "editor/cform.h"
#include "instrument/editor_link.h"

namespace koru {

class KORUEdit : public gui::EditorInterface {
 public:
  // The window the host is asked for is a little smaller than the panel: the panel's last 8
  // columns and 7 rows lie outside it.
  static constexpr int32_t kWindowWidth = 692;
  static constexpr int32_t kWindowHeight = 493;

  explicit KORUEdit(EditorLink* link);
  ~KORUEdit() override;
  KORUEdit(const KORUEdit&) = delete;
  KORUEdit& operator=(const KORUEdit&) = delete;

  // The panel as a child of the host's window; false when no window could be made.
  bool open(void* window);
  // The panel without a window, drawn into memory only: for tests and the snapshot tool.
  bool openHeadless();
  void close();
  bool isOpen() const { return form != nullptr; }
  // The panel's own window (an X window id, an HWND), or null.
  void* nativeWindow() const { return form != nullptr ? form->getNativeWindow() : nullptr; }
  CForm* getForm() const { return form; }

  // The host's idle, keys and wheel; true for a key or a turn the panel used.
  void idle();
  bool keyDown(const gui::KeyCode& key);
  bool keyUp(const gui::KeyCode& key);
  bool wheel(float distance);

  // A control's edit gesture (a drag, a click, typed keys) reaches the host as the begin and end
  // of an edit of the parameter the control changes; a control that changes none (the file
  // commands, DEC/HEX) tells the host nothing.
  void beginEdit(int32_t tag) override;
  void endEdit(int32_t tag) override;
  // The panel changed the tone field behind control `tag`: the host hears the parameter's new
  // value, inside the control's gesture or, for an edit without one (a wheel step), inside an
  // edit of its own.
  void parameterEdited(int32_t tag);

 private:
  bool build(void* window);

  EditorLink* link;
  gui::CBitmap* background;
  CForm* form = nullptr;
  int32_t editing = -1;  // the parameter of the gesture in progress, or -1
};

}  // namespace koru
