// The LV2 form's editor in a real X window, hosted as a host that runs the editor apart from the
// sound does it: the editor's messages go to the sound's control port, the sound's notify output
// comes back to the editor, and nothing else passes between them. Needs an X server
// (scripts/test.sh starts Xvfb).
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <lv2/ui/ui.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "koru_lv2_bundle.h"
#include "lv2_host.h"
#include "plugin/vst_host.h"

// Xlib after the LV2 headers: its Bool macro would rename a field of the atom forge.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace koru {
namespace {

using test::Lv2Instance;
using test::Lv2World;

using test::property;
constexpr const char* kUri = test::kKoruUri;
constexpr const char* kUiUri = test::kKoruUiUri;

// The editor as the host loads it: found through lilv, its binary opened, its descriptor's
// calls made with the features a host gives. What it writes is kept for the sound.
class Editor {
 public:
  Editor(Lv2World& world, const LilvPlugin* plugin, ::Window parent) {
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    LILV_FOREACH(uis, i, uis) {
      const LilvUI* ui = lilv_uis_get(uis, i);
      if (std::string(lilv_node_as_uri(lilv_ui_get_uri(ui))) != kUiUri) continue;
      char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
      binary = path;
      lilv_free(path);
      char* bundle = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_bundle_uri(ui)), nullptr);
      bundlePath = bundle;
      lilv_free(bundle);
    }
    lilv_uis_free(uis);
    if (binary.empty()) return;
    module = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) return;
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(module, "lv2ui_descriptor"));
    descriptor = entry != nullptr ? entry(0) : nullptr;
    if (descriptor == nullptr || std::string(descriptor->URI) != kUiUri) return;
    parentFeature = {LV2_UI__parent, reinterpret_cast<void*>(static_cast<uintptr_t>(parent))};
    resizeData = {this, [](LV2UI_Feature_Handle h, int width, int height) {
                    static_cast<Editor*>(h)->size = {width, height};
                    return 0;
                  }};
    resizeFeature = {LV2_UI__resize, &resizeData};
    touchData = {this, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                   static_cast<Editor*>(h)->touches.emplace_back(port, grabbed);
                 }};
    touchFeature = {LV2_UI__touch, &touchData};
    const LV2_Feature* features[] = {&parentFeature, &world.urids.mapItem, &resizeFeature,
                                     &touchFeature, nullptr};
    handle = descriptor->instantiate(descriptor, kUri, bundlePath.c_str(), &Editor::written, this,
                                     &widget, features);
    if (handle != nullptr) {
      idleInterface = static_cast<const LV2UI_Idle_Interface*>(
          descriptor->extension_data(LV2_UI__idleInterface));
    }
  }
  ~Editor() {
    if (handle != nullptr) descriptor->cleanup(handle);
    // The module stays loaded (it asks to): the X and font libraries it uses keep state.
  }

  bool open() const { return handle != nullptr && idleInterface != nullptr; }
  void idle() { idleInterface->idle(handle); }
  void hear(const std::vector<std::vector<uint8_t>>& notifications, LV2_URID eventTransfer) {
    for (const std::vector<uint8_t>& atom : notifications) {
      descriptor->port_event(handle, 1, static_cast<uint32_t>(atom.size()), eventTransfer,
                             atom.data());
    }
  }
  // The control ports' values, as a host tells a new editor of them.
  void hearPorts(const std::vector<float>& controls) {
    for (uint32_t port = 4; port < controls.size(); ++port) {
      descriptor->port_event(handle, port, sizeof(float), 0, &controls[port]);
    }
  }

  std::vector<std::vector<uint8_t>> messages;  // written to the control port, not yet passed on
  std::vector<std::vector<uint8_t>> allMessages;
  std::vector<std::pair<uint32_t, float>> portWrites;  // values written to control inputs
  std::vector<std::pair<uint32_t, float>> allPortWrites;
  std::vector<std::pair<uint32_t, bool>> touches;  // ui:touch calls: the port, grabbed or let go
  std::pair<int, int> size{0, 0};
  LV2UI_Widget widget = nullptr;

 private:
  static void written(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t format,
                      const void* buffer) {
    auto* editor = static_cast<Editor*>(const_cast<void*>(controller));
    if (format == 0 && size == sizeof(float)) {
      float value = 0.0f;
      std::memcpy(&value, buffer, sizeof value);
      editor->portWrites.emplace_back(port, value);
      editor->allPortWrites.emplace_back(port, value);
      return;
    }
    if (port != 0) return;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    editor->messages.emplace_back(bytes, bytes + size);
    editor->allMessages.emplace_back(bytes, bytes + size);
  }

  std::string binary;
  std::string bundlePath;
  void* module = nullptr;
  const LV2UI_Descriptor* descriptor = nullptr;
  LV2UI_Handle handle = nullptr;
  const LV2UI_Idle_Interface* idleInterface = nullptr;
  LV2_Feature parentFeature{};
  LV2UI_Resize resizeData{};
  LV2_Feature resizeFeature{};
  LV2UI_Touch touchData{};
  LV2_Feature touchFeature{};
};

