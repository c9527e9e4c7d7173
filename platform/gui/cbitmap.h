// A picture from the plug-in's compiled-in resources, drawn whole, in part (one frame of a
// strip) or with one colour left out, at the scale of the context it is drawn into. The artwork
// is drawn anew for each scale the editor offers and compiled in beside the unit picture (see
// scaledResourceId); a scale without its own picture gets the unit picture enlarged pixel by
// pixel. Reference-counted; GUI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/backend.h"
#include "platform/gui/creference_counter.h"
#include "platform/gui/gui_types.h"

namespace gui {

class CDrawContext;

// The resource number of a picture drawn for a scale: the unit picture's own number at 100 %,
// percent × 100 + the number otherwise (picture 100 at 200 % is resource 20100).
constexpr int32_t scaledResourceId(int32_t resourceId, int32_t percent) {
  return percent == kScaleNone ? resourceId : percent * 100 + resourceId;
}

class CBitmap : public CReferenceCounter {
 public:
  // Loads the PNG resource with this number; an unknown or broken one gives a 0 × 0 picture.
  explicit CBitmap(int32_t resourceId);

  // The size in panel pixels, the unit picture's.
  int32_t getWidth() const { return image.width; }
  int32_t getHeight() const { return image.height; }
  bool isLoaded() const { return image.width > 0 && image.height > 0; }
  int32_t getResourceId() const { return resourceId; }

  // Pixels of exactly this colour are left out when the picture is drawn transparent.
  void setTransparentColor(CColor colour);
  CColor getTransparentColor() const { return transparentColour; }

  // Draws the picture's part that starts at offset into rect (panel pixels).
  void draw(CDrawContext* context, const CRect& rect, CPoint offset = {});
  void drawTransparent(CDrawContext* context, const CRect& rect, CPoint offset = {});

  // The picture in device pixels for a scale, loaded on first use.
  const backend::Image& imageAt(int32_t percent, bool transparent);

 private:
  struct Scaled {
    int32_t percent;
    backend::Image image;
    backend::Image masked;
  };
  int32_t resourceId;
  backend::Image image;
  backend::Image masked;       // image with the transparent colour's pixels cleared
  std::vector<Scaled> scaled;  // the pictures for the other scales drawn so far
  CColor transparentColour = kTransparentCColor;
};

}  // namespace gui
