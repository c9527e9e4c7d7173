// How much Windows enlarges what it draws for the host's window: the window's own DPI where the
// system tells it per window (Windows 10 and later), else the screen's; 96 is unit size.
#include <windows.h>

#include "platform/gui/backend.h"

namespace gui::backend {

int32_t desktopScale(void* parent) {
  UINT dpi = 0;
  using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
  if (HMODULE user32 = GetModuleHandleW(L"user32.dll"); user32 != nullptr && parent != nullptr) {
    const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(user32, "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) dpi = getDpiForWindow(static_cast<HWND>(parent));
  }
  if (dpi == 0) {
    HDC screen = GetDC(nullptr);
    if (screen != nullptr) {
      dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
      ReleaseDC(nullptr, screen);
    }
  }
  if (dpi < 24 || dpi > 960) return kScaleNone;
  return static_cast<int32_t>((dpi * 100 + 48) / 96);
}

// Windows hosts count window sizes in device pixels.
int32_t hostScale() { return kScaleNone; }
int32_t hostScaleFor(const char*, int32_t) { return kScaleNone; }

}  // namespace gui::backend
