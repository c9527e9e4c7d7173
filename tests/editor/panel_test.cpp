// The editor's panel drawn headless: where the controls are, what the sliders draw and how they
// take the mouse, the wheel and the keyboard, the radio groups, DEC/HEX, the about box, and
// what is redrawn when.
#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "editor/editor_settings.h"
#include "panel.h"
#include "support/midi_events.h"

namespace koru {
namespace {

using gui::CColor;
using gui::CRect;
using test::Panel;

// The operator slider of row r (M1, C1, M2, C2) and column j: its tag and top left corner, as
// the panel's table places it.
struct OperatorSlider {
  int32_t tag;
  int32_t left;
  int32_t top;
};
constexpr OperatorSlider operatorSlider(int32_t r, int32_t j) {
  const int32_t tag = 11 + 11 * r + j;
  const PanelRect place = findPanelControl(tag)->place;
  return {tag, place.left, place.top};
}

TEST(EditorPanel, ControlsSitAtTheirPlacesWithTheirRanges) {
  Panel p;
  struct Expected {
    int32_t tag;
    CRect rect;
    float maximum;
  };
  const std::vector<Expected> cases = {
      {60, {15, 10, 35, 23}, 1},      {61, {15, 26, 35, 39}, 1},
      {74, {15, 42, 47, 58}, 1},      {56, {84, 136, 104, 149}, 1},
      {59, {150, 136, 170, 149}, 1},  {21, {84, 156, 104, 169}, 1},
      {54, {150, 156, 170, 169}, 1},  {5, {150, 180, 170, 193}, 1},
      {1, {20, 220, 44, 280}, 7},     {2, {62, 220, 86, 280}, 3},
      {3, {104, 220, 128, 280}, 7},   {4, {146, 220, 170, 280}, 31},
      {6, {80, 370, 104, 430}, 255},  {7, {112, 370, 136, 430}, 127},
      {8, {144, 370, 168, 430}, 127}, {62, {20, 375, 40, 388}, 1},
      {65, {20, 435, 40, 448}, 1},    {66, {196, 127, 216, 140}, 1},
      {73, {350, 127, 370, 140}, 1},  {11, {240, 207, 264, 267}, 127},
      {20, {654, 207, 678, 267}, 3},  {25, {378, 277, 402, 337}, 15},
      {36, {378, 347, 402, 407}, 15}, {53, {654, 417, 678, 477}, 3},
      {99, {510, 25, 680, 70}, 1},
  };
  for (const Expected& e : cases) {
    gui::CControl* control = p.control(e.tag);
    ASSERT_NE(control, nullptr) << "tag " << e.tag;
    EXPECT_EQ(control->getViewSize(), e.rect) << "tag " << e.tag;
    EXPECT_EQ(control->getMax(), e.maximum) << "tag " << e.tag;
  }
  // Every control of the panel's table is there as the table describes it.
  for (const PanelControl& row : kPanelControls) {
    if (row.tag < 0) continue;
    gui::CControl* control = p.control(row.tag);
    ASSERT_NE(control, nullptr) << "tag " << row.tag;
    EXPECT_EQ(control->getViewSize(), toCRect(row.place)) << "tag " << row.tag;
    EXPECT_EQ(control->getMax(), static_cast<float>(row.maximum)) << "tag " << row.tag;
  }
  int sliders = 0;
  int buttons = 0;
  for (gui::CView* view : p.form->getViews()) {
    if (view->isTypeOf("CDispSlider")) ++sliders;
    if (view->isTypeOf("COnOffButton")) ++buttons;
  }
  EXPECT_EQ(sliders, 47);
  EXPECT_EQ(buttons, 24);

  // The host gets a window 8 pixels narrower and 7 lower than the 700 x 500 panel.
  vst::ERect* rect = nullptr;
  ASSERT_TRUE(p.plugin.getEditor()->getRect(reinterpret_cast<void**>(&rect)));
  EXPECT_EQ(rect->right - rect->left, 692);
  EXPECT_EQ(rect->bottom - rect->top, 493);
  EXPECT_EQ(p.form->getViewSize(), (CRect{0, 0, 700, 500}));
}

// At every scale the host is asked for the scaled window, the panel keeps its places in panel
// pixels, and every slider's face covers the device pixels of its place: its four corners are the
// face's colour (text, ticks and handle keep off them), the pixels just outside are not.
TEST(EditorPanel, EveryPlaceScales) {
  struct Case {
    int32_t scale;
    int32_t width, height;  // 692 x 493 scaled, a half rounded up
  };
  for (const Case& c : {Case{100, 692, 493}, Case{150, 1038, 740}, Case{200, 1384, 986}}) {
    Panel p(c.scale);
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(p.plugin.getEditor()->getRect(reinterpret_cast<void**>(&rect)));
    EXPECT_EQ(rect->right - rect->left, c.width) << "scale " << c.scale;
    EXPECT_EQ(rect->bottom - rect->top, c.height) << "scale " << c.scale;
    EXPECT_EQ(p.form->getViewSize(), (CRect{0, 0, 700, 500}));
    EXPECT_EQ(p.form->getPicture().width(), 700 * c.scale / 100);
    const CColor face = test::imagePixel(test::picture(102), 0, 0);
    for (const PanelControl& row : kPanelControls) {
      if (row.kind != PanelKind::kSlider) continue;
      const CRect device = gui::toDevice(toCRect(row.place), c.scale);
      const std::string where =
          "tag " + std::to_string(row.tag) + " at " + std::to_string(c.scale) + " %";
      for (const auto& [x, y] :
           {std::pair{device.right - 1, device.top}, std::pair{device.left, device.bottom - 1},
            std::pair{device.right - 1, device.bottom - 1}}) {
        EXPECT_EQ(p.pixel(x, y), face) << where;
      }
      EXPECT_NE(p.pixel(device.right, device.top), face) << where;
      EXPECT_NE(p.pixel(device.left - 1, device.bottom - 1), face) << where;
      EXPECT_NE(p.pixel(device.left, device.bottom), face) << where;
    }
  }
}

// SIZE steps through the scales, round again after the largest: the host is asked for the new
// window, getRect answers it, the panel is drawn anew at the scale, and the choice is kept for
// the editors opened after (in the user's settings; here the test's own folder).
TEST(EditorPanel, SizeButtonRescalesAndRemembers) {
  Panel p;
  test::windowSizes.clear();
  const gui::CRect size = p.control(kScaleTag)->getViewSize();
  struct Step {
    int32_t scale, width, height;
  };
  for (const Step& step : {Step{150, 1038, 740}, Step{200, 1384, 986}, Step{100, 692, 493}}) {
    p.click(size.left + 5, size.top + 5);
    p.form->idle();
    p.editor->idle();
    ASSERT_FALSE(test::windowSizes.empty());
    EXPECT_EQ(test::windowSizes.back(), std::make_pair(step.width, step.height));
    vst::ERect* rect = nullptr;
    ASSERT_TRUE(p.plugin.getEditor()->getRect(reinterpret_cast<void**>(&rect)));
    EXPECT_EQ(rect->right - rect->left, step.width);
    EXPECT_EQ(p.form->getScale(), step.scale);
    p.form->idle();
    EXPECT_EQ(p.form->getPicture().width(), 7 * step.scale);
    EXPECT_EQ(static_cast<gui::CTextButton*>(p.control(kScaleTag))->getTitle(),
              "SIZE " + std::to_string(step.scale) + "%");
    EXPECT_EQ(readScaleSetting(), step.scale);
  }
  EXPECT_EQ(test::windowSizes.size(), 3u);
  // The picture at 100 % again is the one a new panel draws.
  Panel fresh;
  fresh.form->idle();
  p.form->idle();
  for (int32_t y = 0; y < 500; y += 7) {
    for (int32_t x = 0; x < 700; x += 5) {
      ASSERT_EQ(p.pixel(x, y), fresh.pixel(x, y)) << x << "," << y;
    }
  }
}

TEST(EditorPanel, ReloadShowsTheCurrentTone) {
  Panel p;
  ToneData& tone = p.tone();
  tone.set(ToneData::kNE, 64);                    // not the chip's noise bit: shown off
  tone.setOp(ToneData::kM1, ToneData::kTL, 200);  // beyond the slider's range, from a tone text
  tone.set(ToneData::kCON, 5);
  p.reload();
  EXPECT_EQ(p.control(5)->getValue(), 0.0f);
  EXPECT_EQ(p.slider(11)->getValue(), 200.0f) << "shown as it is, not clamped";
  EXPECT_EQ(p.control(71)->getValue(), 1.0f);
  EXPECT_EQ(p.control(70)->getValue(), 0.0f);
  tone.set(ToneData::kNE, 128);
  p.reload();
  EXPECT_EQ(p.control(5)->getValue(), 1.0f);

  auto label = [&] {
    for (gui::CView* view : p.form->getViews()) {
      if (view->isTypeOf("CTextLabel") && view->getViewSize() == CRect{148, 90, 168, 106}) {
        return static_cast<gui::CTextLabel*>(view)->getText();
      }
    }
    return std::string("none");
  };
  EXPECT_EQ(label(), "001");
  p.plugin.setProgram(127);
  p.form->idle();  // the reload asked for by setProgram
  EXPECT_EQ(label(), "128");
}

// The handle is drawn with its white middle line left out: where the handle picture is white the
// slider's background shows, elsewhere the handle's own colour. Both pictures are the ones drawn
// for the panel's scale, and the handle's place is its place in panel pixels, scaled.
void expectHandleAt(Panel& p, int32_t left, int32_t top, int32_t handleTop) {
  const gui::backend::Image handle = test::picture(103, p.scale);
  const gui::backend::Image track = test::picture(102, p.scale);
  ASSERT_EQ(handle.width, p.at(22));
  ASSERT_EQ(handle.height, p.at(7));
  const int32_t handleX = p.at(left + 1);
  const int32_t handleY = p.at(top + handleTop);
  for (int32_t y = 0; y < handle.height; ++y) {
    for (int32_t x = 0; x < handle.width; ++x) {
      // Tick marks are drawn over the handle's left end (panel columns 0 to 6 of the slider).
      const int32_t panelX = gui::toPanel(handleX + x, p.scale) - left;
      const int32_t panelY = gui::toPanel(handleY + y, p.scale) - top;
      if (panelX <= 6 && (panelY - 56) % 4 == 0) continue;
      const CColor own = test::imagePixel(handle, x, y);
      const bool white = own.red == 255 && own.green == 255 && own.blue == 255;
      const CColor expected =
          white ? test::imagePixel(track, handleX + x - p.at(left), handleY + y - p.at(top)) : own;
      ASSERT_EQ(p.pixel(handleX + x, handleY + y), expected)
          << "handle pixel " << x << "," << y << " at top " << handleTop << ", scale " << p.scale;
    }
  }
}

TEST(EditorSlider, HandleRunsFromY53AtTheMinimumToY20AtTheMaximum) {
  struct Case {
    int32_t tl;
    int32_t handleTop;
  };
  const Case cases[] = {
      {127, 20},
      {0, 53},
      {64, 36},   // 64 of 127 over 33 pixels: trunc(53 - 33 / 127 * 64) = trunc(36.37)
      {250, 20},  // a field beyond the range holds the handle at the end of the track
  };
  for (int32_t scale : test::kTestScales) {
    Panel p(scale);
    const OperatorSlider tl = operatorSlider(0, 0);
    for (const Case& c : cases) {
      p.tone().setOp(ToneData::kM1, ToneData::kTL, c.tl);
      p.reload();
      expectHandleAt(p, tl.left, tl.top, c.handleTop);
    }
  }
}

TEST(EditorSlider, TickMarksEveryFourPixelsOrOnePerStep) {
  // A 0..127 slider (TL) gets ticks every 4 pixels from y 56 up to y 24; a 0..3 slider (KS) one
  // per step, every 11 pixels: 56, 45, 34, 23. Ticks are 7 pixels long (x 0 to 6); at a scale
  // each covers exactly the device pixels of those panel pixels.
  struct Case {
    OperatorSlider slider;
    std::vector<int32_t> rows;
  };
  std::vector<int32_t> every4;
  for (int32_t y = 56; y >= 24; y -= 4) every4.push_back(y);
  const std::vector<Case> cases = {{operatorSlider(1, 0), every4},
                                   {operatorSlider(1, 6), {56, 45, 34, 23}}};
  for (int32_t scale : test::kTestScales) {
    Panel p(scale);
    for (const Case& c : cases) {
      const int32_t left = p.at(c.slider.left);
      const int32_t end = p.at(c.slider.left + 7);  // first device column past the tick
      for (int32_t y = 20; y < 60; ++y) {
        const bool tick = std::find(c.rows.begin(), c.rows.end(), y) != c.rows.end();
        const int32_t first = p.at(c.slider.top + y);
        const int32_t last = p.at(c.slider.top + y + 1) - 1;
        const std::string where = "tag " + std::to_string(c.slider.tag) + " row " +
                                  std::to_string(y) + " scale " + std::to_string(scale);
        if (tick) {
          EXPECT_EQ(p.pixel(left, first), gui::kWhiteCColor) << where;
          EXPECT_EQ(p.pixel(end - 1, last), gui::kWhiteCColor) << where;
          EXPECT_NE(p.pixel(end, first), gui::kWhiteCColor) << where;
        } else {
          EXPECT_NE(p.pixel(left, first), gui::kWhiteCColor) << where;
        }
      }
    }
  }
}

// The slider's value text, compared with the text drawn on the slider's own background.
void expectText(Panel& p, int32_t tag, const char* text, CColor colour) {
  const CRect box = p.control(tag)->getViewSize();
  const gui::backend::Image track = test::picture(102);
  auto expected = gui::backend::createSurface(24, 20);
  expected->drawImage(track, {0, 0, 24, 20}, {0, 0});
  expected->drawText(text, {2, 0, 22, 20}, gui::kNormalFont, colour, gui::kCenterText);
  const CColor paper = test::imagePixel(track, 12, 2);
  int32_t inked = 0;
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 24; ++x) {
      ASSERT_EQ(p.pixel(box.left + x, box.top + y), expected->pixel(x, y))
          << "tag " << tag << " text " << text << " at " << x << "," << y;
      if (expected->pixel(x, y) != paper) ++inked;
    }
  }
  EXPECT_GT(inked, 10) << "the reference shows the text";
}

