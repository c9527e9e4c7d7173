// Helpers shared by the chip tests: a chip set up as the plug-in sets it up, and short ways to
// write registers, render, and build a single sounding carrier.
#pragma once

#include <memory>
#include <vector>

#include "chip/opm_chip.h"

namespace koru::test {

inline std::unique_ptr<OpmChip> makeChip(int32_t hostRate = 44100, int32_t chipRate = 111875) {
  auto chip = std::make_unique<OpmChip>();
  chip->setUp(hostRate, chipRate);
  return chip;
}

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

inline Stereo render(OpmChip& chip, int32_t frames, bool replacing = true, float fill = 0.0f) {
  Stereo out{std::vector<float>(frames, fill), std::vector<float>(frames, fill)};
  float* buffers[2] = {out.left.data(), out.right.data()};
  chip.render(frames, buffers, replacing);
  return out;
}

inline void writeAll(OpmChip& chip, std::initializer_list<std::pair<int, int>> writes) {
  for (const auto& [reg, data] : writes) chip.applyRegister(reg, data);
}

// Channel ch as a single carrier: algorithm 7 with only C2 keyed, MUL 1, TL 0, AR 31, D1L 0 and
// D2R 0 so it holds full level; volumes 127; pan as given; filter off.
inline void setUpCarrier(OpmChip& chip, int ch, int keyCode, int pan = 127) {
  const int c2 = 24 + ch;  // C2's register slot
  writeAll(chip, {{0x06, 0},
                  {0x00, ch},
                  {0x02, 127},
                  {0x04, 127},
                  {0x03, pan},
                  {0x20 + ch, 0x07},
                  {0x40 + c2, 0x01},
                  {0x60 + c2, 0x00},
                  {0x80 + c2, 0x1F},
                  {0xA0 + c2, 0x00},
                  {0xC0 + c2, 0x00},
                  {0xE0 + c2, 0x0F},
                  {0x28 + ch, keyCode},
                  {0x30 + ch, 0x00},
                  {0x08, 0x40 | ch}});
}

}  // namespace koru::test
