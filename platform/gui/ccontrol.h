// Controls: views with a value between a minimum and a maximum, a tag, and a listener told of
// every change; and the listener's interface. GUI thread only.
#pragma once

#include <cstdint>

#include "platform/gui/cview.h"

namespace gui {

class CControl;

class CControlListener {
 public:
  virtual ~CControlListener() = default;
  virtual void valueChanged(CControl* control) = 0;
  // A press with modifiers is offered here first; an answer other than 0 consumes it.
  virtual int32_t controlModifierClicked(CControl* control, int32_t buttons) {
    (void)control;
    (void)buttons;
    return 0;
  }
  virtual void controlBeginEdit(CControl* control) { (void)control; }
  virtual void controlEndEdit(CControl* control) { (void)control; }
};

class CControl : public CView {
 public:
  CControl(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0,
           CBitmap* background = nullptr);

  virtual void setValue(float newValue) { value = newValue; }
  float getValue() const { return value; }
  float getOldValue() const { return oldValue; }
  void setMin(float newMin) { minimum = newMin; }
  float getMin() const { return minimum; }
  void setMax(float newMax) { maximum = newMax; }
  float getMax() const { return maximum; }
  void setDefaultValue(float newDefault) { defaultValue = newDefault; }
  float getDefaultValue() const { return defaultValue; }
  void setWheelInc(float increment) { wheelInc = increment; }
  float getWheelInc() const { return wheelInc; }
  void setTag(int32_t newTag) { tag = newTag; }
  int32_t getTag() const { return tag; }
  void setListener(CControlListener* newListener) { listener = newListener; }
  CControlListener* getListener() const { return listener; }

  // Holds the value inside [minimum, maximum].
  void bounceValue();
  // Dirty when marked so or when the value differs from the one last drawn.
  void setDirty(bool dirty = true) override;
  bool isDirty() const override;

  // An edit by the user starts and ends: the listener hears of it, the control takes the
  // frame's focus, and the host is told which parameter (the tag) is being edited.
  virtual void beginEdit();
  virtual void endEdit();

  bool isTypeOf(const char* type) const override;

 protected:
  CControlListener* listener;
  int32_t tag;
  float value = 0.0f;
  float oldValue = 1.0f;  // differs from value, so a new control draws at its first idle
  float defaultValue = 0.5f;
  float minimum = 0.0f;
  float maximum = 1.0f;
  float wheelInc = 0.1f;
};

}  // namespace gui
