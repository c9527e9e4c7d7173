// The editor's panel: a frame that holds every control of the current program's tone and is
// their listener. A change writes the tone field (it sounds from the next note on); the IMPORT
// and EXPORT buttons run the tone text and S98 file commands through the desktop's file chooser,
// without blocking the host's window while it is up; DEC/HEX switches every slider's number
// base. MIDI learn and reloads asked for on the audio thread arrive as three words that the
// form reads at its idle. GUI thread only, except for the words.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/gui/ccontrols.h"
#include "platform/gui/cframe.h"
#include "platform/os/file_dialog.h"
#include "tone/tone_data.h"

namespace koru {

class CDisp;
class CDispSlider;
class KORU;
class ToneDriver;

// What the audio thread tells the form, and the tag MIDI learn binds. Each is one word written
// and read whole; they belong to the editor, so they outlive a form that closes while the audio
// thread is using them.
struct LearnWords {
  std::atomic<int32_t> focusTag = -1;        // tag of the control holding the focus, -1 for none
  std::atomic<bool> refreshPending = false;  // reload the controls from the current tone
  std::atomic<bool> releasePending = false;  // end the focus that MIDI learn has taken
  std::atomic<bool> formOpen = false;
};

class CForm : public gui::CFrame, public gui::CControlListener {
 public:
  static constexpr gui::CRect kStatusRect{15, 462, 225, 478};
  // The host parameter (0..54) a control of the panel changes, or -1 for none.
  static int32_t parameterOfTag(int32_t tag);

  CForm(const gui::CRect& size, void* systemWindow, gui::VSTGUIEditorInterface* editor,
        ToneDriver* driver, KORU* plugin, LearnWords& words);
  ~CForm() override;

  // Reloads every control from the current tone; given a context, also draws the panel.
  void draw(gui::CDrawContext* context) override;
  // A key goes to the view under the pointer, not to the focus view; the host is always told
  // that it was not used.
  // Keys go to the slider under the pointer; 1 when it took the key, -1 when the key is the
  // host's.
  int32_t onKeyDown(gui::VstKeyCode& key) override;
  int32_t onKeyUp(gui::VstKeyCode& key) override;
  void setFocusView(gui::CView* view) override;
  void idle() override;

  void valueChanged(gui::CControl* control) override;

  // The result text of the last file command, as the status line shows it.
  const std::string& getStatusText() const { return statusText; }
  bool isCommandRunning() const { return command != Command::None; }
  CDisp* getDisplay() const { return display; }

 private:
  enum class Command { None, Import, WaitForImport, Export, WaitForLogEnd, SaveS98 };

  void buildLayout();
  gui::COnOffButton* addButton(const gui::CRect& rect, int32_t tag, gui::CBitmap* bitmap,
                               bool transparent);
  CDispSlider* addSlider(const gui::CRect& rect, int32_t tag);
  void reload();

  void startImport();
  void startExport();
  void startLogSave();
  void runCommand();
  // Stores a control's new value in the tone (or runs its command) and redraws what shows it.
  void applyEdit(gui::CControl* control);
  bool toneChangedSinceShown() const;
  bool dialogEndsCommand(os::FileDialog::State state, gui::COnOffButton* button, bool loading);
  void finishCommand(gui::COnOffButton* button, const char* text);
  void setStatus(const std::string& text);

  gui::CBitmap* handleBitmap;
  gui::CBitmap* buttonBitmap;
  gui::CBitmap* sliderBackground;
  gui::CBitmap* decHexBitmap;
  CDisp* display = nullptr;
  gui::VSTGUIEditorInterface* editorInterface;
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
  ToneDriver* driver;
  KORU* plugin;
  LearnWords& words;

  Command command = Command::None;
  os::FileDialog dialog;
  // The fields of the tone last loaded into the controls, then its program number.
  std::array<int32_t, ToneData::kFieldCount + 1> shown{};
  uint32_t importStatus = 0;  // the import's outcome, shown once its tones are in the bank
  std::chrono::steady_clock::time_point logEndDeadline;
  std::string statusText;
};

}  // namespace koru
