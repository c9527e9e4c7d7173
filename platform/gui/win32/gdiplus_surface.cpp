// Rectangles, pictures and copies are plain pixel work, the same arithmetic as on every other
// platform, so a panel comes out alike wherever it is drawn; only text needs a font renderer.
#include "platform/gui/win32/gdiplus_surface.h"

#include <windows.h>
#include <objidl.h>
#include <shlwapi.h>
// GDI+'s headers use min and max without defining them.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "platform/os/utf16.h"

namespace gui::backend {

namespace {

uint32_t premultiplied(CColor c) {
  auto scale = [&](uint8_t v) { return static_cast<uint32_t>((v * c.alpha + 127) / 255); };
  return static_cast<uint32_t>(c.alpha) << 24 | scale(c.red) << 16 | scale(c.green) << 8 |
         scale(c.blue);
}

// Source over destination, both premultiplied: d = s + d * (255 - sa) / 255 per channel.
uint32_t over(uint32_t s, uint32_t d) {
  const uint32_t sa = s >> 24;
  if (sa == 255) return s;
  if (sa == 0) return d;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const uint32_t sc = (s >> shift) & 0xFF;
    const uint32_t dc = (d >> shift) & 0xFF;
    const uint32_t t = dc * (255 - sa) + 128;
    out |= std::min<uint32_t>(255, sc + ((t + (t >> 8)) >> 8)) << shift;
  }
  return out;
}

}  // namespace

bool startGdiplus() {
  static std::once_flag once;
  static bool started = false;
  std::call_once(once, [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    started = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  });
  return started;
}

GdiplusSurface::GdiplusSurface(int32_t width, int32_t height)
    : surfaceWidth(width > 0 ? width : 1),
      surfaceHeight(height > 0 ? height : 1),
      clipRect{0, 0, surfaceWidth, surfaceHeight},
      data(static_cast<size_t>(surfaceWidth) * surfaceHeight, 0) {}

void GdiplusSurface::setClip(const CRect& clip) {
  clipRect = clip.intersection({0, 0, surfaceWidth, surfaceHeight});
}

void GdiplusSurface::fillRect(const CRect& rect, CColor colour) {
  const CRect area = rect.intersection(clipRect);
  if (area.isEmpty()) return;
  const uint32_t p = premultiplied(colour);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    uint32_t* row = &data[static_cast<size_t>(y) * surfaceWidth];
    for (int32_t x = area.left; x < area.right; ++x) row[x] = over(p, row[x]);
  }
}

void GdiplusSurface::drawImage(const Image& image, const CRect& destination, CPoint source) {
  const CRect area = destination.intersection(clipRect);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int32_t sy = source.y + (y - destination.top);
    if (sy < 0 || sy >= image.height) continue;
    for (int32_t x = area.left; x < area.right; ++x) {
      const int32_t sx = source.x + (x - destination.left);
      if (sx < 0 || sx >= image.width) continue;
      uint32_t& d = data[static_cast<size_t>(y) * surfaceWidth + x];
      d = over(image.pixels[static_cast<size_t>(sy) * image.width + sx], d);
    }
  }
}

void GdiplusSurface::copySurface(const Surface& from, const CRect& destination, CPoint source) {
  const auto& other = static_cast<const GdiplusSurface&>(from);
  const CRect area = destination.intersection(clipRect);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int32_t sy = source.y + (y - destination.top);
    if (sy < 0 || sy >= other.surfaceHeight) continue;
    for (int32_t x = area.left; x < area.right; ++x) {
      const int32_t sx = source.x + (x - destination.left);
      if (sx < 0 || sx >= other.surfaceWidth) continue;
      data[static_cast<size_t>(y) * surfaceWidth + x] =
          other.data[static_cast<size_t>(sy) * other.surfaceWidth + sx];
    }
  }
}

