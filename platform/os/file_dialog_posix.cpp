// The file chooser on Linux: the desktop's own dialog program, zenity (GNOME and most others)
// or else kdialog (KDE), as Linux plug-ins commonly do. It is started with an argument vector,
// never through a shell, so nothing in a file name or pattern can change what runs; its
// standard output (the chosen path) is read without waiting.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/os/file_dialog.h"

extern char** environ;

namespace koru::os {

namespace {

// The program's full path from PATH, or empty.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = folders.find(':', start);
    const std::string folder =
        folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

std::vector<std::string> zenityArguments(const std::string& program, const FileDialogRequest& r) {
  std::vector<std::string> args{program, "--file-selection", "--title=" + r.title};
  if (r.save) args.push_back("--save");
  if (!r.initialName.empty()) args.push_back("--filename=" + r.initialName);
  if (!r.pattern.empty()) {
    args.push_back("--file-filter=" + r.typeDescription + " | " + caselessPattern(r.pattern));
  }
  return args;
}

std::vector<std::string> kdialogArguments(const std::string& program, const FileDialogRequest& r) {
  return {program,
          "--title",
          r.title,
          r.save ? "--getsavefilename" : "--getopenfilename",
          r.initialName.empty() ? "." : r.initialName,
          caselessPattern(r.pattern) + "|" + r.typeDescription};
}

// The most a chooser prints that is kept: one path, as long as Linux allows one. A program that
// prints more is not answering with a path, and what it prints is passed over.
constexpr size_t kMaxOutput = 4096;

// Dialog programs that were stopped but had not ended yet when their dialog was closed: reaped
// later without waiting, so that no zombie stays for the host's lifetime. GUI thread only.
std::vector<pid_t>& unreaped() {
  static std::vector<pid_t> children;
  return children;
}

void reapEnded() {
  std::vector<pid_t>& children = unreaped();
  std::erase_if(children, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

// Waits at most `ticks` steps of 5 ms for the child to end; true when it ended and was reaped.
bool reapWithin(pid_t pid, int32_t ticks) {
  for (int32_t i = 0; i <= ticks; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) != 0) return true;
    if (i < ticks) usleep(5000);
  }
  return false;
}

}  // namespace

// A dialog still up when the editor closes is asked to end (SIGTERM), and after a short grace
// ended (SIGKILL): the host's close never waits on a program that ignores the request.
FileDialog::~FileDialog() {
  if (child > 0) {
    const auto pid = static_cast<pid_t>(child);
    kill(pid, SIGTERM);
    if (!reapWithin(pid, 20)) {
      kill(pid, SIGKILL);
      if (!reapWithin(pid, 20)) unreaped().push_back(pid);
    }
  }
  if (pipe >= 0) close(pipe);
  reapEnded();
}

void FileDialog::start(const FileDialogRequest& request) {
  if (state == State::Running) return;
  reapEnded();
  chosenPath.clear();
  output.clear();
  outputOverflowed = false;
  defaultExtension = request.defaultExtension;
  state = State::Cancelled;

  std::vector<std::string> args;
  if (std::string zenity = findProgram("zenity"); !zenity.empty()) {
    args = zenityArguments(zenity, request);
  } else if (std::string kdialog = findProgram("kdialog"); !kdialog.empty()) {
    args = kdialogArguments(kdialog, request);
  } else {
    state = State::Unavailable;
    return;
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return;
  }
  fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK);
  child = pid;
  pipe = fds[0];
  state = State::Running;
}

// Appends what the dialog program has written so far, without waiting for more; past a path's
// worth it is read and dropped, so that the program is not held on a full pipe. One call reads at
// most a pipe's worth (64 KiB): a program that writes without end costs each idle that much.
void FileDialog::drainOutput() {
  char buffer[4096];
  for (int32_t reads = 0; reads < 16; ++reads) {
    const ssize_t n = read(pipe, buffer, sizeof buffer);
    if (n > 0) {
      if (output.size() + static_cast<size_t>(n) > kMaxOutput) outputOverflowed = true;
      if (!outputOverflowed) output.append(buffer, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
}

FileDialog::State FileDialog::poll() {
  if (state != State::Running) {
    const State answer = state;
    if (answer != State::Idle) state = State::Idle;
    return answer;
  }
  drainOutput();
  int status = 0;
  const pid_t done = waitpid(static_cast<pid_t>(child), &status, WNOHANG);
  if (done == 0 || (done < 0 && errno == EINTR)) return State::Running;
  child = -1;
  // Whatever the program wrote before it ended.
  drainOutput();
  close(pipe);
  pipe = -1;
  // No child to wait for: the host reaps its children itself, or ignores SIGCHLD so that the
  // system does; the program has ended and its exit status went with it. Its output answers
  // then: the choosers print a path only when one was chosen.
  const bool exitedWell = done > 0 ? WIFEXITED(status) && WEXITSTATUS(status) == 0 : true;
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  // One path on one line; more than one line is not an answer this dialog asked for.
  const bool confirmed =
      exitedWell && !outputOverflowed && !output.empty() && output.find('\n') == std::string::npos;
  finish(confirmed);
  return poll();
}

void FileDialog::finish(bool confirmed) {
  state = confirmed ? State::Confirmed : State::Cancelled;
  chosenPath = confirmed ? withDefaultExtension(output, defaultExtension) : std::string();
}

}  // namespace koru::os
