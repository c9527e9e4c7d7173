#include "editor/koru_edit.h"

#include "editor/cabout.h"
#include "editor/pictures.h"
#include "plugin/koru.h"

namespace koru {

using namespace gui;

namespace {
constexpr int32_t kBackgroundId = 100;
constexpr int32_t kAboutId = 101;
}  // namespace

KORUEdit::KORUEdit(KORU* plugin)
    : AEffGUIEditor(plugin), driver(&plugin->getDriver()), plugin(plugin) {
  backend::setPictureLookup(&editorPicture);
  background = new CBitmap(kBackgroundId);
  rect = {0, 0, static_cast<int16_t>(background->getHeight()),
          static_cast<int16_t>(background->getWidth())};
}

KORUEdit::~KORUEdit() {
  close();
  background->forget();
}

bool KORUEdit::getRect(void** target) {
  *target = &hostRect;
  return true;
}

bool KORUEdit::open(void* window) {
  if (window == nullptr) return false;
  return build(window);
}

bool KORUEdit::openHeadless() { return build(nullptr); }

bool KORUEdit::build(void* window) {
  close();
  const CRect size{0, 0, background->getWidth(), background->getHeight()};
  auto* panel = new CForm(size, window, this, driver, plugin, words);
  if (!panel->isOpen()) {
    // No window could be made (no display): the instance goes on without an editor window.
    panel->forget();
    return false;
  }
  systemWindow = window;
  form = panel;
  frame = panel;
  form->setBackground(background);
  auto* picture = new CBitmap(kAboutId);
  form->addView(new CAbout(CAbout::kControlRect, picture, CAbout::kDisplayRect, plugin));
  picture->forget();
  form->draw(nullptr);
  form->setDirty(true);
  words.formOpen = true;
  return true;
}

void KORUEdit::close() {
  words.formOpen = false;
  words.focusTag = -1;
  if (form != nullptr) {
    CForm* closing = form;
    form = nullptr;
    frame = nullptr;
    closing->forget();
  }
  systemWindow = nullptr;
}

int32_t KORUEdit::takeLearnTarget() {
  if (!words.formOpen) return -1;
  const int32_t tag = words.focusTag.exchange(-1);
  if (tag == -1) return -1;
  words.releasePending = true;
  return tag;
}

void KORUEdit::refreshForm() {
  if (words.formOpen) words.refreshPending = true;
}

void KORUEdit::beginEdit(int32_t tag) {
  const int32_t parameter = CForm::parameterOfTag(tag);
  if (parameter < 0) return;
  editing = parameter;
  plugin->beginEdit(parameter);
}

void KORUEdit::endEdit(int32_t tag) {
  const int32_t parameter = CForm::parameterOfTag(tag);
  if (parameter < 0) return;
  plugin->endEdit(parameter);
  if (editing == parameter) editing = -1;
}

void KORUEdit::parameterEdited(int32_t tag) {
  const int32_t parameter = CForm::parameterOfTag(tag);
  if (parameter < 0) return;
  const bool ownGesture = editing != parameter;
  if (ownGesture) plugin->beginEdit(parameter);
  plugin->automateParameter(parameter, plugin->getParameter(parameter));
  if (ownGesture) plugin->endEdit(parameter);
}

}  // namespace koru