class Lv2Editor : public ::testing::Test {
 protected:
  void SetUp() override {
    display = XOpenDisplay(nullptr);
    if (display == nullptr) {
      if (std::getenv("KORU_REQUIRE_DISPLAY") != nullptr) FAIL() << "no X display";
      GTEST_SKIP() << "no X display (scripts/test.sh runs this under Xvfb)";
    }
    host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 692, 493, 0, 0, 0x808080);
    XMapWindow(display, host);
    XSync(display, False);
  }
  void TearDown() override {
    if (display == nullptr) return;
    XDestroyWindow(display, host);
    XCloseDisplay(display);
  }

  // One round of a host's loop: the editor's idle, its messages into the sound's next block,
  // the block, what the sound reported back to the editor.
  void round(Editor& editor, Lv2Instance& sound) {
    XSync(display, False);
    editor.idle();
    for (const std::vector<uint8_t>& message : editor.messages) {
      sound.atom(0, reinterpret_cast<const LV2_Atom*>(message.data()));
    }
    editor.messages.clear();
    for (const auto& [port, value] : editor.portWrites) sound.controls.at(port) = value;
    editor.portWrites.clear();
    sound.block(256);
    editor.hear(sound.notifications, sound.world.urids.map(LV2_ATOM__eventTransfer));
  }
  bool roundsUntil(Editor& editor, Lv2Instance& sound, const std::function<bool()>& done) {
    for (int i = 0; i < 400; ++i) {
      round(editor, sound);
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  void click(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
  }

  // The window's pixels in a rectangle.
  std::vector<unsigned long> pixels(int x, int y, int width, int height) {
    XImage* image = XGetImage(display, host, x, y, width, height, AllPlanes, ZPixmap);
    std::vector<unsigned long> out;
    if (image == nullptr) return out;
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) out.push_back(XGetPixel(image, i, j));
    }
    XDestroyImage(image);
    return out;
  }

  Display* display = nullptr;
  ::Window host = 0;
};

TEST_F(Lv2Editor, OpensInTheHostsWindowAndSpeaksOnlyThroughTheHost) {
  Lv2World world(test::bundleWithoutBank());
  const LilvPlugin* plugin = world.plugin(kUri);
  Lv2Instance sound(world, plugin, 44100.0);
  sound.activate();
  Editor editor(world, plugin, host);
  ASSERT_TRUE(editor.open());
  editor.hearPorts(sound.controls);
  EXPECT_EQ(editor.size, (std::pair<int, int>{692, 493}));
  // Embedded: the editor's window is a child of the host's.
  ::Window root = 0, parent = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  XQueryTree(display, reinterpret_cast<::Window>(editor.widget), &root, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  EXPECT_EQ(parent, host);

  // It asks for everything first, and the sound answers: the 55 parameters, the program and
  // General MIDI mode.
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return sound.reported.size() == 57; }));

  // A click at the top of M1 TL's track: the editor touches M1 TL's port (4 + parameter 11),
  // writes 127 to it and lets it go, all through the host, which records it; the sound takes
  // the port's new value and reports it.
  click(252, 207);
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return sound.reported[property("M1-TL")] == 127; }));
  EXPECT_EQ(editor.allPortWrites, (std::vector<std::pair<uint32_t, float>>{{15, 127.0f}}));
  EXPECT_EQ(editor.touches, (std::vector<std::pair<uint32_t, bool>>{{15, true}, {15, false}}));
  // Undo and redo (Ctrl+Z, Ctrl+Y, the pointer still over the panel) move TL's port too.
  editor.allPortWrites.clear();
  auto typeWithControl = [this](KeySym sym) {
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode key = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, key, True, CurrentTime);
    XTestFakeKeyEvent(display, key, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
    XSync(display, False);
  };
  typeWithControl(XK_z);
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return sound.reported[property("M1-TL")] == 0; }));
  typeWithControl(XK_y);
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return sound.reported[property("M1-TL")] == 127; }));
  EXPECT_EQ(editor.allPortWrites,
            (std::vector<std::pair<uint32_t, float>>{{15, 0.0f}, {15, 127.0f}}));

  // A change the sound reports reaches the panel: the program number and M1 TL's slider are
  // drawn again.
  const std::vector<unsigned long> number = pixels(148, 90, 20, 16);
  const std::vector<unsigned long> slider = pixels(240, 207, 24, 60);
  sound.setProperty(0, property("program"), sound.atomInt, 4);
  ASSERT_TRUE(roundsUntil(editor, sound, [&] {
    return pixels(148, 90, 20, 16) != number && pixels(240, 207, 24, 60) != slider;
  }));

  // MIDI learn through the messages: a touch of LFO SPD, then controller 91 into the sound.
  click(92, 400);
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return sound.reported[property("SPD")] == 177; }));
  sound.midi(0, 0xB0, 91, 127);
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return sound.reported[property("SPD")] == 255; }));
  sound.midi(0, 0xB0, 91, 0);
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return sound.reported[property("SPD")] == 0; }));
}

