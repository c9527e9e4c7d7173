// The panel's layout in one place: its pictures, and each control with its tag, place, kind,
// range and picture, in the order the panel stacks them (the later on top). The editor builds
// the panel from it, the artwork program draws the background around the places, and the tests
// find controls by it. Plain data: it needs neither the GUI kit nor cairo.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "tone/tone_parameters.h"

namespace koru {

// The pictures, by resource number, with the file each is made into and its size.
struct PanelPicture {
  int32_t id;
  const char* file;
  int32_t width;
  int32_t height;
};

inline constexpr PanelPicture kPanelPictures[] = {
    {100, "background.png", 700, 500},
    {101, "about.png", 290, 140},
    {102, "slider_background.png", 24, 60},
    {103, "slider_handle.png", 22, 7},
    {104, "button.png", 20, 26},
    {105, "algorithms.png", 768, 96},
    {106, "dec_hex.png", 32, 32},
};

// The scales the panel is drawn at, in percent. The artwork is drawn anew at each: NAME.png at
// 100 %, NAME@PERCENT.png at the others, compiled in under the scale's resource numbers.
inline constexpr std::array<int32_t, 3> kPanelScales = {100, 150, 200};

inline std::string scaledPictureFile(const std::string& file, int32_t percent) {
  if (percent == 100) return file;
  const size_t dot = file.rfind('.');
  return file.substr(0, dot) + "@" + std::to_string(percent) + file.substr(dot);
}

inline constexpr int32_t kPictureBackground = kPanelPictures[0].id;
inline constexpr int32_t kPictureAbout = kPanelPictures[1].id;
inline constexpr int32_t kPictureSliderBackground = kPanelPictures[2].id;
inline constexpr int32_t kPictureSliderHandle = kPanelPictures[3].id;
inline constexpr int32_t kPictureButton = kPanelPictures[4].id;
inline constexpr int32_t kPictureAlgorithms = kPanelPictures[5].id;
inline constexpr int32_t kPictureDecHex = kPanelPictures[6].id;

// A place on the panel, in panel pixels; right and bottom lie just outside.
struct PanelRect {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
  constexpr int32_t width() const { return right - left; }
  constexpr int32_t height() const { return bottom - top; }
};

enum class PanelKind : int32_t {
  kDisplay,        // the algorithm diagram and the envelope map
  kNumberBase,     // DEC/HEX: every slider's number base
  kSlider,         // a parameter's value, 0..maximum
  kSwitch,         // a parameter switched on and off (noise, amplitude modulation)
  kWave,           // one of the four LFO waveforms
  kAlgorithm,      // one of the eight connections
  kEnable,         // one operator's bit of the operator mask
  kCommand,        // IMPORT and EXPORT
  kProgramNumber,  // the current program's number
  kStatusLine,     // the control under the pointer and its value, or a command's outcome
  kHintLine,       // how the control under the pointer is used
  kAbout,          // the about box
  kTool,           // a push button drawn with its title: undo, redo, copy, paste, ...
  kName,           // the current tone's name, edited in place
};

struct PanelControl {
  int32_t tag;  // the control's tag (a parameter's own index for sliders and switches); -1: none
  PanelRect place;
  PanelKind kind;
  int32_t maximum;              // the largest value: a slider's parameter maximum, 1 for buttons
  int32_t picture;              // the control's picture, or 0
  const char* title = nullptr;  // a push button's title
};

// Tags of the controls that are not a parameter's own.
inline constexpr int32_t kNoiseTag = 5;
inline constexpr int32_t kFirstEnableTag = 56;  // M1, C1, M2, C2
inline constexpr int32_t kImportTag = 60;
inline constexpr int32_t kExportTag = 61;
inline constexpr int32_t kFirstWaveTag = 62;       // saw, square, triangle, noise
inline constexpr int32_t kFirstAlgorithmTag = 66;  // connections 0..7
inline constexpr int32_t kDecHexTag = 74;
inline constexpr int32_t kAboutTag = 99;
// The panel's own commands and the name field, none of them a parameter.
inline constexpr int32_t kUndoTag = 75;
inline constexpr int32_t kRedoTag = 76;
inline constexpr int32_t kCopyTag = 77;
inline constexpr int32_t kPasteTag = 78;
inline constexpr int32_t kInitTag = 79;
inline constexpr int32_t kLearnedTag = 80;
inline constexpr int32_t kScaleTag = 81;
inline constexpr int32_t kNameTag = 82;
inline constexpr int32_t kGeneralMidiTag = 83;  // the GM switch, lit while General MIDI mode is on

// The sizes the pictures give the buttons and sliders.
inline constexpr int32_t kPanelButtonWidth = 20;
inline constexpr int32_t kPanelButtonHeight = 13;
inline constexpr int32_t kPanelSliderWidth = 24;
inline constexpr int32_t kPanelSliderHeight = 60;

// The operator columns of the button rows, M1, C1, M2, C2.
inline constexpr int32_t kOperatorButtonX[4] = {84, 106, 128, 150};

// Parts of the display: the algorithm diagram and the envelope map.
inline constexpr PanelRect kAlgorithmDiagramPlace{225, 25, 321, 121};
inline constexpr PanelRect kEnvelopeMapPlace{375, 22, 471, 118};
// Where the about box shows its picture when clicked.
inline constexpr PanelRect kAboutPicturePlace{100, 50, 390, 190};

namespace detail {

inline constexpr int32_t kPanelControlCount =
    1 + 1 + 4 + 3 + 4 + 8 + 1 + 4 * 11 + 4 + 2 + 3 + 1 + 7 + 1 + 1;

constexpr PanelRect buttonAt(int32_t x, int32_t y) {
  return {x, y, x + kPanelButtonWidth, y + kPanelButtonHeight};
}

constexpr PanelRect sliderAt(int32_t x, int32_t y) {
  return {x, y, x + kPanelSliderWidth, y + kPanelSliderHeight};
}

constexpr std::array<PanelControl, kPanelControlCount> makePanelControls() {
  std::array<PanelControl, kPanelControlCount> table{};
  int32_t n = 0;
  auto slider = [&](int32_t tag, int32_t x, int32_t y) {
    table[n++] = {tag, sliderAt(x, y), PanelKind::kSlider, kToneParameters[tag].maximum,
                  kPictureSliderBackground};
  };
  auto button = [&](int32_t tag, PanelRect place, PanelKind kind) {
    table[n++] = {tag, place, kind, 1, kPictureButton};
  };
  table[n++] = {-1, {200, 20, 480, 120}, PanelKind::kDisplay, 0, kPictureAlgorithms};
  table[n++] = {kDecHexTag, {15, 42, 47, 58}, PanelKind::kNumberBase, 1, kPictureDecHex};
  // Channel: Con, FL, AMS, PMS.
  constexpr int32_t kChannelSliderX[4] = {20, 62, 104, 146};
  for (int32_t i = 0; i < 4; ++i) slider(1 + i, kChannelSliderX[i], 220);
  // LFO: SPD, AMD, PMD.
  constexpr int32_t kLfoSliderX[3] = {80, 112, 144};
  for (int32_t i = 0; i < 3; ++i) slider(6 + i, kLfoSliderX[i], 370);
  for (int32_t i = 0; i < 4; ++i) {
    button(kFirstWaveTag + i, buttonAt(20, 375 + 20 * i), PanelKind::kWave);
  }
  for (int32_t k = 0; k < 8; ++k) {
    button(kFirstAlgorithmTag + k, buttonAt(196 + 22 * k, 127), PanelKind::kAlgorithm);
  }
  button(kNoiseTag, buttonAt(150, 180), PanelKind::kSwitch);
  // The operator rows, M1, C1, M2, C2: TL .. DT2, then the row's AME switch.
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t j = 0; j < 10; ++j) slider(11 + 11 * r + j, 240 + 46 * j, 207 + 70 * r);
    button(21 + 11 * r, buttonAt(kOperatorButtonX[r], 156), PanelKind::kSwitch);
  }
  for (int32_t i = 0; i < 4; ++i) {
    button(kFirstEnableTag + i, buttonAt(kOperatorButtonX[i], 136), PanelKind::kEnable);
  }
  button(kImportTag, buttonAt(15, 10), PanelKind::kCommand);
  button(kExportTag, buttonAt(15, 26), PanelKind::kCommand);
  table[n++] = {-1, {148, 90, 168, 106}, PanelKind::kProgramNumber, 0, 0};
  table[n++] = {-1, {14, 460, 226, 474}, PanelKind::kStatusLine, 0, 0};
  table[n++] = {-1, {14, 474, 226, 488}, PanelKind::kHintLine, 0, 0};
  table[n++] = {kAboutTag, {510, 25, 680, 70}, PanelKind::kAbout, 1, kPictureAbout};
  // Between the channel and LFO panels: two rows of the panel's own commands.
  auto tool = [&](int32_t tag, PanelRect place, const char* title) {
    table[n++] = {tag, place, PanelKind::kTool, 1, 0, title};
  };
  tool(kUndoTag, {10, 310, 50, 323}, "UNDO");
  tool(kRedoTag, {53, 310, 93, 323}, "REDO");
  tool(kCopyTag, {96, 310, 136, 323}, "COPY");
  tool(kPasteTag, {139, 310, 179, 323}, "PASTE");
  tool(kInitTag, {10, 327, 50, 340}, "INIT");
  tool(kLearnedTag, {53, 327, 113, 340}, "LEARNED");
  tool(kScaleTag, {116, 327, 179, 340}, "SIZE 100%");
  // The tone's name beside the program number, at most the 15 characters a tone keeps.
  table[n++] = {kNameTag, {14, 89, 138, 107}, PanelKind::kName, ToneData::kNameBytes - 1, 0};
  // General MIDI mode, under the maker's line.
  tool(kGeneralMidiTag, {140, 55, 180, 68}, "GM");
  return table;
}

}  // namespace detail

