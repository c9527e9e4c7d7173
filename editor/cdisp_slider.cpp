/*
 * Keeps one number in step with a handle's position and reports each edit to the listener.
 * Construction fixes the geometry, from which drawing turns the value into pixels and the mouse
 * code turns pixels back into a value. Drawing goes through an offscreen buffer that exists only
 * between attachment and removal, so nothing is painted outside that time. Mouse, wheel and keys
 * all change the same value, pull it into range and then call the listener, which in this editor
 * is the form that stores it in the tone.
 */
#include "editor/cdisp_slider.h"

#include <cstdio>
#include <cstring>

#include "platform/gui/cframe.h"

namespace koru {

using namespace gui;

namespace {

// The top 20 pixels of the control hold the value text; the handle's top edge travels from
// there down to the bottom less the handle's height.
constexpr int32_t kTextHeight = 20;
constexpr int32_t kTickLength = 6;

}  // namespace

CDispSlider::CDispSlider(const CRect& size, CControlListener* listener, int32_t tag,
                         int32_t maximum, int32_t minimum, int32_t initialValue,
                         CBitmap* background, CBitmap* handle)
    : CControl(size, listener, tag, background),
      handle(handle),
      controlWidth(size.width()),
      controlHeight(size.height()) {
  // The bitmap is shared between sliders, so each takes its own reference and gives it back in the
  // destructor. Without a handle, width and height stay 1.
  if (handle != nullptr) {
    handle->remember();
    handleWidth = handle->getWidth();
    handleHeight = handle->getHeight();
  }
  setMax(static_cast<float>(maximum));
  setMin(static_cast<float>(minimum));
  value = static_cast<float>(initialValue);
  defaultValue = value;
  topPos = kTextHeight;
  // Needs the handle's height read above. A control 120 high with a handle of 10 gives 110 here
  // and a travel of 90 pixels; a maximum of 127 over a minimum of 0 then gives about 0.709 pixels
  // per unit.
  bottomPos = controlHeight - handleHeight;
  int32_t range = static_cast<int32_t>(getMax() - getMin());
  // Equal limits would otherwise divide by zero below.
  if (range == 0) range = 1;
  pixelsPerUnit = static_cast<float>(bottomPos - topPos) / static_cast<float>(range);
  setMouseEnabled(true);
  setWantsFocus(true);
  setWheelInc(1.0f);
}

CDispSlider::~CDispSlider() {
  delete offscreen;
  if (handle != nullptr) handle->forget();
}

bool CDispSlider::attached(CView* parent) {
  delete offscreen;
  offscreen = nullptr;
  const bool result = CControl::attached(parent);
  // Made after the base class has attached the view, since the buffer is created for the frame
  // that getFrame returns.
  offscreen = new COffscreenContext(getFrame(), controlWidth, controlHeight, kBlackCColor);
  return result;
}

bool CDispSlider::removed(CView* parent) {
  delete offscreen;
  offscreen = nullptr;
  return CControl::removed(parent);
}

void CDispSlider::draw(CDrawContext* context) {
  if (offscreen == nullptr || context == nullptr) return;
  // The buffer is drawn at the scale of the picture it is copied into; the frame's scale may
  // have changed since it was made.
  if (offscreen->getScale() != context->getScale()) {
    delete offscreen;
    offscreen = new COffscreenContext(getFrame(), controlWidth, controlHeight, kBlackCColor);
  }
  const CRect local{0, 0, controlWidth, controlHeight};
  if (background != nullptr) {
    if (getTransparency()) {
      background->drawTransparent(offscreen, local);
    } else {
      background->draw(offscreen, local);
    }
  }

  if (handle != nullptr) {
    const int32_t left = controlWidth / 2 - handleWidth / 2;
    // Larger values lie higher, so the offset is taken off the bottom position. The limits below
    // keep the handle off the text and inside the control.
    int32_t top = static_cast<int32_t>(static_cast<float>(bottomPos) - pixelsPerUnit * value);
    if (top > bottomPos) top = bottomPos;
    if (top < topPos) top = topPos;
    const CRect place{left, top, left + handleWidth, top + handleHeight};
    if (transparentHandle) {
      handle->drawTransparent(offscreen, place);
    } else {
      handle->draw(offscreen, place);
    }
  }

  // Tick marks from the handle's middle at the minimum upward, one per unit but never closer
  // than 4 pixels.
  const float span = getMax() - getMin();
  // With 90 pixels of travel, a span of 15 puts the marks 6 pixels apart, 16 in all; a span of 127
  // truncates to 0 and is raised to 4.
  int32_t step =
      span != 0.0f ? static_cast<int32_t>(static_cast<float>(bottomPos - topPos) / span) : 4;
  if (step < 4) step = 4;
  offscreen->setFrameColor(kWhiteCColor);
  offscreen->setLineWidth(1);
  for (int32_t y = bottomPos + handleHeight / 2; y >= handleHeight / 2 + topPos - 1; y -= step) {
    offscreen->moveTo({0, y});
    offscreen->lineTo({kTickLength, y});
  }

  char text[16];
  const auto shown = static_cast<int32_t>(value);
  std::snprintf(text, sizeof text, hexDisplay ? "%02X" : "%03d", shown);
  offscreen->setFont(kNormalFont);
  offscreen->setFontColor(highlight ? kRedCColor : kWhiteCColor);
  offscreen->drawString(text, {controlWidth / 2 - 10, 0, controlWidth / 2 + 10, kTextHeight},
                        kCenterText);

  // Everything above used local coordinates from 0,0; size puts the finished picture at the
  // control's place on the panel.
  offscreen->copyFrom(context, size);
  setDirty(false);
}

CMouseEventResult CDispSlider::onMouseDown(CPoint& where, const int32_t& buttons) {
  dragStartValue = value;
  fineStepTaken = false;
  if (!getMouseEnabled()) return kMouseEventNotImplemented;
  // alt+click marks the slider for the keyboard and for MIDI learn; the value stays.
  if (buttons == (kLButton | kAlt)) {
    // Set before the focus moves, because the form's setFocusView reads it to decide whether to
    // show the MIDI learn hint.
    highlight = true;
    if (frame != nullptr) frame->setFocusView(this);
    invalid();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  highlight = false;
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  // Opens the edit that onMouseUp closes, so a whole drag lies within one pair. The press itself
  // is then handled as a first move.
  beginEdit();
  return onMouseMoved(where, buttons);
}

CMouseEventResult CDispSlider::onMouseMoved(CPoint& where, const int32_t& buttons) {
  if ((buttons & kLButton) && !(buttons & kAlt)) {
    dragStartValue = value;
    if (!(buttons & kShift)) {
      // The pointer places the handle's top edge.
      value = static_cast<float>(bottomPos - (where.y - size.top)) / pixelsPerUnit + getMin();
    } else if (!fineStepTaken) {
      // One step per press, toward the pointer.
      const auto handleTop =
          static_cast<int32_t>(static_cast<float>(bottomPos) - pixelsPerUnit * value);
      // A pointer above the handle's top edge adds one, on it or below subtracts one. The flag
      // holds until the next press, so dragging with shift down does not run on.
      value += (where.y - handleTop - size.top < 0) ? 1.0f : -1.0f;
      fineStepTaken = true;
    }
    // Values stay whole: with the bottom at 110 and 0.709 pixels per unit, a pointer at local y 65
    // gives 63.5, kept as 63.
    value = static_cast<float>(static_cast<int32_t>(value));
    bounceValue();
    if (value != dragStartValue) setDirty(true);
    if (isDirty()) {
      if (listener != nullptr) listener->valueChanged(this);
      // The listener may already have had the slider redrawn, which clears the flag; only
      // otherwise is a redraw requested.
      if (isDirty()) invalid();
    }
  }
  return kMouseEventHandled;
}

CMouseEventResult CDispSlider::onMouseUp(CPoint&, const int32_t&) {
  endEdit();
  return kMouseEventHandled;
}

bool CDispSlider::onWheel(const CPoint&, const float& distance, const int32_t&) {
  if (!getMouseEnabled()) return false;
  if (distance > 0) value += wheelInc;
  if (distance < 0) value -= wheelInc;
  setDirty(true);
  bounceValue();
  // Called on every handled wheel event, even when the value already stood at its limit.
  if (listener != nullptr) listener->valueChanged(this);
  if (frame != nullptr) frame->setDirty(true);
  return true;
}

// The form also asks this on key release, so that a release is claimed by the same rule as its
// press.
bool CDispSlider::usesKey(const KeyCode& key) const {
  const int32_t c = key.character;
  const int32_t v = key.virt;
  if (v == kKeyAlt || v == kKeyAdd || v == kKeySubtract || v == kKeyDelete || v == kKeyBack) {
    return true;
  }
  if (c == '+' || c == '-' || (c >= '0' && c <= '9')) return true;
  return hexDisplay && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Each key is typed onto the value: a digit is appended, backspace or delete drops the last
// digit, + and - step; a result above the maximum falls back to its last digits.
int32_t CDispSlider::onKeyDown(KeyCode& key) {
  if (!usesKey(key)) return -1;
  const int32_t c = key.character;
  const int32_t v = key.virt;
  if (v == kKeyAlt) {
    if (frame != nullptr) {
      frame->setFocusView(this);
      highlight = true;
      frame->setDirty(true);
    } else {
      highlight = true;
    }
    return 1;
  }
  if (c == '+' || v == kKeyAdd) {
    value += 1.0f;
    bounceValue();
  } else if (c == '-' || v == kKeySubtract) {
    value -= 1.0f;
    bounceValue();
  }
  int32_t n = static_cast<int32_t>(value);
  const bool erase = v == kKeyDelete || v == kKeyBack;
  if (hexDisplay) {
    if (c >= '0' && c <= '9') n = n * 16 + (c - '0');
    if (c >= 'a' && c <= 'f') n = n * 16 + (c - 'a' + 10);
    if (c >= 'A' && c <= 'F') n = n * 16 + (c - 'A' + 10);
    if (erase) n >>= 4;
    // Keeps just the digit typed last: with a maximum of 127, 12 followed by 3 makes hexadecimal
    // 123, which is too large and becomes 3.
    if (n > getMax()) n &= 15;
  } else {
    if (c >= '0' && c <= '9') n = n * 10 + (c - '0');
    if (erase) n /= 10;
    // With a maximum of 127, 12 followed by 5 gives 125, but a further 5 gives 1255 and falls back
    // to 55. With a maximum of 7, 5 followed by 3 gives 53, which the next line cuts to 3.
    if (n > getMax()) n %= 100;
    if (n > getMax()) n %= 10;
    if (n > getMax()) n = c - '0';
  }
  value = static_cast<float>(n);
  bounceValue();
  if (isDirty()) {
    beginEdit();
    if (listener != nullptr) listener->valueChanged(this);
    endEdit();
  }
  // Any key but alt ends the marking: dropping the focus makes the form clear its learn target
  // too.
  if (frame != nullptr) frame->setFocusView(nullptr);
  highlight = false;
  if (frame != nullptr) frame->setDirty(true);
  return 1;
}

bool CDispSlider::isTypeOf(const char* type) const {
  // The form compares against this exact name before casting a view to this class, so the two must
  // change together.
  return std::strcmp(type, "CDispSlider") == 0 || CControl::isTypeOf(type);
}

CView* CDispSlider::newCopy() const {
  // The current value becomes the copy's default as well. The constructor takes the copy's own
  // handle reference, and its buffer is made on attachment.
  auto* copy = new CDispSlider(size, listener, tag, static_cast<int32_t>(getMax()),
                               static_cast<int32_t>(getMin()), static_cast<int32_t>(value),
                               background, handle);
  copy->hexDisplay = hexDisplay;
  copy->highlight = highlight;
  copy->setTransparency(getTransparency());
  return copy;
}

}  // namespace koru
