// Views: rectangles of the frame that draw themselves and take mouse and key events, and the
// container that owns a list of them. Coordinates are the frame's pixels throughout. GUI thread
// only; views are reference-counted and a container forgets its views when they leave it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/cbitmap.h"
#include "platform/gui/cdraw_context.h"
#include "platform/gui/creference_counter.h"
#include "platform/gui/gui_types.h"

namespace gui {

class CFrame;

class CView : public CReferenceCounter {
 public:
  explicit CView(const CRect& size);
  ~CView() override;

  virtual void draw(CDrawContext* context);
  // Draws the part of the view inside the update rectangle; a view draws whole by default.
  virtual void drawRect(CDrawContext* context, const CRect& update);

  virtual CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons);
  virtual CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons);
  virtual CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons);
  virtual bool onWheel(const CPoint& where, const float& distance, const int32_t& buttons);
  // Answers 1 when the key was used, -1 when not.
  virtual int32_t onKeyDown(KeyCode& key);
  virtual int32_t onKeyUp(KeyCode& key);

  // Called when the view joins and leaves a container (its frame is known from then on).
  virtual bool attached(CView* parent);
  virtual bool removed(CView* parent);
  bool isAttached() const { return parentView != nullptr; }

  virtual void setDirty(bool dirty = true) { this->dirty = dirty; }
  virtual bool isDirty() const { return dirty; }
  // Draws the view into its frame's picture now and shows it, instead of at the next idle.
  void invalid();

  virtual bool isTypeOf(const char* type) const;
  virtual CView* newCopy() const { return nullptr; }

  const CRect& getViewSize() const { return size; }
  virtual void setViewSize(const CRect& rect) { size = rect; }
  bool getMouseEnabled() const { return mouseEnabled; }
  void setMouseEnabled(bool enabled) { mouseEnabled = enabled; }
  bool getTransparency() const { return transparent; }
  void setTransparency(bool enabled) { transparent = enabled; }
  bool wantsFocus() const { return focusWanted; }
  void setWantsFocus(bool wants) { focusWanted = wants; }
  CBitmap* getBackground() const { return background; }
  void setBackground(CBitmap* bitmap);

  CFrame* getFrame() const { return frame; }
  CView* getParentView() const { return parentView; }

 protected:
  CRect size;
  CFrame* frame = nullptr;
  CView* parentView = nullptr;
  CBitmap* background = nullptr;  // remembered while set
  bool dirty = false;
  bool mouseEnabled = true;
  bool transparent = false;
  bool focusWanted = false;
};

class CViewContainer : public CView {
 public:
  explicit CViewContainer(const CRect& size);
  ~CViewContainer() override;

  // The container takes over the caller's reference.
  virtual bool addView(CView* view);
  virtual bool removeView(CView* view, bool withForget = true);
  void removeAll();
  bool isChild(const CView* view) const;
  // The topmost mouse-enabled view whose rectangle holds the point, or null.
  CView* getViewAt(CPoint where) const;
  const std::vector<CView*>& getViews() const { return views; }

  void drawRect(CDrawContext* context, const CRect& update) override;
  void draw(CDrawContext* context) override { drawRect(context, size); }
  // Paints the container's background bitmap (or nothing) inside the rectangle.
  void drawBackgroundRect(CDrawContext* context, const CRect& update);
  bool isTypeOf(const char* type) const override;

 protected:
  std::vector<CView*> views;
};

}  // namespace gui
