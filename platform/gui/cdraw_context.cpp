#include "platform/gui/cdraw_context.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gui/cframe.h"

namespace gui {

CDrawContext::CDrawContext(backend::Surface* surface, int32_t scale)
    : surface(surface), scale(scale > 0 ? scale : kScaleNone) {
  resetClipRect();
}

void CDrawContext::setClipRect(const CRect& clip) {
  clipRect = clip;
  if (surface != nullptr) surface->setClip(toDevice(clip, scale));
}

void CDrawContext::resetClipRect() {
  if (surface == nullptr) return;
  setClipRect(toPanel(CRect{0, 0, surface->width(), surface->height()}, scale));
}

void CDrawContext::plot(int32_t x, int32_t y, int32_t width) {
  const CRect dot{x, y, x + width, y + width};
  const CRect visible = dot.intersection(toDevice(clipRect, scale));
  if (!visible.isEmpty()) surface->fillRect(visible, frameColour);
}

// Lines are stepped out on whole device pixels (Bresenham), both end points included, the same
// on every platform, so a picture drawn here looks alike wherever it is drawn and its pixels can
// be worked out by hand. The pen is a square as wide as the line, centred on the point (the odd
// pixel of an even width falls right and below). At a scale the pen's square is the device
// image of the panel square: a level or upright line covers exactly the device pixels of the
// panel pixels it would cover unscaled; a slanted one takes the finer steps of the device.
// Pixels outside the clip rectangle are skipped, however long the line.
void CDrawContext::lineTo(CPoint point) {
  if (surface == nullptr) return;
  const CPoint from = pen;
  pen = point;
  if (lineWidth == 1 && (from.x == point.x || from.y == point.y)) {
    const CRect run{std::min(from.x, point.x), std::min(from.y, point.y),
                    std::max(from.x, point.x) + 1, std::max(from.y, point.y) + 1};
    const CRect visible = run.intersection(clipRect);
    if (!visible.isEmpty()) surface->fillRect(toDevice(visible, scale), frameColour);
    return;
  }
  const int32_t before = (lineWidth - 1) / 2;
  const int32_t width = std::max(1, toDevice(lineWidth, scale));
  int32_t x = toDevice(from.x - before, scale);
  int32_t y = toDevice(from.y - before, scale);
  const int32_t toX = toDevice(point.x - before, scale);
  const int32_t toY = toDevice(point.y - before, scale);
  const int32_t dx = std::abs(toX - x);
  const int32_t dy = -std::abs(toY - y);
  const int32_t sx = x < toX ? 1 : -1;
  const int32_t sy = y < toY ? 1 : -1;
  int32_t error = dx + dy;
  for (;;) {
    plot(x, y, width);
    if (x == toX && y == toY) break;
    const int32_t twice = 2 * error;
    if (twice >= dy) {
      error += dy;
      x += sx;
    }
    if (twice <= dx) {
      error += dx;
      y += sy;
    }
  }
}

void CDrawContext::fillRect(const CRect& rect) {
  if (surface != nullptr) surface->fillRect(toDevice(rect, scale), fillColour);
}

void CDrawContext::drawRect(const CRect& rect) {
  if (surface == nullptr || rect.isEmpty()) return;
  auto edge = [&](const CRect& r) { surface->fillRect(toDevice(r, scale), frameColour); };
  edge({rect.left, rect.top, rect.right, rect.top + 1});
  edge({rect.left, rect.bottom - 1, rect.right, rect.bottom});
  edge({rect.left, rect.top, rect.left + 1, rect.bottom});
  edge({rect.right - 1, rect.top, rect.right, rect.bottom});
}

void CDrawContext::drawString(const char* text, const CRect& box, CHoriTxtAlign align) {
  if (surface == nullptr || text == nullptr) return;
  CFontDesc scaled = font;
  scaled.size = std::max(1, toDevice(font.size, scale));
  surface->drawText(text, toDevice(box, scale), scaled, fontColour, align);
}

void CDrawContext::drawImage(const backend::Image& image, const CRect& rect, CPoint offset) {
  if (surface == nullptr) return;
  surface->drawImage(image, toDevice(rect, scale),
                     {toDevice(offset.x, scale), toDevice(offset.y, scale)});
}

COffscreenContext::COffscreenContext(CFrame* frame, int32_t width, int32_t height,
                                     CColor background)
    : CDrawContext(nullptr, frame != nullptr ? frame->getScale() : kScaleNone),
      width(width),
      height(height),
      ownSurface(backend::createSurface(toDevice(width, scale), toDevice(height, scale))) {
  surface = ownSurface.get();
  resetClipRect();
  surface->fillRect({0, 0, surface->width(), surface->height()}, background);
}

void COffscreenContext::copyFrom(CDrawContext* destination, const CRect& destinationRect,
                                 CPoint source) {
  if (destination == nullptr || destination->getSurface() == nullptr) return;
  const int32_t to = destination->getScale();
  destination->getSurface()->copySurface(*ownSurface, toDevice(destinationRect, to),
                                         {toDevice(source.x, scale), toDevice(source.y, scale)});
}

}  // namespace gui
