// Drawing on a surface with a pen, a fill colour, a font and a clip rectangle: what views draw
// with. Views draw in panel pixels; a context made for a scale turns every place, line width and
// font size into the surface's device pixels (gui_types.h says how edges are rounded), so text
// and lines are drawn sharp at the scale rather than enlarged. COffscreenContext owns a surface
// of its own that is then copied into another context. GUI thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/gui/backend.h"
#include "platform/gui/gui_types.h"

namespace gui {

class CFrame;

class CDrawContext {
 public:
  explicit CDrawContext(backend::Surface* surface, int32_t scale = kScaleNone);
  virtual ~CDrawContext() = default;

  void setFrameColor(CColor colour) { frameColour = colour; }
  CColor getFrameColor() const { return frameColour; }
  void setFillColor(CColor colour) { fillColour = colour; }
  void setFontColor(CColor colour) { fontColour = colour; }
  CColor getFontColor() const { return fontColour; }
  void setFont(const CFontDesc& newFont) { font = newFont; }
  void setLineWidth(int32_t width) { lineWidth = width > 0 ? width : 1; }

  // Lines in the frame colour, from the pen to the point, both included; the pen moves there.
  void moveTo(CPoint point) { pen = point; }
  void lineTo(CPoint point);
  void fillRect(const CRect& rect);  // fill colour
  void drawRect(const CRect& rect);  // one-pixel outline in the frame colour, inside the rect
  // One line of text in the box, in the font colour, centred vertically.
  void drawString(const char* text, const CRect& box, CHoriTxtAlign align = kCenterText);

  void setClipRect(const CRect& clip);
  void resetClipRect();
  CRect getClipRect() const { return clipRect; }

  // A picture made for this context's scale: its part that starts at offset (in panel pixels)
  // into rect.
  void drawImage(const backend::Image& image, const CRect& rect, CPoint offset);
  backend::Surface* getSurface() const { return surface; }
  // Device pixels per 100 panel pixels.
  int32_t getScale() const { return scale; }

 protected:
  backend::Surface* surface;
  int32_t scale;

 private:
  // A square of the pen's width at a device pixel, inside the clip.
  void plot(int32_t x, int32_t y, int32_t width);

  CPoint pen;
  CColor frameColour = kBlackCColor;
  CColor fillColour = kWhiteCColor;
  CColor fontColour = kWhiteCColor;
  CFontDesc font = kNormalFont;
  int32_t lineWidth = 1;
  CRect clipRect;  // in panel pixels
};

class COffscreenContext : public CDrawContext {
 public:
  // A buffer of the given size in panel pixels, at the frame's scale, filled with the background
  // colour.
  COffscreenContext(CFrame* frame, int32_t width, int32_t height, CColor background = kBlackCColor);

  // Copies the buffer's part that starts at source into destination of another context (both
  // in panel pixels).
  void copyFrom(CDrawContext* destination, const CRect& destinationRect, CPoint source = {});
  int32_t getWidth() const { return width; }
  int32_t getHeight() const { return height; }

 private:
  int32_t width;
  int32_t height;
  std::unique_ptr<backend::Surface> ownSurface;
};

}  // namespace gui
