#include "platform/gui/cdraw_context.h"

#include <algorithm>
#include <cstdlib>

namespace gui {

CDrawContext::CDrawContext(backend::Surface* surface) : surface(surface) { resetClipRect(); }

void CDrawContext::setClipRect(const CRect& clip) {
  clipRect = clip;
  if (surface != nullptr) surface->setClip(clip);
}

void CDrawContext::resetClipRect() {
  if (surface == nullptr) return;
  setClipRect({0, 0, surface->width(), surface->height()});
}

void CDrawContext::plot(int32_t x, int32_t y) {
  const int32_t before = (lineWidth - 1) / 2;
  const CRect dot{x - before, y - before, x - before + lineWidth, y - before + lineWidth};
  const CRect visible = dot.intersection(clipRect);
  if (!visible.isEmpty()) surface->fillRect(visible, frameColour);
}

// Lines are stepped out on whole pixels (Bresenham), both end points included, the same on every
// platform, so a picture drawn here looks alike wherever it is drawn and its pixels can be
// worked out by hand. Pixels outside the clip rectangle are skipped, however long the line.
void CDrawContext::lineTo(CPoint point) {
  if (surface == nullptr) return;
  const CPoint from = pen;
  pen = point;
  if (lineWidth == 1 && (from.x == point.x || from.y == point.y)) {
    const CRect run{std::min(from.x, point.x), std::min(from.y, point.y),
                    std::max(from.x, point.x) + 1, std::max(from.y, point.y) + 1};
    const CRect visible = run.intersection(clipRect);
    if (!visible.isEmpty()) surface->fillRect(visible, frameColour);
    return;
  }
  int32_t x = from.x;
  int32_t y = from.y;
  const int32_t dx = std::abs(point.x - x);
  const int32_t dy = -std::abs(point.y - y);
  const int32_t sx = x < point.x ? 1 : -1;
  const int32_t sy = y < point.y ? 1 : -1;
  int32_t error = dx + dy;
  for (;;) {
    plot(x, y);
    if (x == point.x && y == point.y) break;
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
  if (surface != nullptr) surface->fillRect(rect, fillColour);
}

void CDrawContext::drawRect(const CRect& rect) {
  if (surface == nullptr || rect.isEmpty()) return;
  surface->fillRect({rect.left, rect.top, rect.right, rect.top + 1}, frameColour);
  surface->fillRect({rect.left, rect.bottom - 1, rect.right, rect.bottom}, frameColour);
  surface->fillRect({rect.left, rect.top, rect.left + 1, rect.bottom}, frameColour);
  surface->fillRect({rect.right - 1, rect.top, rect.right, rect.bottom}, frameColour);
}

void CDrawContext::drawString(const char* text, const CRect& box, CHoriTxtAlign align) {
  if (surface == nullptr || text == nullptr) return;
  surface->drawText(text, box, font, fontColour, align);
}

void CDrawContext::drawImage(const backend::Image& image, const CRect& rect, CPoint offset) {
  if (surface != nullptr) surface->drawImage(image, rect, offset);
}

COffscreenContext::COffscreenContext(CFrame*, int32_t width, int32_t height, CColor background)
    : CDrawContext(nullptr), ownSurface(backend::createSurface(width, height)) {
  surface = ownSurface.get();
  resetClipRect();
  surface->fillRect({0, 0, width, height}, background);
}

void COffscreenContext::copyFrom(CDrawContext* destination, const CRect& destinationRect,
                                 CPoint source) {
  if (destination == nullptr || destination->getSurface() == nullptr) return;
  destination->getSurface()->copySurface(*ownSurface, destinationRect, source);
}

}  // namespace gui
