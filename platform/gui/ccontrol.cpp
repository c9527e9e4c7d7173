/*
 * Gives controls their value range, their redraw test and the notifications around a user's edit.
 */
#include "platform/gui/ccontrol.h"

#include <cstring>

#include "platform/gui/cframe.h"

namespace gui {

CControl::CControl(const CRect& size, CControlListener* listener, int32_t tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag) {
  setBackground(background);
}

void CControl::bounceValue() {
  if (value > maximum) value = maximum;
  // Tested last, so the minimum wins if the two limits are ever reversed.
  if (value < minimum) value = minimum;
}

void CControl::setDirty(bool dirty) {
  CView::setDirty(dirty);
  // Clearing the mark records the value as drawn. A draw method that leaves this call out stays
  // dirty while the two values differ.
  if (!dirty) oldValue = value;
}

bool CControl::isDirty() const { return dirty || value != oldValue; }

void CControl::beginEdit() {
  if (listener != nullptr) listener->controlBeginEdit(this);
  if (frame != nullptr) {
    frame->setFocusView(this);
    if (EditorInterface* editor = frame->getEditor(); editor != nullptr) {
      editor->beginEdit(tag);
    }
  }
}

void CControl::endEdit() {
  // Reverse of beginEdit: the host hears first and the listener last, so the host's edit lies
  // inside the listener's.
  if (frame != nullptr) {
    if (EditorInterface* editor = frame->getEditor(); editor != nullptr) editor->endEdit(tag);
  }
  if (listener != nullptr) listener->controlEndEdit(this);
}

bool CControl::isTypeOf(const char* type) const {
  return std::strcmp(type, "CControl") == 0 || CView::isTypeOf(type);
}

}  // namespace gui
