/*
 * Turns a control's tag into its status line texts. Tone parameters are told apart by tag ranges
 * alone: 0 to 10 index the tone-wide table, 11 to 54 are four runs of eleven operator columns. For
 * other tags the name comes from the panel's control table by the control's kind, and the hint
 * from the tag itself or else from that kind. No state is kept, so tags can be asked for in any
 * order, and one that matches nothing gives an empty text.
 */
#include "editor/control_help.h"

#include "editor/panel_controls.h"
#include "tone/tone_data.h"

namespace koru {

namespace {

// The operator columns of the table, TL to DT2, by the names the panel's heads stand for.
constexpr const char* kOperatorColumn[11] = {"TL gain level",
                                             "AR attack rate",
                                             "D1R first decay rate",
                                             "D1L sustain level",
                                             "D2R second decay rate",
                                             "RR release rate",
                                             "KS key scaling",
                                             "MUL frequency multiple",
                                             "DT1 fine detune",
                                             "DT2 coarse detune",
                                             "AME amplitude modulation on"};

// The tone-wide parameters 0..10: 0..8 have a control of their own, WF and the operator mask a
// row of buttons each.
constexpr const char* kWide[11] = {"CON algorithm",
                                   "FL feedback of M1",
                                   "AMS amplitude modulation depth",
                                   "PMS pitch modulation depth",
                                   "NFRQ noise frequency",
                                   "NE noise on (C2)",
                                   "LFO FRQ frequency",
                                   "LFO AMD amplitude depth",
                                   "LFO PMD pitch depth",
                                   "LFO WF waveform",
                                   "operators on (M1 C1 M2 C2)"};

// Indexed by a wave button's distance from kFirstWaveTag, so the order here has to be that of the
// buttons' tags.
constexpr const char* kWaveName[4] = {"saw", "square", "triangle", "noise"};

}  // namespace

std::string controlName(int32_t tag) {
  // Each run of eleven tags is one operator, and kPresentationOrder turns the run's number into
  // the slot whose label is shown. Tag 24 gives 24 - 11 = 13, so k is 13 / 11 = 1, the second
  // operator shown, and the column is 13 % 11 = 2, D1R.
  if (tag >= 11 && tag < 11 + 44) {
    const int32_t k = (tag - 11) / 11;
    return std::string(ToneData::kSlotLabels[ToneData::kPresentationOrder[k]]) + " " +
           kOperatorColumn[(tag - 11) % 11];
  }
  if (tag >= 0 && tag < 11) return kWide[tag];
  const PanelControl* control = findPanelControl(tag);
  if (control == nullptr) return {};
  switch (control->kind) {
    // The enable buttons follow the presentation order too, so the distance from the first tag is
    // mapped to a slot before its label is read.
    case PanelKind::kEnable:
      return std::string(
                 ToneData::kSlotLabels[ToneData::kPresentationOrder[tag - kFirstEnableTag]]) +
             " enable";
    case PanelKind::kWave:
      return std::string("LFO wave ") + kWaveName[tag - kFirstWaveTag];
    case PanelKind::kAlgorithm:
      return "algorithm " + std::to_string(tag - kFirstAlgorithmTag);
    case PanelKind::kCommand:
      // Any command that is not IMPORT is named EXPORT here; a third control of this kind would
      // need a test of its own.
      return tag == kImportTag ? "IMPORT" : "EXPORT";
    case PanelKind::kNumberBase:
      return "DEC/HEX";
    case PanelKind::kAbout:
      return "ABOUT KORU";
    case PanelKind::kTool:
      // SIZE's title carries the scale, which a click changes: its name is the word alone.
      return tag == kScaleTag ? "SIZE" : control->title;
    case PanelKind::kName:
      return "tone name";
    default:
      return {};
  }
}

// Looks for a tone parameter first, then a single tag, then a kind. The results are string
// literals, so the pointer stays valid without a buffer or an owner.
const char* controlHint(int32_t tag) {
  if (tag >= 0 && tag < kToneParameterCount) {
    const PanelControl* control = findPanelControl(tag);
    // A parameter with no control of its own in the table gets the stepping hint below, as does a
    // control that is not a switch.
    if (control != nullptr && control->kind == PanelKind::kSwitch) {
      return "double-click: init; alt-click, a CC: learn";
    }
    return "shift-click: 1 step; double-click: init";
  }
  switch (tag) {
    case kImportTag:
      return "read a tone text file (*.opm) into the bank";
    case kExportTag:
      return "write the bank as tone text; alt+click: S98 log";
    case kDecHexTag:
      return "values in decimal or hexadecimal";
    case kAboutTag:
      return "the version; stops all sound";
    case kUndoTag:
      return "Ctrl+Z";
    case kRedoTag:
      return "Ctrl+Shift+Z or Ctrl+Y";
    case kCopyTag:
      return "Ctrl+C: this tone as text to the clipboard";
    case kPasteTag:
      return "Ctrl+V: a tone from the clipboard's text";
    case kInitTag:
      return "this program gets the init tone";
    case kLearnedTag:
      return "the controllers MIDI learn has bound";
    case kScaleTag:
      return "the panel at 100, 150 or 200 %";
    case kNameTag:
      return "click, type, Return keeps it, Escape not";
    case kGeneralMidiTag:
      return "General MIDI: channel 10 drums; lit while on";
    default:
      break;
  }
  // What is left is told by kind, where one text serves a whole row of like buttons.
  const PanelControl* control = findPanelControl(tag);
  if (control == nullptr) return "";
  switch (control->kind) {
    case PanelKind::kEnable:
      return "the operator sounds or is silent";
    case PanelKind::kWave:
    case PanelKind::kAlgorithm:
      return "click to choose; double-click: init";
    default:
      return "";
  }
}

}  // namespace koru
