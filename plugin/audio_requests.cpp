#include "plugin/audio_requests.h"

#include <cstdio>
#include <thread>

#include "platform/os/regular_file.h"

namespace koru {

AudioRequests::AudioRequests() : stagedTones(std::make_unique<ToneBank>()) {}

void AudioRequests::requestSilence() { pending.fetch_or(kSilence, std::memory_order_acq_rel); }

void AudioRequests::requestStopLog() { pending.fetch_or(kStopLog, std::memory_order_acq_rel); }

bool AudioRequests::isPending() const {
  return pending.load(std::memory_order_acquire) != 0 ||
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
  if (requests & kSilence) driver.silenceAll();
  if (requests & kStopLog) driver.stopLog();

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