// The host's parameter ports follow the sound's tone while the editor is open: the values the
// current program holds when the editor opens, and after a program change, are written to the
// ports that hold other values (and only to those), so that the host's controls and lanes start
// from the tone.
TEST_F(Lv2Editor, TheHostsPortsFollowTheTone) {
  Lv2World world(test::bundleWithoutBank());
  const LilvPlugin* plugin = world.plugin(kUri);
  Lv2Instance sound(world, plugin, 44100.0);
  sound.activate();
  sound.setProperty(0, property("M1-TL"), sound.atomFloat, 40.0f);
  sound.setProperty(0, property("AMD"), sound.atomFloat, 9.0f);
  sound.block(64);
  Editor editor(world, plugin, host);
  ASSERT_TRUE(editor.open());
  editor.hearPorts(sound.controls);  // the ports still hold the init tone's values
  using Writes = std::vector<std::pair<uint32_t, float>>;
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return editor.allPortWrites.size() >= 2; }));
  for (int i = 0; i < 5; ++i) round(editor, sound);
  EXPECT_EQ(editor.allPortWrites, (Writes{{4 + 7, 9.0f}, {4 + 11, 40.0f}}));
  EXPECT_TRUE(editor.touches.empty()) << "no gesture: nothing for the host to record as one";

  editor.allPortWrites.clear();
  sound.setProperty(0, property("program"), sound.atomFloat, 3.0f);
  ASSERT_TRUE(roundsUntil(editor, sound, [&] { return editor.allPortWrites.size() >= 2; }));
  for (int i = 0; i < 5; ++i) round(editor, sound);
  EXPECT_EQ(editor.allPortWrites, (Writes{{4 + 7, 0.0f}, {4 + 11, 0.0f}}))
      << "program 3, the init tone";
  EXPECT_EQ(sound.reported[property("M1-TL")], 0) << "nothing written back changed the sound";
}

// The host may close its window before it lets the editor go, or after: neither order ends the
// host, and the editor keeps answering until it is let go.
TEST_F(Lv2Editor, HostWindowGoneFirstOrLast) {
  Lv2World world(test::bundleWithoutBank());
  const LilvPlugin* plugin = world.plugin(kUri);
  Lv2Instance sound(world, plugin, 44100.0);
  sound.activate();
  {
    Editor editor(world, plugin, host);
    ASSERT_TRUE(editor.open());
    round(editor, sound);
    XDestroyWindow(display, host);
    XSync(display, False);
    for (int i = 0; i < 20; ++i) round(editor, sound);
  }
  host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 692, 493, 0, 0, 0x808080);
  XMapWindow(display, host);
  XSync(display, False);
  {
    Editor editor(world, plugin, host);
    ASSERT_TRUE(editor.open());
    for (int i = 0; i < 5; ++i) round(editor, sound);
  }
  XSync(display, False);
  sound.block(64);
  EXPECT_EQ(sound.reported.count(property("program")), 1u) << "the sound still answers";
}

int hostErrors = 0;
int countHostError(Display*, XErrorEvent*) {
  ++hostErrors;
  return 0;
}

// The VST module and the LV2 editor in one process each keep X errors on their own connections
// while their editors are open, one handler chained over the other. Whichever closes first, once
// both have closed the host's own handler is in force again, none of ours left in the chain (a
// module unloaded after would leave the host a handler pointing nowhere), and the host's errors
// reach it.
TEST_F(Lv2Editor, VstAndLv2EditorsLeaveTheHostsErrorHandler) {
  Lv2World world(test::bundleWithoutBank());
  const LilvPlugin* plugin = world.plugin(kUri);
  Lv2Instance sound(world, plugin, 44100.0);
  sound.activate();
  test::Module vstModule(test::koruModulePath(KORU_MODULE_PATH));
  const ::Window vstHost =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 700, 0, 692, 493, 0, 0, 0x808080);
  XMapWindow(display, vstHost);
  XSync(display, False);
  const XErrorHandler before = XSetErrorHandler(countHostError);
  for (const bool vstClosesFirst : {true, false}) {
    test::HostState state;
    test::Instance vst(vstModule, state);
    ASSERT_EQ(
        vst.call(vst::effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(vstHost))),
        1);
    {
      Editor editor(world, plugin, host);
      ASSERT_TRUE(editor.open());
      round(editor, sound);
      vst.call(vst::effEditIdle);
      if (vstClosesFirst) vst.call(vst::effEditClose);
    }
    if (!vstClosesFirst) vst.call(vst::effEditClose);
    EXPECT_EQ(XSetErrorHandler(countHostError), countHostError)
        << (vstClosesFirst ? "VST editor closed first" : "LV2 editor closed first");
  }
  hostErrors = 0;
  XDestroyWindow(display, 0x7FFFFFF);
  XSync(display, False);
  EXPECT_EQ(hostErrors, 1);
  XSetErrorHandler(before);
  XDestroyWindow(display, vstHost);
}

}  // namespace
}  // namespace koru