TEST(EditorSlider, MouseStepsAndAltHighlight) {
  Panel p;
  const OperatorSlider tl = operatorSlider(0, 0);
  const int32_t x = tl.left + 12;
  // The very top of a 0..127 slider gives 127; below the track 0.
  p.click(x, tl.top);
  EXPECT_EQ(p.slider(tl.tag)->getValue(), 127.0f);
  EXPECT_EQ(p.tone().op(ToneData::kM1, ToneData::kTL), 127);
  p.click(x, tl.top + 59);
  EXPECT_EQ(p.tone().op(ToneData::kM1, ToneData::kTL), 0);
  // Dragging places the handle's top edge under the pointer: local y 37 is (53 - 37) * 127 / 33
  // = 61.6, so 61.
  p.press(x, tl.top + 50);
  p.move(x, tl.top + 37);
  p.release(x, tl.top + 37);
  EXPECT_EQ(p.tone().op(ToneData::kM1, ToneData::kTL), 61);

  // shift+click: one step toward the pointer, and no more during that press. At 61 the handle's
  // top edge is at trunc(53 - 15.85) = 37.
  const int32_t shift = gui::kLButton | gui::kShift;
  p.press(x, tl.top + 30, shift);
  p.move(x, tl.top + 5, shift);
  p.move(x, tl.top + 59, shift);
  p.release(x, tl.top + 59);
  EXPECT_EQ(p.tone().op(ToneData::kM1, ToneData::kTL), 62);
  // At 62 the edge is at trunc(53 - 16.11) = 36: a click on the handle steps down.
  p.click(x, tl.top + 37, shift);
  EXPECT_EQ(p.tone().op(ToneData::kM1, ToneData::kTL), 61);
  p.form->idle();
  expectText(p, tl.tag, "061", gui::kWhiteCColor);

  // alt+click changes nothing and marks the slider red, as the keyboard's and MIDI learn's target.
  p.click(x, tl.top + 59, gui::kLButton | gui::kAlt);
  EXPECT_EQ(p.tone().op(ToneData::kM1, ToneData::kTL), 61);
  EXPECT_TRUE(p.slider(tl.tag)->highlight);
  EXPECT_EQ(p.form->getFocusView(), p.slider(tl.tag));
  p.form->idle();
  expectText(p, tl.tag, "061", gui::kRedCColor);
  // The next press anywhere ends the focus and the red.
  p.click(600, 150);
  EXPECT_FALSE(p.slider(tl.tag)->highlight);
  p.form->idle();
  expectText(p, tl.tag, "061", gui::kWhiteCColor);
}

