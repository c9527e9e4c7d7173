#include "tools/wav_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace koru {

namespace {

int formatCode(const std::string& format) {
  if (format == "16") return SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  if (format == "24") return SF_FORMAT_WAV | SF_FORMAT_PCM_24;
  return SF_FORMAT_WAV | SF_FORMAT_FLOAT;
}

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary file being written, for the signal handler to remove.
std::atomic<const char*> signalPartial{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

extern "C" void removePartialAndStop(int signal) {
  const char* path = signalPartial.load();
  if (path != nullptr) unlink(path);
  // SA_RESETHAND has restored the default action and the signal stays blocked until the handler
  // returns; then it ends the process as if never caught, so the parent sees the usual status.
  raise(signal);
}

void removePartialOnStopSignals() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = removePartialAndStop;
  sigemptyset(&action.sa_mask);
  for (const int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
  action.sa_flags = SA_RESETHAND;
  for (const int signal : kStopSignals) {
    struct sigaction current {};
    // A signal the caller ignores (nohup, a background job) stays ignored.
    if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
    sigaction(signal, &action, nullptr);
  }
}

// A temporary file without a name, so that no way the process ends leaves it behind: the stop
// signals wait while it has one.
int openUnnamedFile() {
  std::error_code failed;
  std::filesystem::path folder = std::filesystem::temp_directory_path(failed);
  if (failed) folder = "/tmp";
  std::string name = (folder / "koru-wav-XXXXXX").string();
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return fd;
}

// Copies all of from, from its start, into to; 0 or the errno of the failure.
int copyAll(int from, int to) {
  if (lseek(from, 0, SEEK_SET) != 0) return errno;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return got < 0 ? errno : 0;
    for (ssize_t sent = 0; sent < got;) {
      const ssize_t put = ::write(to, buffer + sent, static_cast<size_t>(got - sent));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) return errno;
      sent += put;
    }
  }
}

}  // namespace

WavFile::~WavFile() { discard(); }

bool WavFile::open(const std::string& path, int32_t sampleRate, const std::string& format,
                   int32_t maxFrames) {
  discard();
  writeFailed = false;
  message.clear();
  const bool standardOutput = path == "-";
  target = standardOutput ? "standard output" : path;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = formatCode(format);
  struct stat existing {};
  const bool exists = !standardOutput && stat(path.c_str(), &existing) == 0;
  if (standardOutput || (exists && !S_ISREG(existing.st_mode))) {
    // The WAV header holds the data size, known only at the end, and a pipe cannot seek back to
    // it: the file is made in an unnamed temporary file and copied in whole by finish().
    stream = standardOutput ? dup(STDOUT_FILENO) : ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (stream >= 0) unnamed = openUnnamedFile();
    if (stream < 0 || unnamed < 0) {
      message = "cannot write " + target + ": " + std::strerror(errno);
      discard();
      return false;
    }
    file = sf_open_fd(unnamed, SFM_WRITE, &info, SF_FALSE);
  } else {
    // Through a symbolic link, the file it names is replaced, not the link.
    std::error_code failed;
    if (exists) renameTo = std::filesystem::canonical(path, failed).string();
    if (!exists || failed) renameTo = path;
    partial = renameTo + ".partial-" + std::to_string(getpid());
    removePartialOnStopSignals();
    signalPartial.store(partial.c_str());
    file = sf_open(partial.c_str(), SFM_WRITE, &info);
  }
  if (file == nullptr) {
    message = "cannot write " + target + ": " + sf_strerror(nullptr);
    discard();
    return false;
  }
  interleaved.assign(2 * static_cast<size_t>(maxFrames), 0.0f);
  return true;
}

bool WavFile::write(const float* left, const float* right, int32_t frames) {
  if (file == nullptr || 2 * static_cast<size_t>(frames) > interleaved.size()) return false;
  for (int32_t i = 0; i < frames; ++i) {
    interleaved[2 * i] = left[i];
    interleaved[2 * i + 1] = right[i];
  }
  if (sf_writef_float(file, interleaved.data(), frames) == frames) return true;
  message = "writing " + target + " failed: " + sf_strerror(file);
  writeFailed = true;
  return false;
}

bool WavFile::finish() {
  if (file == nullptr || writeFailed) {
    discard();
    return false;
  }
  const bool closed = sf_close(file) == 0;
  file = nullptr;
  if (!closed) {
    message = "writing " + target + " failed";
  } else if (stream >= 0) {
    int failed = copyAll(unnamed, stream);
    if (close(stream) != 0 && failed == 0) failed = errno;
    stream = -1;
    if (failed != 0) message = "writing " + target + " failed: " + std::strerror(failed);
  } else {
    std::error_code failed;
    std::filesystem::rename(partial, renameTo, failed);
    if (failed) message = "cannot write " + target + ": " + failed.message();
    if (!failed) {
      signalPartial.store(nullptr);
      partial.clear();
    }
  }
  discard();
  return message.empty();
}

void WavFile::discard() {
  if (file != nullptr) {
    sf_close(file);
    file = nullptr;
  }
  if (!partial.empty()) {
    std::error_code ignored;
    std::filesystem::remove(partial, ignored);
    signalPartial.store(nullptr);
    partial.clear();
  }
  for (int* fd : {&stream, &unnamed}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
  renameTo.clear();
}

}  // namespace koru
