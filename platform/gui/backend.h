// What the GUI kit needs from the platform, and nothing more: an in-memory drawing surface, PNG
// decoding, the compiled-in pictures, and a child window inside the host's window that delivers
// events when pumped. One implementation per platform (x11/ for Linux); the kit's own classes
// use only these declarations. Everything here runs on the GUI thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/gui/gui_types.h"

namespace gui::backend {

// A decoded picture: 32-bit pixels 0xAARRGGBB with the colour premultiplied by alpha, rows top
// to bottom without padding.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint32_t> pixels;
};

bool decodePng(std::span<const uint8_t> data, Image& image);

// The bytes of a compiled-in PNG picture by its resource number; empty when there is none. The
// program that carries the pictures names where they are found, once, before any is loaded.
using PictureLookup = std::span<const uint8_t> (*)(int32_t id);
void setPictureLookup(PictureLookup lookup);
std::span<const uint8_t> pictureResource(int32_t id);
// A resource compiled into the module that holds this code (Windows RCDATA by number); empty
// where the platform has no such resources.
std::span<const uint8_t> moduleResource(int32_t id);

// A drawing surface in memory. Coordinates are the surface's pixels; filled rectangles and
// copied pictures land on whole pixels (no smoothing), text is smoothed.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  // Limits every later drawing operation to the rectangle (itself limited to the surface).
  virtual void setClip(const CRect& clip) = 0;
  virtual void fillRect(const CRect& rect, CColor colour) = 0;
  // Draws the part of the picture that starts at source into destination, blended by its alpha.
  virtual void drawImage(const Image& image, const CRect& destination, CPoint source) = 0;
  // Replaces destination with the pixels of another surface starting at source (no blending).
  virtual void copySurface(const Surface& from, const CRect& destination, CPoint source) = 0;
  // One line of text in the box, aligned horizontally and centred vertically.
  virtual void drawText(const std::string& text, const CRect& box, const CFontDesc& font,
                        CColor colour, CHoriTxtAlign align) = 0;
  // The colour at a pixel, alpha undone; transparent black outside.
  virtual CColor pixel(int32_t x, int32_t y) const = 0;
  virtual bool writePng(const std::string& path) const = 0;
};

std::unique_ptr<Surface> createSurface(int32_t width, int32_t height);

// What a window reports; the frame implements it. Points are in window pixels, buttons the
// mouse-button word of gui_types.h.
class WindowEvents {
 public:
  virtual ~WindowEvents() = default;
  virtual void platformMouseDown(CPoint where, int32_t buttons) = 0;
  virtual void platformMouseUp(CPoint where, int32_t buttons) = 0;
  virtual void platformMouseMoved(CPoint where, int32_t buttons) = 0;
  virtual void platformWheel(CPoint where, float distance, int32_t buttons) = 0;
  // True when the panel used the key; a key it does not use belongs to the host.
  virtual bool platformKeyDown(const KeyCode& key) = 0;
  virtual bool platformKeyUp(const KeyCode& key) = 0;
  // Part of the window must be shown again from the frame's picture.
  virtual void platformExpose(const CRect& area) = 0;
  // The window's own timer: time for the frame's idle work (where the platform has one).
  virtual void platformIdle() = 0;
  // The answer to Window::requestClipboardText: UTF-8 text with lines ending in LF. ok is false
  // when there is nothing to paste: no owner, no owner that has text, a refusal, or no answer
  // within about a second.
  virtual void platformClipboardText(const std::string& text, bool ok) = 0;
};

// A child window of the host's window, with a connection of its own to the window system.
class Window {
 public:
  virtual ~Window() = default;
  // Delivers every event that has arrived since the last call; never waits.
  virtual void processEvents() = 0;
  // Shows part of the frame's picture in the window.
  virtual void present(const Surface& picture, const CRect& area) = 0;
  // The pointer's place and the mouse-button word at this moment.
  virtual CPoint pointerPosition() = 0;
  virtual int32_t currentButtons() = 0;
  // The platform's own window handle (an X window id, an HWND).
  virtual void* nativeHandle() = 0;
  // Makes the window width x height device pixels, its place in the parent kept.
  virtual void setSize(int32_t width, int32_t height) = 0;
  // Puts UTF-8 text (lines ending in LF) on the desktop's clipboard; false when it cannot.
  virtual bool setClipboardText(const std::string& text) = 0;
  // Asks for the clipboard's text. The answer arrives once, through the events object: at once,
  // or from a later processEvents. A request made while one waits is answered with it.
  virtual void requestClipboardText() = 0;
};

// An editor object starts and ends its life on the calling thread: the platform's per-thread
// services the windows need (on Windows, OLE) are set up and released in pairs.
void startEditorThread();
void endEditorThread();

// How much the desktop enlarges what it draws for windows in parent (null: the desktop's
// default), in percent: 100 at unit size.
int32_t desktopScale(void* parent);

// How much the host itself enlarges the window sizes a plug-in asks of it, in percent: a GTK 3
// host counts sizes in its own units of GDK_SCALE device pixels each; other hosts, 100.
int32_t hostScale();
// The same from what it depends on: GDK_SCALE's text (or null) and the major version of the GTK
// the host runs (0: none).
int32_t hostScaleFor(const char* gdkScale, int32_t gtkMajorVersion);
// A size in device pixels in the host's own units, rounded up.
inline int32_t inHostUnits(int32_t devicePixels) {
  const int32_t enlarged = hostScale();
  return (devicePixels * kScaleNone + enlarged - 1) / enlarged;
}

// Null when no window can be made (no display, a parent that does not exist).
std::unique_ptr<Window> openChildWindow(void* parent, int32_t width, int32_t height,
                                        WindowEvents& events);

}  // namespace gui::backend
