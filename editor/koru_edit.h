// KORUEdit, the instrument's editor: opens the panel (CForm) into a window the host gives and
// closes it, runs it at the host's idle, passes keys and the wheel to it, and turns the panel's
// edit gestures into the instrument's edit reports. It knows the instrument only through
// EditorLink and no plug-in format; each shell wraps it in its format's editor. GUI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/cform.h"
#include "editor/panel_controls.h"
#include "editor/undo_history.h"
#include "instrument/editor_link.h"

namespace koru {

class KORUEdit : public gui::EditorInterface {
 public:
  // The window the host is asked for is a little smaller than the panel: the panel's last 8
  // columns and 7 rows lie outside it. Sizes at unit scale; windowWidth and windowHeight give
  // them at the panel's scale.
  static constexpr int32_t kWindowWidth = 692;
  static constexpr int32_t kWindowHeight = 493;
  // The scales the panel is drawn at, in percent.
  static constexpr const auto& kScales = kPanelScales;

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

  // The panel's scale: the one the user chose last, else the offered scale nearest the
  // desktop's (the smaller of two as near). Decided once, on first use.
  int32_t scale();
  int32_t windowWidth();
  int32_t windowHeight();
  // The window size to ask the host for, in its own units: the panel's size in device pixels,
  // less what the host enlarges by itself (a GTK 3 host under GDK_SCALE), rounded up.
  int32_t hostWidth();
  int32_t hostHeight();
  // Another scale (the nearest offered one is taken): an open panel asks the host for a window
  // of the new size and is drawn anew at the next idle. The user's choice is kept for every
  // editor from now on; a tool's or a test's (keep false) only for this one.
  void setScale(int32_t percent, bool keep = true);
  // How the shell asks its host for another window size (the new width and height); true when
  // the host agreed. Without one the panel is drawn anew in the window it has.
  void setResizeHandler(std::function<bool(int32_t, int32_t)> handler) {
    resizeHost = std::move(handler);
  }
  // The offered scale nearest a desktop's.
  static int32_t nearestScale(int32_t percent);

  // Undo. A change of the bank opens a step with the programs it may change (none given: the
  // current one) and closes it once done; steps opened inside another join it. The step is
  // what changed in between, named by label.
  // A step of a run (group "keys", "wheel") may join the last one (UndoHistory::record).
  void beginUndoStep(const std::string& label, const std::vector<int32_t>& programs = {},
                     const std::string& group = {});
  void endUndoStep();
  // Takes the last step back (brings the last undone one back); the host hears of every changed
  // parameter of the current program as of a panel edit. False when there was nothing to do.
  bool undo();
  bool redo();
  const UndoHistory& undoHistory() const { return history; }
  // Stores the fields of the current program's tone whose bits are set in mask as one undo step
  // named label, and tells the host of them as of undo.
  void storeTone(const std::string& label, const ToneFields& fields, uint64_t mask);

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
  void rescale();
  // Tells the host of what an undo or redo changed in the current program: each parameter
  // whose field changed as a panel edit, a changed name as a name.
  void reportChanges(const UndoHistory::Touched& touched);

  EditorLink* link;
  gui::CBitmap* background;
  CForm* form = nullptr;
  void* parentWindow = nullptr;  // the host's window the panel lives in, null headless
  int32_t panelScale = 0;        // 0 until decided
  bool rescalePending = false;
  std::function<bool(int32_t, int32_t)> resizeHost;
  UndoHistory history;
  int32_t undoDepth = 0;
  std::string undoLabel;
  std::string undoGroup;
  std::vector<std::pair<int32_t, ToneFields>> undoBefore;  // the open step's tones as they were
  int32_t editing = -1;  // the parameter of the gesture in progress, or -1
};

}  // namespace koru
