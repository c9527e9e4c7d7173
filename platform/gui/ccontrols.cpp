#include "platform/gui/ccontrols.h"

#include <cstring>

#include "platform/gui/cframe.h"

namespace gui {

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int32_t tag,
                           CBitmap* background, int32_t style)
    : CControl(size, listener, tag, background), style(style) {}

void COnOffButton::draw(CDrawContext* context) {
  if (background != nullptr) {
    const CPoint frameOffset{0, value >= 0.5f ? size.height() : 0};
    if (transparent) {
      background->drawTransparent(context, size, frameOffset);
    } else {
      background->draw(context, size, frameOffset);
    }
  }
  setDirty(false);
}

CMouseEventResult COnOffButton::onMouseDown(CPoint&, const int32_t& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  if (listener != nullptr && (buttons & (kShift | kControl | kAlt | kApple)) != 0 &&
      listener->controlModifierClicked(this, buttons) != 0) {
    return kMouseEventHandled;
  }
  if (listener != nullptr && style == kPreListenerUpdate) {
    beginEdit();
    listener->valueChanged(this);
    endEdit();
  }
  value = static_cast<int32_t>(value) != 0 ? 0.0f : 1.0f;
  invalid();
  if (listener != nullptr && style == kPostListenerUpdate) {
    beginEdit();
    listener->valueChanged(this);
    endEdit();
  }
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool COnOffButton::isTypeOf(const char* type) const {
  return std::strcmp(type, "COnOffButton") == 0 || CControl::isTypeOf(type);
}

CTextLabel::CTextLabel(const CRect& size, const char* text, CBitmap* background)
    : CControl(size, nullptr, -1, background) {
  setText(text);
}

void CTextLabel::setText(const char* newText) {
  const std::string next = newText != nullptr ? newText : "";
  if (next != text) setDirty(true);
  text = next;
}

void CTextLabel::draw(CDrawContext* context) {
  if (!transparent) {
    context->setFillColor(backColour);
    context->fillRect(size);
  }
  if (background != nullptr) background->draw(context, size);
  context->setFont(font);
  context->setFontColor(fontColour);
  context->drawString(text.c_str(), size, horiAlign);
  setDirty(false);
}

bool CTextLabel::isTypeOf(const char* type) const {
  return std::strcmp(type, "CTextLabel") == 0 || CControl::isTypeOf(type);
}

namespace {

// The picture a splash screen shows: takes every press over it and hides its owner's picture.
// After the picture it lets the owner draw again, so what the owner adds appears on top.
class SplashView : public CView {
 public:
  SplashView(CSplashScreen* owner, const CRect& size, CBitmap* picture, CPoint offset)
      : CView(size), owner(owner), offset(offset) {
    setBackground(picture);
  }

  void draw(CDrawContext* context) override {
    if (background != nullptr) background->draw(context, size, offset);
    owner->draw(context);
    setDirty(false);
  }

  CMouseEventResult onMouseDown(CPoint&, const int32_t& buttons) override {
    if (!(buttons & kLButton)) return kMouseEventNotHandled;
    owner->unSplash();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }

 private:
  CSplashScreen* owner;
  CPoint offset;
};

}  // namespace

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag,
                             CBitmap* background, const CRect& toDisplay, CPoint offset)
    : CControl(size, listener, tag, background), toDisplay(toDisplay), offset(offset) {}

void CSplashScreen::draw(CDrawContext*) { setDirty(false); }

CMouseEventResult CSplashScreen::onMouseDown(CPoint&, const int32_t& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  value = static_cast<int32_t>(value) != 0 ? 0.0f : 1.0f;
  if (frame != nullptr) {
    if (value != 0.0f) {
      auto* view = new SplashView(this, toDisplay, background, offset);
      frame->setModalView(view);
      view->forget();
    } else {
      frame->setModalView(nullptr);
    }
  }
  if (listener != nullptr) listener->valueChanged(this);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CSplashScreen::unSplash() {
  value = 0.0f;
  if (frame != nullptr && frame->getModalView() != nullptr) frame->setModalView(nullptr);
  if (listener != nullptr) listener->valueChanged(this);
}

bool CSplashScreen::isTypeOf(const char* type) const {
  return std::strcmp(type, "CSplashScreen") == 0 || CControl::isTypeOf(type);
}

}  // namespace gui
