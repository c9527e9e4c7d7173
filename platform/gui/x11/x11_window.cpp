// The Linux window back end: a child window of the host's X window, with the frame's own
// connection to the X server, opened when the editor opens and closed with it. Events are read
// only when the frame pumps them from the host's idle call, so everything happens on the host's
// GUI thread and no thread of ours exists.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dlfcn.h>

#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include "platform/gui/backend.h"
#include "platform/gui/x11/cairo_surface.h"

namespace gui::backend {

namespace {

// The function every module of ours exports so that the error traps of two modules in one
// process (the VST module and the LV2 editor, say) can find each other: 1 when handler is this
// module's trap and no window of the module is open, with the handler beneath it.
constexpr const char* kIdleTrapQuery = "koru_x11_idle_error_trap";
using IdleTrapQuery = int (*)(XErrorHandler handler, XErrorHandler* beneath);

// The handler, less every idle trap of ours at the top of the chain beneath it: a trap that
// could not take itself out (another was installed over it) is skipped when that other goes.
XErrorHandler withoutIdleTraps(XErrorHandler handler) {
  for (int32_t depth = 0; handler != nullptr && depth < 16; ++depth) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(handler), &info) == 0 || info.dli_fname == nullptr) break;
    void* module = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
    if (module == nullptr) break;
    const auto query = reinterpret_cast<IdleTrapQuery>(dlsym(module, kIdleTrapQuery));
    XErrorHandler beneath = nullptr;
    const bool idle = query != nullptr && query(handler, &beneath) != 0;
    dlclose(module);
    if (!idle) break;
    handler = beneath;
  }
  return handler;
}

// X reports a request on a window that no longer exists (or never did) through the error
// handler, which is one for the whole process and whose default ends it. The host's windows are
// not ours to trust: it may destroy the window the editor lives in before it closes the editor,
// or unmap it while a click is queued. So while any editor window is open, a handler of ours is
// in force: errors on our own connections are noted and go no further; errors on any other
// connection (the host's) go to the handler that was in force before, as if ours were not there.
// When the last editor window closes, that handler is put back.
class ErrorTrap {
 public:
  static ErrorTrap& instance() {
    static ErrorTrap trap;
    return trap;
  }

  // The GUI thread, as a connection of ours opens: errors on it are ours from now on. False
  // only when no memory is left for it (the editor then does not open).
  bool add(Display* display) {
    std::lock_guard<std::mutex> lock(mutex);
    Connection* free = nullptr;
    Block* last = &first;
    for (Block* block = &first; block != nullptr && free == nullptr;
         block = block->next.load(std::memory_order_acquire)) {
      last = block;
      for (Connection& c : block->connections) {
        if (c.display.load() == nullptr) {
          free = &c;
          break;
        }
      }
    }
    if (free == nullptr) {
      // Blocks are never freed: the handler may be walking them on another thread.
      auto* grown = new (std::nothrow) Block;
      if (grown == nullptr) return false;
      last->next.store(grown, std::memory_order_release);
      free = &grown->connections[0];
    }
    free->errors.store(0);
    free->display.store(display);
    if (users.fetch_add(1) == 0) {
      const XErrorHandler replaced = XSetErrorHandler(onError);
      if (replaced != onError) previous.store(withoutIdleTraps(replaced));
    }
    return true;
  }

  // The GUI thread, after the connection has been synchronised and closed.
  void remove(Display* display) {
    std::lock_guard<std::mutex> lock(mutex);
    if (Connection* c = find(display); c != nullptr) c->display.store(nullptr);
    if (users.fetch_sub(1) == 1) {
      // The handler in force goes back to what it was, unless something installed another
      // since ours: that one stays (and reaches the old one through ours if it chains).
      const XErrorHandler current = XSetErrorHandler(withoutIdleTraps(previous.load()));
      if (current != onError) XSetErrorHandler(current);
    }
  }

  // Errors seen on the connection since it was added.
  int32_t errors(Display* display) {
    const Connection* c = find(display);
    return c != nullptr ? c->errors.load() : 0;
  }

  // Another module's question (kIdleTrapQuery): whether handler is ours with no window open.
  bool idle(XErrorHandler handler, XErrorHandler* beneath) const {
    if (handler != onError || users.load() != 0) return false;
    *beneath = previous.load();
    return true;
  }