TEST(EditorSlider, WheelStepsAndReportsEvenAtTheEnd) {
  Panel p;
  const OperatorSlider ar = operatorSlider(2, 1);  // M2 AR, 0..31, "init" 31
  EXPECT_EQ(p.slider(ar.tag)->getValue(), 31.0f);
  p.wheel(ar.left + 5, ar.top + 30, -1.0f);
  EXPECT_EQ(p.tone().op(ToneData::kM2, ToneData::kAR), 30);
  p.wheel(ar.left + 5, ar.top + 30, 1.0f);
  EXPECT_EQ(p.tone().op(ToneData::kM2, ToneData::kAR), 31);
  // At the maximum the wheel still reports the (unchanged) value to the form, which stores it.
  p.tone().setOp(ToneData::kM2, ToneData::kAR, 7);  // changed behind the panel's back
  p.wheel(ar.left + 5, ar.top + 30, 1.0f);
  EXPECT_EQ(p.slider(ar.tag)->getValue(), 31.0f);
  EXPECT_EQ(p.tone().op(ToneData::kM2, ToneData::kAR), 31);
}

TEST(EditorSlider, KeysAreTypedOntoTheValue) {
  struct Case {
    const char* what;
    int32_t tag;
    bool hex;
    int32_t start;
    std::vector<std::array<int32_t, 2>> keys;  // character, virtual key
    int32_t expected;
  };
  const int32_t kBack = gui::kKeyBack;
  const std::vector<Case> cases = {
      {"64, then 1: 641 mod 100", 11, false, 64, {{'1', 0}}, 41},
      {"then 2: 412 mod 100", 11, false, 41, {{'2', 0}}, 12},
      {"then 7: 127 fits", 11, false, 12, {{'7', 0}}, 127},
      {"0..31 showing 3, key 9: 39 mod 10", 12, false, 3, {{'9', 0}}, 9},
      {"backspace drops the last digit", 11, false, 127, {{0, kBack}}, 12},
      {"delete likewise", 11, false, 127, {{0, gui::kKeyDelete}}, 12},
      {"hex backspace on 7F", 11, true, 127, {{0, kBack}}, 7},
      {"hex 0..7 showing 5, key 3: 0x53 AND 15", 1, true, 5, {{'3', 0}}, 3},
      {"hex lower-case digit", 6, true, 15, {{'a', 0}}, 0xFA},
      {"hex upper-case digit", 6, true, 1, {{'F', 0}}, 0x1F},
      {"plus steps and then appends nothing", 11, false, 5, {{'+', 0}}, 6},
      {"keypad minus", 11, false, 5, {{0, gui::kKeySubtract}}, 4},
      {"minus holds at the minimum", 11, false, 0, {{'-', 0}}, 0},
      {"0..3 showing 2, key 9: the key's own digit, held at 3", 17, false, 2, {{'9', 0}}, 3},
  };
  for (const Case& c : cases) {
    Panel p;
    if (c.hex) p.click(20, 50);  // DEC/HEX
    setPanelValue(p.plugin.instrument(), c.tag, c.start);
    p.reload();
    const CRect place = p.control(c.tag)->getViewSize();
    for (const auto& k : c.keys) p.key(place.left + 5, place.top + 40, k[0], k[1]);
    EXPECT_EQ(panelValue(p.plugin.instrument(), c.tag), c.expected) << c.what;
    EXPECT_EQ(p.form->getFocusView(), nullptr) << c.what << ": each key ends the focus";
  }
}

