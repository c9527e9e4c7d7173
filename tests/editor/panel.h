// A KORU instance with its editor's panel open headless at a scale: events go straight to the
// frame at panel coordinates, and the panel's picture is read back pixel by pixel, in device
// pixels (at(x) turns a panel coordinate into the device pixel where that panel pixel starts).
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "editor/cdisp.h"
#include "editor/cdisp_slider.h"
#include "editor/cform.h"
#include "editor/koru_edit.h"
#include "editor/panel_values.h"
#include "editor/pictures.h"
#include "platform/gui/backend.h"
#include "platform/gui/ccontrols.h"
#include "plugin/aeff_gui_editor.h"
#include "plugin/koru.h"

namespace koru::test {

// What the panel told the host of its edits: begin edit, automate (with the value) and end edit,
// in order, and that the program names changed (update display).
struct HostEdit {
  int32_t opcode;
  int32_t index;
  float value;
  bool operator==(const HostEdit&) const = default;
};
inline std::vector<HostEdit> hostEdits;
// The editor window sizes asked for (audioMasterSizeWindow), all granted.
inline std::vector<std::pair<int32_t, int32_t>> windowSizes;

// The host's name (audioMasterGetProductString) for the instances made next.
inline std::string hostProduct = "KORU tests";

inline intptr_t recordingHost(vst::AEffect*, int32_t opcode, int32_t index, intptr_t size,
                              void* ptr, float value) {
  if (opcode == vst::audioMasterGetProductString) {
    std::snprintf(static_cast<char*>(ptr), vst::kVstMaxProductStrLen, "%s", hostProduct.c_str());
    return 1;
  }
  if (opcode == vst::audioMasterSizeWindow) {
    windowSizes.emplace_back(index, static_cast<int32_t>(size));
    return 1;
  }
  if (opcode == vst::audioMasterBeginEdit || opcode == vst::audioMasterAutomate ||
      opcode == vst::audioMasterEndEdit || opcode == vst::audioMasterUpdateDisplay) {
    hostEdits.push_back({opcode, index, opcode == vst::audioMasterAutomate ? value : 0.0f});
  }
  return 0;
}

// The scales every picture test runs at: unit size and twice that, where each panel pixel is a
// square of four.
inline constexpr int32_t kTestScales[] = {100, 200};

struct Panel {
  explicit Panel(int32_t scale = gui::kScaleNone) : scale(scale) {
    editor = plugin.koruEditor();
    if (editor == nullptr) throw std::runtime_error("no panel");
    // Not the user's own choice of scale: the test's, kept nowhere.
    editor->setScale(scale, false);
    if (!editor->openHeadless()) throw std::runtime_error("no panel");
    form = editor->getForm();
    form->idle();
  }

  ToneDriver& driver() { return plugin.instrument().driver(); }
  ToneData& tone() { return driver().bank[plugin.instrument().program()]; }

  void press(int32_t x, int32_t y, int32_t buttons = gui::kLButton) {
    gui::CPoint where{x, y};
    form->onMouseDown(where, buttons);
  }
  void move(int32_t x, int32_t y, int32_t buttons = gui::kLButton) {
    gui::CPoint where{x, y};
    form->onMouseMoved(where, buttons);
  }
  void release(int32_t x, int32_t y, int32_t buttons = 0) {
    gui::CPoint where{x, y};
    form->onMouseUp(where, buttons);
  }
  void click(int32_t x, int32_t y, int32_t buttons = gui::kLButton) {
    press(x, y, buttons);
    release(x, y, buttons & ~gui::kLButton);
  }
  // The pointer rests at (x, y) with no button, then a key is pressed there.
  void key(int32_t x, int32_t y, int32_t character, int32_t virtualKey = 0, uint8_t modifiers = 0) {
    move(x, y, 0);
    gui::KeyCode code{character, static_cast<uint8_t>(virtualKey), modifiers};
    form->onKeyDown(code);
  }
  // A key with control held (Ctrl+Z, Ctrl+C, ...), the pointer where it was.
  void controlKey(int32_t character, bool shift = false) {
    gui::KeyCode code{
        character, 0,
        static_cast<uint8_t>(gui::kModifierControl | (shift ? gui::kModifierShift : 0))};
    form->onKeyDown(code);
  }
  void wheel(int32_t x, int32_t y, float distance) { form->onWheel({x, y}, distance, 0); }
  // The form reloads from the tone and draws what changed.
  void reload() {
    form->draw(nullptr);
    form->idle();
  }

  gui::CControl* control(int32_t tag) {
    for (gui::CView* view : form->getViews()) {
      if (view->isTypeOf("CControl") && static_cast<gui::CControl*>(view)->getTag() == tag) {
        return static_cast<gui::CControl*>(view);
      }
    }
    return nullptr;
  }
  CDispSlider* slider(int32_t tag) { return static_cast<CDispSlider*>(control(tag)); }

  // A device pixel of the picture.
  gui::CColor pixel(int32_t x, int32_t y) const { return form->getPicture().pixel(x, y); }
  // The device pixel where panel coordinate v starts.
  int32_t at(int32_t v) const { return gui::toDevice(v, scale); }
  // The top left device pixel of panel pixel (x, y).
  gui::CColor panelPixel(int32_t x, int32_t y) const { return pixel(at(x), at(y)); }

  int32_t scale;
  KORU plugin{recordingHost, &makeKoruEditor};
  KORUEdit* editor = nullptr;
  CForm* form = nullptr;
};

// A compiled-in picture, the one drawn for the scale.
inline gui::backend::Image picture(int32_t id, int32_t scale = gui::kScaleNone) {
  gui::backend::Image image;
  gui::backend::decodePng(editorPicture(gui::scaledResourceId(id, scale)), image);
  return image;
}

// A pixel of a decoded picture, alpha undone (the pictures are opaque).
inline gui::CColor imagePixel(const gui::backend::Image& image, int32_t x, int32_t y) {
  const uint32_t p = image.pixels[static_cast<size_t>(y) * image.width + x];
  return {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p),
          static_cast<uint8_t>(p >> 24)};
}

inline bool isRed(gui::CColor c) { return c.red > 200 && c.green < 90 && c.blue < 90; }
inline bool isWhitish(gui::CColor c) { return c.red > 200 && c.green > 200 && c.blue > 200; }

}  // namespace koru::test
