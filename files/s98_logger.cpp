#include "files/s98_logger.h"

namespace koru {
namespace {

// The OPM's real registers: LFO reset, key on, noise, timers, LFO settings and everything from
// 0x20. The emulator's extension registers and the unused ones never enter the log.
bool isLogged(int32_t reg) {
  switch (reg) {
    case 0x01:
    case 0x08:
    case 0x0F:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x14:
    case 0x18:
    case 0x19:
    case 0x1B:
      return true;
    default:
      return reg >= 0x20 && reg <= 0xFF;
  }
}

}  // namespace

S98Logger::S98Logger() : buffer(new uint8_t[kCapacity]) { registerCache.fill(0xFFFF); }

bool S98Logger::append(uint8_t byte) {
  if (writePos + 1 > capacity - 1) return false;
  buffer[writePos++] = byte;
  if (dataEnd < writePos) dataEnd = writePos;
  return true;
}

bool S98Logger::logWrite(int32_t reg, int32_t data, int32_t t) {
  if (!isLogged(reg)) return false;
  // LFO reset, key on and the timer control act on every write, so repeats are kept.
  const bool repeatable = reg == 0x01 || reg == 0x08 || reg == 0x14;
  if (registerCache[reg] == data && !repeatable) return false;
  registerCache[reg] = static_cast<uint16_t>(data);
  logWait(t);
  if (capacity - writePos - 1 < 3) return true;
  append(0x00);
  append(static_cast<uint8_t>(reg));
  append(static_cast<uint8_t>(data));
  return true;
}

bool S98Logger::logWait(int32_t t) {
  // The log starts at the first write made after time 0: nothing is waited for before it.
  if (lastTime == startTime) {
    lastTime = t;
    return true;
  }
  const int32_t d = t - lastTime;
  if (d == 1) {
    if (!append(0xFF)) return false;
  } else if (d >= 2) {
    const int32_t waitStart = writePos;
    const int32_t endBefore = dataEnd;
    if (!append(0xFE)) return false;
    // d - 2 in 7-bit groups, least significant first, bit 7 set on all but the last.
    uint32_t n = static_cast<uint32_t>(d - 2);
    do {
      const uint8_t group = static_cast<uint8_t>(n & 0x7F);
      n >>= 7;
      if (!append(n > 0 ? (group | 0x80) : group)) {
        writePos = waitStart;
        dataEnd = endBefore;
        return false;
      }
    } while (n > 0);
  }
  // Time in the log never runs backwards.
  if (d >= 0) lastTime = t;
  return true;
}

}  // namespace koru
