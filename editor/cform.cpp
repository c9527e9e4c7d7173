#include "editor/cform.h"

#include <chrono>
#include <cstdio>

#include "editor/cdisp.h"
#include "editor/cdisp_slider.h"
#include "editor/control_help.h"
#include "editor/koru_edit.h"
#include "editor/learned_list.h"
#include "editor/panel_rect.h"
#include "editor/panel_values.h"
#include "tone/tone_parameters.h"

namespace koru {

using namespace gui;

namespace {

// A tag whose field is one of the envelope's: TL, AR, D1R, D1L, D2R, RR of an operator.
bool isEnvelopeTag(int32_t tag) {
  if (tag < 11 || tag > 54) return false;
  return (tag - 11) % 11 < 6;
}

// The status line's second line while the pointer rests on no control.
constexpr const char* kIdleHint = "point at a control: its name and value";

// How long an S98 save waits for the audio thread to end the recording before giving up: long
// enough for any host's blocks, short enough that a stopped host does not hold the button.
constexpr std::chrono::seconds kLogEndWait{2};

}  // namespace

CForm::CForm(const CRect& size, void* systemWindow, EditorInterface* editor, EditorLink* link,
             int32_t scale, CPoint shown)
    : CFrame(size, systemWindow, editor, scale, shown),
      handleBitmap(new CBitmap(kPictureSliderHandle)),
      buttonBitmap(new CBitmap(kPictureButton)),
      sliderBackground(new CBitmap(kPictureSliderBackground)),
      decHexBitmap(new CBitmap(kPictureDecHex)),
      link(link) {
  handleBitmap->setTransparentColor(kWhiteCColor);
  buttonBitmap->setTransparentColor(kWhiteCColor);
  buildLayout();
  setHint(kIdleHint);
  setDirty(true);
}

CForm::~CForm() {
  link->setLearnFocus(-1);
  removeAll();
  handleBitmap->forget();
  buttonBitmap->forget();
  sliderBackground->forget();
  decHexBitmap->forget();
}

COnOffButton* CForm::addButton(const PanelControl& control, CBitmap* bitmap, bool transparent) {
  auto* button = new COnOffButton(toCRect(control.place), this, control.tag, bitmap,
                                  COnOffButton::kPostListenerUpdate);
  button->setTransparency(transparent);
  addView(button);
  return button;
}

CDispSlider* CForm::addSlider(const PanelControl& control) {
  auto* slider = new CDispSlider(toCRect(control.place), this, control.tag, control.maximum, 0, 0,
                                 sliderBackground, handleBitmap);
  addView(slider);
  return slider;
}

// Every control of the panel's table but the about box, which the editor lays over them.
void CForm::buildLayout() {
  for (const PanelControl& control : kPanelControls) {
    const int32_t tag = control.tag;
    switch (control.kind) {
      case PanelKind::kDisplay:
        display = new CDisp(toCRect(control.place), link);
        addView(display);
        break;
      case PanelKind::kNumberBase:
        decHexButton = addButton(control, decHexBitmap, false);
        break;
      case PanelKind::kSlider: {
        CDispSlider* slider = addSlider(control);
        if (tag >= 11) {
          operatorSliders[10 * ((tag - 11) / 11) + (tag - 11) % 11] = slider;
        } else if (tag >= 6) {
          lfoSliders[tag - 6] = slider;
        } else {
          channelSliders[tag - 1] = slider;
        }
        break;
      }
      case PanelKind::kSwitch:
        if (tag == kNoiseTag) {
          noiseButton = addButton(control, buttonBitmap, true);
        } else {
          ameButtons[(tag - 21) / 11] = addButton(control, buttonBitmap, true);
        }
        break;
      case PanelKind::kWave:
        waveButtons[tag - kFirstWaveTag] = addButton(control, buttonBitmap, true);
        break;
      case PanelKind::kAlgorithm:
        algorithmButtons[tag - kFirstAlgorithmTag] = addButton(control, buttonBitmap, true);
        break;
      case PanelKind::kEnable:
        enableButtons[tag - kFirstEnableTag] = addButton(control, buttonBitmap, true);
        break;
      case PanelKind::kCommand:
        (tag == kImportTag ? importButton : exportButton) = addButton(control, buttonBitmap, true);
        break;
      case PanelKind::kProgramNumber:
        programLabel = new CTextLabel(toCRect(control.place), "000");
        programLabel->setMouseEnabled(false);
        addView(programLabel);
        break;
      case PanelKind::kStatusLine:
      case PanelKind::kHintLine: {
        // The control under the pointer or a command's outcome, and below it the control's use.
        const bool status = control.kind == PanelKind::kStatusLine;
        auto* label = new CTextLabel(toCRect(control.place), "");
        label->setTransparency(true);
        label->setFont(status ? kStatusFont : kHintFont);
        label->setFontColor(status ? kWhiteCColor : CColor{170, 180, 190, 255});
        label->setHoriAlign(kLeftText);
        label->setMouseEnabled(false);
        addView(label);
        (status ? statusLabel : hintLabel) = label;
        break;
      }
      case PanelKind::kTool: {
        auto* button = new CTextButton(toCRect(control.place), this, tag, control.title);
        addView(button);
        if (tag == kGeneralMidiTag) {
          generalMidiSwitch = button;
          button->setLit(link->generalMidi());
        } else {
          tools[tag - kUndoTag] = button;
        }
        break;
      }
      case PanelKind::kName:
        nameField =
            new CTextEdit(toCRect(control.place), this, tag, static_cast<size_t>(control.maximum));
        nameField->setMax(static_cast<float>(control.maximum));
        addView(nameField);
        break;
      case PanelKind::kAbout:
        break;
    }
  }
}

void CForm::draw(CDrawContext* context) {
  reload();
  if (context != nullptr) drawRect(context, size);
}

// Controls whose value changes become dirty and are drawn at the next idle; the display always
// is, as any envelope field or the algorithm may have changed.
void CForm::reload() {
  const int32_t program = link->currentProgram();
  for (int32_t f = 0; f < ToneData::kFieldCount; ++f) shown[f] = link->toneField(f);
  shown[ToneData::kFieldCount] = program;
  for (COnOffButton* button : algorithmButtons) {
    button->setValue(static_cast<float>(panelValue(*link, button->getTag())));
  }
  for (CDispSlider* slider : channelSliders) {
    slider->setValue(static_cast<float>(panelValue(*link, slider->getTag())));
  }
  for (CDispSlider* slider : lfoSliders) {
    slider->setValue(static_cast<float>(panelValue(*link, slider->getTag())));
  }
  for (COnOffButton* button : waveButtons) {
    button->setValue(static_cast<float>(panelValue(*link, button->getTag())));
  }
  // On only for the chip's noise bit itself; any other stored value shows off.
  noiseButton->setValue(static_cast<float>(panelValue(*link, kNoiseTag)));
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t j = 0; j < 10; ++j) {
      CDispSlider* slider = operatorSliders[10 * r + j];
      slider->setValue(static_cast<float>(panelValue(*link, slider->getTag())));
    }
    ameButtons[r]->setValue(static_cast<float>(panelValue(*link, ameButtons[r]->getTag())));
  }
  for (COnOffButton* button : enableButtons) {
    button->setValue(static_cast<float>(panelValue(*link, button->getTag())));
  }
  display->setDirty(true);
  if (!nameField->isEditing()) {
    ToneData name;
    for (int32_t k = 0; k < 4; ++k) name.set(ToneData::kName + k, shown[ToneData::kName + k]);
    nameField->setText(name.name());
  }
  updateTools();
  char text[16];
  std::snprintf(text, sizeof text, "%03d", static_cast<int>(program) + 1);
  programLabel->setFontColor(kWhiteCColor);
  programLabel->setFont(kNormalFont);
  programLabel->setText(text);
}

