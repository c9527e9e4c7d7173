// How much the Linux desktop enlarges what it draws: GTK's GDK_SCALE (a whole factor the user or
// the session sets), else the font resolution Xft.dpi of the X resource database (96 is unit
// size; desktops write 144 for 150 %, 192 for 200 %).
#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gui/backend.h"

namespace gui::backend {

namespace {

// The value of "Xft.dpi:" in the resource text, or 0.
double xftDpi(const char* resources) {
  if (resources == nullptr) return 0.0;
  constexpr const char kName[] = "Xft.dpi:";
  for (const char* line = resources; *line != '\0';) {
    if (std::strncmp(line, kName, sizeof kName - 1) == 0) {
      return std::strtod(line + sizeof kName - 1, nullptr);
    }
    const char* end = std::strchr(line, '\n');
    if (end == nullptr) break;
    line = end + 1;
  }
  return 0.0;
}

}  // namespace

int32_t desktopScale(void*) {
  if (const char* factor = std::getenv("GDK_SCALE"); factor != nullptr) {
    const long whole = std::strtol(factor, nullptr, 10);
    if (whole >= 1 && whole <= 8) return static_cast<int32_t>(whole * 100);
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return kScaleNone;
  const double dpi = xftDpi(XResourceManagerString(display));
  XCloseDisplay(display);
  if (!(dpi >= 24.0 && dpi <= 960.0)) return kScaleNone;
  return static_cast<int32_t>(std::lround(dpi * 100.0 / 96.0));
}

}  // namespace gui::backend
