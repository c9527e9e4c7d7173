/*
 * Runs an editor's top view: it keeps a picture of the whole frame, feeds window events to the
 * views and shows what they redraw. Events come in device pixels through the platform calls, are
 * turned into panel pixels and go on to a view under the pointer, the mouse target or the focus
 * view. Views marked dirty are drawn into the picture at the next idle or expose and their areas
 * presented; a dirty frame is drawn and presented whole. The modal view is held apart from the
 * child list and drawn last.
 */
#include "platform/gui/cframe.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace gui {

namespace {

int32_t keyModifierButtons(const KeyCode& key) {
  int32_t buttons = 0;
  if (key.modifier & kModifierShift) buttons |= kShift;
  if (key.modifier & kModifierAlt) buttons |= kAlt;
  if (key.modifier & kModifierControl) buttons |= kControl;
  return buttons;
}

// The clipboard of headless frames: the last text any of them copied in this process.
struct HeadlessClipboard {
  std::mutex mutex;
  std::string text;
  // Tells a copied empty text from nothing copied yet; requestPaste passes it on as ok.
  bool copied = false;
};

HeadlessClipboard& headlessClipboard() {
  static HeadlessClipboard clipboard;
  return clipboard;
}

}  // namespace

CFrame::CFrame(const CRect& size, void* systemWindow, EditorInterface* editor, int32_t scale,
               CPoint shown)
    : CViewContainer(size),
      editor(editor),
      systemWindow(systemWindow),
      shown(shown.x > 0 && shown.y > 0 ? shown : CPoint{size.width(), size.height()}) {
  // A view takes its frame from parent->getFrame() when attached, so the frame must name itself
  // before any view joins.
  frame = this;
  // Must precede the window: it turns a scale of zero or less into kScaleNone, and the window is
  // sized by this->scale, not by the raw parameter.
  makePicture(scale);
  if (systemWindow != nullptr) {
    window = backend::openChildWindow(systemWindow, toDevice(this->shown.x, this->scale),
                                      toDevice(this->shown.y, this->scale), *this);
    open = window != nullptr;
  }
  setDirty(true);
}

// Views must leave here rather than in the base destructor: each one calls back into the frame's
// focus and mouse members as it goes, and those no longer exist once the CFrame part is destroyed.
CFrame::~CFrame() {
  setModalView(nullptr);
  focusView = nullptr;
  mouseView = nullptr;
  removeAll();
  window.reset();
}

void CFrame::makePicture(int32_t percent) {
  scale = percent > 0 ? percent : kScaleNone;
  const CRect device = toDevice(size, scale);
  // The context holds a plain pointer to the old picture, so it goes before that surface is
  // replaced.
  pictureContext.reset();
  picture = backend::createSurface(device.width(), device.height());
  pictureContext = std::make_unique<CDrawContext>(picture.get(), scale);
}

void CFrame::setScale(int32_t percent) {
  makePicture(percent);
  if (window) window->setSize(toDevice(shown.x, scale), toDevice(shown.y, scale));
  setDirty(true);
}

void CFrame::idle() {
  // Events first, so that whatever they make dirty is drawn in this same pass.
  if (window) window->processEvents();
  redrawDirty();
}

void CFrame::redrawDirty() {
  // Drawing the whole frame clears its own flag and covers the children and the modal view, so no
  // separate pass follows.
  if (isDirty()) {
    drawRect(pictureContext.get(), size);
    show(size);
    return;
  }
  // A dirty view drawn beneath the modal view draws the modal's part over it, which may mark the
  // modal clean: whether it was dirty is taken first, so that it is drawn whole.
  const bool modalDirty = modalView != nullptr && modalView->isDirty();
  // Walks the live list: a view must not add or remove children of the frame while it draws.
  for (CView* view : views) {
    if (view->isDirty()) drawView(view);
  }
  if (modalDirty) drawView(modalView);
}