int32_t CForm::onKeyDown(KeyCode& key) {
  // The name being typed takes every key it uses, wherever the pointer rests (Return keeps it:
  // the field then reports its new text).
  if (nameField->isEditing() && nameField->onKeyDown(key) == 1) return 1;
  if (key.modifier & kModifierControl) {
    const int32_t c =
        key.character >= 'A' && key.character <= 'Z' ? key.character - 'A' + 'a' : key.character;
    const bool shift = (key.modifier & kModifierShift) != 0;
    if (c == 'z') {
      shift ? redo() : undo();
      return 1;
    }
    if (c == 'y') {
      redo();
      return 1;
    }
    if (c == 'c') {
      copyTone();
      return 1;
    }
    if (c == 'v') {
      pasteTone();
      return 1;
    }
  }
  // A view shown over the panel (the about picture, the learned controllers) hides the controls
  // beneath it from the keys too.
  CView* view = getModalView() == nullptr ? getViewAt(getCurrentMouseLocation()) : nullptr;
  if (view == nullptr) return -1;
  // The digits of one typed value are one undo step.
  inputRun = "keys";
  const int32_t used = view->onKeyDown(key);
  inputRun.clear();
  return used;
}

bool CForm::onWheel(const CPoint& where, const float& distance, const int32_t& buttons) {
  // A run of notches on one control is one undo step.
  inputRun = "wheel";
  const bool used = CFrame::onWheel(where, distance, buttons);
  inputRun.clear();
  return used;
}

