#include "platform/gui/cbitmap.h"

#include <atomic>

#include "platform/gui/cdraw_context.h"

namespace gui {

namespace {

uint32_t opaquePixel(CColor c) {
  return 0xFF000000u | (uint32_t{c.red} << 16) | (uint32_t{c.green} << 8) | c.blue;
}

}  // namespace

namespace backend {

namespace {
std::atomic<PictureLookup> pictureLookup = nullptr;
}  // namespace

void setPictureLookup(PictureLookup lookup) { pictureLookup.store(lookup); }

std::span<const uint8_t> pictureResource(int32_t id) {
  const PictureLookup lookup = pictureLookup.load();
  return lookup != nullptr ? lookup(id) : std::span<const uint8_t>{};
}

}  // namespace backend

CBitmap::CBitmap(int32_t resourceId) : resourceId(resourceId) {
  if (!backend::decodePng(backend::pictureResource(resourceId), image)) image = {};
  masked = image;
}

void CBitmap::setTransparentColor(CColor colour) {
  transparentColour = colour;
  masked = image;
  // Only an opaque pixel can match: the key colour is a colour of the artwork, not a blend.
  const uint32_t key = opaquePixel(colour);
  for (uint32_t& p : masked.pixels) {
    if (p == key) p = 0;
  }
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, CPoint offset) {
  if (context == nullptr || !isLoaded()) return;
  context->drawImage(image, rect, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, CPoint offset) {
  if (context == nullptr || !isLoaded()) return;
  context->drawImage(masked, rect, offset);
}

}  // namespace gui
