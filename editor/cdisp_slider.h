// The editor's vertical value slider: a handle on a dark track with tick marks and the value
// printed above it, in decimal or hexadecimal. It moves with the mouse (a click places the
// handle, shift+click steps once), the wheel and the keyboard (digits are typed onto the value),
// and alt marks it as the target of the keyboard and of MIDI learn (red text). GUI thread only.
#pragma once

#include <cstdint>

#include "platform/gui/ccontrol.h"

namespace koru {

class CDispSlider : public gui::CControl {
 public:
  CDispSlider(const gui::CRect& size, gui::CControlListener* listener, int32_t tag, int32_t maximum,
              int32_t minimum, int32_t initialValue, gui::CBitmap* background,
              gui::CBitmap* handle);
  ~CDispSlider() override;

  void draw(gui::CDrawContext* context) override;
  gui::CMouseEventResult onMouseDown(gui::CPoint& where, const int32_t& buttons) override;
  gui::CMouseEventResult onMouseUp(gui::CPoint& where, const int32_t& buttons) override;
  gui::CMouseEventResult onMouseMoved(gui::CPoint& where, const int32_t& buttons) override;
  bool onWheel(const gui::CPoint& where, const float& distance, const int32_t& buttons) override;
  int32_t onKeyDown(gui::KeyCode& key) override;
  // The keys a slider takes: digits of its base, backspace and delete, + and -, and alt (which
  // marks it for MIDI learn). Any other key is the host's.
  bool usesKey(const gui::KeyCode& key) const;
  bool removed(gui::CView* parent) override;
  bool attached(gui::CView* parent) override;
  bool isTypeOf(const char* type) const override;
  gui::CView* newCopy() const override;

  bool hexDisplay = false;  // print the value with two hexadecimal digits
  bool highlight = false;   // print the value in red: the keyboard's and MIDI learn's target

 private:
  gui::CBitmap* handle;
  gui::COffscreenContext* offscreen = nullptr;
  int32_t handleWidth = 1;
  int32_t handleHeight = 1;
  float pixelsPerUnit;
  int32_t bottomPos;  // local y of the handle's top edge at the minimum
  int32_t topPos;     // local y of the handle's top edge at the maximum
  int32_t controlWidth;
  int32_t controlHeight;
  bool transparentHandle = true;
  bool fineStepTaken = false;
  float dragStartValue = 0.0f;
};

}  // namespace koru
