#include "tools/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>

namespace koru {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The temporary files being written (a WAV and an S98 log at most), for the handler to remove;
// the names are kept in storage of their own, and only pointers change while a signal may come.
constexpr size_t kFiles = 4;
std::array<std::string, kFiles> names;
std::array<std::atomic<const char*>, kFiles> pending{};
static_assert(std::atomic<const char*>::is_always_lock_free, "read from a signal handler");

extern "C" void removeAndStop(int signal) {
  for (std::atomic<const char*>& name : pending) {
    const char* path = name.load();
    if (path != nullptr) unlink(path);
  }
  // SA_RESETHAND has restored the default action and the signal stays blocked until the handler
  // returns; then it ends the process as if never caught, so the parent sees the usual status.
  raise(signal);
}

void installHandler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = removeAndStop;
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

}  // namespace

bool RemovedOnStop::open(OutputFile& out, const std::string& path, NonRegularTarget nonRegular) {
  forget();
  installHandler();
  sigset_t stops, previous;
  sigemptyset(&stops);
  for (const int signal : kStopSignals) sigaddset(&stops, signal);
  pthread_sigmask(SIG_BLOCK, &stops, &previous);
  const bool opened = out.open(path, nonRegular);
  if (opened && !out.temporaryPath().empty()) {
    for (size_t i = 0; i < kFiles && slot < 0; ++i) {
      if (pending[i].load() == nullptr) {
        names[i] = out.temporaryPath();
        pending[i].store(names[i].c_str());
        slot = static_cast<int>(i);
      }
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return opened;
}

void RemovedOnStop::forget() {
  if (slot >= 0) pending[static_cast<size_t>(slot)].store(nullptr);
  slot = -1;
}

}  // namespace koru