TEST(EditorSlider, KeysGoToTheSliderUnderThePointer) {
  Panel p;
  const OperatorSlider tl = operatorSlider(3, 0);
  const OperatorSlider mul = operatorSlider(3, 7);
  p.click(tl.left + 5, tl.top + 40, gui::kLButton | gui::kAlt);  // the focus is on TL
  p.key(mul.left + 5, mul.top + 40, '9');
  // MUL "init" 1: 19 is above 15, 19 mod 100 too, 19 mod 10 is 9.
  EXPECT_EQ(p.tone().op(ToneData::kC2, ToneData::kMUL), 9);
  EXPECT_EQ(p.tone().op(ToneData::kC2, ToneData::kTL), 0) << "the focused slider got nothing";
  // alt over a slider marks it, without a click; the value stays.
  p.key(tl.left + 5, tl.top + 40, 0, gui::kKeyAlt);
  EXPECT_TRUE(p.slider(tl.tag)->highlight);
  EXPECT_EQ(p.form->getFocusView(), p.slider(tl.tag));
  // A key with the pointer off every control goes nowhere.
  p.key(5, 490, '5');
  EXPECT_EQ(p.tone().op(ToneData::kC2, ToneData::kTL), 0);
}

TEST(EditorPanel, RadioGroupsStoreTheirChoice) {
  Panel p;
  auto onButtons = [&](int32_t first, int32_t count) {
    std::vector<int32_t> on;
    for (int32_t t = first; t < first + count; ++t) {
      if (p.control(t)->getValue() != 0.0f) on.push_back(t);
    }
    return on;
  };
  p.click(196 + 22 * 3 + 5, 130);
  EXPECT_EQ(p.tone().get(ToneData::kCON), 3);
  EXPECT_EQ(onButtons(66, 8), std::vector<int32_t>{69});
  // Clicking the button that is already on leaves it on.
  p.click(196 + 22 * 3 + 5, 130);
  EXPECT_EQ(p.tone().get(ToneData::kCON), 3);
  EXPECT_EQ(onButtons(66, 8), std::vector<int32_t>{69});

  p.click(25, 415 + 5);  // triangle
  EXPECT_EQ(p.tone().get(ToneData::kWF), 2);
  EXPECT_EQ(onButtons(62, 4), std::vector<int32_t>{64});

  // Operator enable bits and the switches.
  p.click(106 + 5, 140);  // C1 enable
  EXPECT_EQ(p.tone().get(ToneData::kSLOT), 64 | 16);
  p.click(150 + 5, 185);  // noise
  EXPECT_EQ(p.tone().get(ToneData::kNE), 128);
  p.click(128 + 5, 160);  // M2 AMS-EN
  EXPECT_EQ(p.tone().op(ToneData::kM2, ToneData::kAMS_EN), 128);
}

