// The Windows drawing surface: 32-bit premultiplied ARGB pixels of our own, the picture format of
// the kit, with text drawn on them through GDI+. The window back end shows the pixels with GDI.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gui/backend.h"

namespace gui::backend {

class GdiplusSurface : public Surface {
 public:
  GdiplusSurface(int32_t width, int32_t height);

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

  const uint32_t* pixels() const { return data.data(); }

 private:
  template <typename Combine>
  void transfer(const uint32_t* pixels, int32_t width, int32_t height, const CRect& destination,
                CPoint source, Combine combine);

  int32_t surfaceWidth;
  int32_t surfaceHeight;
  CRect clipRect;
  std::vector<uint32_t> data;  // rows top to bottom, no padding
};

// GDI+ is started once for the process, on first use, and left running.
bool startGdiplus();

}  // namespace gui::backend