inline constexpr std::array<PanelControl, detail::kPanelControlCount> kPanelControls =
    detail::makePanelControls();

// The control with the tag, or null.
constexpr const PanelControl* findPanelControl(int32_t tag) {
  for (const PanelControl& control : kPanelControls) {
    if (tag >= 0 && control.tag == tag) return &control;
  }
  return nullptr;
}

// The first place of a kind (the display, the program number, the status line).
constexpr PanelRect panelPlace(PanelKind kind) {
  for (const PanelControl& control : kPanelControls) {
    if (control.kind == kind) return control.place;
  }
  return {};
}

// The parameter (0..54) a control changes: its own tag for the sliders and switches; the
// algorithm buttons change Con, the waveform buttons WF, the operator enable switches the
// operator mask; the commands, DEC/HEX and the about box change none (-1).
constexpr int32_t parameterOfTag(int32_t tag) {
  const PanelControl* control = findPanelControl(tag);
  if (control == nullptr) return -1;
  switch (control->kind) {
    case PanelKind::kSlider:
    case PanelKind::kSwitch:
      return tag;
    case PanelKind::kEnable:
      return parameterOfField(ToneData::kSLOT);
    case PanelKind::kWave:
      return parameterOfField(ToneData::kWF);
    case PanelKind::kAlgorithm:
      return parameterOfField(ToneData::kCON);
    default:
      return -1;
  }
}

}  // namespace koru
