#include "editor/koru_edit.h"

#include "editor/cabout.h"
#include "editor/panel_controls.h"
#include "editor/pictures.h"

namespace koru {

using namespace gui;

KORUEdit::KORUEdit(EditorLink* link) : link(link) {
  backend::startEditorThread();
  backend::setPictureLookup(&editorPicture);
  background = new CBitmap(kPictureBackground);
}

KORUEdit::~KORUEdit() {
  close();
  background->forget();
  backend::endEditorThread();
}

bool KORUEdit::open(void* window) {
  if (window == nullptr) return false;
  return build(window);
}

bool KORUEdit::openHeadless() { return build(nullptr); }

bool KORUEdit::build(void* window) {
  close();
  const CRect size{0, 0, background->getWidth(), background->getHeight()};
  auto* panel = new CForm(size, window, this, link);
  if (!panel->isOpen()) {
    // No window could be made (no display): the instance goes on without an editor window.
    panel->forget();
    return false;
  }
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
    form = nullptr;
    frame = nullptr;
    closing->forget();
  }
}

void KORUEdit::idle() {
  if (form != nullptr) form->idle();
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
  if (editing == parameter) editing = -1;
}

void KORUEdit::parameterEdited(int32_t tag) {
  const int32_t parameter = parameterOfTag(tag);
  if (parameter < 0) return;
  const bool ownGesture = editing != parameter;
  if (ownGesture) link->beginEdit(parameter);
  link->parameterEdited(parameter);
  if (ownGesture) link->endEdit(parameter);
}

}  // namespace koru
