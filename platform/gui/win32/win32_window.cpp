// The Windows window back end: a child window of the host's HWND. The host's message loop
// delivers its messages on the GUI thread; a timer of its own keeps the panel's idle going for
// hosts that call effEditIdle seldom, and effEditIdle does the same work.
#include <windows.h>
// OLE's header wants windows.h before it.
#include <ole2.h>
#include <windowsx.h>

#include <atomic>
#include <cwchar>
#include <string>

#include "platform/gui/backend.h"
#include "platform/gui/win32/gdiplus_surface.h"

namespace gui::backend {

namespace {

constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT kIdleMilliseconds = 30;

// This module's own instance handle: the window class belongs to the DLL, not to the host.
HINSTANCE moduleInstance() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&moduleInstance), &module);
  return module;
}

int32_t buttonWord(WPARAM keys) {
  int32_t buttons = 0;
  if (keys & MK_LBUTTON) buttons |= kLButton;
  if (keys & MK_MBUTTON) buttons |= kMButton;
  if (keys & MK_RBUTTON) buttons |= kRButton;
  if (keys & MK_SHIFT) buttons |= kShift;
  if (keys & MK_CONTROL) buttons |= kControl;
  if (GetKeyState(VK_MENU) < 0) buttons |= kAlt;
  return buttons;
}

uint8_t modifiers() {
  uint8_t m = 0;
  if (GetKeyState(VK_SHIFT) < 0) m |= kModifierShift;
  if (GetKeyState(VK_MENU) < 0) m |= kModifierAlt;
  if (GetKeyState(VK_CONTROL) < 0) m |= kModifierControl;
  return m;
}

uint8_t virtualKey(WPARAM key) {
  switch (key) {
    case VK_BACK:
      return kKeyBack;
    case VK_TAB:
      return kKeyTab;
    case VK_RETURN:
      return kKeyReturn;
    case VK_ESCAPE:
      return kKeyEscape;
    case VK_SPACE:
      return kKeySpace;
    case VK_LEFT:
      return kKeyLeft;
    case VK_UP:
      return kKeyUp;
    case VK_RIGHT:
      return kKeyRight;
    case VK_DOWN:
      return kKeyDown;
    case VK_DELETE:
      return kKeyDelete;
    case VK_ADD:
      return kKeyAdd;
    case VK_SUBTRACT:
      return kKeySubtract;
    case VK_SHIFT:
      return kKeyShift;
    case VK_CONTROL:
      return kKeyControl;
    case VK_MENU:
      return kKeyAlt;
    default:
      return 0;
  }
}

// The clipboard is opened by one program at a time; another one that holds it (a clipboard
// viewer reading what we copied, say) lets go within moments. A few short tries ride that out.
bool openClipboard(HWND owner) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (OpenClipboard(owner)) return true;
    Sleep(2);
  }
  return false;
}

// Text on the Windows clipboard is UTF-16 with lines ending in CR LF; the kit's is UTF-8 with LF.
std::wstring clipboardFromText(const std::string& text) {
  std::string lines;
  lines.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) lines += '\r';
    lines += text[i];
  }
  if (lines.empty()) return {};
  const int length =
      MultiByteToWideChar(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, lines.data(), static_cast<int>(lines.size()), wide.data(),
                      length);
  return wide;
}

std::string textFromClipboard(const wchar_t* wide, size_t count) {
  if (count == 0) return {};
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(count), utf8.data(), length, nullptr,
                      nullptr);
  std::string text;
  text.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') continue;
    text += utf8[i];
  }
  return text;
}

class Win32Window : public Window {
 public:
  Win32Window(WindowEvents& events) : events(events) {}
  ~Win32Window() override {
    if (hwnd != nullptr) {
      KillTimer(hwnd, kIdleTimer);
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      DestroyWindow(hwnd);
    }
  }

  bool create(HWND parent, int32_t width, int32_t height);

  // The host's message loop has delivered everything already.
  void processEvents() override {}

  void present(const Surface& picture, const CRect& area) override {
    const CRect shown = area.intersection({0, 0, picture.width(), picture.height()});
    if (shown.isEmpty() || hwnd == nullptr) return;
    const auto& source = static_cast<const GdiplusSurface&>(picture);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width();
    info.bmiHeader.biHeight = -picture.height();  // rows top to bottom
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(hwnd);
    // With a top-down picture the source rectangle is counted from its bottom-left scan line.
    SetDIBitsToDevice(dc, shown.left, shown.top, shown.width(), shown.height(), shown.left,
                      picture.height() - shown.bottom, 0, picture.height(), source.pixels(), &info,
                      DIB_RGB_COLORS);
    ReleaseDC(hwnd, dc);
  }

  CPoint pointerPosition() override { return pointer; }
  int32_t currentButtons() override { return buttons; }
  void* nativeHandle() override { return hwnd; }

