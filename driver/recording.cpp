// Starting, stopping and marking the S98 log. Audio thread (controllers 118 and 119), and the
// host's thread for the stop at suspend.
#include <algorithm>
#include <cstdint>

#include "driver/tone_driver.h"
#include "files/tone_text.h"

namespace koru {

// The sample count runs in 64 bits, so the time never jumps back the way a 32-bit count does
// when it wraps (after 27 hours at 44.1 kHz, 6 at 192 kHz); a write stamped before the start
// is at the start. The log's times are 32-bit milliseconds: a log older than 2^31 ms (24.8 days)
// holds its time there.
int32_t ToneDriver::logTime() const {
  const int32_t hostRate = std::max<int32_t>(chip->hostRate, 1);
  const int64_t sum = static_cast<int64_t>(sampleCounter) + curOffset;
  const double samples = sum > 0 ? static_cast<double>(sum) : 0.0;
  const double t = timeUnitsPerSecond * samples / hostRate + 0.5;
  return t < 2147483647.0 ? static_cast<int32_t>(t) : INT32_MAX;
}

// A start discards any log still held, recorded or finished.
void ToneDriver::startLog() {
  timeUnitsPerSecond = 1000.0;
  sampleCounter = 0;
  logger->start();
  ++logStarts;
  recording = true;
}

// Ends the stream with the wait up to this moment and the end command; a log with nothing in it
// is not ended and cannot be saved.
void ToneDriver::stopLog() {
  if (!recording) return;
  if (logger->dataEnd > 0) logger->end(logTime());
  recording = false;
}

void ToneDriver::markLoop() { logger->markLoop(); }

bool ToneDriver::isLogReady() const { return !recording && logger->ended; }

uint32_t ToneDriver::chipClockHz() const {
  constexpr uint32_t kClockHz[3] = {OpmChip::kDefaultClockHz, 4000000, 3579545};
  return kClockHz[clockIndex >= 0 && clockIndex < 3 ? clockIndex : 0];
}

uint32_t ToneDriver::exportToneText(const std::string& path) const {
  return koru::exportToneText(bank, path);
}

}  // namespace koru
