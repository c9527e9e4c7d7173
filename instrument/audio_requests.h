// Requests that host and editor threads make of state only the audio thread may change: silence
// every voice, switch General MIDI mode, end S98 recording and hand the log over, take over the
// tones of a tone text import. The instrument carries them out at the start of each block, before
// the block's events; while no audio runs (suspended, or no block for a while) the requesting
// thread carries them out itself, never beside a block (instrument/audio_gate.h). Nothing on the
// audio thread's side waits, locks or allocates.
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
  // Any thread but the audio thread: asks for General MIDI mode on or off (the driver's
  // setGeneralMidi, which starts every channel over). The last request wins.
  void requestGeneralMidi(bool on);
  // The editor's thread: asks the audio thread to end S98 recording (the driver's stopLog) and
  // to hand over the finished log. Until the answer the log is the audio thread's; after it, the
  // handed-over log is the requester's alone, and the audio thread records any new log into
  // another buffer. A request while one is unanswered waits for that answer.
  void requestLog();
  // True once the last requestLog has been answered.
  bool logAnswered() const;
  // After the answer: the finished log, or null when there is none (nothing was recorded, or a
  // recording started since the log was handed over, which discards it). It stays the
  // requester's, to save any number of times, until its next request.
  const S98Logger* handedLog() const;
  // The chip clock in Hz when the log was handed over, for the file's header.
  uint32_t handedLogClock() const { return logClock; }
  // True while a request made so far has not been carried out.
  bool isPending() const;

  // Any thread but the audio thread: reads the tone text file into the staging bank here (all of
  // the reading, checking and line counting), for the audio thread to take over the fields it
  // stored. A second import before the first was taken over adds to it, in order. Returns the
  // tone text status word; what a failing line stored before its fault is taken over too.
  uint32_t stageImport(const std::string& path);

  // The audio thread at a block start, or a requesting thread while no audio runs.
  void carryOut(ToneDriver& driver);

 private:
  static constexpr uint32_t kSilence = 1;
  static constexpr uint32_t kHandOverLog = 2;

  // Who has the handed-over log: the requester (no request, or answered) or the audio thread.
  enum LogHandOver : int32_t { kLogWithRequester, kLogRequested, kLogAnswered };

  // Who has the staging bank: nobody, an importing thread filling it, the audio thread to take
  // (ready), or the audio thread taking it.
  enum Staging : int32_t { kIdle, kFilling, kReady, kTaking };

  std::atomic<uint32_t> pending = 0;
  // The General MIDI mode asked for: -1 none, 0 off, 1 on.
  std::atomic<int32_t> generalMidiWanted = -1;
  std::atomic<int32_t> staging = kIdle;
  std::unique_ptr<ToneBank> stagedTones;
  ToneFieldMask stagedFields{};

  std::atomic<int32_t> logHandOver = kLogWithRequester;
  // The last finished log taken from the driver, or an empty logger the requester allocated for
  // the driver to record into once it gives its log away.
  std::unique_ptr<S98Logger> handed;
  bool handedIsLog = false;
  uint32_t handedLogStarts = 0;  // the driver's logStarts when it was handed over
  uint32_t logClock = 0;
};

}  // namespace koru