 private:
  struct Connection {
    std::atomic<Display*> display{nullptr};
    std::atomic<int32_t> errors{0};
  };
  // Editors open at once in one process, a block of them at a time: as many as the X server
  // lets connect.
  struct Block {
    std::array<Connection, 32> connections;
    std::atomic<Block*> next{nullptr};
  };

  Connection* find(Display* display) {
    for (Block* block = &first; block != nullptr;
         block = block->next.load(std::memory_order_acquire)) {
      for (Connection& c : block->connections) {
        if (c.display.load() == display) return &c;
      }
    }
    return nullptr;
  }

  static int onError(Display* display, XErrorEvent* event) {
    ErrorTrap& trap = instance();
    if (Connection* c = trap.find(display); c != nullptr) {
      c->errors.fetch_add(1);
      return 0;
    }
    const XErrorHandler previous = trap.previous.load();
    return previous != nullptr && previous != onError ? previous(display, event) : 0;
  }

  std::mutex mutex;
  std::atomic<int32_t> users{0};
  std::atomic<XErrorHandler> previous{nullptr};
  Block first;
};

int32_t buttonWord(unsigned int state) {
  int32_t buttons = 0;
  if (state & Button1Mask) buttons |= kLButton;
  if (state & Button2Mask) buttons |= kMButton;
  if (state & Button3Mask) buttons |= kRButton;
  if (state & ShiftMask) buttons |= kShift;
  if (state & ControlMask) buttons |= kControl;
  if (state & Mod1Mask) buttons |= kAlt;
  return buttons;
}

int32_t pressedButton(unsigned int button) {
  switch (button) {
    case Button1:
      return kLButton;
    case Button2:
      return kMButton;
    case Button3:
      return kRButton;
    default:
      return 0;
  }
}

uint8_t virtualKey(KeySym sym) {
  switch (sym) {
    case XK_BackSpace:
      return kKeyBack;
    case XK_Tab:
      return kKeyTab;
    case XK_Return:
      return kKeyReturn;
    case XK_Escape:
      return kKeyEscape;
    case XK_space:
      return kKeySpace;
    case XK_Left:
      return kKeyLeft;
    case XK_Up:
      return kKeyUp;
    case XK_Right:
      return kKeyRight;
    case XK_Down:
      return kKeyDown;
    case XK_KP_Enter:
      return kKeyEnter;
    case XK_Delete:
    case XK_KP_Delete:
      return kKeyDelete;
    case XK_KP_Add:
      return kKeyAdd;
    case XK_KP_Subtract:
      return kKeySubtract;
    case XK_Shift_L:
    case XK_Shift_R:
      return kKeyShift;
    case XK_Control_L:
    case XK_Control_R:
      return kKeyControl;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
      return kKeyAlt;
    default:
      return 0;
  }
}

KeyCode keyCode(XKeyEvent& event) {
  char text[8] = {};
  KeySym sym = NoSymbol;
  const int length = XLookupString(&event, text, sizeof text, &sym, nullptr);
  KeyCode key;
  key.virt = virtualKey(sym);
  const auto c = static_cast<unsigned char>(text[0]);
  if (length == 1 && c >= 0x20 && c < 0x7F) key.character = c;
  // With control held the text is a control code (Ctrl+Z is 0x1A): the letter comes from the key.
  if ((event.state & ControlMask) && key.character == 0) {
    const KeySym letter = XLookupKeysym(&event, 0);
    if (letter >= XK_a && letter <= XK_z) key.character = static_cast<int32_t>(letter);
  }
  if (event.state & ShiftMask) key.modifier |= kModifierShift;
  if (event.state & Mod1Mask) key.modifier |= kModifierAlt;
  if (event.state & ControlMask) key.modifier |= kModifierControl;
  // The modifier key itself is not yet in the state of its own press.
  if (key.virt == kKeyAlt) key.modifier |= kModifierAlt;
  if (key.virt == kKeyShift) key.modifier |= kModifierShift;
  if (key.virt == kKeyControl) key.modifier |= kModifierControl;
  return key;
}