// A key's release belongs to whoever took its press.
int32_t CForm::onKeyUp(KeyCode& key) {
  CView* view = getViewAt(getCurrentMouseLocation());
  if (view == nullptr || !view->isTypeOf("CDispSlider")) return -1;
  return static_cast<CDispSlider*>(view)->usesKey(key) ? 1 : -1;
}

void CForm::setFocusView(CView* view) {
  CView* old = getFocusView();
  if (old != nullptr && old != view && old->isTypeOf("CDispSlider")) {
    auto* slider = static_cast<CDispSlider*>(old);
    if (slider->highlight) {
      slider->highlight = false;
      slider->setDirty(true);
    }
  }
  // A click elsewhere keeps the name typed so far (the field reports it).
  if (old == nameField && view != nameField) nameField->endEditing(true);
  CFrame::setFocusView(view);
  int32_t tag = -1;
  if (view != nullptr && view->isTypeOf("CControl")) tag = static_cast<CControl*>(view)->getTag();
  // A controller learned on a control moves the parameter the control edits (a button that
  // picks an algorithm, a waveform or the operators moves Con, WF or the operator mask); the
  // panel's commands and the name are nothing a controller could move.
  link->setLearnFocus(parameterOfTag(tag));
  // An alt+click marks a slider for MIDI learn: say what comes next.
  if (view != nullptr && view->isTypeOf("CDispSlider") &&
      static_cast<CDispSlider*>(view)->highlight) {
    setHint("now move a MIDI controller: learn");
  }
}

// What the panel shows against the program and tone it was loaded from: a change made anywhere
// (the host's automation, MIDI learn, the direct-edit controllers, a chunk, a program change)
// shows at the next idle, drawn here on the GUI thread.
bool CForm::toneChangedSinceShown() const {
  if (link->currentProgram() != shown[ToneData::kFieldCount]) return true;
  for (int32_t f = 0; f < ToneData::kFieldCount; ++f) {
    if (link->toneField(f) != shown[f]) return true;
  }
  return false;
}

void CForm::idle() {
  if (learnedList != nullptr) {
    if (learnedList->closeRequested()) {
      showLearned(false);
    } else {
      learnedList->refresh();
      if (!learnedList->outcome().empty() && learnedList->outcome() != statusText) {
        setStatus(learnedList->outcome());
      }
    }
  }
  if (link->takeFocusRelease()) setFocusView(nullptr);
  if (link->takeRefresh() || toneChangedSinceShown()) reload();
  // A song's System On, the host's project or the other form of the panel may switch the mode.
  generalMidiSwitch->setLit(link->generalMidi());
  runCommand();
  CFrame::idle();
}

KORUEdit& CForm::editor() { return *static_cast<KORUEdit*>(getEditor()); }

