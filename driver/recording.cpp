// Starting, stopping and marking the S98 log. Audio thread (controllers 118 and 119), and the
// host's thread for the stop at suspend.
#include <algorithm>

#include "driver/tone_driver.h"
#include "files/tone_text.h"

namespace koru {

int32_t ToneDriver::logTime() const {
  const int32_t hostRate = std::max<int32_t>(chip->hostRate, 1);
  const uint32_t samples = static_cast<uint32_t>(sampleCounter) + static_cast<uint32_t>(curOffset);
  return static_cast<int32_t>(timeUnitsPerSecond * static_cast<double>(samples) / hostRate + 0.5);
}

// A start discards any log still held, recorded or finished.
void ToneDriver::startLog() {
  timeUnitsPerSecond = 1000.0;
  sampleCounter = 0;
  S98Logger& log = *logger;
  log.timerNumerator = 1;
  log.timerDenominator = 1000;
  log.startTime = 0;
  log.lastTime = 0;
  log.registerCache.fill(0xFFFF);
  log.dataEnd = 0;
  log.writePos = 0;
  log.loopPosition = 0;
  log.ended = false;
  recording = true;
}

// Ends the stream with the wait up to this moment and the end command; a log with nothing in it
// is not ended and cannot be saved.
void ToneDriver::stopLog() {
  if (!recording) return;
  S98Logger& log = *logger;
  if (log.dataEnd > 0 && !log.ended) {
    log.logWait(logTime());
    if (log.writePos + 1 <= log.capacity) {
      log.buffer[log.writePos++] = 0xFD;
      if (log.dataEnd < log.writePos) log.dataEnd = log.writePos;
    }
    log.ended = true;
  }
  recording = false;
}

// The loop point; every register is logged again after it, whatever its value.
void ToneDriver::markLoop() {
  logger->loopPosition = logger->writePos;
  logger->registerCache.fill(0xFFFF);
}

bool ToneDriver::isLogReady() const { return !recording && logger->ended; }

uint32_t ToneDriver::chipClockHz() const {
  constexpr uint32_t kClockHz[3] = {3580000, 4000000, 3579545};
  return kClockHz[clockIndex >= 0 && clockIndex < 3 ? clockIndex : 0];
}

uint32_t ToneDriver::exportToneText(const std::string& path) const {
  return koru::exportToneText(bank, path);
}

uint32_t ToneDriver::importToneText(const std::string& path) {
  return koru::importToneText(bank, path);
}

}  // namespace koru
