/*
 * Gives views their default behaviour and containers their child list. A container attaches each
 * view it takes in, which tells the view its frame, and draws its background and then its children
 * in list order; points are looked up in reverse, so the view drawn last is found first. Leaving
 * runs the other way: the view is taken off the list, lets go of the frame's focus and mouse
 * target, and is then forgotten.
 */
#include "platform/gui/cview.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/cframe.h"

namespace gui {

CView::CView(const CRect& size) : size(size) {}

CView::~CView() {
  if (background != nullptr) background->forget();
}

void CView::setBackground(CBitmap* bitmap) {
  // Remembered before the old one is forgotten, so setting the same bitmap again cannot delete it.
  if (bitmap != nullptr) bitmap->remember();
  if (background != nullptr) background->forget();
  background = bitmap;
}

void CView::draw(CDrawContext* context) {
  if (background != nullptr) {
    if (transparent) {
      background->drawTransparent(context, size);
    } else {
      background->draw(context, size);
    }
  }
  // An override has to clear the flag too, or the frame redraws the view at each idle.
  setDirty(false);
}

void CView::drawRect(CDrawContext* context, const CRect&) { draw(context); }

// Only kMouseEventHandled makes a view the frame's mouse target, so by default no moves or release
// follow.
CMouseEventResult CView::onMouseDown(CPoint&, const int32_t&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseUp(CPoint&, const int32_t&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseMoved(CPoint&, const int32_t&) { return kMouseEventNotImplemented; }
bool CView::onWheel(const CPoint&, const float&, const int32_t&) { return false; }
int32_t CView::onKeyDown(KeyCode&) { return -1; }
int32_t CView::onKeyUp(KeyCode&) { return -1; }

bool CView::attached(CView* parent) {
  parentView = parent;
  frame = parent != nullptr ? parent->getFrame() : nullptr;
  return true;
}

bool CView::removed(CView*) {
  // Both calls need the frame pointer, so they come before it is cleared.
  if (frame != nullptr && frame->getFocusView() == this) frame->setFocusView(nullptr);
  if (frame != nullptr) frame->viewRemoved(this);
  parentView = nullptr;
  frame = nullptr;
  return true;
}

void CView::invalid() {
  if (frame != nullptr) frame->drawView(this);
}

bool CView::isTypeOf(const char* type) const { return std::strcmp(type, "CView") == 0; }

CViewContainer::CViewContainer(const CRect& size) : CView(size) {}

CViewContainer::~CViewContainer() { removeAll(); }

bool CViewContainer::addView(CView* view) {
  // On false the reference stays with the caller.
  if (view == nullptr || isChild(view)) return false;
  views.push_back(view);
  view->attached(this);
  return true;
}

bool CViewContainer::removeView(CView* view, bool withForget) {
  auto it = std::find(views.begin(), views.end(), view);
  if (it == views.end()) return false;
  views.erase(it);
  view->removed(this);
  // With withForget false, the container's reference passes back to the caller.
  if (withForget) view->forget();
  return true;
}

void CViewContainer::removeAll() {
  while (!views.empty()) removeView(views.back());
}

bool CViewContainer::isChild(const CView* view) const {
  return std::find(views.begin(), views.end(), view) != views.end();
}

CView* CViewContainer::getViewAt(CPoint where) const {
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if ((*it)->getMouseEnabled() && (*it)->getViewSize().pointInside(where)) return *it;
  }
  return nullptr;
}

void CViewContainer::drawBackgroundRect(CDrawContext* context, const CRect& update) {
  if (background == nullptr) return;
  const CRect area = update.intersection(size);
  if (area.isEmpty()) return;
  // The offset keeps the bitmap anchored to the container's corner: with the container at (100,
  // 50) and an area starting at (120, 60), copying starts at (20, 10).
  background->draw(context, area, {area.left - size.left, area.top - size.top});
}

void CViewContainer::drawRect(CDrawContext* context, const CRect& update) {
  const CRect previousClip = context->getClipRect();
  // Nested containers can only narrow the clip, and the old one is put back for whoever draws
  // next.
  context->setClipRect(update.intersection(previousClip));
  drawBackgroundRect(context, update);
  for (CView* view : views) {
    if (!view->getViewSize().intersection(update).isEmpty()) view->drawRect(context, update);
  }
  context->setClipRect(previousClip);
  setDirty(false);
}

bool CViewContainer::isTypeOf(const char* type) const {
  return std::strcmp(type, "CViewContainer") == 0 || CView::isTypeOf(type);
}

}  // namespace gui