void CForm::valueChanged(CControl* control) {
  const int32_t tag = control->getTag();
  const int32_t parameter = parameterOfTag(tag);
  if (parameter < 0) {
    applyEdit(control);
    return;
  }
  editor().beginUndoStep(controlName(tag), {}, inputRun);
  applyEdit(control);
  editor().endUndoStep();
  // The panel shows its own edit already; a change elsewhere to another field still shows.
  const int32_t field = kToneParameters[parameter].field;
  if (link->currentProgram() == shown[ToneData::kFieldCount]) shown[field] = link->toneField(field);
  editor().parameterEdited(tag);
  describe(tag);
  updateTools();
}

void CForm::controlBeginEdit(CControl* control) {
  if (parameterOfTag(control->getTag()) >= 0) {
    editor().beginUndoStep(controlName(control->getTag()), {}, inputRun);
  }
}

void CForm::controlEndEdit(CControl* control) {
  if (parameterOfTag(control->getTag()) < 0) return;
  editor().endUndoStep();
  updateTools();
}

void CForm::updateTools() {
  tools[kUndoTag - kUndoTag]->setEnabled(editor().undoHistory().canUndo());
  tools[kRedoTag - kUndoTag]->setEnabled(editor().undoHistory().canRedo());
  const std::string size = "SIZE " + std::to_string(getScale()) + "%";
  tools[kScaleTag - kUndoTag]->setTitle(size.c_str());
}

void CForm::undo() {
  const std::string label = editor().undoHistory().undoLabel();
  if (!editor().undo()) return;
  reload();
  setStatus("Undo " + label);
}

void CForm::redo() {
  const std::string label = editor().undoHistory().redoLabel();
  if (!editor().redo()) return;
  reload();
  setStatus("Redo " + label);
}

ToneData CForm::currentTone() const {
  ToneData tone;
  for (int32_t f = 0; f < ToneData::kFieldCount; ++f) tone.set(f, link->toneField(f));
  return tone;
}

// Every field of the init tone but the name's bytes after its end, which the tone keeps.
void CForm::setInitTone() {
  ToneData tone = currentTone();
  tone.setInit();
  ToneFields fields{};
  for (int32_t f = 0; f < ToneData::kFieldCount; ++f) fields[f] = tone.get(f);
  editor().storeTone("INIT", fields, kEveryToneField);
  reload();
  setStatus("Init tone");
}

void CForm::showLearned(bool show) {
  if (show == (learnedList != nullptr)) return;
  if (show) {
    learnedList = new LearnedList(link);
    setModalView(learnedList);
    learnedList->forget();  // the frame holds it while it is shown
    setStatus("Controllers bound by MIDI learn");
    setHint("REMOVE undoes one, CLOSE hides the list");
  } else {
    learnedList = nullptr;
    setModalView(nullptr);
  }
}

// The name as typed, stored in the tone's name fields (bytes after its end kept).
void CForm::commitName() {
  ToneData tone = currentTone();
  if (tone.name() == nameField->getText()) return;
  tone.setName(nameField->getText());
  ToneFields fields{};
  for (int32_t k = 0; k < 4; ++k) fields[ToneData::kName + k] = tone.get(ToneData::kName + k);
  editor().storeTone("name", fields, kToneNameFields);
  for (int32_t k = 0; k < 4; ++k) shown[ToneData::kName + k] = fields[ToneData::kName + k];
  updateTools();
  setStatus("Name: " + tone.name());
}

// The init tone's value for the control's field: a slider's or switch's field, an operator's
// enable bit, the waveform or the algorithm.
void CForm::resetToInit(int32_t tag) {
  const PanelControl* control = findPanelControl(tag);
  if (control == nullptr) return;
  ToneData init;
  init.setInit();
  int32_t field = -1;
  int32_t value = 0;
  switch (control->kind) {
    case PanelKind::kSlider:
    case PanelKind::kSwitch:
      field = kToneParameters[tag].field;
      value = init.get(field);
      break;
    case PanelKind::kEnable: {
      field = ToneData::kSLOT;
      const int32_t bit = 8 << (tag - kFirstEnableTag);
      value = (link->toneField(field) & ~bit) | (init.get(field) & bit);
      break;
    }
    case PanelKind::kWave:
      field = ToneData::kWF;
      value = init.get(field);
      break;
    case PanelKind::kAlgorithm:
      field = ToneData::kCON;
      value = init.get(field);
      break;
    default:
      return;
  }
  editor().beginUndoStep(controlName(tag));
  link->setToneField(field, value);
  editor().endUndoStep();
  editor().parameterEdited(parameterOfTag(tag));
  reload();
  describe(tag);
}

