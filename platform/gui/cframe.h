// The frame: the top view of an editor, living in a child window of the host's window (or in no
// window at all, when drawn headless). It keeps the whole picture in memory, routes the
// window's mouse and key events to its views, tracks the focus view and a modal view, and at
// each idle redraws what became dirty and shows it. Drawn at a scale, its window and picture
// are the scaled size while its views keep their places in panel pixels: the window's points
// are turned back into panel pixels before any view sees them. GUI thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/gui/backend.h"
#include "platform/gui/cview.h"

namespace gui {

class CFrame;

// What a frame's controls reach of the editor that owns the frame: the begin and end of an edit
// gesture on a control, by the control's tag.
class EditorInterface {
 public:
  virtual ~EditorInterface() = default;
  virtual void beginEdit(int32_t tag) { (void)tag; }
  virtual void endEdit(int32_t tag) { (void)tag; }
  virtual CFrame* getFrame() { return frame; }

 protected:
  CFrame* frame = nullptr;
};

class CFrame : public CViewContainer, public backend::WindowEvents {
 public:
  // Opens a child window of systemWindow for the frame; with no system window the frame is
  // drawn headless into its own picture only. size is in panel pixels; scale is the device
  // pixels per 100 panel pixels. The window shows the frame from its top left, shown big (in
  // panel pixels; the whole frame when empty), at every scale.
  CFrame(const CRect& size, void* systemWindow, EditorInterface* editor,
         int32_t scale = kScaleNone, CPoint shown = {});
  ~CFrame() override;

  // True when the frame has the window it was asked for (always true headless).
  bool isOpen() const { return open; }
  EditorInterface* getEditor() const { return editor; }
  void* getSystemWindow() const { return systemWindow; }
  // The frame's own window as the platform names it (an X window id, an HWND); null headless.
  void* getNativeWindow() const { return window != nullptr ? window->nativeHandle() : nullptr; }

  // Pumps the window's events, then draws what is dirty and shows it.
  virtual void idle();
  // Draws one view (and the background beneath it, if it is transparent) into the picture
  // now and shows that part.
  void drawView(CView* view);
  // The frame's picture, as last drawn, in device pixels.
  const backend::Surface& getPicture() const { return *picture; }
  int32_t getScale() const { return scale; }
  // Draws the frame at another scale from now on: its window and picture take the new size,
  // everything is drawn anew at the next idle.
  void setScale(int32_t percent);
  CDrawContext* getPictureContext() { return pictureContext.get(); }
  // How many times anything was drawn into the picture: a view, or the whole frame.
  uint64_t getPaintCount() const { return paintCount; }

  CView* getFocusView() const { return focusView; }
  virtual void setFocusView(CView* view);
  // A view shown over everything that takes every mouse press while it is set; the frame
  // holds a reference to it. Null removes it.
  void setModalView(CView* view);
  CView* getModalView() const { return modalView; }

  // The mouse-button word and pointer place of the last event the window delivered.
  int32_t getCurrentMouseButtons() const { return lastButtons; }
  CPoint getCurrentMouseLocation() const { return lastPoint; }

  // Mouse, wheel and key events in frame coordinates (the window's, or a test's).
  CMouseEventResult onMouseDown(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseUp(CPoint& where, const int32_t& buttons) override;
  CMouseEventResult onMouseMoved(CPoint& where, const int32_t& buttons) override;
  bool onWheel(const CPoint& where, const float& distance, const int32_t& buttons) override;
  // The focus view's answer, or -1 when there is none.
  int32_t onKeyDown(KeyCode& key) override;
  int32_t onKeyUp(KeyCode& key) override;

  void drawRect(CDrawContext* context, const CRect& update) override;
  bool isTypeOf(const char* type) const override;

  // A view leaves the frame: it stops being the mouse target.
  void viewRemoved(CView* view);

  // The desktop's clipboard, as UTF-8 text with lines ending in LF. copyText puts the text there
  // (false when the platform cannot); requestPaste asks for what is there, and the answer arrives
  // at onClipboardText, at once or from a later idle (ok false: nothing to paste). A headless
  // frame has a clipboard of the process's own, shared by every headless frame.
  bool copyText(const std::string& text);
  void requestPaste();
  virtual void onClipboardText(const std::string& text, bool ok) {
    (void)text;
    (void)ok;
  }

  // backend::WindowEvents, in the window's device pixels
  void platformMouseDown(CPoint where, int32_t buttons) override;
  void platformMouseUp(CPoint where, int32_t buttons) override;
  void platformMouseMoved(CPoint where, int32_t buttons) override;
  void platformWheel(CPoint where, float distance, int32_t buttons) override;
  bool platformKeyDown(const KeyCode& key) override;
  bool platformKeyUp(const KeyCode& key) override;
  void platformExpose(const CRect& area) override;
  void platformIdle() override { idle(); }
  void platformClipboardText(const std::string& text, bool ok) override {
    onClipboardText(text, ok);
  }

 protected:
  void redrawDirty();
  void show(const CRect& area);
  void track(CPoint where, int32_t buttons);

  CPoint toPanelPoint(CPoint device) const;
  void makePicture(int32_t percent);

  EditorInterface* editor;
  void* systemWindow;
  CPoint shown;
  int32_t scale;
  bool open = true;
  std::unique_ptr<backend::Surface> picture;
  std::unique_ptr<CDrawContext> pictureContext;
  std::unique_ptr<backend::Window> window;
  CView* focusView = nullptr;
  CView* modalView = nullptr;
  CView* mouseView = nullptr;  // the view that took the last press and wants moves and up
  CPoint lastPoint;
  int32_t lastButtons = 0;
  // The window's last press, to tell a double click.
  std::chrono::steady_clock::time_point lastPressTime;
  CPoint lastPressPoint{-100, -100};
  int32_t lastPressButton = 0;
  uint64_t paintCount = 0;
};

}  // namespace gui
