#include "instrument/audio_requests.h"

#include <cstdio>
#include <thread>

#include "platform/os/regular_file.h"

namespace koru {

AudioRequests::AudioRequests() : stagedTones(std::make_unique<ToneBank>()) {}

void AudioRequests::requestSilence() { pending.fetch_or(kSilence, std::memory_order_acq_rel); }

void AudioRequests::requestGeneralMidi(bool on) {
  generalMidiWanted.store(on ? 1 : 0, std::memory_order_release);
}

void AudioRequests::requestLog() {
  if (logHandOver.load(std::memory_order_acquire) == kLogRequested) return;
  // The driver needs a logger to record into once its log is handed over: the first request
  // makes one here, so that the audio thread only exchanges the two.
  if (handed == nullptr) handed = std::make_unique<S98Logger>();
  logHandOver.store(kLogRequested, std::memory_order_release);
  pending.fetch_or(kHandOverLog, std::memory_order_acq_rel);
}

bool AudioRequests::logAnswered() const {
  return logHandOver.load(std::memory_order_acquire) == kLogAnswered;
}

const S98Logger* AudioRequests::handedLog() const {
  return logAnswered() && handedIsLog ? handed.get() : nullptr;
}

bool AudioRequests::isPending() const {
  return pending.load(std::memory_order_acquire) != 0 ||
         generalMidiWanted.load(std::memory_order_acquire) != -1 ||
         staging.load(std::memory_order_acquire) != kIdle;
}

uint32_t AudioRequests::stageImport(const std::string& path) {
  // Take the staging bank from nobody, or from the audio thread before it took a finished one;
  // while the audio thread copies one out (a few microseconds) or another import fills it, wait.
  int32_t state = staging.load(std::memory_order_acquire);
  for (;;) {
    if ((state == kIdle || state == kReady) &&
        staging.compare_exchange_weak(state, kFilling, std::memory_order_acq_rel)) {
      break;
    }
    if (state == kFilling || state == kTaking) {
      std::this_thread::yield();
      state = staging.load(std::memory_order_acquire);
    }
  }
  if (state == kIdle) stagedFields.fill(0);
  // Only a file on disk, opened without waiting: a pipe or a device would hold the thread.
  bool notRegular = false;
  std::FILE* file = os::openRegularFile(path, &notRegular);
  uint32_t status = notRegular ? kToneTextNotAFile : kToneTextNoFile;
  if (file != nullptr) {
    status = readToneText(file, *stagedTones, &stagedFields);
    std::fclose(file);
  }
  staging.store(kReady, std::memory_order_release);
  return status;
}

void AudioRequests::carryOut(ToneDriver& driver) {
  const uint32_t requests = pending.exchange(0, std::memory_order_acq_rel);
  if (const int32_t wanted = generalMidiWanted.exchange(-1, std::memory_order_acq_rel);
      wanted != -1 && (wanted == 1) != driver.generalMidi) {
    driver.setGeneralMidi(wanted == 1);
  }
  if (requests & kSilence) driver.silenceAll();
  if ((requests & kHandOverLog) && logHandOver.load(std::memory_order_acquire) == kLogRequested) {
    driver.stopLog();
    if (driver.isLogReady()) {
      // The finished log changes hands; the driver goes on with the other logger, emptied (a
      // log handed over before is given up for the newer one).
      std::swap(driver.logger, handed);
      driver.logger->clear();
      handedIsLog = true;
      handedLogStarts = driver.logStarts;
      logClock = driver.chipClockHz();
    } else if (handedIsLog && handedLogStarts != driver.logStarts) {
      // A recording started since the log was handed over: a start discards a finished log.
      handedIsLog = false;
    }
    logHandOver.store(kLogAnswered, std::memory_order_release);
  }

  int32_t ready = kReady;
  if (staging.load(std::memory_order_relaxed) != kReady ||
      !staging.compare_exchange_strong(ready, kTaking, std::memory_order_acq_rel)) {
    return;
  }
  for (int32_t t = 0; t < ToneDriver::kTones; ++t) {
    const uint64_t fields = stagedFields[t];
    if (fields == 0) continue;
    for (int32_t f = 0; f < ToneData::kFieldCount; ++f) {
      if (fields & (uint64_t{1} << f)) driver.bank[t].set(f, (*stagedTones)[t].get(f));
    }
  }
  staging.store(kIdle, std::memory_order_release);
}

}  // namespace koru