  void setSize(int32_t width, int32_t height) override {
    if (hwnd == nullptr || width <= 0 || height <= 0) return;
    SetWindowPos(hwnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  // The system keeps what is put on its clipboard after the window that put it there is gone, and
  // offers CF_UNICODETEXT as CF_TEXT and CF_OEMTEXT to programs that ask for those.
  bool setClipboardText(const std::string& text) override {
    const std::wstring wide = clipboardFromText(text);
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (wide.size() + 1) * sizeof(wchar_t));
    if (memory == nullptr) return false;
    auto* copy = static_cast<wchar_t*>(GlobalLock(memory));
    if (copy == nullptr) {
      GlobalFree(memory);
      return false;
    }
    std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
    GlobalUnlock(memory);
    if (!openClipboard(hwnd)) {
      GlobalFree(memory);
      return false;
    }
    // Emptying makes our window the clipboard's owner; the memory is the system's once placed.
    const bool placed = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
    CloseClipboard();
    if (!placed) GlobalFree(memory);
    return placed;
  }

  void requestClipboardText() override {
    std::string text;
    bool ok = false;
    if (IsClipboardFormatAvailable(CF_UNICODETEXT) && openClipboard(hwnd)) {
      if (HANDLE memory = GetClipboardData(CF_UNICODETEXT); memory != nullptr) {
        if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(memory)); wide != nullptr) {
          // The text ends at its terminating zero, or at the end of the block if it has none.
          const size_t count = wcsnlen(wide, GlobalSize(memory) / sizeof(wchar_t));
          text = textFromClipboard(wide, count);
          ok = true;
          GlobalUnlock(memory);
        }
      }
      CloseClipboard();
    }
    events.platformClipboardText(text, ok);
  }

  LRESULT handle(HWND from, UINT message, WPARAM wParam, LPARAM lParam);

 private:
  // The keyboard is the host's: the panel borrows it while the pointer is over the panel (keys
  // typed over a slider reach it without a click) and gives it back where it was when the
  // pointer leaves; keys the panel does not use go on to the host.
  void borrowKeyboard();
  void giveBackKeyboard();
  // The window that gets the keys the panel does not use: the one that had the keyboard before
  // the panel borrowed it, else the host's window the panel lives in.
  HWND keyTarget() const;
  void passToHost(UINT message, WPARAM wParam, LPARAM lParam) const {
    if (HWND target = keyTarget(); target != nullptr) PostMessageW(target, message, wParam, lParam);
  }
  // A key still waiting for a character that did not come goes on as it is.
  void passPendingKey() {
    if (pendingKey.message != 0)
      passToHost(pendingKey.message, pendingKey.wParam, pendingKey.lParam);
    pendingKey = {};
  }

  HWND hwnd = nullptr;
  WindowEvents& events;
  CPoint pointer;
  int32_t buttons = 0;
  bool pointerInside = false;     // a leave is being tracked
  HWND lentBy = nullptr;          // where the keyboard was before the panel borrowed it
  MSG pendingKey{};               // a key whose character WM_CHAR brings next, while it waits
  bool swallowCharacter = false;  // the key's WM_CHAR, already used as the key
};

void Win32Window::borrowKeyboard() {
  HWND focus = GetFocus();
  if (focus == hwnd) return;
  lentBy = focus;
  SetFocus(hwnd);
}

void Win32Window::giveBackKeyboard() {
  if (GetFocus() == hwnd) SetFocus(keyTarget());
  lentBy = nullptr;
}

HWND Win32Window::keyTarget() const {
  if (lentBy != nullptr && lentBy != hwnd && IsWindow(lentBy)) return lentBy;
  return GetParent(hwnd);
}

LRESULT CALLBACK windowProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* window = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (window != nullptr) return window->handle(hwnd, message, wParam, lParam);
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// One window class per loaded module, registered on first use.
const wchar_t* windowClass() {
  static std::atomic<bool> registered = false;
  static const std::wstring name =
      L"KORUEditorWindow" + std::to_wstring(reinterpret_cast<uintptr_t>(moduleInstance()));
  if (!registered.exchange(true)) {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.style = CS_DBLCLKS;
    description.lpfnWndProc = windowProcedure;
    description.hInstance = moduleInstance();
    description.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    description.lpszClassName = name.c_str();
    RegisterClassExW(&description);
  }
  return name.c_str();
}

bool Win32Window::create(HWND parent, int32_t width, int32_t height) {
  hwnd = CreateWindowExW(0, windowClass(), L"KORU", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                         width, height, parent, nullptr, moduleInstance(), this);
  if (hwnd == nullptr) return false;
  SetTimer(hwnd, kIdleTimer, kIdleMilliseconds, nullptr);
  return true;
}