void GdiplusSurface::drawText(const std::string& text, const CRect& box, const CFontDesc& font,
                              CColor colour, CHoriTxtAlign align) {
  if (text.empty() || box.isEmpty() || !startGdiplus()) return;
  Gdiplus::Bitmap target(surfaceWidth, surfaceHeight, surfaceWidth * 4, PixelFormat32bppPARGB,
                         reinterpret_cast<BYTE*>(data.data()));
  Gdiplus::Graphics graphics(&target);
  graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  graphics.SetClip(Gdiplus::Rect(clipRect.left, clipRect.top, clipRect.width(), clipRect.height()));
  const std::wstring family = koru::os::toUtf16(font.family);
  Gdiplus::FontFamily face(family.c_str());
  Gdiplus::Font gdiFont(face.IsAvailable() ? &face : Gdiplus::FontFamily::GenericSansSerif(),
                        static_cast<Gdiplus::REAL>(font.size), Gdiplus::FontStyleRegular,
                        Gdiplus::UnitPixel);
  Gdiplus::SolidBrush brush(Gdiplus::Color(colour.alpha, colour.red, colour.green, colour.blue));
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap);
  format.SetAlignment(align == kCenterText  ? Gdiplus::StringAlignmentCenter
                      : align == kRightText ? Gdiplus::StringAlignmentFar
                                            : Gdiplus::StringAlignmentNear);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  const std::wstring wide = koru::os::toUtf16(text);
  const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(box.left),
                              static_cast<Gdiplus::REAL>(box.top),
                              static_cast<Gdiplus::REAL>(box.width()),
                              static_cast<Gdiplus::REAL>(box.height()));
  graphics.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &gdiFont, layout, &format,
                      &brush);
  graphics.Flush(Gdiplus::FlushIntentionSync);
}

CColor GdiplusSurface::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= surfaceWidth || y >= surfaceHeight) return kTransparentCColor;
  const uint32_t p = data[static_cast<size_t>(y) * surfaceWidth + x];
  const uint32_t a = p >> 24;
  if (a == 0) return kTransparentCColor;
  auto undo = [a](uint32_t c) { return static_cast<uint8_t>((c * 255 + a / 2) / a); };
  return {undo((p >> 16) & 0xFF), undo((p >> 8) & 0xFF), undo(p & 0xFF), static_cast<uint8_t>(a)};
}

bool GdiplusSurface::writePng(const std::string& path) const {
  if (!startGdiplus()) return false;
  UINT count = 0;
  UINT bytes = 0;
  if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || bytes == 0) return false;
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[bytes]);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.get());
  if (Gdiplus::GetImageEncoders(count, bytes, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    if (std::wcscmp(encoders[i].MimeType, L"image/png") != 0) continue;
    Gdiplus::Bitmap picture(surfaceWidth, surfaceHeight, surfaceWidth * 4, PixelFormat32bppPARGB,
                            reinterpret_cast<BYTE*>(const_cast<uint32_t*>(data.data())));
    const std::wstring wide = koru::os::toUtf16(path);
    return picture.Save(wide.c_str(), &encoders[i].Clsid, nullptr) == Gdiplus::Ok;
  }
  return false;
}

std::unique_ptr<Surface> createSurface(int32_t width, int32_t height) {
  return std::make_unique<GdiplusSurface>(width, height);
}

bool decodePng(std::span<const uint8_t> bytes, Image& image) {
  if (bytes.empty() || !startGdiplus()) return false;
  IStream* stream = SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size()));
  if (stream == nullptr) return false;
  bool ok = false;
  {
    Gdiplus::Bitmap decoded(stream);
    if (decoded.GetLastStatus() == Gdiplus::Ok) {
      const auto width = static_cast<int32_t>(decoded.GetWidth());
      const auto height = static_cast<int32_t>(decoded.GetHeight());
      Gdiplus::BitmapData locked{};
      Gdiplus::Rect whole(0, 0, width, height);
      if (decoded.LockBits(&whole, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &locked) ==
          Gdiplus::Ok) {
        image.width = width;
        image.height = height;
        image.pixels.assign(static_cast<size_t>(width) * height, 0);
        for (int32_t y = 0; y < height; ++y) {
          std::memcpy(&image.pixels[static_cast<size_t>(y) * width],
                      static_cast<const uint8_t*>(locked.Scan0) + y * locked.Stride,
                      static_cast<size_t>(width) * 4);
        }
        decoded.UnlockBits(&locked);
        ok = true;
      }
    }
  }
  stream->Release();
  return ok;
}

}  // namespace gui::backend