// The clipboard is the CLIPBOARD selection: the window that copied owns it and hands the text
// to each client that asks (SelectionRequest), as long as it lives. X keeps no copy: when the
// owner's window goes, the clipboard is empty. Editors come and go with the host's windows, so the
// process keeps the text it last copied. A paste finds it while a window of ours owns CLIPBOARD
// (answered at once, without a round through the server), and also when no client owns it any
// more (the editor that copied has closed). Once another client has taken the clipboard, the
// text is its own and ours is forgotten.
class ProcessClipboard {
 public:
  static ProcessClipboard& instance() {
    static ProcessClipboard clipboard;
    return clipboard;
  }

  // A window of ours has become the owner, of this text.
  void copied(::Window window, const std::string& copiedText) {
    std::lock_guard<std::mutex> lock(mutex);
    owner = window;
    text = copiedText;
    kept = true;
  }

  // The window closes: the server gives up its ownership, the text stays.
  void closed(::Window window) {
    std::lock_guard<std::mutex> lock(mutex);
    if (owner == window) owner = None;
  }

  // The window lost the clipboard to another client; a window of ours that took it has already
  // made itself the owner here.
  void lost(::Window window) {
    std::lock_guard<std::mutex> lock(mutex);
    if (owner != window) return;
    owner = None;
    text.clear();
    kept = false;
  }

  // The process's text, when the server names a window of ours as the owner or no owner at all.
  bool answer(::Window currentOwner, std::string& answered) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!kept || currentOwner != owner) return false;
    answered = text;
    return true;
  }

 private:
  std::mutex mutex;
  ::Window owner = None;
  std::string text;
  bool kept = false;
};

struct ClipboardAtoms {
  Atom clipboard;
  Atom targets;
  Atom utf8;
  Atom text;
  Atom timestamp;
  Atom incr;
  Atom paste;  // the property of our window that a pasted text is written to
  Atom clock;  // the property of our window whose changes tell the server's time
};

ClipboardAtoms internClipboardAtoms(Display* display) {
  // In the order of the fields, all in one round trip.
  const char* names[] = {"CLIPBOARD", "TARGETS", "UTF8_STRING", "TEXT",
                         "TIMESTAMP", "INCR",    "KORU_PASTE",  "KORU_CLOCK"};
  Atom atoms[std::size(names)] = {};
  XInternAtoms(display, const_cast<char**>(names), std::size(names), False, atoms);
  return {atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6], atoms[7]};
}

// STRING is ISO 8859-1: characters beyond it, and bytes that are not UTF-8, become '?'.
std::string latin1FromUtf8(const std::string& text) {
  std::string latin1;
  latin1.reserve(text.size());
  auto continuation = [&text](size_t i) {
    return i < text.size() && (static_cast<uint8_t>(text[i]) & 0xC0) == 0x80;
  };
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      latin1 += static_cast<char>(lead);
      ++i;
    } else if ((lead == 0xC2 || lead == 0xC3) && continuation(i + 1)) {
      // 110000xx 10yyyyyy is U+0080..U+00FF: xxyyyyyy.
      latin1 +=
          static_cast<char>(((lead & 0x03) << 6) | (static_cast<uint8_t>(text[i + 1]) & 0x3F));
      i += 2;
    } else {
      latin1 += '?';
      ++i;
      while (continuation(i)) ++i;
    }
  }
  return latin1;
}

