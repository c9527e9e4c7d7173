// A picture from the plug-in's compiled-in resources, drawn whole, in part (one frame of a
// strip) or with one colour left out. Reference-counted; GUI thread only.
#pragma once

#include <cstdint>

#include "platform/gui/backend.h"
#include "platform/gui/creference_counter.h"
#include "platform/gui/gui_types.h"

namespace gui {

class CDrawContext;

class CBitmap : public CReferenceCounter {
 public:
  // Loads the PNG resource with this number; an unknown or broken one gives a 0 × 0 picture.
  explicit CBitmap(int32_t resourceId);

  int32_t getWidth() const { return image.width; }
  int32_t getHeight() const { return image.height; }
  bool isLoaded() const { return image.width > 0 && image.height > 0; }
  int32_t getResourceId() const { return resourceId; }

  // Pixels of exactly this colour are left out when the picture is drawn transparent.
  void setTransparentColor(CColor colour);
  CColor getTransparentColor() const { return transparentColour; }

  // Draws the picture's part that starts at offset into rect.
  void draw(CDrawContext* context, const CRect& rect, CPoint offset = {});
  void drawTransparent(CDrawContext* context, const CRect& rect, CPoint offset = {});

 private:
  int32_t resourceId;
  backend::Image image;
  backend::Image masked;  // image with the transparent colour's pixels cleared
  CColor transparentColour = kTransparentCColor;
};

}  // namespace gui
