/*
 * Stands between the host and the panel: it builds and closes the panel, passes keys, wheel and
 * idle on to it, and reports edits to the host through the link. Undo steps nest by a depth count;
 * the outermost one takes the tones before the edit and hands them to the history at its end.
 * Undo, redo and stored tones change many fields at once, so they are reported afterwards,
 * parameter by parameter. The scale is settled on first use, and a change to an open panel waits
 * for the next idle.
 */
#include "editor/koru_edit.h"

#include <chrono>
#include <cstdlib>

#include "editor/cabout.h"
#include "editor/editor_settings.h"
#include "editor/panel_controls.h"
#include "editor/pictures.h"

namespace koru {

using namespace gui;

KORUEdit::KORUEdit(EditorLink* link) : link(link) {
  backend::startEditorThread();
  backend::setPictureLookup(&editorPicture);
  background = new CBitmap(kPictureBackground);
}

// The panel goes first, while the background and the editor thread's backend it uses are still
// there.
KORUEdit::~KORUEdit() {
  close();
  background->forget();
  backend::endEditorThread();
}

int32_t KORUEdit::nearestScale(int32_t percent) {
  int32_t best = kScales[0];
  for (int32_t offered : kScales) {
    // On a tie the scale offered earlier stays: with 100, 150 and 200 offered in that order, 125
    // gives 100, and 180 gives 200.
    if (std::abs(offered - percent) < std::abs(best - percent)) best = offered;
  }
  return best;
}

int32_t KORUEdit::scale() {
  // Zero means not settled yet. The user's kept choice goes before the desktop's scale, and the
  // result then holds for this editor until setScale changes it.
  if (panelScale == 0) {
    const int32_t chosen = readScaleSetting();
    panelScale = nearestScale(chosen != 0 ? chosen : backend::desktopScale(parentWindow));
  }
  return panelScale;
}

int32_t KORUEdit::windowWidth() { return toDevice(kWindowWidth, scale()); }
int32_t KORUEdit::windowHeight() { return toDevice(kWindowHeight, scale()); }

int32_t KORUEdit::hostWidth() { return backend::inHostUnits(windowWidth()); }
int32_t KORUEdit::hostHeight() { return backend::inHostUnits(windowHeight()); }

void KORUEdit::setScale(int32_t percent, bool keep) {
  const int32_t chosen = nearestScale(percent);
  // Kept before the comparison below, so that choosing the scale already shown still makes it the
  // user's setting.
  if (keep) writeScaleSetting(chosen);
  if (chosen == scale()) return;
  panelScale = chosen;
  // Only noted here, as the call may come from a control inside the panel; idle() resizes once the
  // form's own idle has returned. With no panel open, the next one is simply built at the new
  // scale.
  if (form != nullptr) rescalePending = true;
}

// The host is asked for a window of the new size first, then the panel takes it.
void KORUEdit::rescale() {
  rescalePending = false;
  if (form == nullptr) return;
  if (resizeHost) resizeHost(hostWidth(), hostHeight());
  form->setScale(scale());
  form->draw(nullptr);  // SIZE shows the new scale
}

bool KORUEdit::open(void* window) {
  if (window == nullptr) return false;
  return build(window);
}

bool KORUEdit::openHeadless() { return build(nullptr); }

bool KORUEdit::build(void* window) {
  close();
  parentWindow = window;
  const CRect size{0, 0, background->getWidth(), background->getHeight()};
  // The window is the size the host was asked for, the panel's last columns and rows outside.
  auto* panel = new CForm(size, window, this, link, scale(), {kWindowWidth, kWindowHeight});
  if (!panel->isOpen()) {
    // No window could be made (no display): the instance goes on without an editor window.
    panel->forget();
    return false;
  }
  // Set only once the panel is known to be open, so after a failure both pointers stay null and
  // the calls that test form do nothing.
  form = panel;
  frame = panel;
  form->setBackground(background);
  auto* picture = new CBitmap(kPictureAbout);
  form->addView(new CAbout(CAbout::kControlRect, picture, CAbout::kDisplayRect, link));
  picture->forget();
  form->draw(nullptr);
  form->setDirty(true);
  link->panelOpened(true);
  return true;
}

void KORUEdit::close() {
  link->panelOpened(false);
  if (form != nullptr) {
    CForm* closing = form;
    // Cleared before the panel is let go, so that a call arriving during its teardown finds no
    // form.
    form = nullptr;
    frame = nullptr;
    closing->forget();
  }
  // A gesture or an import the closed panel left open ends here with what it changed, so that
  // undo is not held up by a step that nothing will close.
  if (undoDepth > 0) {
    // Whatever the depth was, say 3, setting it to 1 lets the single call below close the step and
    // record it.
    undoDepth = 1;
    endUndoStep();
  }
}

void KORUEdit::idle() {
  if (form != nullptr) form->idle();
  if (rescalePending) rescale();
}

bool KORUEdit::keyDown(const KeyCode& key) {
  if (form == nullptr) return false;
  KeyCode copy = key;
  return form->onKeyDown(copy) == 1;
}

bool KORUEdit::keyUp(const KeyCode& key) {
  if (form == nullptr) return false;
  KeyCode copy = key;
  return form->onKeyUp(copy) == 1;
}

bool KORUEdit::wheel(float distance) {
  if (form == nullptr) return false;
  return form->onWheel(form->getCurrentMouseLocation(), distance, form->getCurrentMouseButtons());
}

void KORUEdit::beginUndoStep(const std::string& label, const std::vector<int32_t>& programs,
                             const std::string& group) {
  // An inner step adds nothing of its own. If storeTone runs inside a gesture, the depth goes 1,
  // 2, 1 and the gesture's label and earlier tones stay; the step is recorded when the depth
  // reaches 0. The outer step therefore has to name every program that the inner ones change.
  if (undoDepth++ > 0) return;
  undoLabel = label;
  undoGroup = group;
  undoBefore.clear();
  if (programs.empty()) {
    const int32_t program = link->currentProgram();
    undoBefore.emplace_back(program, currentFields(*link, program));
  }
  for (int32_t program : programs) undoBefore.emplace_back(program, currentFields(*link, program));
}

void KORUEdit::endUndoStep() {
  // An end without a begin is ignored, which keeps the count from going below zero.
  if (undoDepth == 0 || --undoDepth > 0) return;
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  history.record(*link, undoBefore, undoLabel, undoGroup, now.count());
  undoBefore.clear();
}

bool KORUEdit::undo() {
  // Refused while a step is open: its earlier tones are already taken, and an undo now would be
  // mixed into its change.
  if (undoDepth > 0 || !history.canUndo()) return false;
  reportChanges(history.undo(*link));
  return true;
}

bool KORUEdit::redo() {
  if (undoDepth > 0 || !history.canRedo()) return false;
  reportChanges(history.redo(*link));
  return true;
}

void KORUEdit::storeTone(const std::string& label, const ToneFields& fields, uint64_t mask) {
  const int32_t program = link->currentProgram();
  beginUndoStep(label);
  link->setToneFields(program, fields.data(), mask);
  endUndoStep();
  reportChanges({{program, mask}});
}

void KORUEdit::reportChanges(const UndoHistory::Touched& touched) {
  const int32_t current = link->currentProgram();
  for (const auto& [program, mask] : touched) {
    // Parameter numbers carry no program, so only changes to the current program can be reported
    // through them.
    if (program != current) continue;
    for (int32_t parameter = 0; parameter < kToneParameterCount; ++parameter) {
      // Bit n of the mask stands for tone field n, so a parameter kept in field 5 is reported when
      // the mask holds 32. The one is 64 bits wide because fields may lie beyond bit 31.
      if (!(mask & (uint64_t{1} << kToneParameters[parameter].field))) continue;
      link->beginEdit(parameter);
      link->parameterEdited(parameter);
      link->endEdit(parameter);
    }
    if (mask & kToneNameFields) link->nameEdited();
  }
}

void KORUEdit::beginEdit(int32_t tag) {
  const int32_t parameter = parameterOfTag(tag);
  if (parameter < 0) return;
  editing = parameter;
  link->beginEdit(parameter);
}

void KORUEdit::endEdit(int32_t tag) {
  const int32_t parameter = parameterOfTag(tag);
  if (parameter < 0) return;
  link->endEdit(parameter);
  // Cleared only by the gesture it names, so the end of another control's gesture leaves the
  // running one noted.
  if (editing == parameter) editing = -1;
}

void KORUEdit::parameterEdited(int32_t tag) {
  const int32_t parameter = parameterOfTag(tag);
  if (parameter < 0) return;
  // True when no gesture is open for this parameter, as with a single click. The edit is then
  // wrapped in a begin and end of its own; during a drag, the control's gesture already encloses
  // it.
  const bool ownGesture = editing != parameter;
  if (ownGesture) link->beginEdit(parameter);
  link->parameterEdited(parameter);
  if (ownGesture) link->endEdit(parameter);
}

}  // namespace koru
