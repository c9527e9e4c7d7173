/*
 * Implements the stock controls, which share one pattern: an input handler changes the state,
 * marks the control for redrawing and tells the listener, and a later draw paints the state and
 * clears the mark. The controls differ in when the listener hears: the on/off button on the press,
 * the push button on a release over it, the text field when editing ends with a changed text. The
 * splash screen works with a second view, which it hands to the frame as the modal view and which
 * calls back into it.
 */
#include "platform/gui/ccontrols.h"

#include <cstring>

#include "platform/gui/cframe.h"

namespace gui {

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, int32_t tag,
                           CBitmap* background, int32_t style)
    : CControl(size, listener, tag, background), style(style) {}

void COnOffButton::draw(CDrawContext* context) {
  if (background != nullptr) {
    // The offset picks the frame: in a button 20 high, value 1 starts reading the picture at row
    // 20 and value 0 at row 0.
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
  // A listener that consumes a press with modifiers ends it here, before the value changes or an
  // edit begins.
  if (listener != nullptr && (buttons & (kShift | kControl | kAlt | kApple)) != 0 &&
      listener->controlModifierClicked(this, buttons) != 0) {
    return kMouseEventHandled;
  }
  // In this style the listener still reads the old value during the call; the toggle follows after
  // the edit has ended.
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

namespace {

// The text-drawn controls' other colours: a held button, a disabled title, the text field's well
// (lighter while it is edited, with a blue rim).
constexpr CColor kFaceHeld{92, 156, 220, 255};
constexpr CColor kFaintText{120, 126, 134, 255};
constexpr CColor kFaceLit{64, 168, 84, 255};
constexpr CColor kWell{18, 20, 24, 255};
constexpr CColor kWellEditing{30, 40, 58, 255};
constexpr CColor kCaretRim{92, 156, 220, 255};

}  // namespace

CTextButton::CTextButton(const CRect& size, CControlListener* listener, int32_t tag,
                         const char* title)
    : CControl(size, listener, tag), title(title != nullptr ? title : "") {}

void CTextButton::setTitle(const char* newTitle) {
  const std::string next = newTitle != nullptr ? newTitle : "";
  // Compared before the assignment, so setting the same title again causes no redraw. A null title
  // counts as empty.
  if (next != title) setDirty(true);
  title = next;
}

void CTextButton::setEnabled(bool now) {
  if (now != enabled) setDirty(true);
  enabled = now;
}

void CTextButton::setLit(bool now) {
  if (now != lit) setDirty(true);
  lit = now;
}

void CTextButton::draw(CDrawContext* context) {
  // Held wins over lit: a lit button turns blue while pressed and green again once released.
  context->setFillColor(value >= 0.5f ? kFaceHeld : lit ? kFaceLit : kControlFace);
  context->fillRect(size);
  context->setFrameColor(kControlRim);
  context->drawRect(size);
  context->setFont({"Arial", 9});
  context->setFontColor(enabled ? kWhiteCColor : kFaintText);
  context->drawString(title.c_str(), size, kCenterText);
  setDirty(false);
}

CMouseEventResult CTextButton::onMouseDown(CPoint&, const int32_t& buttons) {
  if (!(buttons & kLButton) || !enabled) return kMouseEventNotHandled;
  value = 1.0f;
  invalid();
  // Unlike the on/off button, this answer keeps the move and release events coming, which the
  // button needs to finish the click.
  return kMouseEventHandled;
}

// Held only while the pointer stays over the button.
CMouseEventResult CTextButton::onMouseMoved(CPoint& where, const int32_t&) {
  // Dragging off the button drops the value to 0 and dragging back raises it to 1, without telling
  // the listener. A redraw is asked for only when the value flips.
  const float held = size.pointInside(where) ? 1.0f : 0.0f;
  if (held != value) {
    value = held;
    invalid();
  }
  return kMouseEventHandled;
}

CMouseEventResult CTextButton::onMouseUp(CPoint& where, const int32_t&) {
  const bool over = size.pointInside(where);
  // Reset before the listener is called, so the listener reads 0 and has to tell buttons apart by
  // control or tag, not by value. A button disabled while held is released without a notification.
  value = 0.0f;
  invalid();
  if (over && enabled && listener != nullptr) listener->valueChanged(this);
  return kMouseEventHandled;
}

bool CTextButton::isTypeOf(const char* type) const {
  return std::strcmp(type, "CTextButton") == 0 || CControl::isTypeOf(type);
}

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, size_t longest)
    : CControl(size, listener, tag), longest(longest) {
  setWantsFocus(true);
}

void CTextEdit::setText(const std::string& newText) {
  // The limit counts bytes: with a longest of 8, a text of ten ASCII characters keeps its first
  // eight. The listener is not told of a text set this way.
  std::string next = newText.substr(0, longest);
  if (next != text) setDirty(true);
  text = std::move(next);
}

void CTextEdit::endEditing(bool keep) {
  if (!editing) return;
  // Cleared before the listener runs, so a further call made from inside the notification returns
  // at once and the change is reported once.
  editing = false;
  setDirty(true);
  if (!keep) {
    text = original;
    return;
  }
  // Compared with the text at the start of editing, so typing a character and deleting it again
  // reports nothing.
  if (text != original && listener != nullptr) listener->valueChanged(this);
}

void CTextEdit::draw(CDrawContext* context) {
  context->setFillColor(editing ? kWellEditing : kWell);
  context->fillRect(size);
  if (editing) {
    context->setFrameColor(kCaretRim);
    context->drawRect(size);
  }
  context->setFont(font);
  context->setFontColor(kWhiteCColor);
  // While editing, an underscore after the text marks where the next character goes.
  const std::string shown = editing && text.size() < longest ? text + "_" : text;
  const CRect box{size.left + 4, size.top, size.right - 2, size.bottom};
  context->drawString(shown.c_str(), box, kLeftText);
  setDirty(false);
}

CMouseEventResult CTextEdit::onMouseDown(CPoint&, const int32_t& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  // A click during editing must not take a new copy, or escape would return to the half-edited
  // text instead of the one before the first click.
  if (!editing) {
    original = text;
    editing = true;
    setDirty(true);
  }
  if (frame != nullptr) frame->setFocusView(this);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

int32_t CTextEdit::onKeyDown(KeyCode& key) {
  // -1 leaves the key unused. While editing, any key not handled below gets the same answer.
  if (!editing) return -1;
  if (key.virt == kKeyReturn || key.virt == kKeyEnter) {
    endEditing(true);
  } else if (key.virt == kKeyEscape) {
    endEditing(false);
  } else if (key.virt == kKeyBack) {
    if (!text.empty()) text.pop_back();
  } else if (key.virt == kKeySpace || (key.character >= 0x20 && key.character < 0x7F)) {
    // A full field drops the character but still counts the key as used, so it does not go on to
    // the host.
    if (text.size() < longest) text.push_back(key.virt == kKeySpace ? ' ' : char(key.character));
  } else {
    return -1;
  }
  setDirty(true);
  return 1;
}

bool CTextEdit::isTypeOf(const char* type) const {
  return std::strcmp(type, "CTextEdit") == 0 || CControl::isTypeOf(type);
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
  // Painted from back to front: the fill, then the picture, then the text.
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
    // The base class draws nothing here; a derived splash screen can override draw to add to the
    // picture.
    owner->draw(context);
    setDirty(false);
  }

  CMouseEventResult onMouseDown(CPoint&, const int32_t& buttons) override {
    if (!(buttons & kLButton)) return kMouseEventNotHandled;
    // This takes the view out of the frame and may release its last reference, so nothing of the
    // view may be used after the call.
    owner->unSplash();
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }

 private:
  // Not reference-counted by this view: the splash screen must outlive it, as both drawing and
  // clicks go through this pointer.
  CSplashScreen* owner;
  CPoint offset;
};

}  // namespace

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, int32_t tag,
                             CBitmap* background, const CRect& toDisplay, CPoint offset)
    : CControl(size, listener, tag, background), toDisplay(toDisplay), offset(offset) {}

