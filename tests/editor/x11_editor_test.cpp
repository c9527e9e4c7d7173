// KORU.so's editor opened for real: through the binary interface, into a window of this test
// host on an X server (the test script starts Xvfb), pumped by effEditIdle, clicked, dragged and
// typed on with the XTest extension. What it shows is compared with the panel drawn headless
// in-process for the same tone.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>
#include <chrono>
#include <cmath>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "files/tone_text.h"
#include "panel.h"
#include "platform/gui/backend.h"
#include "plugin/vst_host.h"
#include "tone/tone_parameters.h"

// Xlib's macros (None, Bool, Status) would clash with the names above: its headers come last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "x11_other_client.h"

namespace koru {
namespace {

using test::HostState;
using test::Instance;
using test::Module;

Module& koruModule() {
  static Module module(KORU_MODULE_PATH);
  return module;
}

class EditorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // A server busy with the clients of the test before may refuse for a moment.
    for (int attempt = 0; attempt < 5 && display == nullptr; ++attempt) {
      display = XOpenDisplay(nullptr);
      if (display == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (display == nullptr) {
      if (std::getenv("KORU_REQUIRE_DISPLAY") != nullptr) FAIL() << "no X display";
      GTEST_SKIP() << "no X display (scripts/test.sh runs this under Xvfb)";
    }
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    // The panel's scale follows the desktop and the user's saved choice: neither of this
    // machine's user may reach the test.
    settings = std::filesystem::temp_directory_path() /
               ("koru-editor-settings-" + std::to_string(::getpid()));
    std::filesystem::remove_all(settings);
    setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    unsetenv("GDK_SCALE");
  }
  void TearDown() override {
    for (::Window w : windows) XDestroyWindow(display, w);
    if (display != nullptr) XCloseDisplay(display);
    if (!settings.empty()) std::filesystem::remove_all(settings);
  }

  // A top-level window of the host, as big as the editor asks for.
  ::Window hostWindow(int32_t x, int32_t y, uint32_t width = 692, uint32_t height = 493) {
    ::Window w = XCreateSimpleWindow(display, DefaultRootWindow(display), x, y, width, height, 0, 0,
                                     0x808080);
    XMapWindow(display, w);
    XSync(display, False);
    windows.push_back(w);
    return w;
  }
  static void* handle(::Window w) { return reinterpret_cast<void*>(static_cast<uintptr_t>(w)); }

  // Idles the editors until the condition holds (or about two seconds have passed).
  bool pumpUntil(std::initializer_list<Instance*> instances, const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      XSync(display, False);
      for (Instance* instance : instances) instance->call(vst::effEditIdle);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void pump(std::initializer_list<Instance*> instances, int times = 20) {
    for (int i = 0; i < times; ++i) {
      XSync(display, False);
      for (Instance* instance : instances) instance->call(vst::effEditIdle);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  // Pointer actions at a place of the screen.
  void moveTo(int32_t x, int32_t y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
  }
  void button(bool down) {
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
  }
  void click(int32_t x, int32_t y) {
    moveTo(x, y);
    button(true);
    button(false);
  }
  // The editor's size as effEditGetRect answers it (0 x 0 when it does not).
  static std::pair<int, int> editorSize(Instance& instance) {
    vst::ERect* rect = nullptr;
    if (instance.call(vst::effEditGetRect, 0, 0, &rect) != 1 || rect == nullptr) return {0, 0};
    return {rect->right - rect->left, rect->bottom - rect->top};
  }
  // Opens the instance's editor in the window and lets it draw.
  bool openEditor(Instance& instance, ::Window window) {
    if (instance.call(vst::effEditOpen, 0, 0, handle(window)) != 1) return false;
    pump({&instance});
    return true;
  }
  void typeKey(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
  }

  void typeWithControl(KeySym sym) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    typeKey(sym);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
  }

  float parameter(Instance& instance, int32_t index) {
    return instance.effect->getParameter(instance.effect, index);
  }

  Display* display = nullptr;
  std::vector<::Window> windows;
  std::filesystem::path settings;
};

// Every tone field the panel shows, set alike on any instance, and the tone's name.
void setTone(vst::AEffect* effect) {
  for (int32_t i = 0; i < 55; ++i) {
    effect->setParameter(effect, i, static_cast<float>((i * 37) % 101) / 100.0f);
  }
  char name[] = "Glass Bell";
  effect->dispatcher(effect, vst::effSetProgramName, 0, 0, name, 0.0f);
}

TEST_F(EditorWindow, OpensInTheHostWindowAndFollowsTheHostToTheHeadlessPicture) {
  HostState host;
  Instance instance(koruModule(), host);
  EXPECT_TRUE(instance.effect->flags & vst::effFlagsHasEditor);
  EXPECT_EQ(editorSize(instance), std::make_pair(692, 493));

  // The pointer rests outside: the status line names nothing, as in the headless picture.
  moveTo(1200, 1000);
  const ::Window parent = hostWindow(0, 0);
  ASSERT_EQ(instance.call(vst::effEditOpen, 0, 0, handle(parent)), 1);
  pump({&instance}, 20);
  // The host sets every field while the editor is open: the window follows at its idle.
  setTone(instance.effect);
  pump({&instance}, 20);
  ::Window root, parentOfParent;
  ::Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, parent, &root, &parentOfParent, &children, &count);
  EXPECT_EQ(count, 1u) << "the editor's window is a child of the host's";
  if (children != nullptr) XFree(children);

  // The same tone drawn headless in this process.
  KORU local(nullptr, &makeKoruEditor);
  setTone(local.getAeffect());
  KORUEdit* editor = local.koruEditor();
  ASSERT_TRUE(editor->openHeadless());
  editor->getForm()->idle();
  const gui::backend::Surface& expected = editor->getForm()->getPicture();

  XImage* image = XGetImage(display, parent, 0, 0, 692, 493, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  int32_t different = 0;
  for (int32_t y = 0; y < 493; ++y) {
    for (int32_t x = 0; x < 692; ++x) {
      const unsigned long p = XGetPixel(image, x, y);
      const gui::CColor e = expected.pixel(x, y);
      const int dr = std::abs(static_cast<int>((p >> 16) & 0xFF) - e.red);
      const int dg = std::abs(static_cast<int>((p >> 8) & 0xFF) - e.green);
      const int db = std::abs(static_cast<int>(p & 0xFF) - e.blue);
      if (dr + dg + db > 6) ++different;
    }
  }
  XDestroyImage(image);
  EXPECT_LE(different, 692 * 493 / 1000) << "pixels that differ from the headless drawing";
  instance.call(vst::effEditClose);
}

TEST_F(EditorWindow, ClicksDragsAndKeysReachTheParameters) {
  HostState host;
  Instance instance(koruModule(), host);
  ASSERT_TRUE(openEditor(instance, hostWindow(0, 0)));

  // M1 TL (parameter 11) at (240, 207): a click at the top of its track gives 127.
  click(252, 207);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 11) == 1.0f; }));
  // Dragged down past the track's end: 0.
  moveTo(252, 240);
  button(true);
  moveTo(252, 250);
  moveTo(252, 270);
  button(false);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 11) == 0.0f; }));

  // Algorithm button 5 (CON is parameter 0, 0..7).
  click(196 + 22 * 5 + 10, 133);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 0) == 5.0f / 7.0f; }));

  // A key typed over FEED BACK (parameter 1, 0..7) after clicking it at the top (7): 73 falls
  // back to its last digit, 3.
  click(32, 220);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 1) == 1.0f; }));
  typeKey(XK_3);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 1) == 3.0f / 7.0f; }));
  // Ctrl+Z takes the typed value back, Ctrl+Y brings it again.
  moveTo(32, 250);
  typeWithControl(XK_z);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 1) == 1.0f; }));
  typeWithControl(XK_y);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 1) == 3.0f / 7.0f; }));
  instance.call(vst::effEditClose);
}