TEST(EditorPanel, DecHexSwitchesEverySlider) {
  Panel p;
  p.tone().setOp(ToneData::kC1, ToneData::kTL, 100);
  p.tone().set(ToneData::kLFRQ, 255);
  p.reload();
  expectText(p, 22, "100", gui::kWhiteCColor);
  expectText(p, 6, "255", gui::kWhiteCColor);
  p.click(20, 50);
  p.form->idle();
  expectText(p, 22, "64", gui::kWhiteCColor);
  expectText(p, 6, "FF", gui::kWhiteCColor);
  expectText(p, 1, "00", gui::kWhiteCColor);
  const gui::backend::Image decHex = test::picture(106);
  EXPECT_EQ(p.pixel(15 + 16, 42 + 8), test::imagePixel(decHex, 16, 16 + 8)) << "HEX shown";
  p.click(20, 50);
  p.form->idle();
  expectText(p, 22, "100", gui::kWhiteCColor);
  EXPECT_EQ(p.pixel(15 + 16, 42 + 8), test::imagePixel(decHex, 16, 8)) << "DEC shown";
}

TEST(EditorPanel, AboutBoxSilencesAndShowsTheVersion) {
  Panel p;
  test::sendMidi(p.plugin.getAeffect(), {{0x90, 69, 100}});
  ASSERT_EQ(p.driver().activeVoices.size(), 1);
  const CColor before = p.pixel(200, 100);
  p.click(600, 40);
  EXPECT_EQ(p.driver().activeVoices.size(), 0) << "a suspended instance is silenced at once";
  p.form->idle();
  // The picture at (100, 50), the version text in black over it at (140, 110).
  const gui::backend::Image about = test::picture(101);
  EXPECT_EQ(p.pixel(100 + 5, 50 + 5), test::imagePixel(about, 5, 5));
  EXPECT_EQ(p.pixel(100 + 280, 50 + 130), test::imagePixel(about, 280, 130));
  int black = 0;
  for (int32_t y = 110; y < 125; ++y) {
    for (int32_t x = 140; x < 310; ++x) {
      const CColor c = p.pixel(x, y);
      if (c.red < 60 && c.green < 60 && c.blue < 60) ++black;
    }
  }
  EXPECT_GT(black, 40) << "the version text";
  // Clicks elsewhere go nowhere while the picture is up; a click on it hides it.
  p.click(20, 50);
  EXPECT_EQ(p.control(74)->getValue(), 0.0f);
  p.click(200, 100);
  p.form->idle();
  EXPECT_EQ(p.pixel(200, 100), before);
}

