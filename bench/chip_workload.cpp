#include "bench/chip_workload.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace koru::bench {
namespace {

// Key codes of the notes played; each channel walks through them from its own starting point.
constexpr uint8_t kNotes[16] = {0x3A, 0x3E, 0x44, 0x4A, 0x4E, 0x54, 0x5A, 0x5E,
                                0x41, 0x45, 0x48, 0x4C, 0x51, 0x55, 0x58, 0x5C};

void write(OpmChip& chip, int32_t reg, int32_t data, int32_t time = 0) {
  chip.enqueueWrite(static_cast<uint8_t>(reg), static_cast<uint8_t>(data), time);
}

}  // namespace

void setUpWorkload(OpmChip& chip) {
  chip.setUp(kWorkloadRate, OpmChip::kDefaultChipRate);
  // Per operator, in slot order M1, M2, C1, C2: TL 30/30/0/0 and MUL 1/1/2/1 (that is M1 30 x1,
  // C1 0 x2, M2 30 x1, C2 0 x1); AMS-EN on the two carriers of algorithm 4, C1 and C2.
  const int32_t tl[4] = {30, 30, 0, 0};
  const int32_t mul[4] = {1, 1, 2, 1};
  const int32_t amsEnable[4] = {0, 0, 0x80, 0x80};
  for (int32_t ch = 0; ch < 8; ++ch) {
    write(chip, 0x00, ch);
    write(chip, 0x02, 127);
    write(chip, 0x04, 127);
    write(chip, 0x03, 64);
    write(chip, 0x18, 200);
    write(chip, 0x19, 0x80 | 20);
    write(chip, 0x19, 10);
    write(chip, 0x20 + ch, (5 << 3) | 4);  // FL 5, algorithm 4
    write(chip, 0x38 + ch, (2 << 4) | 1);  // PMS 2, AMS 1
    for (int32_t o = 0; o < 4; ++o) {
      const int32_t slot = 8 * o + ch;
      write(chip, 0x40 + slot, mul[o]);
      write(chip, 0x60 + slot, tl[o]);
      write(chip, 0x80 + slot, (1 << 6) | 31);     // KS 1, AR 31
      write(chip, 0xA0 + slot, amsEnable[o] | 5);  // D1R 5
      write(chip, 0xC0 + slot, 2);                 // D2R 2
      write(chip, 0xE0 + slot, (2 << 4) | 7);      // D1L 2, RR 7
    }
  }
}

int64_t renderWorkload(OpmChip& chip, uint64_t* checksum) {
  std::vector<float> left(kWorkloadBlock);
  std::vector<float> right(kWorkloadBlock);
  float* outputs[2] = {left.data(), right.data()};
  const int64_t total = int64_t{kWorkloadRate} * kWorkloadSeconds;
  const int64_t rekeyEvery = kWorkloadRate / 2;
  int64_t nextRekey = 0;
  int32_t round = 0;
  for (int64_t position = 0; position < total; position += kWorkloadBlock) {
    const int32_t frames =
        static_cast<int32_t>(std::min<int64_t>(kWorkloadBlock, total - position));
    if (nextRekey < position + frames) {
      const int32_t at = static_cast<int32_t>(nextRekey - position);
      for (int32_t ch = 0; ch < 8; ++ch) {
        write(chip, 0x08, ch, at);  // all four operators off
        write(chip, 0x28 + ch, kNotes[(ch * 2 + round) & 15], at);
        write(chip, 0x08, 0x78 | ch, at);
      }
      ++round;
      nextRekey += rekeyEvery;
    }
    chip.render(frames, outputs, true);
    if (checksum != nullptr) {
      for (int32_t i = 0; i < frames; ++i) {
        *checksum = *checksum * 31 + static_cast<uint64_t>(std::lround(left[i] * 32767.0f));
        *checksum = *checksum * 31 + static_cast<uint64_t>(std::lround(right[i] * 32767.0f));
      }
    }
  }
  return total;
}

}  // namespace koru::bench
