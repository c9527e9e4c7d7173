// Rectangles, pictures and copies are plain pixel work, the same arithmetic as on every other
// platform, so a panel comes out alike wherever it is drawn; only text needs a font renderer.
#include "platform/gui/win32/gdiplus_surface.h"

#include <objidl.h>
#include <shlwapi.h>
#include <windows.h>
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

// The family asked for; where the system lacks it, a stand-in: the free face with Arial's
// metrics, the system's sans-serif, else the first
// family installed, so that the values are always shown.
std::unique_ptr<Gdiplus::FontFamily> findFamily(const char* name) {
  const std::wstring wide = koru::os::toUtf16(name);
  auto asked = std::make_unique<Gdiplus::FontFamily>(wide.c_str());
  if (asked->GetLastStatus() == Gdiplus::Ok) return asked;
  // Arial's metric-compatible free face, where a system has that instead.
  auto compatible = std::make_unique<Gdiplus::FontFamily>(L"Liberation Sans");
  if (compatible->GetLastStatus() == Gdiplus::Ok) return compatible;
  if (const Gdiplus::FontFamily* sans = Gdiplus::FontFamily::GenericSansSerif();
      sans != nullptr && sans->GetLastStatus() == Gdiplus::Ok) {
    return std::unique_ptr<Gdiplus::FontFamily>(sans->Clone());
  }
  Gdiplus::InstalledFontCollection installed;
  Gdiplus::FontFamily first;
  INT found = 0;
  if (installed.GetFamilyCount() > 0 && installed.GetFamilies(1, &first, &found) == Gdiplus::Ok &&
      found == 1) {
    return std::unique_ptr<Gdiplus::FontFamily>(first.Clone());
  }
  return asked;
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

// Each pixel of the destination inside the clip gets combine(source pixel, its own pixel), where
// the source (a picture of width x height, from `source` on) has one.
template <typename Combine>
void GdiplusSurface::transfer(const uint32_t* pixels, int32_t width, int32_t height,
                              const CRect& destination, CPoint source, Combine combine) {
  const CRect area = destination.intersection(clipRect);
  for (int32_t y = area.top; y < area.bottom; ++y) {
    const int32_t sy = source.y + (y - destination.top);
    if (sy < 0 || sy >= height) continue;
    for (int32_t x = area.left; x < area.right; ++x) {
      const int32_t sx = source.x + (x - destination.left);
      if (sx < 0 || sx >= width) continue;
      uint32_t& d = data[static_cast<size_t>(y) * surfaceWidth + x];
      d = combine(pixels[static_cast<size_t>(sy) * width + sx], d);
    }
  }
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
  transfer(image.pixels.data(), image.width, image.height, destination, source,
           [](uint32_t from, uint32_t to) { return over(from, to); });
}

// A copy replaces the pixels: no blending.
void GdiplusSurface::copySurface(const Surface& from, const CRect& destination, CPoint source) {
  const auto& other = static_cast<const GdiplusSurface&>(from);
  transfer(other.data.data(), other.surfaceWidth, other.surfaceHeight, destination, source,
           [](uint32_t from, uint32_t) { return from; });
}

// The text is drawn on a copy of the area around the box in a bitmap of GDI+'s own, then the area
// is copied back. Text wider than its box runs over it, as on the other platforms, up to the clip.
void GdiplusSurface::drawText(const std::string& text, const CRect& box, const CFontDesc& font,
                              CColor colour, CHoriTxtAlign align) {
  const CRect area =
      CRect{box.left - box.width(), box.top, box.right + box.width(), box.bottom}.intersection(
          clipRect);
  if (text.empty() || box.isEmpty() || area.isEmpty() || !startGdiplus()) return;
  Gdiplus::Bitmap target(area.width(), area.height(), PixelFormat32bppPARGB);
  Gdiplus::Rect whole(0, 0, area.width(), area.height());
  auto copy = [&](bool toTarget) {
    Gdiplus::BitmapData locked{};
    const auto mode = toTarget ? Gdiplus::ImageLockModeWrite : Gdiplus::ImageLockModeRead;
    if (target.LockBits(&whole, mode, PixelFormat32bppPARGB, &locked) != Gdiplus::Ok) return false;
    for (int32_t y = area.top; y < area.bottom; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.Scan0) +
                                              (y - area.top) * locked.Stride);
      uint32_t* own = &data[static_cast<size_t>(y) * surfaceWidth];
      for (int32_t x = area.left; x < area.right; ++x) {
        if (toTarget) {
          row[x - area.left] = own[x];
        } else {
          own[x] = row[x - area.left];
        }
      }
    }
    target.UnlockBits(&locked);
    return true;
  };
  if (!copy(true)) return;
  {
    Gdiplus::Graphics graphics(&target);
    graphics.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    const std::unique_ptr<Gdiplus::FontFamily> face = findFamily(font.family);
    Gdiplus::Font gdiFont(face.get(), static_cast<Gdiplus::REAL>(font.size),
                          Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
    Gdiplus::SolidBrush brush(Gdiplus::Color(colour.alpha, colour.red, colour.green, colour.blue));
    // Typographic layout (no padding around the text) on one line that may run over the box,
    // as the other platforms draw it; what runs over is cut at the box's edges only.
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap |
                          Gdiplus::StringFormatFlagsNoClip);
    format.SetTrimming(Gdiplus::StringTrimmingNone);
    format.SetAlignment(align == kCenterText  ? Gdiplus::StringAlignmentCenter
                        : align == kRightText ? Gdiplus::StringAlignmentFar
                                              : Gdiplus::StringAlignmentNear);
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
    const std::wstring wide = koru::os::toUtf16(text);
    // A box narrower than the text is widened around its anchor (its centre, left or right
    // edge), so that a layout never drops the characters that do not fit.
    Gdiplus::RectF measured;
    graphics.MeasureString(wide.c_str(), static_cast<INT>(wide.size()), &gdiFont,
                           Gdiplus::PointF(0.0f, 0.0f), &format, &measured);
    const auto boxWidth = static_cast<Gdiplus::REAL>(box.width());
    const Gdiplus::REAL width = std::max(boxWidth, measured.Width + 2.0f);
    Gdiplus::REAL left = static_cast<Gdiplus::REAL>(box.left - area.left);
    if (align == kCenterText) left -= (width - boxWidth) / 2.0f;
    if (align == kRightText) left -= width - boxWidth;
    const Gdiplus::RectF layout(left, static_cast<Gdiplus::REAL>(box.top - area.top), width,
                                static_cast<Gdiplus::REAL>(box.height()));
    graphics.DrawString(wide.c_str(), static_cast<INT>(wide.size()), &gdiFont, layout, &format,
                        &brush);
  }
  copy(false);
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