TEST(EditorPanel, RedrawsOnlyWhatChanged) {
  Panel p;
  const uint64_t start = p.form->getPaintCount();
  p.form->idle();
  p.form->idle();
  EXPECT_EQ(p.form->getPaintCount(), start) << "nothing dirty, nothing drawn";
  // A drag on a TL slider draws the slider at once; at the next idle the envelope map, the two
  // status lines (the slider's name and value, its use) and UNDO, which now has a step.
  const OperatorSlider tl = operatorSlider(1, 0);
  p.press(tl.left + 5, tl.top + 30);
  EXPECT_EQ(p.form->getPaintCount(), start + 1);
  p.release(tl.left + 5, tl.top + 30);
  p.form->idle();
  EXPECT_EQ(p.form->getPaintCount(), start + 5);
  p.form->idle();
  EXPECT_EQ(p.form->getPaintCount(), start + 5);
  // A reload with nothing changed (the host selects the program it has) redraws the map only.
  p.plugin.setProgram(p.plugin.getProgram());
  p.form->idle();
  EXPECT_EQ(p.form->getPaintCount(), start + 6);
  // A switch draws itself once, at the click, and the status lines then name it.
  p.click(150 + 5, 185);
  p.form->idle();
  EXPECT_EQ(p.form->getPaintCount(), start + 9);
}

}  // namespace
}  // namespace koru

namespace koru {
namespace {

// Every edit on the panel reaches the host as an edit of the parameter it changes: begin edit,
// automate with the value getParameter then gives, end edit. The radio buttons and switches name
// their parameter (algorithm: Con 0, waveform: WF 9, operator enables: OpMsk 10), never their
// control number (56-73, which are no parameters); a wheel step and typed keys make one edit
// each; the file commands tell the host nothing.
TEST(EditorPanel, EditsReachTheHostAsParameters) {
  Panel p;
  using test::HostEdit;
  constexpr int32_t kBegin = vst::audioMasterBeginEdit;
  constexpr int32_t kAutomate = vst::audioMasterAutomate;
  constexpr int32_t kEnd = vst::audioMasterEndEdit;
  struct Case {
    const char* name;
    std::function<void()> edit;
    int32_t parameter;
    int32_t automates;  // how many values the edit reports
  };
  const Case cases[] = {
      {"a click on M1 TL", [&] { p.click(240 + 5, 207 + 30); }, 11, 1},
      {"a drag on M1 TL",
       [&] {
         p.press(240 + 5, 207 + 20);
         p.move(240 + 5, 207 + 40);
         p.move(240 + 5, 207 + 50);
         p.release(240 + 5, 207 + 50);
       },
       11, 3},
      {"algorithm button 3", [&] { p.click(196 + 22 * 3 + 5, 130); }, 0, 1},
      {"waveform button 2", [&] { p.click(25, 375 + 20 * 2 + 5); }, 9, 1},
      {"the C1 enable switch", [&] { p.click(106 + 5, 140); }, 10, 1},
      {"the noise switch", [&] { p.click(155, 185); }, 5, 1},
      {"a wheel step over LFO AMD", [&] { p.wheel(120, 400, 1.0f); }, 7, 1},
      {"a digit typed over PMD", [&] { p.key(150, 400, '9'); }, 8, 1},
  };
  for (const Case& c : cases) {
    test::hostEdits.clear();
    c.edit();
    std::vector<HostEdit> expected{{kBegin, c.parameter, 0.0f}};
    for (int32_t i = 0; i < c.automates; ++i) expected.push_back({kAutomate, c.parameter, 0.0f});
    expected.push_back({kEnd, c.parameter, 0.0f});
    ASSERT_EQ(test::hostEdits.size(), expected.size()) << c.name;
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(test::hostEdits[i].opcode, expected[i].opcode) << c.name << " call " << i;
      EXPECT_EQ(test::hostEdits[i].index, expected[i].index) << c.name << " call " << i;
    }
    // The last value reported is what the host reads back.
    const float last = test::hostEdits[test::hostEdits.size() - 2].value;
    EXPECT_EQ(last, p.plugin.getParameter(c.parameter)) << c.name;
  }
  EXPECT_EQ(p.plugin.getParameter(0), 3 / 7.0f) << "Con 3";
  EXPECT_EQ(p.plugin.getParameter(9), 2 / 3.0f) << "WF 2";