// Without GDK_SCALE the desktop's font resolution in the X resource database sets the scale,
// bound tightly or loosely, in decimal (96 is unit size): 144 is 150 %, 192 is 200 %; a value
// that is no decimal number, or none, is unit size.
TEST_F(EditorWindow, DesktopScaleFromTheResourceDatabase) {
  struct Case {
    std::string resources;
    int32_t scale;
  };
  const Case cases[] = {
      {"Xft.dpi:\t144\n", 150},    {"*Xft.dpi: 192\n", 200},
      {"*dpi: 144\n", 150},        {"Xft.antialias:\t1\nXft.dpi:\t96\n", 100},
      {"Xft.dpi: 0x90\n", 100},    {"Xft.dpi: 144 dots\n", 100},
      {"Xcursor.size: 24\n", 100},
  };
  const Atom manager = XInternAtom(display, "RESOURCE_MANAGER", False);
  const ::Window root = DefaultRootWindow(display);
  for (const Case& c : cases) {
    XChangeProperty(display, root, manager, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(c.resources.data()),
                    static_cast<int>(c.resources.size()));
    XSync(display, False);
    EXPECT_EQ(gui::backend::desktopScale(nullptr), c.scale) << c.resources;
  }
  XDeleteProperty(display, root, manager);
  XSync(display, False);
}