void CFrame::drawView(CView* view) {
  if (view == nullptr) return;
  const CRect area = view->getViewSize().intersection(size);
  CDrawContext* context = pictureContext.get();
  // Keeps the view from painting outside its own rectangle, and trims the modal view's repaint
  // below to the same area. At a scale of 200, an area of {10, 10, 50, 30} is presented as device
  // pixels {20, 20, 100, 60}.
  context->setClipRect(area);
  if (view->getTransparency()) drawBackgroundRect(context, area);
  view->drawRect(context, area);
  // The modal view stays on top of whatever was drawn beneath it.
  if (modalView != nullptr && view != modalView &&
      !modalView->getViewSize().intersection(area).isEmpty()) {
    modalView->drawRect(context, area);
  }
  context->resetClipRect();
  ++paintCount;
  show(area);
}

void CFrame::drawRect(CDrawContext* context, const CRect& update) {
  CViewContainer::drawRect(context, update);
  // The container's pass has already restored the caller's clip, so the update rectangle is set
  // again for the modal view.
  if (modalView != nullptr && !modalView->getViewSize().intersection(update).isEmpty()) {
    context->setClipRect(update);
    modalView->drawRect(context, update);
    context->resetClipRect();
  }
  ++paintCount;
}

void CFrame::show(const CRect& area) {
  if (window) window->present(*picture, toDevice(area, scale));
}

// Keeps no reference; CView::removed clears the focus before the view can be deleted.
void CFrame::setFocusView(CView* view) { focusView = view; }

void CFrame::setModalView(CView* view) {
  // Without this return, setting the current modal view again would drop the frame's reference
  // first and might delete the view before remember is reached.
  if (view == modalView) return;
  if (modalView != nullptr) {
    CView* old = modalView;
    // Cleared before the old view hears of its removal, so calls it makes back into the frame find
    // no modal view.
    modalView = nullptr;
    if (mouseView == old) mouseView = nullptr;
    old->removed(this);
    old->forget();
    setDirty(true);  // what lay beneath shows again
  }
  if (view != nullptr) {
    // The frame's reference is its own: a new view goes from one to two here and back to one when
    // replaced, and the caller still has to forget its own.
    view->remember();
    modalView = view;
    view->attached(this);
    view->setDirty(true);
  }
}

void CFrame::viewRemoved(CView* view) {
  if (mouseView == view) mouseView = nullptr;
  if (focusView == view) focusView = nullptr;
}

void CFrame::track(CPoint where, int32_t buttons) {
  lastPoint = where;
  lastButtons = buttons;
}

// A press first takes the focus from whichever view held it; the view under the pointer may
// then claim it. A view that answers "handled" receives the moves and the release that follow.
CMouseEventResult CFrame::onMouseDown(CPoint& where, const int32_t& buttons) {
  track(where, buttons);
  mouseView = nullptr;
  setFocusView(nullptr);
  CView* target = nullptr;
  // With a modal view set, a press outside it reaches no view at all, though the focus has already
  // been dropped.
  if (modalView != nullptr) {
    if (modalView->getViewSize().pointInside(where)) target = modalView;
  } else {
    target = getViewAt(where);
  }
  if (target == nullptr) return kMouseEventNotHandled;
  const CMouseEventResult result = target->onMouseDown(where, buttons);
  if (result == kMouseEventHandled) mouseView = target;
  return result;
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const int32_t& buttons) {
  track(where, buttons);
  CView* target = mouseView;
  // The release ends the capture before the view is told, so later moves reach no view until
  // another press is handled. The release itself arrives even if the pointer has left the view's
  // rectangle.
  mouseView = nullptr;
  if (target == nullptr) return kMouseEventNotHandled;
  return target->onMouseUp(where, buttons);
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const int32_t& buttons) {
  track(where, buttons);
  if (mouseView == nullptr) return kMouseEventNotHandled;
  return mouseView->onMouseMoved(where, buttons);
}

bool CFrame::onWheel(const CPoint& where, const float& distance, const int32_t& buttons) {
  track(where, buttons);
  // While a modal view is set the wheel goes nowhere, not even to that view.
  CView* target = modalView != nullptr ? nullptr : getViewAt(where);
  return target != nullptr && target->onWheel(where, distance, buttons);
}

int32_t CFrame::onKeyDown(KeyCode& key) {
  return focusView != nullptr ? focusView->onKeyDown(key) : -1;
}