  test::hostEdits.clear();
  p.click(25, 48);  // DEC/HEX
  p.click(25, 16);  // IMPORT (its dialog is not answered here)
  EXPECT_TRUE(test::hostEdits.empty()) << "no parameter, no host call";
}

// In Ardour, whose editor thread must not report automation, the panel's edits reach the host
// from the audio thread at the start of the next block, in the same order; a drag's values
// between two blocks collapse into its last.
TEST(EditorPanel, EditsReachArdourAtTheNextBlock) {
  test::hostProduct = "Ardour";
  Panel p;
  test::hostProduct = "KORU tests";
  using test::HostEdit;
  constexpr int32_t kBegin = vst::audioMasterBeginEdit;
  constexpr int32_t kAutomate = vst::audioMasterAutomate;
  constexpr int32_t kEnd = vst::audioMasterEndEdit;
  std::vector<float> left(64), right(64);
  float* outputs[2] = {left.data(), right.data()};

  test::hostEdits.clear();
  p.press(240 + 5, 207 + 20);  // M1 TL
  p.move(240 + 5, 207 + 40);
  EXPECT_TRUE(test::hostEdits.empty()) << "nothing from the editor's thread";
  p.plugin.processReplacing(nullptr, outputs, 64);
  const float first = p.plugin.getParameter(11);
  EXPECT_EQ(test::hostEdits, (std::vector<HostEdit>{{kBegin, 11, 0.0f}, {kAutomate, 11, first}}));

  test::hostEdits.clear();
  p.move(240 + 5, 207 + 50);
  p.move(240 + 5, 207 + 60);
  p.release(240 + 5, 207 + 60);
  p.click(155, 185);  // the noise switch: begin, value and end before the block
  p.plugin.processReplacing(nullptr, outputs, 64);
  const float last = p.plugin.getParameter(11);
  EXPECT_NE(last, first);
  EXPECT_EQ(test::hostEdits, (std::vector<HostEdit>{{kBegin, 5, 0.0f},
                                                    {kAutomate, 5, p.plugin.getParameter(5)},
                                                    {kEnd, 5, 0.0f},
                                                    {kAutomate, 11, last},
                                                    {kEnd, 11, 0.0f}}));
  test::hostEdits.clear();
  p.plugin.processReplacing(nullptr, outputs, 64);
  EXPECT_TRUE(test::hostEdits.empty()) << "each edit told once";
}

// The open panel follows changes made elsewhere at its next idle: the host's setParameter, a
// chunk, a program change, a direct-edit controller on MIDI channel 1.
TEST(EditorPanel, FollowsChangesMadeElsewhere) {
  Panel p;
  const float tl = 100.0f;
  p.plugin.setParameter(11, tl / 127.0f);
  p.form->idle();
  EXPECT_EQ(p.slider(11)->getValue(),
            static_cast<float>(p.tone().op(ToneData::kM1, ToneData::kTL)));
  EXPECT_NE(p.slider(11)->getValue(), 0.0f);

  p.driver().bank[7].setOp(ToneData::kC2, ToneData::kMUL, 9);
  p.plugin.setProgram(7);
  p.form->idle();
  EXPECT_EQ(p.slider(11 + 11 * 3 + 7)->getValue(), 9.0f) << "C2 MUL of program 7";

  std::vector<uint8_t> record(KORU::kRecordSize, 0);
  void* data = nullptr;
  const int32_t size = p.plugin.getChunk(&data, true);
  std::copy_n(static_cast<uint8_t*>(data), size, record.begin());
  record[1] = 6;  // FL
  p.plugin.setChunk(record.data(), size, true);
  p.form->idle();
  EXPECT_EQ(p.slider(1)->getValue(), 6.0f) << "FL from the program chunk";

  const uint64_t before = p.form->getPaintCount();
  p.form->idle();
  EXPECT_EQ(p.form->getPaintCount(), before) << "nothing changed, nothing drawn";
}

// A host thread setting parameters and changing programs while the panel idles and redraws on
// its own thread (ThreadSanitizer watches in the test script); at the end the panel shows the
// last values.
TEST(EditorPanel, HostThreadBesideTheIdlingPanel) {
  Panel p;
  std::atomic<bool> stop = false;
  std::thread host([&] {
    for (int i = 0; i < 3000; ++i) {
      p.plugin.setParameter(i % KORU::kParameters, static_cast<float>(i % 97) / 96.0f);
      if (i % 500 == 0) p.plugin.setProgram(i / 500);
    }
    p.plugin.setParameter(11, 1.0f);
    stop = true;
  });
  while (!stop) {
    p.form->idle();
    std::this_thread::yield();
  }
  host.join();
  p.form->idle();
  EXPECT_EQ(p.slider(11)->getValue(), 127.0f);
}

TEST(EditorPanel, MidiLearnTakesTheFocusedControl) {
  test::Panel p;
  ASSERT_FALSE(p.driver().controlChange(0, 91, 0)) << "a controller the driver leaves alone";
  // A plain click on LFO PMD (tag 8) gives it the focus; the controller then binds to it, and
  // the slider follows after the next idle.
  p.click(150, 410);
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 91, 127}});
  EXPECT_EQ(p.tone().get(ToneData::kPMD), 127);
  EXPECT_EQ(p.form->getFocusView(), p.slider(8)) << "the focus is released on the GUI thread";
  p.form->idle();
  EXPECT_EQ(p.form->getFocusView(), nullptr);
  EXPECT_EQ(p.slider(8)->getValue(), 127.0f);
  // One touch binds one controller: the next one finds no target.
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 92, 5}});
  EXPECT_EQ(p.tone().get(ToneData::kPMD), 127);
  test::sendMidi(p.plugin.getAeffect(), {{0xB5, 91, 0}});
  EXPECT_EQ(p.tone().get(ToneData::kPMD), 0) << "the binding holds on any channel";
  // A controller value on a 127-step field is that step (value / 127 as a float can lie just
  // below it).
  for (const int value : {1, 64, 100}) {
    test::sendMidi(p.plugin.getAeffect(), {{0xB0, 91, value}});
    EXPECT_EQ(p.tone().get(ToneData::kPMD), value);
  }
  // With the panel closed a focused control binds nothing; the binding made stays.
  p.click(150, 410);
  const int32_t clicked = p.tone().get(ToneData::kPMD);
  p.editor->close();
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 93, 64}});
  EXPECT_EQ(p.tone().get(ToneData::kPMD), clicked);
  test::sendMidi(p.plugin.getAeffect(), {{0xB0, 91, 127}});
  EXPECT_EQ(p.tone().get(ToneData::kPMD), 127);
}

