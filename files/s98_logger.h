// The S98 register log: while the tone driver records, every register write it makes is appended
// here with its time in milliseconds, in the S98 (version 3) command stream. Owned by ToneDriver;
// logWrite runs on the audio thread and never allocates (the buffer is allocated once).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/output_file.h"

namespace koru {

class S98Logger {
 public:
  static constexpr int32_t kCapacity = 16 * 1024 * 1024;

  S98Logger();

  // An empty log whose clock starts at 0 ms, in units of 1/1000 s.
  void start();
  // Empty and not ended, as at construction: nothing to save.
  void clear() { start(); }
  // Ends the stream at time t: the wait up to it and the end command (FD), which the last byte
  // of the buffer is always kept for. Once ended, later calls change nothing.
  void end(int32_t t);
  // The loop point: here; every register is logged again after it, whatever its value.
  void markLoop();
  // Logs one write at time t (ms since the start). Returns false when the register is not one
  // the log keeps or its value is unchanged; true when it logged, or tried to with no room left.
  bool logWrite(int32_t reg, int32_t data, int32_t t);
  // Brings the stream to time t with wait commands; false when the buffer has no room for them.
  bool logWait(int32_t t);
  // Writes the S98 file: the 48-byte header (device clock in Hz), the data and the tag, for the
  // editor's thread: only a file on disk, replaced once complete (files/output_file.h). Returns
  // false, with the reason in failure when given, when it cannot be written.
  bool saveS98(const std::string& path, uint32_t clock, OutputFailure* failure = nullptr) const;
  // The same bytes in memory.
  std::vector<uint8_t> fileBytes(uint32_t clock) const;

  std::unique_ptr<uint8_t[]> buffer;
  int32_t capacity = kCapacity;
  int32_t dataEnd = 0;
  int32_t writePos = 0;
  int32_t startTime = 0;
  int32_t lastTime = 0;
  int32_t loopPosition = 0;
  bool ended = false;
  std::array<uint16_t, 256> registerCache{};  // 0xFFFF: nothing logged yet
  int32_t timerNumerator = 1;
  int32_t timerDenominator = 1000;

 private:
  // Appends one byte while the last byte of the buffer stays free for the end command.
  bool append(uint8_t byte);
};

}  // namespace koru
