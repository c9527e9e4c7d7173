// The file chooser on Windows: the system's common open and save dialogs. They are modal and
// run their own message loop, so start() returns with the answer, which poll() then hands over.
#include <windows.h>
#include <commdlg.h>

#include <string>

#include "platform/os/file_dialog.h"
#include "platform/os/utf16.h"

namespace koru::os {

namespace {
constexpr DWORD kNameLength = 260;
}  // namespace

FileDialog::~FileDialog() = default;

void FileDialog::start(const FileDialogRequest& request) {
  if (state == State::Running) return;
  chosenPath.clear();
  state = State::Running;
  // One file type: its description, then its pattern, each ended by a zero, then a second zero.
  std::wstring filter = toUtf16(request.typeDescription);
  filter.push_back(L'\0');
  filter += toUtf16(request.pattern);
  filter.push_back(L'\0');
  filter.push_back(L'\0');
  std::wstring file = toUtf16(request.initialName);
  file.resize(kNameLength, L'\0');
  std::wstring fileTitle = toUtf16(request.title);
  fileTitle.resize(kNameLength, L'\0');
  const std::wstring extension = toUtf16(request.defaultExtension);

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = GetActiveWindow();
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = kNameLength;
  dialog.lpstrFileTitle = fileTitle.data();
  dialog.nMaxFileTitle = kNameLength;
  dialog.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
  const BOOL confirmed = request.save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
  if (confirmed) chosenPath = toUtf8(file.c_str());
  state = confirmed && !chosenPath.empty() ? State::Confirmed : State::Cancelled;
}

FileDialog::State FileDialog::poll() {
  const State answer = state;
  if (answer == State::Confirmed || answer == State::Cancelled) state = State::Idle;
  return answer;
}

}  // namespace koru::os