// A desktop that doubles everything (GDK_SCALE=2) gets the panel at 200 %: the host is asked for
// twice the window, and the pointer's places are halved back into the panel's, so a click at the
// doubled top of M1 TL's track sets 127. A scale the user chose and kept wins over the desktop's.
TEST_F(EditorWindow, DesktopScaleDoublesTheWindowAndEveryPlace) {
  setenv("GDK_SCALE", "2", 1);
  HostState host;
  Instance instance(koruModule(), host);
  EXPECT_EQ(editorSize(instance), std::make_pair(1384, 986));
  ASSERT_TRUE(openEditor(instance, hostWindow(0, 0, 1384, 986)));
  click(2 * 252, 2 * 207);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 11) == 1.0f; }));
  // The lowest pixel row of the track's doubled place is still the track: its value 0.
  click(2 * 252, 2 * 267 - 1);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 11) == 0.0f; }));
  instance.call(vst::effEditClose);

  std::filesystem::create_directories(settings / "koru");
  {
    std::FILE* file = std::fopen((settings / "koru" / "editor.conf").c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("scale=150\n", file);
    std::fclose(file);
  }
  Instance chosen(koruModule(), host);
  EXPECT_EQ(editorSize(chosen), std::make_pair(1038, 740)) << "692 x 493 at 150 %, rounded up";
}

// A GTK 3 host enlarges the sizes a plug-in asks for by GDK_SCALE itself (GTK 2 hosts, Ardour's
// among them, do not): such a host is asked for the panel's size in its own units, so that under
// GDK_SCALE=2 the 200 % panel's 1384 x 986 pixels are asked for as 692 x 493.
TEST_F(EditorWindow, AGtk3HostIsAskedForSizesInItsOwnUnits) {
  struct Case {
    const char* gdkScale;
    int32_t gtkMajor, scale;
  };
  for (const Case& c : {Case{"2", 3, 200}, Case{"3", 4, 300}, Case{"2", 2, 100}, Case{"2", 0, 100},
                        Case{nullptr, 3, 100}, Case{"x", 3, 100}, Case{"9", 3, 100}}) {
    EXPECT_EQ(gui::backend::hostScaleFor(c.gdkScale, c.gtkMajor), c.scale)
        << (c.gdkScale != nullptr ? c.gdkScale : "none") << " GTK " << c.gtkMajor;
  }

  // GTK 3 in the process, as in jalv.gtk3.
  void* gtk = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_GLOBAL);
  if (gtk == nullptr) GTEST_SKIP() << "no GTK 3 on this machine";
  setenv("GDK_SCALE", "2", 1);
  HostState host;
  Instance instance(koruModule(), host);
  EXPECT_EQ(editorSize(instance), std::make_pair(692, 493)) << "1384 x 986 in the host's units";
  const ::Window parent = hostWindow(0, 0, 1384, 986);
  ASSERT_TRUE(openEditor(instance, parent));
  ::Window root, parentOfParent;
  ::Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, parent, &root, &parentOfParent, &children, &count);
  ASSERT_EQ(count, 1u);
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, children[0], &attributes);
  // Hosts that size what they embed from its hints read the size in their own units there.
  XSizeHints hints{};
  long supplied = 0;
  ASSERT_TRUE(XGetWMNormalHints(display, children[0], &hints, &supplied));
  EXPECT_TRUE(hints.flags & PBaseSize);
  EXPECT_EQ(hints.base_width, 692);
  EXPECT_EQ(hints.base_height, 493);
  // Such a host then sizes the window to its own 692 x 493 as if they were pixels: the window
  // takes its size back.
  const ::Window editorWindow = children[0];
  XFree(children);
  XResizeWindow(display, editorWindow, 692, 493);
  XSync(display, False);
  EXPECT_TRUE(pumpUntil({&instance}, [&] {
    XWindowAttributes now{};
    XGetWindowAttributes(display, editorWindow, &now);
    return now.width == 1384 && now.height == 986;
  }));
  // The panel's own window, in device pixels: 692 x 493 at 200 %.
  EXPECT_EQ(attributes.width, 1384);
  EXPECT_EQ(attributes.height, 986);
  instance.call(vst::effEditClose);
}