CMouseEventResult CForm::onMouseDown(CPoint& where, const int32_t& buttons) {
  if (learnedList != nullptr && !learnedList->getViewSize().pointInside(where)) {
    track(where, buttons);
    showLearned(false);
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  }
  if (getModalView() == nullptr && (buttons & kRButton) && (buttons & kAlt)) {
    CView* view = getViewAt(where);
    if (view != nullptr && view->isTypeOf("CControl")) {
      track(where, buttons);
      forgetControllersOf(static_cast<CControl*>(view)->getTag());
      return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
    }
  }
  if (getModalView() == nullptr && (buttons & kLButton) && (buttons & (kDoubleClick | kControl))) {
    CView* view = getViewAt(where);
    if (view != nullptr && view->isTypeOf("CControl")) {
      const int32_t tag = static_cast<CControl*>(view)->getTag();
      const PanelControl* control = findPanelControl(tag);
      if (control != nullptr && parameterOfTag(tag) >= 0) {
        track(where, buttons);
        setFocusView(nullptr);
        resetToInit(tag);
        return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
      }
    }
  }
  return CFrame::onMouseDown(where, buttons);
}

// Every controller bound to the parameter the control edits is let go.
void CForm::forgetControllersOf(int32_t tag) {
  const int32_t parameter = parameterOfTag(tag);
  std::array<int32_t, EditorLink::kLearnable> parameters{};
  link->learnedControllers(parameters.data());
  std::string forgotten;
  for (int32_t c = 0; c < EditorLink::kLearnable; ++c) {
    if (parameter < 0 || parameters[c] != parameter) continue;
    link->forgetController(c);
    forgotten += (forgotten.empty() ? "CC " : ", ") + std::to_string(c);
  }
  const std::string name = controlName(parameter >= 0 ? parameter : tag);
  setStatus(forgotten.empty() ? "No controller moves " + name
                              : "Forgot " + forgotten + " (" + name + ")");
}

CMouseEventResult CForm::onMouseMoved(CPoint& where, const int32_t& buttons) {
  const CMouseEventResult result = CFrame::onMouseMoved(where, buttons);
  if ((buttons & (kLButton | kMButton | kRButton)) == 0 && getModalView() == nullptr) {
    CView* view = getViewAt(where);
    int32_t tag = -1;
    if (view != nullptr && view->isTypeOf("CControl")) tag = static_cast<CControl*>(view)->getTag();
    if (view == display) tag = -3;
    if (tag != hoverTag) describe(tag);
  }
  return result;
}

// The status line's two lines for a control: its name and value, and how it is used.
void CForm::describe(int32_t tag) {
  hoverTag = tag;
  if (tag == -3) {
    setStatus("envelope map");
    setHint("hold the mouse down: zoom in");
    return;
  }
  std::string name = controlName(tag);
  if (name.empty()) {
    // Off the controls the last outcome stays; below it, what the lines are for.
    setHint(kIdleHint);
    return;
  }
  const PanelControl* control = findPanelControl(tag);
  if (control != nullptr && control->kind == PanelKind::kSlider) {
    char value[16];
    std::snprintf(value, sizeof value, isHexDisplay() ? "  %02X" : "  %d",
                  static_cast<int>(panelValue(*link, tag)));
    name += value;
  } else if (control != nullptr && control->kind == PanelKind::kSwitch) {
    name += panelValue(*link, tag) != 0 ? "  on" : "  off";
  } else if (tag == kGeneralMidiTag) {
    name += link->generalMidi() ? "  on" : "  off";
  } else if (tag == kUndoTag || tag == kRedoTag) {
    const std::string step =
        tag == kUndoTag ? editor().undoHistory().undoLabel() : editor().undoHistory().redoLabel();
    name += step.empty() ? "  (nothing)" : "  " + step;
  }
  setStatus(name);
  setHint(controlHint(tag));
}

