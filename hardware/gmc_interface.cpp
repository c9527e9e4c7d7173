/*
 * Turns each device request into a 16-byte command block and passes it to the virtual sendPacket
 * or sendPacketWithReply. A subclass that overrides those two can therefore use the settings,
 * clock, information, reset and status requests as they stand. Here both return kNotAvailable and
 * isAttached is false. Numbers of several bytes travel low byte first, and the byte setting and
 * clock last handled stay in the protected fields.
 */
#include "hardware/gmc_interface.h"

#include <initializer_list>

namespace koru {
namespace {

// The command may hold at most 15 bytes, because byte 0 takes their count. setByteSetting(5) gives
// 3, 0xFD, 0x84, 5 and twelve zeros.
GmcInterface::Packet makePacket(std::initializer_list<uint8_t> command) {
  GmcInterface::Packet packet{};
  packet[0] = static_cast<uint8_t>(command.size());
  int32_t i = 1;
  for (uint8_t byte : command) packet[i++] = byte;
  return packet;
}

}  // namespace

GmcInterface::~GmcInterface() = default;

int32_t GmcInterface::attachDevice() { return kOk; }

bool GmcInterface::isAttached() { return false; }

int32_t GmcInterface::setByteSetting(uint8_t value) {
  byteSetting = value;
  return sendPacket(makePacket({0xFD, 0x84, value}));
}

int32_t GmcInterface::getByteSetting(uint8_t* out) {
  if (out == nullptr) return kMissingOutput;
  const int32_t result = sendPacketWithReply(makePacket({0xFD, 0x86}), out, 1);
  byteSetting = *out;
  return result;
}

int32_t GmcInterface::setClock(uint32_t hz) {
  clock = hz;
  // 4000000 Hz (0x003D0900) goes out as 0x00, 0x09, 0x3D, 0x00; getClock joins its reply in the
  // same order.
  return sendPacket(makePacket({0xFD, 0x83, static_cast<uint8_t>(hz), static_cast<uint8_t>(hz >> 8),
                                static_cast<uint8_t>(hz >> 16), static_cast<uint8_t>(hz >> 24)}));
}

int32_t GmcInterface::getClock(uint32_t* out) {
  if (out == nullptr) return kMissingOutput;
  uint8_t reply[4] = {};
  const int32_t result = sendPacketWithReply(makePacket({0xFD, 0x85}), reply, 4);
  *out = static_cast<uint32_t>(reply[0]) | static_cast<uint32_t>(reply[1]) << 8 |
         static_cast<uint32_t>(reply[2]) << 16 | static_cast<uint32_t>(reply[3]) << 24;
  clock = *out;
  return result;
}

// Both information blocks are two 16-byte texts padded with 0 or 0xFF; the padding is cleared.
int32_t GmcInterface::readInfoBlock(uint8_t selector, uint8_t* out32) {
  if (out32 == nullptr) return kMissingOutput;
  const int32_t result = sendPacketWithReply(makePacket({0xFD, 0x91, selector}), out32, 32);
  for (int32_t half = 0; half < 2; ++half) {
    uint8_t* text = out32 + 16 * half;
    // Works back from the end and stops at the first other byte, so a 0 or 0xFF inside a text
    // stays.
    for (int32_t i = 15; i >= 0 && (text[i] == 0 || text[i] == 0xFF); --i) text[i] = 0;
  }
  return result;
}

int32_t GmcInterface::getBoardInfo(uint8_t* out32) { return readInfoBlock(0xFF, out32); }

int32_t GmcInterface::getDeviceInfo(uint8_t* out32) { return readInfoBlock(0x00, out32); }

int32_t GmcInterface::getInfoWords(uint32_t* out1, uint32_t* out2, uint32_t* out3, uint32_t* out4) {
  uint8_t reply[16] = {};
  const int32_t result = sendPacketWithReply(makePacket({0xFD, 0x92}), reply, 16);
  uint32_t* outputs[4] = {out1, out2, out3, out4};
  for (int32_t w = 0; w < 4; ++w) {
    // Null skips a word the caller does not want; the request still covers all 16 bytes.
    if (outputs[w] == nullptr) continue;
    const uint8_t* b = reply + 4 * w;
    *outputs[w] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                  static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  return result;
}

int32_t GmcInterface::resetChip() { return sendPacket(makePacket({0xFD, 0x82})); }

int32_t GmcInterface::getStatusByte(int32_t flag, uint8_t* out) {
  if (out == nullptr) return kMissingOutput;
  // The four-byte reply lands here, so out needs room for one byte only.
  uint8_t reply[4] = {};
  const int32_t result =
      sendPacketWithReply(makePacket({0xFD, 0x93, static_cast<uint8_t>(flag & 1)}), reply, 4);
  *out = reply[0];
  return result;
}

void GmcInterface::flushWrites() {}

int32_t GmcInterface::sendPacket(const Packet&) { return kNotAvailable; }

int32_t GmcInterface::sendPacketWithReply(const Packet&, uint8_t*, int32_t) {
  return kNotAvailable;
}

}  // namespace koru
