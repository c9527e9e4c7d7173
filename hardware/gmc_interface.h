// Abstract output to a real YM2151 on a hardware sound module. The tone driver sends every
// register write through sendRegister while a device is attached; the plug-in shell attaches and
// releases the device (on the host's threads) and flushes it after each block (audio thread).
#pragma once

#include <array>
#include <cstdint>

namespace koru {

class GmcInterface {
 public:
  // A command block: the count of bytes that follow it, 0xFD, the command code and its arguments,
  // then zeros.
  using Packet = std::array<uint8_t, 16>;

  // Result codes.
  static constexpr int32_t kOk = 0;
  static constexpr int32_t kMissingOutput = -2;
  static constexpr int32_t kNotAvailable = -1000;

  virtual ~GmcInterface();
  virtual int32_t attachDevice();
  virtual bool isAttached();
  virtual int32_t setByteSetting(uint8_t value);
  virtual int32_t getByteSetting(uint8_t* out);
  virtual int32_t setClock(uint32_t hz);
  virtual int32_t getClock(uint32_t* out);
  virtual int32_t getBoardInfo(uint8_t* out32);
  virtual int32_t getDeviceInfo(uint8_t* out32);
  virtual int32_t getInfoWords(uint32_t* out1, uint32_t* out2, uint32_t* out3, uint32_t* out4);
  virtual int32_t resetChip();
  virtual int32_t getStatusByte(int32_t flag, uint8_t* out);
  // Writes one register of the real chip; delayMs is the write's offset in the current block.
  virtual void sendRegister(uint8_t reg, uint8_t data, uint32_t delayMs) = 0;
  virtual void flushWrites();
  virtual int32_t sendPacket(const Packet& packet);
  virtual int32_t sendPacketWithReply(const Packet& packet, uint8_t* reply, int32_t length);

 protected:
  uint8_t attached = 0;  // set by an implementation once its device is ready
  uint8_t byteSetting = 0;
  uint32_t clock = 0;

 private:
  int32_t readInfoBlock(uint8_t selector, uint8_t* out32);
};

}  // namespace koru
