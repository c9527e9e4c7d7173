/*
 * Draws the panel's rectangles, pictures and text with cairo into an image in memory, and turns
 * PNG data into pictures for it. One context serves every drawing call, so the clip set last
 * limits all that follow, while operator and font changes are undone before the method that made
 * them returns. Pixels stay premultiplied inside; colours passed in and read back are not. Direct
 * reads of the pixel memory come after a flush, so that pending drawing is in it.
 */
#include "platform/gui/x11/cairo_surface.h"

#include <cmath>
#include <cstring>

namespace gui::backend {

namespace {

void setColour(cairo_t* cr, CColor c) {
  // Cairo takes the colour unmultiplied, in 0 to 1, and premultiplies it itself.
  cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
}

struct PngReader {
  std::span<const uint8_t> data;
  size_t position = 0;
};

cairo_status_t readPng(void* closure, unsigned char* out, unsigned int length) {
  auto* reader = static_cast<PngReader*>(closure);
  // The position never passes the size, so the subtraction cannot wrap. Data that ends early
  // becomes a read error, which decodePng finds in the surface's status.
  if (reader->data.size() - reader->position < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, reader->data.data() + reader->position, length);
  reader->position += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// A width or height of zero or less becomes 1, so the surface has at least one pixel.
CairoSurface::CairoSurface(int32_t width, int32_t height)
    : surfaceWidth(width > 0 ? width : 1),
      surfaceHeight(height > 0 ? height : 1),
      surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, surfaceWidth, surfaceHeight)),
      cr(cairo_create(surface)) {
  // Shapes land on whole pixels: rectangles and lines are drawn without smoothing.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
}

CairoSurface::~CairoSurface() {
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

void CairoSurface::setClip(const CRect& clip) {
  // cairo_clip can only narrow the clip in force; without the reset a new clip could never reach
  // outside the previous one.
  cairo_reset_clip(cr);
  const CRect limited = clip.intersection({0, 0, surfaceWidth, surfaceHeight});
  cairo_rectangle(cr, limited.left, limited.top, limited.width(), limited.height());
  cairo_clip(cr);
}

void CairoSurface::fillRect(const CRect& rect, CColor colour) {
  if (rect.isEmpty()) return;
  setColour(cr, colour);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_fill(cr);
}

// The picture is blended over what is there and never scaled: the destination's size only crops
// it.
void CairoSurface::drawImage(const Image& image, const CRect& destination, CPoint source) {
  if (destination.isEmpty() || image.width <= 0 || image.height <= 0) return;
  // The picture's pixels are already in cairo's format; wrap them without copying.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(image.pixels.data()));
  cairo_surface_t* picture = cairo_image_surface_create_for_data(
      data, CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
  // The offset places the picture's origin: with destination.left 100 and source.x 30 it lies at
  // 70, so picture column 30 lands on 100.
  cairo_set_source_surface(cr, picture, destination.left - source.x, destination.top - source.y);
  // The filter belongs to the source pattern, so it has to be set after each new source.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_rectangle(cr, destination.left, destination.top, destination.width(), destination.height());
  cairo_fill(cr);
  cairo_surface_destroy(picture);
}

void CairoSurface::copySurface(const Surface& from, const CRect& destination, CPoint source) {
  if (destination.isEmpty()) return;
  const auto& other = static_cast<const CairoSurface&>(from);
  cairo_surface_flush(other.surface);
  cairo_save(cr);
  // Replaces the pixels, alpha included, where the default operator would blend them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, other.surface, destination.left - source.x,
                           destination.top - source.y);
  cairo_rectangle(cr, destination.left, destination.top, destination.width(), destination.height());
  cairo_fill(cr);
  cairo_restore(cr);
}

void CairoSurface::drawText(const std::string& text, const CRect& box, const CFontDesc& font,
                            CColor colour, CHoriTxtAlign align) {
  if (text.empty() || box.isEmpty()) return;
  cairo_save(cr);
  cairo_select_font_face(cr, font.family, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, font.size);
  cairo_font_options_t* options = cairo_font_options_create();
  // Glyphs follow the font options, so text is smoothed although the context's shapes are not.
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  cairo_font_extents_t fontExtents;
  cairo_font_extents(cr, &fontExtents);
  cairo_text_extents_t textExtents;
  cairo_text_extents(cr, text.c_str(), &textExtents);
  // For a box from 10 to 110 and an advance of 40, x is 10 at left, 40 centred and 70 at right.
  double x = box.left;
  if (align == kCenterText) x = box.left + (box.width() - textExtents.x_advance) / 2.0;
  if (align == kRightText) x = box.right - textExtents.x_advance;
  // The font's extents, not the text's, keep the baseline the same whatever letters are drawn.
  // Height 20, ascent 10 and descent 3 give 3.5 + 10 = 13.5 below the top, rounded to a whole
  // pixel when drawn.
  const double baseline = box.top +
                          (box.height() - (fontExtents.ascent + fontExtents.descent)) / 2.0 +
                          fontExtents.ascent;
  setColour(cr, colour);
  cairo_move_to(cr, std::round(x), std::round(baseline));
  cairo_show_text(cr, text.c_str());
  cairo_restore(cr);
}

CColor CairoSurface::pixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= surfaceWidth || y >= surfaceHeight) return kTransparentCColor;
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  uint32_t p;
  std::memcpy(&p, data + y * stride + x * 4, 4);
  const uint32_t a = p >> 24;
  if (a == 0) return kTransparentCColor;
  // Divides the alpha out, rounding to nearest: a stored 64 at alpha 128 gives (16320 + 64) / 128
  // = 128. The return above keeps a from being zero.
  auto undo = [a](uint32_t c) { return static_cast<uint8_t>((c * 255 + a / 2) / a); };
  return {undo((p >> 16) & 0xFF), undo((p >> 8) & 0xFF), undo(p & 0xFF), static_cast<uint8_t>(a)};
}