// The GM switch turns General MIDI mode on and off and is lit while it is on, whoever switched
// it: the switch itself, a song's System On or Off, or a project's settings.
TEST(EditorPanel, TheGeneralMidiSwitchShowsAndSwitchesTheMode) {
  test::Panel p;
  const PanelControl* control = findPanelControl(kGeneralMidiTag);
  ASSERT_NE(control, nullptr);
  const int32_t x = (control->place.left + control->place.right) / 2;
  const int32_t y = (control->place.top + control->place.bottom) / 2;
  auto lit = [&] { return static_cast<gui::CTextButton*>(p.control(kGeneralMidiTag))->isLit(); };
  EXPECT_FALSE(lit());
  p.click(x, y);
  EXPECT_TRUE(p.plugin.instrument().generalMidi());
  EXPECT_TRUE(lit());
  EXPECT_EQ(p.form->getStatusText(), "GM  on");
  std::vector<float> left(64), right(64);
  float* out[2] = {left.data(), right.data()};
  p.plugin.processReplacing(nullptr, out, 64);  // the audio thread takes the request
  EXPECT_TRUE(p.driver().generalMidi);
  constexpr uint8_t kSystemOff[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x02, 0xF7};
  auto events = std::make_unique<vst::MidiEventBlock>();
  events->addSysEx(0, kSystemOff, sizeof kSystemOff);
  p.plugin.processEvents(events->list());
  p.form->idle();
  EXPECT_FALSE(lit()) << "a song's System Off";
  p.click(x, y);
  p.click(x, y);
  EXPECT_FALSE(p.plugin.instrument().generalMidi()) << "on and off again";
}

// A controller learned on a button moves the parameter the button edits: an algorithm button
// Con, a waveform button WF, an operator enable switch the operator mask (the button's own number
// is no parameter, and such a binding moved nothing). Alt+right-click on the button forgets it.
TEST(EditorPanel, MidiLearnOnAButtonMovesItsParameter) {
  struct Case {
    const char* name;
    int32_t x, y;      // where the button is clicked
    int32_t value;     // the controller's value
    int32_t field;     // the tone field it moves
    int32_t expected;  // value / 127 of the field's range, times 8 for the operator bits
  };
  const Case cases[] = {
      {"algorithm button 3", 196 + 22 * 3 + 5, 130, 127, ToneData::kCON, 7},
      {"waveform button 2", 25, 375 + 20 * 2 + 5, 43, ToneData::kWF, 1},
      {"the C1 enable switch", 106 + 5, 140, 64, ToneData::kSLOT, 7 * 8},
  };
  for (const Case& c : cases) {
    test::Panel p;
    p.click(c.x, c.y);
    test::sendMidi(p.plugin.getAeffect(), {{0xB0, 91, c.value}});
    EXPECT_EQ(p.tone().get(c.field), c.expected) << c.name;
    std::array<int32_t, EditorLink::kLearnable> bound{};
    p.plugin.instrument().learnedControllers(bound.data());
    EXPECT_NE(bound[91], -1) << c.name;
    p.click(c.x, c.y, gui::kRButton | gui::kAlt);
    p.plugin.instrument().learnedControllers(bound.data());
    EXPECT_EQ(bound[91], -1) << c.name << ": alt+right-click forgets it";
  }
  // A focus that names no parameter (an LV2 editor's message may say anything) binds nothing.
  test::Panel p;
  for (const int32_t focus : {55, 73, -7, std::numeric_limits<int32_t>::min()}) {
    p.plugin.instrument().setLearnFocus(focus);
    test::sendMidi(p.plugin.getAeffect(), {{0xB0, 92, 100}});
    std::array<int32_t, EditorLink::kLearnable> bound{};
    p.plugin.instrument().learnedControllers(bound.data());
    EXPECT_EQ(bound[92], -1) << "focus " << focus;
  }
}

}  // namespace
}  // namespace koru