std::string utf8FromLatin1(const unsigned char* bytes, size_t count) {
  std::string utf8;
  utf8.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t c = bytes[i];
    if (c < 0x80) {
      utf8 += static_cast<char>(c);
    } else {
      utf8 += static_cast<char>(0xC0 | (c >> 6));
      utf8 += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

class X11Window : public Window {
 public:
  X11Window(Display* display, ::Window window, ::Window parent, Visual* visual, int depth,
            int32_t width, int32_t height, WindowEvents& events)
      : display(display),
        window(window),
        parent(parent),
        visual(visual),
        depth(depth),
        width(width),
        height(height),
        gc(XCreateGC(display, window, 0, nullptr)),
        events(events),
        atoms(internClipboardAtoms(display)) {
    setSizeHints();
  }

  // The host may have destroyed its window, and ours with it: the requests below then fail
  // with errors that the trap keeps, and the synchronisation takes them in before the
  // connection closes and the trap lets go of it.
  ~X11Window() override {
    ProcessClipboard::instance().closed(window);
    giveFocusBack(CurrentTime);
    XFreeGC(display, gc);
    if (!gone) XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    ErrorTrap::instance().remove(display);
  }

  void processEvents() override {
    if (!sized) {
      sized = true;
      if (!gone && hostScale() != kScaleNone) {
        XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
      }
    }
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      dispatch(event);
    }
    if (paste.waiting && std::chrono::steady_clock::now() >= paste.deadline) finishPaste({}, false);
  }

  // The picture's pixels go to the window as they are when the window's visual holds 8-bit red,
  // green and blue in the picture's places (nearly every X server today); any other visual gets
  // a converted copy of the area.
  void present(const Surface& picture, const CRect& area) override {
    const CRect shown = area.intersection({0, 0, picture.width(), picture.height()});
    if (shown.isEmpty() || gone) return;
    const auto& source = static_cast<const CairoSurface&>(picture);
    cairo_surface_t* native = source.native();
    cairo_surface_flush(native);
    auto* data = reinterpret_cast<char*>(cairo_image_surface_get_data(native));
    const int stride = cairo_image_surface_get_stride(native);
    const bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
                        visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
    if (direct) {
      XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0, data, picture.width(),
                                   picture.height(), 32, stride);
      if (image == nullptr) return;
      // The picture is in this machine's byte order; Xlib swaps for a server of the other one.
      image->byte_order = std::endian::native == std::endian::little ? LSBFirst : MSBFirst;
      XPutImage(display, window, gc, image, shown.left, shown.top, shown.left, shown.top,
                shown.width(), shown.height());
      image->data = nullptr;  // the picture's memory stays the picture's
      XDestroyImage(image);
    } else {
      XImage* image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, shown.width(),
                                   shown.height(), 32, 0);
      if (image == nullptr) return;
      image->data = static_cast<char*>(
          std::malloc(static_cast<size_t>(image->bytes_per_line) * shown.height()));
      if (image->data == nullptr) {
        XDestroyImage(image);
        return;
      }
      for (int32_t y = 0; y < shown.height(); ++y) {
        for (int32_t x = 0; x < shown.width(); ++x) {
          const CColor c = picture.pixel(shown.left + x, shown.top + y);
          XPutPixel(image, x, y, visualPixel(c));
        }
      }
      XPutImage(display, window, gc, image, 0, 0, shown.left, shown.top, shown.width(),
                shown.height());
      XDestroyImage(image);
    }
    // A host may keep its window larger than the panel (after a smaller scale was chosen) and
    // stretch ours to it: the rest is the colour of the panel's edge, not black.
    const unsigned long edge =
        visualPixel(picture.pixel(picture.width() - 1, picture.height() - 1));
    // The server paints what a larger window exposes later in its background: what it painted
    // black already is cleared once.
    if (edge != background) {
      XSetWindowBackground(display, window, edge);
      background = edge;
      XClearArea(display, window, picture.width(), 0, 0, 0, False);
      XClearArea(display, window, 0, picture.height(), 0, 0, False);
    }
    XFlush(display);
  }

  CPoint pointerPosition() override { return pointer; }
  int32_t currentButtons() override { return buttons; }
  void* nativeHandle() override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

  void setSize(int32_t newWidth, int32_t newHeight) override {
    if (gone || newWidth <= 0 || newHeight <= 0) return;
    width = newWidth;
    height = newHeight;
    setSizeHints();
    XResizeWindow(display, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(display);
  }

  // The window's size as the host is told of it (its base size, in the host's own units), for
  // hosts that size the window they embed from its hints.
  void setSizeHints() {
    XSizeHints hints{};
    hints.flags = PBaseSize;
    hints.base_width = inHostUnits(width);
    hints.base_height = inHostUnits(height);
    XSetWMNormalHints(display, window, &hints);
  }

  bool setClipboardText(const std::string& text) override {
    if (gone || text.size() > maxPropertyBytes()) return false;
    const Time time = serverTime();
    XSetSelectionOwner(display, atoms.clipboard, window, time);
    // A client that took the clipboard at a later time keeps it: only the server knows.
    if (XGetSelectionOwner(display, atoms.clipboard) != window) return false;
    clipboardText = text;
    ownsClipboard = true;
    ownedSince = time;
    ProcessClipboard::instance().copied(window, text);
    return true;
  }

  void requestClipboardText() override {
    if (paste.waiting) return;
    const ::Window owner = XGetSelectionOwner(display, atoms.clipboard);
    if (owner == window && ownsClipboard) {
      events.platformClipboardText(clipboardText, true);
      return;
    }
    std::string text;
    if (ProcessClipboard::instance().answer(owner, text)) {
      events.platformClipboardText(text, true);
      return;
    }
    if (owner == None || gone) {
      events.platformClipboardText({}, false);
      return;
    }
    paste.time = serverTime();
    paste.deadline = std::chrono::steady_clock::now() + kPasteTimeout;
    convertClipboard(atoms.utf8);
  }

 private:
  // A colour as a pixel value of a true-colour visual with any channel masks.
  unsigned long visualPixel(CColor c) const {
    auto place = [](unsigned long mask, uint8_t value) {
      if (mask == 0) return 0ul;
      int shift = 0;
      while (((mask >> shift) & 1) == 0) ++shift;
      int bits = 0;
      while (((mask >> (shift + bits)) & 1) != 0) ++bits;
      const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                                             : static_cast<unsigned long>(value) >> (8 - bits);
      return (scaled << shift) & mask;
    };
    return place(visual->red_mask, c.red) | place(visual->green_mask, c.green) |
           place(visual->blue_mask, c.blue);
  }

  void dispatch(XEvent& event) {
    switch (event.type) {
      case Expose: {
        const XExposeEvent& e = event.xexpose;
        events.platformExpose({e.x, e.y, e.x + e.width, e.y + e.height});
        break;
      }
      case ButtonPress: {
        const XButtonEvent& e = event.xbutton;
        pointer = {e.x, e.y};
        if (e.button == Button4 || e.button == Button5) {
          buttons = buttonWord(e.state);
          events.platformWheel(pointer, e.button == Button4 ? 1.0f : -1.0f, buttons);
          break;
        }
        // A click gives the editor the keyboard too (the host may have taken it back while
        // the pointer stayed over the panel).
        takeFocus(e.time);
        buttons = buttonWord(e.state) | pressedButton(e.button);
        events.platformMouseDown(pointer, buttons);
        break;
      }
      case ButtonRelease: {
        const XButtonEvent& e = event.xbutton;
        if (e.button == Button4 || e.button == Button5) break;
        pointer = {e.x, e.y};
        buttons = buttonWord(e.state) & ~pressedButton(e.button);
        events.platformMouseUp(pointer, buttons);
        break;
      }
      case MotionNotify: {
        // Only the latest position of a run of moves matters; a press or release between moves
        // ends the run, so that a drag keeps its order.
        while (XPending(display) > 0) {
          XEvent next;
          XPeekEvent(display, &next);
          if (next.type != MotionNotify || next.xmotion.window != window) break;
          XNextEvent(display, &event);
        }
        const XMotionEvent& e = event.xmotion;
        pointer = {e.x, e.y};
        buttons = buttonWord(e.state);
        events.platformMouseMoved(pointer, buttons);
        break;
      }
      case EnterNotify:
        // While the pointer is over the panel, keys go to the slider under it.
        if (event.xcrossing.detail != NotifyInferior) takeFocus(event.xcrossing.time);
        break;
      case LeaveNotify:
        if (event.xcrossing.detail != NotifyInferior) giveFocusBack(event.xcrossing.time);
        break;
      case KeyPress:
        if (!events.platformKeyDown(keyCode(event.xkey))) passToHost(event);
        break;
      case KeyRelease:
        if (!events.platformKeyUp(keyCode(event.xkey))) passToHost(event);
        break;
      case DestroyNotify:
        // Destroyed with the host's window: nothing is drawn into it any more.
        if (event.xdestroywindow.window == window) gone = true;
        break;
      case ConfigureNotify: {
        // A GTK 3 host under GDK_SCALE sizes the window it embeds in its own units as if they
        // were pixels, which leaves the panel showing a part of itself: it takes its size back.
        // Other hosts may make it larger, never smaller than they were asked for.
        const XConfigureEvent& e = event.xconfigure;
        if (e.window == window && hostScale() != kScaleNone &&
            (e.width < width || e.height < height)) {
          XResizeWindow(display, window, static_cast<unsigned>(width),
                        static_cast<unsigned>(height));
        }
        break;
      }
      case SelectionRequest:
        answerSelectionRequest(event.xselectionrequest);
        break;
      case SelectionClear: {
        // A clear that predates our latest copy is stale: we took the clipboard back since.
        const XSelectionClearEvent& e = event.xselectionclear;
        if (e.selection == atoms.clipboard && ownsClipboard &&
            (e.time == CurrentTime || e.time >= ownedSince)) {
          ownsClipboard = false;
          clipboardText.clear();
          ProcessClipboard::instance().lost(window);
        }
        break;
      }
      case SelectionNotify:
        if (event.xselection.requestor == window) pasteArrived(event.xselection);
        break;
      default:
        break;
    }
  }

  // The keyboard focus is the host's: the panel borrows it while the pointer is over it, and
  // gives it back to where it was when the pointer leaves (or the editor closes).
  void takeFocus(Time time) {
    if (gone) return;
    ::Window current = 0;
    int revert = RevertToParent;
    XGetInputFocus(display, &current, &revert);
    if (current == window) return;
    previousFocus = current;
    previousRevert = revert;
    XSetInputFocus(display, window, RevertToParent, time);
    haveFocus = true;
  }

  void giveFocusBack(Time time) {
    if (!haveFocus) return;
    haveFocus = false;
    ::Window current = 0;
    int revert = RevertToParent;
    XGetInputFocus(display, &current, &revert);
    // Someone else took it meanwhile: theirs it stays.
    if (current != window) return;
    // A window that is gone fails here with an error the trap keeps; the focus then reverts.
    XSetInputFocus(display, previousFocus, previousRevert, time);
    XFlush(display);
  }

  // The server's time now. X's selection conventions want a real time (not CurrentTime) when a
  // selection is owned or converted, so that requests and ownership changes that cross each other
  // are told apart. A zero-length append to a property of our window makes the server report the
  // change, stamped with its time.
  Time serverTime() {
    const unsigned char nothing = 0;
    XChangeProperty(display, window, atoms.clock, XA_INTEGER, 8, PropModeAppend, &nothing, 0);
    XSync(display, False);
    XEvent event;
    if (XCheckIfEvent(display, &event, isClockChange, reinterpret_cast<XPointer>(this))) {
      return event.xproperty.time;
    }
    return CurrentTime;  // the window is gone
  }

  static Bool isClockChange(Display*, XEvent* event, XPointer self) {
    const auto* w = reinterpret_cast<const X11Window*>(self);
    return event->type == PropertyNotify && event->xproperty.window == w->window &&
           event->xproperty.atom == w->atoms.clock;
  }

  // The most one property can carry in one request (BIG-REQUESTS raises the limit where the
  // server has it); the rest of the ChangeProperty request is its header.
  size_t maxPropertyBytes() const {
    const long extended = XExtendedMaxRequestSize(display);
    const long units = extended > 0 ? extended : XMaxRequestSize(display);
    return static_cast<size_t>(units - 8) * 4;
  }

  // Another client asks for the clipboard's text in one of its forms. The answer is a
  // SelectionNotify naming the property the data went to, or None for a refusal.
  void answerSelectionRequest(const XSelectionRequestEvent& request) {
    XEvent reply{};
    XSelectionEvent& notify = reply.xselection;
    notify.type = SelectionNotify;
    notify.display = display;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.time = request.time;
    notify.property = None;
    // Clients of the oldest conventions name no property: the target's name serves as one.
    const Atom property = request.property != None ? request.property : request.target;
    const bool current = request.time == CurrentTime || request.time >= ownedSince;
    if (ownsClipboard && current && request.selection == atoms.clipboard &&
        request.owner == window && writeTarget(request.requestor, request.target, property)) {
      notify.property = property;
    }
    // A requestor that is gone meanwhile fails here with errors the trap keeps.
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
  }

  // Writes the clipboard as target to the requestor's property; false for a target we do not
  // offer (MULTIPLE among them) or a text too large for one request (the transfer in parts,
  // INCR, is not offered).
  bool writeTarget(::Window requestor, Atom target, Atom property) {
    if (target == atoms.targets) {
      const Atom offered[] = {atoms.targets, atoms.timestamp, atoms.utf8, XA_STRING, atoms.text};
      XChangeProperty(display, requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), std::size(offered));
      return true;
    }
    if (target == atoms.timestamp) {
      const long since = static_cast<long>(ownedSince);  // format 32 is carried in longs
      XChangeProperty(display, requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&since), 1);
      return true;
    }
    // TEXT leaves the encoding to the owner: ours is UTF-8, and the property's type says so.
    std::string bytes;
    Atom type = None;
    if (target == atoms.utf8 || target == atoms.text) {
      bytes = clipboardText;
      type = atoms.utf8;
    } else if (target == XA_STRING) {
      bytes = latin1FromUtf8(clipboardText);
      type = XA_STRING;
    } else {
      return false;
    }
    if (bytes.size() > maxPropertyBytes()) return false;
    XChangeProperty(display, requestor, property, type, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(bytes.data()),
                    static_cast<int>(bytes.size()));
    return true;
  }

  // Asks the clipboard's owner to write its text as target to our paste property; the owner (or
  // the server, when no one owns it) answers with a SelectionNotify.
  void convertClipboard(Atom target) {
    paste.waiting = true;
    paste.target = target;
    XDeleteProperty(display, window, atoms.paste);
    XConvertSelection(display, atoms.clipboard, target, atoms.paste, window, paste.time);
    XFlush(display);
  }

  void pasteArrived(const XSelectionEvent& notify) {
    if (!paste.waiting || notify.selection != atoms.clipboard || notify.target != paste.target) {
      return;
    }
    if (notify.property == None) {
      // Refused. An owner older than UTF8_STRING may still have the text as STRING (Latin-1).
      if (paste.target == atoms.utf8) {
        convertClipboard(XA_STRING);
      } else {
        finishPaste({}, false);
      }
      return;
    }
    // The size first, then all of it at once (the length is counted in 32-bit units).
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, notify.property, 0, 0, False, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) != Success) {
      finishPaste({}, false);
      return;
    }
    if (data != nullptr) XFree(data);
    // No property: the answer to an earlier request whose property was deleted since.
    if (type == None) return;
    // Text in parts comes only from owners of large data; a tone is small. Left alone, the owner
    // sends no parts and gives up by itself.
    if (type == atoms.incr) {
      finishPaste({}, false);
      return;
    }
    // Nor is a whole bank of tones more than a few dozen kilobytes: a text far larger is not
    // what the panel pastes, and reading it would hold the host's GUI thread.
    if (remaining > kLargestPaste) {
      XDeleteProperty(display, window, notify.property);
      finishPaste({}, false);
      return;
    }
    data = nullptr;
    const bool read =
        XGetWindowProperty(display, window, notify.property, 0,
                           static_cast<long>((remaining + 3) / 4), True, AnyPropertyType, &type,
                           &format, &count, &remaining, &data) == Success;
    std::string text;
    bool ok = read && data != nullptr && format == 8 && remaining == 0;
    if (ok && type == atoms.utf8) {
      text.assign(reinterpret_cast<const char*>(data), count);
    } else if (ok && type == XA_STRING) {
      text = utf8FromLatin1(data, count);
    } else {
      ok = false;
    }
    if (data != nullptr) XFree(data);
    finishPaste(text, ok);
  }

  void finishPaste(const std::string& text, bool ok) {
    paste.waiting = false;
    events.platformClipboardText(text, ok);
  }

  // A key the panel does not use goes to where the keyboard was before the panel borrowed it
  // (the host's own window gets its shortcuts), or to the host's window the panel lives in.
  void passToHost(XEvent& event) {
    ::Window target =
        haveFocus && previousFocus != None && previousFocus != PointerRoot ? previousFocus : parent;
    if (target == 0) return;
    XEvent forwarded = event;
    forwarded.xkey.window = target;
    forwarded.xkey.subwindow = None;
    XSendEvent(display, target, True, event.type == KeyPress ? KeyPressMask : KeyReleaseMask,
               &forwarded);
    XFlush(display);
  }

  Display* display;
  ::Window window;
  ::Window parent = 0;
  ::Window previousFocus = 0;
  int previousRevert = RevertToParent;
  bool haveFocus = false;
  Visual* visual;
  int depth;
  int32_t width;  // the window's size as the panel wants it, in device pixels
  int32_t height;
  GC gc;
  WindowEvents& events;
  CPoint pointer;
  int32_t buttons = 0;
  bool gone = false;             // the window no longer exists
  bool sized = false;            // the window has taken its size (after its first idle)
  unsigned long background = 0;  // the window's background pixel (black at first)

  // An owner that has not answered a paste by then never will (it hangs, or dropped the request).
  static constexpr std::chrono::milliseconds kPasteTimeout{1000};
  // The largest text a paste takes, in bytes.
  static constexpr unsigned long kLargestPaste = 1 << 20;
  ClipboardAtoms atoms;
  std::string clipboardText;  // served while this window owns CLIPBOARD
  bool ownsClipboard = false;
  Time ownedSince = CurrentTime;
  struct Paste {
    bool waiting = false;
    Atom target = None;
    Time time = CurrentTime;
    std::chrono::steady_clock::time_point deadline;
  } paste;
};

