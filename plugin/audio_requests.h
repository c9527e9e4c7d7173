// Requests that host and editor threads make of state only the audio thread may change: silence
// every voice, end S98 recording, take over the tones of a tone text import. KORU carries them
// out at the start of each block, before the block's events; while the instance is suspended (no
// block can be in progress) the requesting thread carries them out at once. Nothing on the audio
// thread's side waits, locks or allocates.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "driver/tone_driver.h"
#include "files/tone_text.h"

namespace koru {

class AudioRequests {
 public:
  AudioRequests();

  // Any thread but the audio thread: asks for the driver's silenceAll.
  void requestSilence();
  // Any thread but the audio thread: asks for the driver's stopLog (the recorder is the audio
  // thread's until then).
  void requestStopLog();
  // True while a request made so far has not been carried out.
  bool isPending() const;

  // Any thread but the audio thread: reads the tone text file into the staging bank here (all of
  // the reading, checking and line counting), for the audio thread to take over the fields it
  // stored. A second import before the first was taken over adds to it, in order. Returns the
  // tone text status word; what a failing line stored before its fault is taken over too.
  uint32_t stageImport(const std::string& path);

  // The audio thread at a block start, or a requesting thread while the instance is suspended.
  void carryOut(ToneDriver& driver);

 private:
  static constexpr uint32_t kSilence = 1;
  static constexpr uint32_t kStopLog = 2;

  // Who has the staging bank: nobody, an importing thread filling it, the audio thread to take
  // (ready), or the audio thread taking it.
  enum Staging : int32_t { kIdle, kFilling, kReady, kTaking };

  std::atomic<uint32_t> pending = 0;
  std::atomic<int32_t> staging = kIdle;
  std::unique_ptr<ToneBank> stagedTones;
  ToneFieldMask stagedFields{};
};

}  // namespace koru
