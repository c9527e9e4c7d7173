// One pending register write: register number, data byte and the sample offset within the block
// being rendered at which it takes effect. Produced by the tone driver, queued by OpmChip.
#pragma once

#include <cstdint>

namespace koru {

struct RegisterWrite {
  uint8_t reg = 0;
  uint8_t data = 0;
  int32_t time = 0;
};

// Whether a register is one the YM2151 itself has: the LFO reset, key on, noise, timers, LFO
// settings and everything from 0x20. The emulator's extensions (0x00, 0x02-0x06, 0x09) and the
// chip's unused numbers are not; a real chip and an S98 log get only these.
constexpr bool isChipRegister(int32_t reg) {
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

// Registers that act on every write, whatever the value (the LFO reset, key on and off, the
// timer control): a write of the value they already hold still does something, so the filters
// that drop repeated values in front of a real chip and in an S98 log keep them.
constexpr bool actsOnEveryWrite(int32_t reg) { return reg == 0x01 || reg == 0x08 || reg == 0x14; }

}  // namespace koru
