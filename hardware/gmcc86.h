// The real YM2151 on a hardware sound module, reached through the device library c86ctl
// (libc86ctl.so / c86ctl.dll), loaded at run time. The plug-in creates one at open (host thread)
// and the tone driver sends it every register write (audio thread).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "hardware/gmc_interface.h"

namespace koru {

class Gmcc86 : public GmcInterface {
 public:
  Gmcc86();
  ~Gmcc86() override;

  int32_t attachDevice() override;
  bool isAttached() override { return attached != 0; }
  int32_t setByteSetting(uint8_t value) override;
  int32_t getByteSetting(uint8_t* out) override;
  int32_t setClock(uint32_t hz) override;
  int32_t getClock(uint32_t* out) override;
  int32_t getBoardInfo(uint8_t* out32) override;
  int32_t getDeviceInfo(uint8_t* out32) override;
  int32_t getInfoWords(uint32_t* out1, uint32_t* out2, uint32_t* out3, uint32_t* out4) override;
  int32_t resetChip() override;
  int32_t getStatusByte(int32_t flag, uint8_t* out) override;
  void sendRegister(uint8_t reg, uint8_t data, uint32_t delayMs) override;

  // The interfaces of the library are objects whose first word points at a table of functions.
  struct ComObject;

 private:
  ComObject* chipInterface = nullptr;
  ComObject* moduleInterface = nullptr;
  std::unique_ptr<std::array<int32_t, 256>> lastSent;  // -1: nothing sent yet
};

}  // namespace koru
