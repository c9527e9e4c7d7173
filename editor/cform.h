// The editor's panel: a frame that holds every control of the current program's tone and is
// their listener. A change writes the tone field (it sounds from the next note on); the IMPORT
// and EXPORT buttons run the tone text and S98 file commands through the desktop's file chooser,
// without blocking the host's window while it is up; DEC/HEX switches every slider's number
// base. It reaches the instrument only through its editor link: the focus it reports is what MIDI
// learn binds, and a bound controller or a change elsewhere makes it reload at its idle. GUI
// thread only. Its parts by job: layout, edits and status (cform.cpp), copy and paste
// (cform_clipboard.cpp), the file commands (cform_file_commands.cpp, their status texts in
// command_texts.h).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "editor/panel_controls.h"
#include "instrument/editor_link.h"
#include "platform/gui/ccontrols.h"
#include "platform/gui/cframe.h"
#include "platform/os/file_dialog.h"
#include "tone/tone_data.h"

namespace koru {

class CDisp;
class CDispSlider;
class KORUEdit;
class LearnedList;

class CForm : public gui::CFrame, public gui::CControlListener {
 public:
  // The status line's two lines: the control and its value (or a command's outcome), its use.
  static constexpr gui::CFontDesc kStatusFont = gui::kNormalFontSmall;
  static constexpr gui::CFontDesc kHintFont{"Arial", 10};

  // size in panel pixels; scale in device pixels per 100 of them; the window shows shown of it
  // (CFrame).
  CForm(const gui::CRect& size, void* systemWindow, gui::EditorInterface* editor, EditorLink* link,
        int32_t scale = gui::kScaleNone, gui::CPoint shown = {});
  ~CForm() override;

  // Reloads every control from the current tone; given a context, also draws the panel.
  void draw(gui::CDrawContext* context) override;
  // Keys go to the slider under the pointer; 1 when it took the key, -1 when the key is the
  // host's.
  int32_t onKeyDown(gui::KeyCode& key) override;
  int32_t onKeyUp(gui::KeyCode& key) override;
  void setFocusView(gui::CView* view) override;
  void idle() override;
  // A double click or control+click on a tone control sets the init tone's value there;
  // alt+right-click forgets the controllers MIDI learn bound to it. Every other press is the
  // frame's.
  gui::CMouseEventResult onMouseDown(gui::CPoint& where, const int32_t& buttons) override;
  bool onWheel(const gui::CPoint& where, const float& distance, const int32_t& buttons) override;
  // Besides the frame's moves: the status line names the control under the pointer.
  gui::CMouseEventResult onMouseMoved(gui::CPoint& where, const int32_t& buttons) override;

  void valueChanged(gui::CControl* control) override;
  // A gesture on a control (a drag, typed keys) is one undo step.
  void controlBeginEdit(gui::CControl* control) override;
  void controlEndEdit(gui::CControl* control) override;

  // The panel's commands, also reached by their keys: Ctrl+Z undo, Ctrl+Shift+Z and Ctrl+Y
  // redo, Ctrl+C copy, Ctrl+V paste.
  void undo();
  void redo();
  void setInitTone();
  // The current tone as tone text (its lines as the export writes them) to the clipboard; the
  // lowest-numbered tone of the clipboard's tone text into the current program, with the
  // import's checks.
  void copyTone();
  void pasteTone();
  // LEARNED: the list of bound controllers over the operator table, or away again.
  void showLearned(bool show);
  LearnedList* getLearnedList() const { return learnedList; }
  void onClipboardText(const std::string& text, bool ok) override;
  // The status line's second line: how the control under the pointer is used.
  const std::string& getHintText() const { return hintText; }

  // The result text of the last file command, as the status line shows it.
  const std::string& getStatusText() const { return statusText; }
  bool isCommandRunning() const { return command != Command::None; }
  CDisp* getDisplay() const { return display; }
  // The number base of every slider, as the DEC/HEX switch sets it.
  bool isHexDisplay() const;
  void setHexDisplay(bool hex);

 private:
  enum class Command {
    None,
    Import,
    WaitForImport,
    Export,
    WaitForLogEnd,
    SaveS98,
    WaitForLogSave
  };

  void buildLayout();
  gui::COnOffButton* addButton(const PanelControl& control, gui::CBitmap* bitmap, bool transparent);
  CDispSlider* addSlider(const PanelControl& control);
  void reload();

  void startImport();
  void startExport();
  void startLogSave();
  void runCommand();
  // Stores a control's new value in the tone (or runs its command) and redraws what shows it.
  void applyEdit(gui::CControl* control);
  bool toneChangedSinceShown() const;
  bool dialogAnswered(gui::COnOffButton* button, bool loading, bool& confirmed);
  void finishCommand(gui::COnOffButton* button, const char* text);
  void setStatus(const std::string& text);
  void setHint(const std::string& text);
  KORUEdit& editor();
  // The current program's tone as the link reads it now.
  ToneData currentTone() const;
  // The control under the pointer, its name and value in the status line and its use below.
  void describe(int32_t tag);
  void resetToInit(int32_t tag);
  void forgetControllersOf(int32_t tag);
  void commitName();
  void updateTools();

  gui::CBitmap* handleBitmap;
  gui::CBitmap* buttonBitmap;
  gui::CBitmap* sliderBackground;
  gui::CBitmap* decHexBitmap;
  CDisp* display = nullptr;
  std::array<CDispSlider*, 40> operatorSliders{};
  std::array<CDispSlider*, 4> channelSliders{};
  std::array<CDispSlider*, 3> lfoSliders{};
  std::array<gui::COnOffButton*, 4> enableButtons{};
  std::array<gui::COnOffButton*, 4> ameButtons{};
  gui::COnOffButton* importButton = nullptr;
  gui::COnOffButton* exportButton = nullptr;
  std::array<gui::COnOffButton*, 8> algorithmButtons{};
  std::array<gui::COnOffButton*, 4> waveButtons{};
  gui::COnOffButton* noiseButton = nullptr;
  gui::COnOffButton* decHexButton = nullptr;
  gui::CTextLabel* programLabel = nullptr;
  gui::CTextLabel* statusLabel = nullptr;
  gui::CTextLabel* hintLabel = nullptr;
  std::array<gui::CTextButton*, kNameTag - kUndoTag> tools{};
  gui::CTextButton* generalMidiSwitch = nullptr;
  gui::CTextEdit* nameField = nullptr;
  EditorLink* link;
  int32_t hoverTag = -2;      // the control the status line describes; -2 for none yet
  std::string inputRun;       // "keys" or "wheel" while such an edit runs: its steps may join
  bool pasteWaiting = false;  // a paste asked the clipboard and waits for its text
  LearnedList* learnedList = nullptr;  // the shown list (the frame's modal view), or null

  Command command = Command::None;
  os::FileDialog dialog;
  // The fields of the tone last loaded into the controls, then its program number.
  std::array<int32_t, ToneData::kFieldCount + 1> shown{};
  uint32_t importStatus = 0;    // the import's outcome, shown once its tones are in the bank
  bool importStepOpen = false;  // the import's undo step waits for its tones
  std::chrono::steady_clock::time_point logEndDeadline;
  std::string statusText;
  std::string hintText;
};

}  // namespace koru
