// The panel's copy and paste: the current tone as tone text on the desktop's clipboard, and a
// tone text from it into the current program.
#include <memory>
#include <string>

#include "editor/cform.h"
#include "editor/command_texts.h"
#include "editor/koru_edit.h"
#include "files/bank_chunk.h"
#include "files/tone_text.h"

namespace koru {

void CForm::copyTone() {
  const ToneData tone = currentTone();
  std::string text;
  appendToneText(text, link->currentProgram(), tone);
  // The clipboard takes lines ending in LF; the file's CR LF is the file's.
  std::string lines;
  for (char c : text) {
    if (c != '\r') lines.push_back(c);
  }
  if (!lines.empty() && lines.front() == '\n') lines.erase(0, 1);
  setStatus(copyText(lines) ? "Copied: " + tone.name() : "Copy Err the clipboard is busy.");
}

void CForm::pasteTone() {
  if (pasteWaiting) return;
  pasteWaiting = true;
  requestPaste();
}

// The clipboard's text read as a tone text file would be: its lowest-numbered tone (a copied
// tone is the only one) goes into the current program, field by field as written, as one undo
// step; the outcome is the import's text.
void CForm::onClipboardText(const std::string& text, bool ok) {
  if (!pasteWaiting) return;
  pasteWaiting = false;
  if (!ok) {
    setStatus("Paste Err no text to paste.");
    return;
  }
  if (text.size() > static_cast<size_t>(kToneTextMaxBytes)) {
    setStatus("Load Err File too large.");
    return;
  }
  auto staged = std::make_unique<ToneBank>();
  ToneFieldMask written{};
  const uint32_t status = parseToneText(text, *staged, &written);
  int32_t found = -1;
  for (int32_t t = 0; t < kBankPrograms && found < 0; ++t) {
    if (written[t] != 0) found = t;
  }
  if (found < 0) {
    char buffer[64];
    setStatus((status & kToneTextKindMask) == kToneTextOk
                  ? std::string("Paste Err no tone in the text.")
                  : std::string(importText(status, buffer, sizeof buffer)));
    return;
  }
  ToneFields fields{};
  for (int32_t f = 0; f < ToneData::kFieldCount; ++f) fields[f] = (*staged)[found].get(f);
  editor().storeTone("PASTE", fields, written[found]);
  reload();
  updateTools();
  char buffer[64];
  setStatus(importText(status, buffer, sizeof buffer));
}

}  // namespace koru