void CForm::applyEdit(CControl* control) {
  const int32_t tag = control->getTag();
  const int32_t v = static_cast<int32_t>(control->getValue()) & 0xFF;
  switch (tag) {
    case kUndoTag:
      undo();
      return;
    case kRedoTag:
      redo();
      return;
    case kInitTag:
      setInitTone();
      return;
    case kLearnedTag:
      showLearned(learnedList == nullptr);
      return;
    case kCopyTag:
      copyTone();
      return;
    case kPasteTag:
      pasteTone();
      return;
    case kScaleTag: {
      // The next of the offered scales, round again after the largest.
      const auto& scales = KORUEdit::kScales;
      size_t next = 0;
      for (size_t i = 0; i < scales.size(); ++i) {
        if (scales[i] == getScale()) next = (i + 1) % scales.size();
      }
      editor().setScale(scales[next]);
      return;
    }
    case kNameTag:
      commitName();
      return;
    case kGeneralMidiTag:
      link->setGeneralMidi(!link->generalMidi());
      generalMidiSwitch->setLit(link->generalMidi());
      describe(tag);
      return;
    default:
      break;
  }
  if (isEnvelopeTag(tag)) {
    setPanelValue(*link, tag, v);
    display->setDirty(true);
    return;
  }
  if (tag == kImportTag || tag == kExportTag) {
    if (command != Command::None) {
      // One file command at a time; the button shows whether its own is running.
      const bool importRunning = command == Command::Import || command == Command::WaitForImport;
      importButton->setValue(importRunning ? 1.0f : 0.0f);
      exportButton->setValue(importRunning ? 0.0f : 1.0f);
      importButton->setDirty(true);
      exportButton->setDirty(true);
      return;
    }
    if (tag == kImportTag) {
      startImport();
    } else if (getCurrentMouseButtons() & kAlt) {
      // A recording in progress is ended first; the save is offered once the audio thread has
      // handed the finished log over, so that nothing writes it while it is saved.
      link->requestLog();
      command = Command::WaitForLogEnd;
      logEndDeadline = std::chrono::steady_clock::now() + kLogEndWait;
    } else {
      startExport();
    }
    return;
  }
  if (tag >= kFirstWaveTag && tag < kFirstWaveTag + 4) {
    for (COnOffButton* button : waveButtons) {
      button->setValue(button->getTag() == tag ? 1.0f : 0.0f);
      button->setDirty(true);
    }
    setPanelValue(*link, tag, 1);
    return;
  }
  if (tag >= kFirstAlgorithmTag && tag < kFirstAlgorithmTag + 8) {
    for (COnOffButton* button : algorithmButtons) {
      button->setValue(button->getTag() == tag ? 1.0f : 0.0f);
      button->setDirty(true);
    }
    setPanelValue(*link, tag, 1);
    display->setDirty(true);
    return;
  }
  if (tag == kDecHexTag) {
    setHexDisplay(static_cast<int32_t>(control->getValue()) == 1);
    return;
  }
  // Every other control has drawn its own change already; nothing else on the panel shows it.
  setPanelValue(*link, tag, v);
}

bool CForm::isHexDisplay() const { return static_cast<int32_t>(decHexButton->getValue()) == 1; }

void CForm::setHexDisplay(bool hex) {
  decHexButton->setValue(hex ? 1.0f : 0.0f);
  decHexButton->setDirty(true);
  auto setBase = [hex](CDispSlider* slider) {
    slider->hexDisplay = hex;
    slider->setDirty(true);
  };
  for (CDispSlider* slider : channelSliders) setBase(slider);
  for (CDispSlider* slider : lfoSliders) setBase(slider);
  for (CDispSlider* slider : operatorSliders) setBase(slider);
}

void CForm::setStatus(const std::string& text) {
  statusText = text;
  statusLabel->setText(text.c_str());
}

void CForm::setHint(const std::string& text) {
  hintText = text;
  hintLabel->setText(text.c_str());
}

}  // namespace koru
