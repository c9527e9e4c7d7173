#include "files/s98_logger.h"

#include "chip/register_write.h"

#include <cstring>

namespace koru {
namespace {

constexpr int32_t kHeaderSize = 48;
// The stream's commands: a write to device 0 (then register and data), a wait of one tick, a
// wait of n + 2 ticks (n in 7-bit groups follows), the end.
constexpr uint8_t kWriteCommand = 0x00;
constexpr uint8_t kWaitOne = 0xFF;
constexpr uint8_t kWaitMany = 0xFE;
constexpr uint8_t kEndCommand = 0xFD;
constexpr char kTag[] = "[S98]title=Title\nartist=Artist\ncopyright=(c)\n";  // and its zero

void putLittleEndian(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (int32_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

S98Logger::S98Logger() : buffer(new uint8_t[kCapacity]) { registerCache.fill(0xFFFF); }

void S98Logger::start() {
  timerNumerator = 1;
  timerDenominator = 1000;
  startTime = 0;
  lastTime = 0;
  registerCache.fill(0xFFFF);
  dataEnd = 0;
  writePos = 0;
  loopPosition = 0;
  ended = false;
}

void S98Logger::end(int32_t t) {
  if (ended) return;
  logWait(t);
  if (writePos + 1 <= capacity) {
    buffer[writePos++] = kEndCommand;
    if (dataEnd < writePos) dataEnd = writePos;
  }
  ended = true;
}

void S98Logger::markLoop() {
  loopPosition = writePos;
  registerCache.fill(0xFFFF);
}

bool S98Logger::append(uint8_t byte) {
  if (writePos + 1 > capacity - 1) return false;
  buffer[writePos++] = byte;
  if (dataEnd < writePos) dataEnd = writePos;
  return true;
}

bool S98Logger::logWrite(int32_t reg, int32_t data, int32_t t) {
  if (!isChipRegister(reg)) return false;
  if (registerCache[reg] == data && !actsOnEveryWrite(reg)) return false;
  registerCache[reg] = static_cast<uint16_t>(data);
  logWait(t);
  if (capacity - writePos - 1 < 3) return true;
  append(kWriteCommand);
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
    if (!append(kWaitOne)) return false;
  } else if (d >= 2) {
    const int32_t waitStart = writePos;
    const int32_t endBefore = dataEnd;
    if (!append(kWaitMany)) return false;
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

// Header (little-endian): "S983", timer 1/1000 s, no compression, tag and data offsets, the loop
// offset (48 + the loop point, so the start when none was set), one device: an OPM at `clock` Hz.
std::vector<uint8_t> S98Logger::fileBytes(uint32_t clock) const {
  std::vector<uint8_t> out(kHeaderSize + dataEnd + sizeof kTag, 0);
  std::memcpy(out.data(), "S983", 4);
  putLittleEndian(out, 4, static_cast<uint32_t>(timerNumerator));
  putLittleEndian(out, 8, static_cast<uint32_t>(timerDenominator));
  putLittleEndian(out, 12, 0);
  putLittleEndian(out, 16, static_cast<uint32_t>(kHeaderSize + dataEnd));
  putLittleEndian(out, 20, kHeaderSize);
  putLittleEndian(out, 24, static_cast<uint32_t>(kHeaderSize + loopPosition));
  putLittleEndian(out, 28, 1);
  putLittleEndian(out, 32, 5);  // device type: OPM
  putLittleEndian(out, 36, clock);
  putLittleEndian(out, 40, 0);
  putLittleEndian(out, 44, 0);
  std::memcpy(out.data() + kHeaderSize, buffer.get(), static_cast<size_t>(dataEnd));
  std::memcpy(out.data() + kHeaderSize + dataEnd, kTag, sizeof kTag);
  return out;
}

bool S98Logger::saveS98(const std::string& path, uint32_t clock, OutputFailure* failure) const {
  const std::vector<uint8_t> bytes = fileBytes(clock);
  return writeOutputFile(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
      NonRegularTarget::kRefuse, failure);
}

}  // namespace koru
