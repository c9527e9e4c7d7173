// What the editor asks of the instrument it edits, and all it knows of it: the current program
// and its tone's fields, the host's edit gestures, the file and sound commands, and MIDI learn.
// The instrument answers it directly when the editor runs in its process; a plug-in form whose
// editor runs apart from the sound (in another process) answers it with messages through its
// host. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

#include "files/output_file.h"

namespace koru {

class EditorLink {
 public:
  virtual ~EditorLink() = default;

  // The program the panel edits (0..127), and one field of its tone.
  virtual int32_t currentProgram() const = 0;
  virtual int32_t toneField(int32_t field) const = 0;
  // Stores one field of the current program's tone; it sounds from the next note on.
  virtual void setToneField(int32_t field, int32_t value) = 0;
  // Every field of any program's tone (ToneData::kFieldCount of them), and a write of those whose
  // bit is set in mask: what undo, paste and the import's undo step need.
  virtual void toneFields(int32_t program, int32_t* fields) const = 0;
  virtual void setToneFields(int32_t program, const int32_t* fields, uint64_t mask) = 0;

  // The host hears of a panel edit of a parameter (0..54): the gesture's begin and end, and
  // the parameter's new value inside it.
  virtual void beginEdit(int32_t parameter) = 0;
  virtual void parameterEdited(int32_t parameter) = 0;
  virtual void endEdit(int32_t parameter) = 0;
  // The panel changed a program's name (no parameter holds it): the host shows it anew.
  virtual void nameEdited() = 0;

  // The commands: silence every voice, import and export a tone text file (the tone text status
  // word), end S98 recording and save the finished log. Requests are carried out by the sound at
  // its next block, or at once when no audio runs; settleRequests is the panel's turn to see
  // them through, and true once nothing is pending.
  virtual void requestSilence() = 0;
  // General MIDI mode (an instance setting, saved with the project): on or off as a song's
  // System On, the panel or a loaded project left it, and switched by the panel.
  virtual bool generalMidi() const = 0;
  virtual void setGeneralMidi(bool on) = 0;
  virtual uint32_t importToneText(const std::string& path) = 0;
  virtual uint32_t exportToneText(const std::string& path) = 0;
  virtual void requestLog() = 0;
  virtual bool logAnswered() const = 0;
  virtual bool hasLog() const = 0;
  // Saves the log handed over with the answer as an S98 file at path (only a file on disk,
  // replaced once complete). The outcome follows: logSaveAnswered is true once it is known, and
  // logSaveFailure then tells why it failed, or kNone when the file was written.
  virtual void startLogSave(const std::string& path) = 0;
  virtual bool logSaveAnswered() const = 0;
  virtual OutputFailure logSaveFailure() const = 0;
  virtual bool settleRequests() = 0;

  // MIDI learn and reloads. The panel is open or closed; the parameter the control holding its
  // focus edits (-1 for none) is what the next learnable controller binds to. takeFocusRelease
  // is true once after a controller was bound (the panel then drops its focus, so that one touch
  // binds one controller), takeRefresh once after a change elsewhere that the panel must reload.
  virtual void panelOpened(bool open) = 0;
  // The controllers MIDI learn has bound: for each controller number below kLearnable the
  // parameter it moves, or -1; and the binding of one controller undone.
  static constexpr int32_t kLearnable = 127;
  virtual void learnedControllers(int32_t* parameters) const = 0;
  virtual void forgetController(int32_t controller) = 0;
  virtual void setLearnFocus(int32_t parameter) = 0;
  virtual bool takeFocusRelease() = 0;
  virtual bool takeRefresh() = 0;
};

}  // namespace koru