// A server busy accepting other clients refuses a connection for a moment (EAGAIN on its
// socket); a few short tries ride that out. No server at all fails at once.
Display* openDisplay() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    errno = 0;
    if (Display* display = XOpenDisplay(nullptr); display != nullptr) return display;
    if (errno != EAGAIN) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return nullptr;
}

}  // namespace

// A shared library on Linux carries no resources: pictures come compiled in as data.
std::span<const uint8_t> moduleResource(int32_t) { return {}; }

// Xlib needs nothing per thread: each window has a connection of its own.
void startEditorThread() {}
void endEditorThread() {}

std::unique_ptr<Window> openChildWindow(void* parent, int32_t width, int32_t height,
                                        WindowEvents& events) {
  Display* display = openDisplay();
  if (display == nullptr) return nullptr;
  ErrorTrap& trap = ErrorTrap::instance();
  if (!trap.add(display)) {
    XCloseDisplay(display);
    return nullptr;
  }
  // A wrong or vanished parent shows as errors on our connection: then there is no editor.
  const auto parentWindow = static_cast<::Window>(reinterpret_cast<uintptr_t>(parent));
  XWindowAttributes parentAttributes;
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  if (XGetWindowAttributes(display, parentWindow, &parentAttributes) != 0) {
    // A GTK 3 host under GDK_SCALE takes the embedded window's first size in its own units:
    // the window starts at that size and takes its own once the host has embedded it.
    window = XCreateSimpleWindow(display, parentWindow, 0, 0, inHostUnits(width),
                                 inHostUnits(height), 0, 0, 0);
    XSelectInput(display, window,
                 ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                     KeyPressMask | KeyReleaseMask | EnterWindowMask | LeaveWindowMask |
                     StructureNotifyMask | PropertyChangeMask);
    XMapWindow(display, window);
    XSync(display, False);
    XWindowAttributes attributes;
    if (trap.errors(display) == 0 && XGetWindowAttributes(display, window, &attributes) != 0) {
      visual = attributes.visual;
      depth = attributes.depth;
    }
  }
  XSync(display, False);
  if (visual == nullptr || trap.errors(display) != 0) {
    if (window != 0) XDestroyWindow(display, window);
    XSync(display, False);
    XCloseDisplay(display);
    trap.remove(display);
    return nullptr;
  }
  return std::make_unique<X11Window>(display, window, parentWindow, visual, depth, width, height,
                                     events);
}

}  // namespace gui::backend

extern "C" __attribute__((visibility("default"))) int koru_x11_idle_error_trap(
    XErrorHandler handler, XErrorHandler* beneath) {
  return gui::backend::ErrorTrap::instance().idle(handler, beneath) ? 1 : 0;
}
