// Another program of the desktop for the X11 tests: a client with its own connection and a window
// of its own, which owns the CLIPBOARD selection and serves a text as it is told, or asks the
// clipboard's owner for a target. It does its work when pumped, on the test's thread.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Xlib's macros (None, Bool, Status) would clash with names of the including test: its headers
// come after that test's own.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace gui::test {

class OtherClient {
 public:
  enum class Serves {
    kUtf8,        // UTF8_STRING only
    kLatin1Only,  // STRING only, the way programs older than UTF8_STRING do
    kNothing,     // refuses every target
    kNoAnswer,    // never answers (a program that hangs)
    kInParts,     // announces an INCR transfer and sends nothing
  };

  explicit OtherClient(Display* display) : display(display) {
    window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    clipboard = atom("CLIPBOARD");
    utf8 = atom("UTF8_STRING");
    XSync(display, False);
  }
  ~OtherClient() {
    XDestroyWindow(display, window);
    XCloseDisplay(display);
  }

  Atom atom(const char* name) { return XInternAtom(display, name, False); }
  ::Window owner() { return XGetSelectionOwner(display, clipboard); }

  void own(Serves kind, const std::string& bytes) {
    serves = kind;
    text = bytes;
    XSetSelectionOwner(display, clipboard, window, CurrentTime);
    XSync(display, False);
  }
  // Leaves the clipboard with no owner, whoever owned it.
  void clear() {
    XSetSelectionOwner(display, clipboard, None, CurrentTime);
    XSync(display, False);
  }

  // Answers the requests that have arrived and keeps the answer to its own.
  void pump() {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == SelectionRequest) answer(event.xselectionrequest);
      if (event.type == SelectionNotify) notified = event.xselection;
    }
  }

  struct Reply {
    bool answered = false;
    Atom property = None;  // None: refused
    Atom type = None;
    int format = 0;
    std::string bytes;         // format 8
    std::vector<long> values;  // format 32
  };

  // Asks the clipboard's owner for target, into a property of ours or (as the oldest clients
  // did) naming none, idling meanwhile whatever the owner needs idled.
  Reply request(Atom target, bool nameProperty, const std::function<void()>& idle) {
    const Atom property = nameProperty ? atom("TEST_REPLY") : None;
    notified.reset();
    XConvertSelection(display, clipboard, target, property, window, CurrentTime);
    XFlush(display);
    const std::chrono::steady_clock::time_point end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(3000);
    while (!notified && std::chrono::steady_clock::now() < end) {
      idle();
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    Reply reply;
    if (!notified) return reply;
    reply.answered = true;
    reply.property = notified->property;
    if (reply.property == None) return reply;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, reply.property, 0, 1 << 24, True, AnyPropertyType,
                       &reply.type, &reply.format, &count, &remaining, &data);
    if (data != nullptr && reply.format == 8)
      reply.bytes.assign(reinterpret_cast<char*>(data), count);
    if (data != nullptr && reply.format == 32) {
      const auto* values = reinterpret_cast<const long*>(data);  // format 32 comes in longs
      reply.values.assign(values, values + count);
    }
    if (data != nullptr) XFree(data);
    return reply;
  }

 private:
  void answer(const XSelectionRequestEvent& request) {
    if (serves == Serves::kNoAnswer) return;
    XEvent reply{};
    XSelectionEvent& notify = reply.xselection;
    notify.type = SelectionNotify;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.time = request.time;
    notify.property = None;
    auto write = [&](Atom type, int format, const void* data, int count) {
      XChangeProperty(display, request.requestor, request.property, type, format, PropModeReplace,
                      static_cast<const unsigned char*>(data), count);
      notify.property = request.property;
    };
    const int size = static_cast<int>(text.size());
    if (serves == Serves::kUtf8 && request.target == utf8) write(utf8, 8, text.data(), size);
    if (serves == Serves::kLatin1Only && request.target == XA_STRING) {
      write(XA_STRING, 8, text.data(), size);
    }
    if (serves == Serves::kInParts && request.target == utf8) {
      const long lowerBound = size;
      write(atom("INCR"), 32, &lowerBound, 1);
    }
    XSendEvent(display, request.requestor, False, NoEventMask, &reply);
    XFlush(display);
  }

  Display* display;
  ::Window window = 0;
  Atom clipboard = None;
  Atom utf8 = None;
  Serves serves = Serves::kNothing;
  std::string text;
  std::optional<XSelectionEvent> notified;
};

}  // namespace gui::test