bool CairoSurface::writePng(const std::string& path) const {
  cairo_surface_flush(surface);
  return cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

std::unique_ptr<Surface> createSurface(int32_t width, int32_t height) {
  return std::make_unique<CairoSurface>(width, height);
}

// The image is changed only on success; on failure it keeps its old contents.
bool decodePng(std::span<const uint8_t> data, Image& image) {
  if (data.empty()) return false;
  PngReader reader{data};
  cairo_surface_t* decoded = cairo_image_surface_create_from_png_stream(readPng, &reader);
  // On failure cairo returns a surface in an error state, not null, so the status tells and the
  // destroy below is still due.
  bool ok = cairo_surface_status(decoded) == CAIRO_STATUS_SUCCESS;
  if (ok) {
    cairo_surface_flush(decoded);
    const int32_t width = cairo_image_surface_get_width(decoded);
    const int32_t height = cairo_image_surface_get_height(decoded);
    const int stride = cairo_image_surface_get_stride(decoded);
    const cairo_format_t format = cairo_image_surface_get_format(decoded);
    const unsigned char* pixels = cairo_image_surface_get_data(decoded);
    // The row copy below needs four bytes a pixel, so other formats are refused.
    ok = (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24) && pixels != nullptr;
    if (ok) {
      image.width = width;
      image.height = height;
      image.pixels.assign(static_cast<size_t>(width) * height, 0);
      for (int32_t y = 0; y < height; ++y) {
        // Row by row, because cairo's stride may exceed width * 4 while the image's rows are
        // packed.
        std::memcpy(&image.pixels[static_cast<size_t>(y) * width], pixels + y * stride,
                    static_cast<size_t>(width) * 4);
      }
      // A picture without alpha comes with an undefined top byte: make it opaque.
      if (format == CAIRO_FORMAT_RGB24) {
        for (uint32_t& p : image.pixels) p |= 0xFF000000u;
      }
    }
  }
  cairo_surface_destroy(decoded);
  return ok;
}

}  // namespace gui::backend