// Clearing the mark still matters: a new control has value 0 and old value 1, and would stay dirty
// for good without it.
void CSplashScreen::draw(CDrawContext*) { setDirty(false); }

CMouseEventResult CSplashScreen::onMouseDown(CPoint&, const int32_t& buttons) {
  if (!(buttons & kLButton)) return kMouseEventNotHandled;
  value = static_cast<int32_t>(value) != 0 ? 0.0f : 1.0f;
  if (frame != nullptr) {
    if (value != 0.0f) {
      auto* view = new SplashView(this, toDisplay, background, offset);
      frame->setModalView(view);
      // Gives up the creator's own reference once the frame has the view, so that the view goes
      // away when the frame lets go of it.
      view->forget();
    } else {
      frame->setModalView(nullptr);
    }
  }
  if (listener != nullptr) listener->valueChanged(this);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CSplashScreen::unSplash() {
  // Set first, so the listener already reads 0 when it is told that the picture is gone.
  value = 0.0f;
  if (frame != nullptr && frame->getModalView() != nullptr) frame->setModalView(nullptr);
  if (listener != nullptr) listener->valueChanged(this);
}

bool CSplashScreen::isTypeOf(const char* type) const {
  return std::strcmp(type, "CSplashScreen") == 0 || CControl::isTypeOf(type);
}

}  // namespace gui
