#include "platform/gui/cbitmap.h"

#include <algorithm>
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

namespace {

// Only an opaque pixel can match: the key colour is a colour of the artwork, not a blend.
backend::Image withoutColour(const backend::Image& image, CColor colour) {
  backend::Image masked = image;
  if (colour.alpha == 0) return masked;
  const uint32_t key = opaquePixel(colour);
  for (uint32_t& p : masked.pixels) {
    if (p == key) p = 0;
  }
  return masked;
}

// The unit picture enlarged: each device pixel takes the panel pixel that holds it.
backend::Image enlarged(const backend::Image& image, int32_t percent) {
  backend::Image out;
  out.width = toDevice(image.width, percent);
  out.height = toDevice(image.height, percent);
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  for (int32_t y = 0; y < out.height; ++y) {
    const int32_t fromY = std::min(toPanel(y, percent), image.height - 1);
    for (int32_t x = 0; x < out.width; ++x) {
      const int32_t fromX = std::min(toPanel(x, percent), image.width - 1);
      out.pixels[static_cast<size_t>(y) * out.width + x] =
          image.pixels[static_cast<size_t>(fromY) * image.width + fromX];
    }
  }
  return out;
}

}  // namespace

void CBitmap::setTransparentColor(CColor colour) {
  transparentColour = colour;
  masked = withoutColour(image, colour);
  for (Scaled& s : scaled) s.masked = withoutColour(s.image, colour);
}

const backend::Image& CBitmap::imageAt(int32_t percent, bool transparent) {
  if (percent == kScaleNone) return transparent ? masked : image;
  for (Scaled& s : scaled) {
    if (s.percent == percent) return transparent ? s.masked : s.image;
  }
  Scaled s{percent, {}, {}};
  // A picture of the scale's own is used only when it has exactly the scaled size, so that
  // every place on it lines up with the controls.
  if (!backend::decodePng(backend::pictureResource(scaledResourceId(resourceId, percent)),
                          s.image) ||
      s.image.width != toDevice(image.width, percent) ||
      s.image.height != toDevice(image.height, percent)) {
    s.image = enlarged(image, percent);
  }
  s.masked = withoutColour(s.image, transparentColour);
  scaled.push_back(std::move(s));
  const Scaled& added = scaled.back();
  return transparent ? added.masked : added.image;
}

void CBitmap::draw(CDrawContext* context, const CRect& rect, CPoint offset) {
  if (context == nullptr || !isLoaded()) return;
  context->drawImage(imageAt(context->getScale(), false), rect, offset);
}

void CBitmap::drawTransparent(CDrawContext* context, const CRect& rect, CPoint offset) {
  if (context == nullptr || !isLoaded()) return;
  context->drawImage(imageAt(context->getScale(), true), rect, offset);
}

}  // namespace gui