// Copy and paste through the desktop's clipboard with another program on it: Ctrl+C over the
// panel makes it the clipboard's owner and the program gets the tone's text; a tone text the
// program owns pastes into the instance with Ctrl+V.
TEST_F(EditorWindow, CopyAndPasteThroughTheDesktopClipboard) {
  HostState host;
  Instance instance(koruModule(), host);
  setTone(instance.effect);
  moveTo(1200, 1000);
  ASSERT_TRUE(openEditor(instance, hostWindow(0, 0)));
  gui::test::OtherClient other(XOpenDisplay(nullptr));
  moveTo(300, 300);
  typeWithControl(XK_c);
  pump({&instance});
  const gui::test::OtherClient::Reply reply =
      other.request(other.atom("UTF8_STRING"), true, [&] { pump({&instance}, 1); });
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(reply.bytes.rfind("@:0 Glass Bell\n", 0), 0u) << reply.bytes;
  // The text reads back as the instance's tone.
  ToneBank bank;
  ToneFieldMask written{};
  ASSERT_EQ(parseToneText(reply.bytes, bank, &written), kToneTextOk);
  for (int32_t p = 0; p < 55; ++p) {
    const int32_t field = kToneParameters[p].field;
    ASSERT_TRUE(written[0] & (uint64_t{1} << field)) << "parameter " << p;
    EXPECT_EQ(
        parameterStepsOfField(p, bank[0].get(field)),
        static_cast<int32_t>(std::lround(parameter(instance, p) * kToneParameters[p].maximum)))
        << "parameter " << p;
  }

  // Another program's tone text: algorithm 5, M1 TL 99.
  other.own(gui::test::OtherClient::Serves::kUtf8,
            "@:12 Pasted\nLFO: 0 0 0 0 0\nCH: 64 7 5 0 0 120 0\n"
            "M1: 31 0 0 4 0 99 0 1 0 0 0\nC1: 31 0 0 4 0 0 0 1 0 0 0\n"
            "M2: 31 0 0 4 0 0 0 1 0 0 0\nC2: 31 0 0 4 0 0 0 1 0 0 0\n");
  typeWithControl(XK_v);
  EXPECT_TRUE(pumpUntil({&instance}, [&] {
    other.pump();
    return parameter(instance, 0) == 5.0f / 7.0f && parameter(instance, 11) == 99.0f / 127.0f;
  }));
  char name[32] = {};
  instance.call(vst::effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Pasted");
  instance.call(vst::effEditClose);
}

TEST_F(EditorWindow, MidiLearnBindsTheTouchedControl) {
  HostState host;
  Instance instance(koruModule(), host);
  ASSERT_TRUE(openEditor(instance, hostWindow(0, 0)));
  // Touch LFO FRQ (parameter 6, 0..255), then send controller 91, which the driver does not use.
  // Local y 30 of the track: (53 - 30) * 255 / 33 = 177.7.
  click(92, 400);
  ASSERT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 6) == 177.0f / 255.0f; }));
  instance.midi({{0xB0, 91, 64, 0}});
  // 64 / 127 of 255, truncated: 128.
  EXPECT_EQ(parameter(instance, 6), 128.0f / 255.0f);
  pump({&instance});
  // The binding stays: the next message moves the parameter again, with no touch.
  instance.midi({{0xB3, 91, 127, 0}});
  EXPECT_EQ(parameter(instance, 6), 1.0f);
  // Another controller is not bound to anything.
  instance.midi({{0xB0, 93, 0, 0}});
  EXPECT_EQ(parameter(instance, 6), 1.0f);
  instance.call(vst::effEditClose);
}

TEST_F(EditorWindow, TwoEditorsAtOnceAndRepeatedOpening) {
  HostState hostA, hostB;
  Instance a(koruModule(), hostA);
  Instance b(koruModule(), hostB);
  const ::Window parentA = hostWindow(0, 0);
  const ::Window parentB = hostWindow(0, 600);
  ASSERT_EQ(a.call(vst::effEditOpen, 0, 0, handle(parentA)), 1);
  ASSERT_EQ(b.call(vst::effEditOpen, 0, 0, handle(parentB)), 1);
  pump({&a, &b});
  // The noise switch (parameter 5) of B only.
  click(160, 600 + 186);
  EXPECT_TRUE(pumpUntil({&a, &b}, [&] { return parameter(b, 5) == 1.0f; }));
  EXPECT_EQ(parameter(a, 5), 0.0f);
  a.call(vst::effEditClose);
  b.call(vst::effEditClose);

  // Open and close again and again: each window and connection is given back.
  auto openFiles = [] {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++n;
    return n;
  };
  const int before = openFiles();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(a.call(vst::effEditOpen, 0, 0, handle(parentA)), 1);
    pump({&a}, 2);
    a.call(vst::effEditClose);
  }
  EXPECT_EQ(openFiles(), before);
  ::Window root, up;
  ::Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, parentA, &root, &up, &children, &count);
  if (children != nullptr) XFree(children);
  EXPECT_EQ(count, 0u);
}

