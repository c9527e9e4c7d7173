// The panel's file commands: IMPORT and EXPORT of tone text and the S98 save (alt+EXPORT), each
// a file dialog polled at every idle, then the file read or written on the GUI thread.
#include <chrono>
#include <cstdint>
#include <vector>

#include "editor/cform.h"
#include "editor/command_texts.h"
#include "editor/koru_edit.h"
#include "files/bank_chunk.h"
#include "files/output_file.h"
#include "files/tone_text.h"

namespace koru {

using namespace gui;

namespace {

os::FileDialogRequest toneTextRequest(bool save) {
  os::FileDialogRequest request;
  request.save = save;
  request.title = save ? "Export OPM Tone data by txt" : "Import OPM Tone data by txt";
  request.typeDescription = "OPM File {*.opm}";
  request.pattern = "*.opm";
  request.initialName = "KORU.opm";
  request.defaultExtension = "opm";
  return request;
}

}  // namespace

void CForm::startImport() {
  command = Command::Import;
  dialog.start(toneTextRequest(false));
}

void CForm::startExport() {
  command = Command::Export;
  dialog.start(toneTextRequest(true));
}

void CForm::startLogSave() {
  command = Command::SaveS98;
  os::FileDialogRequest request;
  request.save = true;
  request.title = "Save S98 Log data";
  request.typeDescription = "S98 File {*.S98}";
  request.pattern = "*.S98";
  request.initialName = "KORU.S98";
  request.defaultExtension = "S98";
  dialog.start(request);
}

// Whether the dialog has answered in a way that leaves the command to go on (confirmed says
// whether a file was chosen); false while it runs, and when its answer ends the command before
// any file is touched: no chooser installed, or a name that is a pattern (a chooser's name box
// can hand back the pattern it was started with). Then the command is finished with the reason.
bool CForm::dialogAnswered(COnOffButton* button, bool loading, bool& confirmed) {
  const os::FileDialog::State state = dialog.poll();
  if (state == os::FileDialog::State::Running) return false;
  if (state == os::FileDialog::State::Unavailable) {
    finishCommand(button, "No file chooser: install zenity or kdialog.");
    return false;
  }
  confirmed = state == os::FileDialog::State::Confirmed;
  if (confirmed && os::hasWildcard(dialog.path())) {
    finishCommand(button, loading ? "Load Err * or ? in File name." : "Err * or ? in File name.");
    return false;
  }
  return true;
}

// The file commands, one step per idle: the dialog is polled until it is answered, then the
// file is read or written here on the GUI thread.
void CForm::runCommand() {
  switch (command) {
    case Command::None:
      return;
    case Command::Import: {
      bool confirmed = false;
      if (!dialogAnswered(importButton, true, confirmed)) return;
      importStatus = kToneTextNoFile;
      if (confirmed) {
        setDirty(true);
        // The whole bank may change: one undo step takes it all back.
        std::vector<int32_t> programs(kBankPrograms);
        for (int32_t p = 0; p < kBankPrograms; ++p) programs[p] = p;
        editor().beginUndoStep("IMPORT", programs);
        importStepOpen = true;
        importStatus = link->importToneText(os::withDefaultExtension(dialog.path(), "opm"));
      }
      command = Command::WaitForImport;
      [[fallthrough]];
    }
    case Command::WaitForImport: {
      // The outcome shows once the tones are in the bank, where the host's chunk and parameters
      // and an export read them: taken over by the audio thread at its next block, or here when
      // no audio runs.
      if (!link->settleRequests()) return;
      if (importStepOpen) {
        importStepOpen = false;
        editor().endUndoStep();
      }
      reload();
      char buffer[64];
      finishCommand(importButton, importText(importStatus, buffer, sizeof buffer));
      return;
    }
    case Command::Export: {
      bool confirmed = false;
      if (!dialogAnswered(exportButton, false, confirmed)) return;
      uint32_t status = kToneTextNoFile;
      if (confirmed) {
        setDirty(true);
        status = link->exportToneText(os::withDefaultExtension(dialog.path(), "opm"));
      }
      finishCommand(exportButton, saveText(status));
      return;
    }
    case Command::WaitForLogEnd:
      if (!link->logAnswered()) link->settleRequests();
      if (!link->logAnswered() && std::chrono::steady_clock::now() < logEndDeadline) return;
      if (!link->logAnswered()) {
        finishCommand(exportButton, "Err no answer from the audio.");
      } else if (link->hasLog()) {
        startLogSave();
      } else {
        finishCommand(exportButton, nullptr);  // no finished log: nothing to save
      }
      return;
    case Command::SaveS98: {
      bool confirmed = false;
      if (!dialogAnswered(exportButton, false, confirmed)) return;
      uint32_t status = kToneTextNoFile;
      if (confirmed) {
        setDirty(true);
        // The handed-over log is the editor's alone: a recording started meanwhile writes
        // another buffer.
        link->startLogSave(os::withDefaultExtension(dialog.path(), "S98"));
        command = Command::WaitForLogSave;
        return;
      }
      finishCommand(exportButton, saveText(status));
      return;
    }
    case Command::WaitForLogSave:
      if (!link->logSaveAnswered()) return;
      finishCommand(exportButton, saveText(toneTextStatus(link->logSaveFailure())));
      return;
  }
}

void CForm::finishCommand(COnOffButton* button, const char* text) {
  command = Command::None;
  button->setValue(0.0f);
  button->setDirty(true);
  if (text != nullptr) setStatus(text);
  setDirty(true);
}

}  // namespace koru
