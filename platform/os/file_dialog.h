// The desktop's own file chooser, for the editor's import, export and save commands. A dialog
// runs beside the GUI thread: start it, then poll at each idle until it is answered, so the
// host's window never freezes while the user chooses. GUI thread only.
#pragma once

#include <string>

namespace koru::os {

struct FileDialogRequest {
  bool save = false;             // a save dialog (no question before replacing a file)
  std::string title;             // the dialog's caption
  std::string typeDescription;   // "OPM File {*.opm}"
  std::string pattern;           // "*.opm", matched without regard to case
  std::string initialName;       // the name offered at first
  std::string defaultExtension;  // added to a chosen name that has no extension
};

class FileDialog {
 public:
  // Unavailable: no file chooser is installed (Linux: neither zenity nor kdialog).
  enum class State { Idle, Running, Confirmed, Cancelled, Unavailable };

  FileDialog() = default;
  FileDialog(const FileDialog&) = delete;
  FileDialog& operator=(const FileDialog&) = delete;
  ~FileDialog();  // a dialog still up is closed, within a fraction of a second

  // Shows the dialog. When none can be shown the state is Cancelled at once, or Unavailable
  // when no chooser is installed.
  void start(const FileDialogRequest& request);
  // Never waits. Confirmed leaves the chosen file in path(); Confirmed and Cancelled are
  // answered once, then the dialog is Idle again.
  State poll();
  bool isRunning() const { return state == State::Running; }
  const std::string& path() const { return chosenPath; }

 private:
  void finish(bool confirmed);
  void drainOutput();

  State state = State::Idle;
  std::string chosenPath;
  std::string output;
  bool outputOverflowed = false;  // more than a path was printed
  std::string defaultExtension;
  long child = -1;  // the dialog program's process
  int pipe = -1;    // its standard output
};

// The name with the default extension added when its last component has none, unless the name
// leads to a device, a pipe or a folder.
std::string withDefaultExtension(const std::string& path, const std::string& extension);

// A file pattern that matches without regard to case: "*.S98" becomes "*.[sS]98", which also
// takes "song.s98" in the choosers that match patterns by case.
std::string caselessPattern(const std::string& pattern);

// Whether the last component of a chosen name holds a wildcard ('*' or '?'): a chooser that
// returns the pattern it was given as a name has not been given a file name.
bool hasWildcard(const std::string& path);

}  // namespace koru::os