int32_t CFrame::onKeyUp(KeyCode& key) {
  return focusView != nullptr ? focusView->onKeyUp(key) : -1;
}

bool CFrame::isTypeOf(const char* type) const {
  return std::strcmp(type, "CFrame") == 0 || CViewContainer::isTypeOf(type);
}

CPoint CFrame::toPanelPoint(CPoint device) const {
  return {toPanel(device.x, scale), toPanel(device.y, scale)};
}

// A second press of the same button within the desktop's usual double-click time, no more than
// a few pixels away, comes with kDoubleClick (the window systems deliver single presses).
void CFrame::platformMouseDown(CPoint where, int32_t buttons) {
  constexpr auto kDoubleClickTime = std::chrono::milliseconds(400);
  constexpr int32_t kDoubleClickDistance = 4;
  const auto now = std::chrono::steady_clock::now();
  // Modifier bits are masked off, so pressing or releasing Shift between two clicks does not break
  // the pair.
  const int32_t button = buttons & (kLButton | kMButton | kRButton);
  // Distance is measured in device pixels, before conversion: from x 10, a press at 14 still
  // counts and one at 15 does not. Presses at 0, 300, 600 and 900 ms on one spot make the second
  // and fourth double clicks.
  const bool twice = button != 0 && button == lastPressButton &&
                     now - lastPressTime <= kDoubleClickTime &&
                     std::abs(where.x - lastPressPoint.x) <= kDoubleClickDistance &&
                     std::abs(where.y - lastPressPoint.y) <= kDoubleClickDistance;
  // A double click ends the pair: a third press starts a new one.
  lastPressButton = twice ? 0 : button;
  lastPressTime = now;
  lastPressPoint = where;
  CPoint point = toPanelPoint(where);
  onMouseDown(point, twice ? buttons | kDoubleClick : buttons);
}

void CFrame::platformMouseUp(CPoint where, int32_t buttons) {
  CPoint point = toPanelPoint(where);
  onMouseUp(point, buttons);
}

void CFrame::platformMouseMoved(CPoint where, int32_t buttons) {
  CPoint point = toPanelPoint(where);
  onMouseMoved(point, buttons);
}

void CFrame::platformWheel(CPoint where, float distance, int32_t buttons) {
  onWheel(toPanelPoint(where), distance, buttons);
}

bool CFrame::platformKeyDown(const KeyCode& key) {
  // Keeps the held mouse buttons but takes the modifiers afresh from the key: left button plus
  // Shift, followed by a key with only Control, leaves left button plus Control.
  lastButtons = (lastButtons & (kLButton | kMButton | kRButton)) | keyModifierButtons(key);
  KeyCode copy = key;
  return onKeyDown(copy) == 1;
}

bool CFrame::platformKeyUp(const KeyCode& key) {
  lastButtons = (lastButtons & (kLButton | kMButton | kRButton)) | keyModifierButtons(key);
  KeyCode copy = key;
  return onKeyUp(copy) == 1;
}

bool CFrame::copyText(const std::string& text) {
  if (window) return window->setClipboardText(text);
  HeadlessClipboard& clipboard = headlessClipboard();
  std::lock_guard<std::mutex> lock(clipboard.mutex);
  clipboard.text = text;
  clipboard.copied = true;
  return true;
}

void CFrame::requestPaste() {
  if (window) {
    window->requestClipboardText();
    return;
  }
  std::string text;
  bool ok = false;
  {
    HeadlessClipboard& clipboard = headlessClipboard();
    // The lock ends with this block, before onClipboardText runs; an override that calls copyText
    // there would otherwise block on a mutex its own thread holds.
    std::lock_guard<std::mutex> lock(clipboard.mutex);
    text = clipboard.text;
    ok = clipboard.copied;
  }
  onClipboardText(text, ok);
}

void CFrame::platformExpose(const CRect& area) {
  // Brings the picture up to date before it is presented. The area is already in device pixels, so
  // it bypasses show, which would scale it again.
  redrawDirty();
  if (window) window->present(*picture, area);
}

}  // namespace gui