// The keyboard is the host's: the panel borrows it while the pointer is over the panel (digits
// then reach the slider under the pointer without a click), passes on the keys it does not use,
// and gives the focus back where it was when the pointer leaves. A click used to keep the
// keyboard in the panel for good, so the host's shortcuts stopped working. Hosts that forward
// keys hear whether the panel used each one.
TEST_F(EditorWindow, KeyboardIsBorrowedOnlyWhileThePointerIsOverThePanel) {
  HostState host;
  Instance instance(koruModule(), host);
  const ::Window parent = hostWindow(0, 0);
  const ::Window mainWindow = hostWindow(800, 0);  // the host's window that has the keyboard
  XSelectInput(display, mainWindow, KeyPressMask | KeyReleaseMask);
  moveTo(1000, 200);
  XSetInputFocus(display, mainWindow, RevertToParent, CurrentTime);
  XSync(display, False);
  ASSERT_TRUE(openEditor(instance, parent));
  auto focus = [this] {
    ::Window window = 0;
    int revert = 0;
    XGetInputFocus(display, &window, &revert);
    return window;
  };
  auto hostKeys = [this, mainWindow] {
    XSync(display, False);
    int presses = 0;
    XEvent event;
    while (XCheckTypedWindowEvent(display, mainWindow, KeyPress, &event)) ++presses;
    while (XCheckTypedWindowEvent(display, mainWindow, KeyRelease, &event)) {
    }
    return presses;
  };
  hostKeys();

  // Over FEED BACK (parameter 1, 0..7) without a click: a digit sets it, space is the host's.
  moveTo(32, 250);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return focus() != mainWindow; }));
  typeKey(XK_3);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return parameter(instance, 1) == 3.0f / 7.0f; }));
  typeKey(XK_space);
  pump({&instance}, 5);
  EXPECT_EQ(hostKeys(), 1) << "space reached the host's window";

  // The pointer leaves: the keyboard is back where it was, and keys go there directly.
  moveTo(1000, 200);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return focus() == mainWindow; }));
  typeKey(XK_5);
  pump({&instance}, 5);
  EXPECT_EQ(parameter(instance, 1), 3.0f / 7.0f);
  EXPECT_EQ(hostKeys(), 1);

  // A click, then leaving: the same.
  click(32, 230);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return focus() != mainWindow; }));
  moveTo(1000, 200);
  EXPECT_TRUE(pumpUntil({&instance}, [&] { return focus() == mainWindow; }));

  // A host that forwards keys: true only for keys the panel used (the pointer was last over
  // FEED BACK).
  EXPECT_EQ(instance.call(vst::effEditKeyDown, '2', 0, nullptr, 0.0f), 1);
  EXPECT_EQ(instance.call(vst::effEditKeyUp, '2', 0, nullptr, 0.0f), 1);
  EXPECT_EQ(parameter(instance, 1), 2.0f / 7.0f);
  EXPECT_EQ(instance.call(vst::effEditKeyDown, 'x', 0, nullptr, 0.0f), 0);
  EXPECT_EQ(instance.call(vst::effEditKeyUp, 'x', 0, nullptr, 0.0f), 0);
  instance.call(vst::effEditClose);
  EXPECT_EQ(focus(), mainWindow);
}

// The host's own X error handler, for the test below.
int hostErrors = 0;
int countHostError(Display*, XErrorEvent*) {
  ++hostErrors;
  return 0;
}

