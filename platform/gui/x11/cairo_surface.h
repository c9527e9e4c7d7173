// The Linux drawing surface: a cairo image surface in 32-bit premultiplied ARGB, the picture
// format of the kit. The window back end shows it; tests and the snapshot tool read it.
#pragma once

#include <cairo.h>

#include "platform/gui/backend.h"

namespace gui::backend {

class CairoSurface : public Surface {
 public:
  CairoSurface(int32_t width, int32_t height);
  ~CairoSurface() override;
  CairoSurface(const CairoSurface&) = delete;
  CairoSurface& operator=(const CairoSurface&) = delete;

  int32_t width() const override { return surfaceWidth; }
  int32_t height() const override { return surfaceHeight; }
  void setClip(const CRect& clip) override;
  void fillRect(const CRect& rect, CColor colour) override;
  void drawImage(const Image& image, const CRect& destination, CPoint source) override;
  void copySurface(const Surface& from, const CRect& destination, CPoint source) override;
  void drawText(const std::string& text, const CRect& box, const CFontDesc& font, CColor colour,
                CHoriTxtAlign align) override;
  CColor pixel(int32_t x, int32_t y) const override;
  bool writePng(const std::string& path) const override;

  cairo_surface_t* native() const { return surface; }

 private:
  int32_t surfaceWidth;
  int32_t surfaceHeight;
  cairo_surface_t* surface;
  cairo_t* cr;
};

}  // namespace gui::backend