LRESULT Win32Window::handle(HWND from, UINT message, WPARAM wParam, LPARAM lParam) {
  // The first messages come before CreateWindowExW has returned the handle.
  if (hwnd == nullptr) hwnd = from;
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      BeginPaint(hwnd, &paint);
      const RECT& r = paint.rcPaint;
      events.platformExpose({r.left, r.top, r.right, r.bottom});
      EndPaint(hwnd, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the panel covers everything
    case WM_TIMER:
      if (wParam == kIdleTimer) events.platformIdle();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      borrowKeyboard();  // keys typed over a slider reach the panel
      SetCapture(hwnd);
      pointer = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      buttons = buttonWord(wParam);
      events.platformMouseDown(pointer, buttons);
      return 0;
    case WM_LBUTTONUP:
    case WM_MBUTTONUP:
    case WM_RBUTTONUP:
      if ((wParam & (MK_LBUTTON | MK_MBUTTON | MK_RBUTTON)) == 0) ReleaseCapture();
      pointer = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      buttons = buttonWord(wParam);
      events.platformMouseUp(pointer, buttons);
      // A drag that ended outside the panel: the pointer left it while the panel held it.
      if (GetCapture() != hwnd && !pointerInside) giveBackKeyboard();
      return 0;
    case WM_MOUSEMOVE:
      pointer = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      buttons = buttonWord(wParam);
      if (!pointerInside) {
        TRACKMOUSEEVENT leave{};
        leave.cbSize = sizeof leave;
        leave.dwFlags = TME_LEAVE;
        leave.hwndTrack = hwnd;
        pointerInside = TrackMouseEvent(&leave) != FALSE;
        borrowKeyboard();
      }
      events.platformMouseMoved(pointer, buttons);
      return 0;
    case WM_MOUSELEAVE:
      pointerInside = false;
      if (GetCapture() != hwnd) giveBackKeyboard();
      return 0;
    case WM_MOUSEWHEEL: {
      POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};  // screen coordinates
      ScreenToClient(hwnd, &at);
      pointer = {at.x, at.y};
      buttons = buttonWord(GET_KEYSTATE_WPARAM(wParam));
      const float steps = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
      events.platformWheel(pointer, steps, buttons);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // A key the panel knows by itself goes to it now; keypad + and - and space carry their
      // characters with them, as one key (their WM_CHAR that follows is theirs). A key that
      // makes a character is known by it: it waits for the WM_CHAR that the host's loop makes
      // of it. Keys the panel does not use are posted on to the host, where its loop and its
      // shortcuts see them as typed (and make their characters again).
      passPendingKey();
      swallowCharacter = false;
      const uint8_t virt = virtualKey(wParam);
      if (virt != 0) {
        const int32_t character = virt == kKeyAdd        ? '+'
                                  : virt == kKeySubtract ? '-'
                                  : virt == kKeySpace    ? ' '
                                                         : 0;
        swallowCharacter = character != 0;
        if (!events.platformKeyDown({character, virt, modifiers()})) {
          passToHost(message, wParam, lParam);
        }
      } else if (MapVirtualKeyW(static_cast<UINT>(wParam), MAPVK_VK_TO_CHAR) != 0) {
        pendingKey = {};
        pendingKey.message = message;
        pendingKey.wParam = wParam;
        pendingKey.lParam = lParam;
      } else {
        passToHost(message, wParam, lParam);
      }
      return 0;
    }
    case WM_CHAR:
    case WM_SYSCHAR: {
      const MSG key = pendingKey;
      pendingKey = {};
      if (swallowCharacter) {
        swallowCharacter = false;
        return 0;
      }
      int32_t character = 0;
      if (wParam >= 0x20 && wParam < 0x7F) {
        character = static_cast<int32_t>(wParam);
      } else if (wParam >= 1 && wParam <= 26 && GetKeyState(VK_CONTROL) < 0) {
        // With control held a letter comes as its control code (Ctrl+Z is 0x1A).
        character = static_cast<int32_t>('a' + wParam - 1);
      }
      if (character != 0 && events.platformKeyDown({character, 0, modifiers()})) return 0;
      if (key.message != 0) {
        passToHost(key.message, key.wParam, key.lParam);
      } else {
        passToHost(message, wParam, lParam);  // a character with no key of ours before it
      }
      return 0;
    }
    case WM_KEYUP:
    case WM_SYSKEYUP: {
      passPendingKey();
      const uint8_t virt = virtualKey(wParam);
      if (virt == 0 || !events.platformKeyUp({0, virt, modifiers()})) {
        passToHost(message, wParam, lParam);
      }
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

std::span<const uint8_t> moduleResource(int32_t id) {
  HMODULE module = moduleInstance();
  HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (found == nullptr) return {};
  HGLOBAL loaded = LoadResource(module, found);
  const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr) return {};
  return {static_cast<const uint8_t*>(bytes), SizeofResource(module, found)};
}

// The system's drag and drop and common dialogs want OLE on the thread that made the editor.
void startEditorThread() { OleInitialize(nullptr); }
void endEditorThread() { OleUninitialize(); }

std::unique_ptr<Window> openChildWindow(void* parent, int32_t width, int32_t height,
                                        WindowEvents& events) {
  if (parent == nullptr || !IsWindow(static_cast<HWND>(parent))) return nullptr;
  auto window = std::make_unique<Win32Window>(events);
  if (!window->create(static_cast<HWND>(parent), width, height)) return nullptr;
  return window;
}

}  // namespace gui::backend