// A host that destroys its window (and with it the editor's) before it closes the editor, or
// before the editor redraws, or that unmaps it while a click is queued: every X error that causes
// on the editor's connection stays there, where Xlib's default handler used to end the whole
// host. The host's own handler is in force afterwards, for its own connection, and a later
// editor opens as before.
TEST_F(EditorWindow, HostWindowGoneFirstNeverEndsTheHost) {
  HostState host;
  Instance instance(koruModule(), host);
  const XErrorHandler before = XSetErrorHandler(countHostError);
  hostErrors = 0;
  auto ownWindow = [this] {
    ::Window w = hostWindow(0, 0);
    windows.pop_back();  // destroyed here, not by the fixture
    return w;
  };
  enum class Host { kDestroys, kDestroysThenRedraws, kUnmapsWithAClickQueued };
  struct Case {
    const char* name;
    Host host;
  };
  const Case cases[] = {
      {"destroyed, then close", Host::kDestroys},
      {"destroyed, then a program change redrawn, then close", Host::kDestroysThenRedraws},
      {"unmapped while a click is queued, then idle and close", Host::kUnmapsWithAClickQueued},
  };
  for (const Case& c : cases) {
    const ::Window parent = ownWindow();
    ASSERT_TRUE(openEditor(instance, parent)) << c.name;
    if (c.host == Host::kUnmapsWithAClickQueued) {
      click(100, 100);  // queued on the editor's connection, read at the next idle
      XUnmapWindow(display, parent);
      XSync(display, False);
      pump({&instance}, 5);
    }
    XDestroyWindow(display, parent);
    XSync(display, False);
    if (c.host == Host::kDestroysThenRedraws) {
      instance.call(vst::effSetProgram, 0, 3);
      pump({&instance}, 5);
    }
    instance.call(vst::effEditClose);
    EXPECT_EQ(hostErrors, 0) << c.name << ": no error of the editor's reached the host's handler";
  }
  // The host's handler is the one in force, and its own errors reach it.
  EXPECT_EQ(XSetErrorHandler(countHostError), countHostError);
  XDestroyWindow(display, 0x7FFFFFF);
  XSync(display, False);
  EXPECT_EQ(hostErrors, 1);
  // A later editor opens and draws.
  const ::Window parent = hostWindow(0, 0);
  EXPECT_TRUE(openEditor(instance, parent));
  instance.call(vst::effEditClose);
  EXPECT_EQ(XSetErrorHandler(before), countHostError);
}

// Editors open at once in one process are not counted out: the 33rd and later open as the first
// (each has a connection of its own, and its errors are kept to it).
TEST_F(EditorWindow, ManyEditorsOpenAtOnce) {
  constexpr int kEditors = 40;
  HostState host;
  const XErrorHandler before = XSetErrorHandler(countHostError);
  hostErrors = 0;
  std::vector<std::unique_ptr<Instance>> instances;
  for (int i = 0; i < kEditors; ++i) {
    instances.push_back(std::make_unique<Instance>(koruModule(), host));
    const ::Window parent = hostWindow(0, 0, 64, 64);
    EXPECT_EQ(instances.back()->call(vst::effEditOpen, 0, 0, handle(parent)), 1)
        << "editor " << i + 1;
  }
  // The last one's window gone first: its errors stay with it, and the host's handler hears none.
  XDestroyWindow(display, windows.back());
  windows.pop_back();
  XSync(display, False);
  instances.back()->call(vst::effEditIdle);
  for (auto& instance : instances) instance->call(vst::effEditClose);
  EXPECT_EQ(hostErrors, 0);
  EXPECT_EQ(XSetErrorHandler(before), countHostError);
}

TEST_F(EditorWindow, NoEditorWithoutADisplayOrAWindow) {
  HostState host;
  Instance instance(koruModule(), host);
  // A window that does not exist.
  EXPECT_EQ(instance.call(vst::effEditOpen, 0, 0, handle(0x7FFFFFF)), 0);
  instance.call(vst::effEditIdle);
  // No X server at all.
  const std::string saved = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", ":4711", 1);
  const ::Window parent = hostWindow(0, 0);
  EXPECT_EQ(instance.call(vst::effEditOpen, 0, 0, handle(parent)), 0);
  setenv("DISPLAY", saved.c_str(), 1);
  instance.call(vst::effEditIdle);
  instance.call(vst::effEditClose);
  // The rest of the plug-in goes on: a note sounds.
  instance.call(vst::effMainsChanged, 0, 1);
  instance.midi({{0x90, 69, 100, 0}});
  float peak = 0.0f;
  for (int i = 0; i < 8; ++i) {
    for (float s : instance.block(512)) peak = std::max(peak, std::fabs(s));
  }
  EXPECT_GT(peak, 0.01f);
}

}  // namespace
}  // namespace koru
