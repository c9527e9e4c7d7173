// How much the Linux desktop enlarges what it draws: GTK's GDK_SCALE (a whole factor the user or
// the session sets), else the font resolution Xft.dpi of the X resource database (96 is unit
// size; desktops write 144 for 150 %, 192 for 200 %); and how much the host enlarges the sizes
// asked of it.
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gui/backend.h"

namespace gui::backend {

namespace {

// A resource value as a decimal number ("144", " 144.0"), or 0 for anything else: resource
// values are decimal, and strtod would take "0x90" as hexadecimal.
double decimalValue(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const char* start = text;
  while (*text >= '0' && *text <= '9') ++text;
  if (*text == '.') {
    ++text;
    while (*text >= '0' && *text <= '9') ++text;
  }
  while (*text == ' ' || *text == '\t') ++text;
  if (*text != '\0' || text == start) return 0.0;
  return std::strtod(start, nullptr);
}

// The value Xft.dpi has in the resource text as the resource manager finds it (bound tightly,
// "Xft.dpi:", or loosely, "*Xft.dpi:" or "*dpi:"), or 0.
double xftDpi(const char* resources) {
  if (resources == nullptr) return 0.0;
  XrmInitialize();
  XrmDatabase database = XrmGetStringDatabase(resources);
  if (database == nullptr) return 0.0;
  char* type = nullptr;
  XrmValue value{};
  double dpi = 0.0;
  if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr != nullptr) {
    dpi = decimalValue(value.addr);
  }
  XrmDestroyDatabase(database);
  return dpi;
}

// GDK_SCALE's whole factor, 1 to 8, or 0.
int32_t gdkFactor(const char* text) {
  if (text == nullptr) return 0;
  const long whole = std::strtol(text, nullptr, 10);
  return whole >= 1 && whole <= 8 ? static_cast<int32_t>(whole) : 0;
}

}  // namespace

int32_t hostScaleFor(const char* gdkScale, int32_t gtkMajorVersion) {
  const int32_t factor = gdkFactor(gdkScale);
  return gtkMajorVersion >= 3 && factor != 0 ? factor * 100 : kScaleNone;
}

// GTK 2 (Ardour's toolkit among them) has no gtk_get_major_version and ignores GDK_SCALE.
int32_t hostScale() {
  using MajorVersion = unsigned (*)();
  const auto gtkMajor =
      reinterpret_cast<MajorVersion>(dlsym(RTLD_DEFAULT, "gtk_get_major_version"));
  const int32_t major = gtkMajor != nullptr ? static_cast<int32_t>(gtkMajor()) : 0;
  return hostScaleFor(std::getenv("GDK_SCALE"), major);
}

int32_t desktopScale(void*) {
  if (const int32_t factor = gdkFactor(std::getenv("GDK_SCALE")); factor != 0) {
    return factor * 100;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return kScaleNone;
  const double dpi = xftDpi(XResourceManagerString(display));
  XCloseDisplay(display);
  if (!(dpi >= 24.0 && dpi <= 960.0)) return kScaleNone;
  return static_cast<int32_t>(std::lround(dpi * 100.0 / 96.0));
}

}  // namespace gui::backend
