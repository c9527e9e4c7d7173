// Lookup tables of the OPM emulator: the fixed ones (sine, attenuation, noise level, rates) and the
// ones scaled from the chip's internal rate to the host's output rate (phase steps, detune, noise).
// OpmChip builds them when it is set up and after a rate change; its operators read them while
// rendering on the audio thread.
#pragma once

#include <array>
#include <cstdint>

namespace koru {

// The instance's shared noise generator, one step: a 32-bit linear congruential generator,
// seed * 1566083941 + 1 with wraparound. With the multiplier 1 mod 4 and an odd increment it runs
// through all 2^32 seeds. The noise operators read bit 31, the LFO's noise wave the top 9 bits.
constexpr uint32_t nextNoiseSeed(uint32_t seed) { return seed * 1566083941u + 1u; }

// One row of the envelope rate table: the envelope steps when (counter & mask) == mask >> 1, and
// then adds `add` eighths of a level step.
struct RateEntry {
  int32_t mask;
  int32_t add;
};

// Sustain level per D1L, in envelope level steps of 16 (1.5 dB), so one D1L step is 3 dB; D1L 15
// jumps to the bottom of the range.
inline constexpr std::array<int32_t, 16> kSustainLevelTable = {0,  2,  4,  6,  8,  10, 12, 14,
                                                               16, 18, 20, 22, 24, 26, 28, 62};

// Pitch offset of DT2 = 0..3 in pitch units (64 per semitone): 0, 6, 7.8 and 9.5 semitones.
inline constexpr std::array<int32_t, 4> kDetune2Table = {0, 384, 500, 608};

inline constexpr int32_t kRateTableSize = 96;

// Envelope rate table indexed by rate index r = 2 * rate + key scaling (0..95). Rows 1 to 48 halve
// the matching period every four rows (mask 2^(11 - (r - 1) / 4) - 1) with 5..8 eighths per step;
// from row 45 the envelope steps at every clock and only the increment grows.
constexpr std::array<RateEntry, kRateTableSize> makeRateTable() {
  std::array<RateEntry, kRateTableSize> table{};
  table[0] = {4095, 8};
  for (int32_t r = 1; r <= 48; ++r) {
    const int32_t bits = 11 - (r - 1) / 4;
    table[r] = {(int32_t{1} << bits) - 1, 5 + (r - 1) % 4};
  }
  constexpr int32_t fastAdds[12] = {10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64};
  for (int32_t r = 49; r <= 60; ++r) table[r] = {0, fastAdds[r - 49]};
  for (int32_t r = 61; r < kRateTableSize; ++r) table[r] = {0, 64};
  return table;
}
inline constexpr std::array<RateEntry, kRateTableSize> kRateTable = makeRateTable();

// The tables that do not depend on the rates, built once per process before main() and only read
// afterwards. Attenuation and noise level are indexed from -3072 to 1024: use attenuationAt() and
// noiseLevelAt() with the signed index.
struct OpmFixedTables {
  static constexpr int32_t kLevelIndexMin = -3072;
  static constexpr int32_t kLevelIndexMax = 1024;
  static constexpr int32_t kLevelTableSize = kLevelIndexMax - kLevelIndexMin + 1;
  static constexpr int32_t kSineSize = 1024;

  OpmFixedTables();

  // sin(2 pi i / 1024) * 4096, +0.5 and truncated toward zero: peaks +4096 and -4095.
  std::array<int16_t, kSineSize> sine{};
  // Linear amplitude 0..1024 from an attenuation index counted backwards (1024 = loudest):
  // floor(1024 * 2^((i - 1024) / 64)), 64 index steps per 6.02 dB, 0 at and below index 16.
  std::array<uint16_t, kLevelTableSize> attenuation{};
  // Noise amplitude, linear in the index: floor(i / 4), 0 at and below index 16.
  std::array<uint16_t, kLevelTableSize> noiseLevel{};
  // Constant-power pan gains out of 511 for pan positions 0..127: cosine law over 1..127, with
  // 0 and 1 both hard left and 64 the centre (361 each side, 3 dB down).
  std::array<int32_t, 128> panLeft{};
  std::array<int32_t, 128> panRight{};

  int32_t attenuationAt(int32_t index) const { return attenuation[index - kLevelIndexMin]; }
  int32_t noiseLevelAt(int32_t index) const { return noiseLevel[index - kLevelIndexMin]; }
};

extern const OpmFixedTables kOpmFixedTables;

// The tables scaled from the chip's rate to the host's output rate; one set per chip, rebuilt on
// every rate change.
struct OpmTables {
  static constexpr int32_t kOctaveSteps = 768;  // 12 notes of 64 key fractions
  static constexpr int32_t kStepTableSize = 11 * kOctaveSteps;
  static constexpr int32_t kDetuneTableSize = 132;

  // Phase increment per output sample for pitch index k * 768 + j (octave block k, j = note * 64 +
  // fraction), in phase units of 2^-20 waveform periods, before the MUL factor (x2) and >> 7.
  std::array<int32_t, kStepTableSize> step{};
  // Detune DT1 in the same units as `step`, entry 4 * (kc >> 2) + (DT1 & 3).
  std::array<int32_t, kDetuneTableSize> detune{};
  // Noise countdown per output sample: chipRate * 2^26 / (2 * hostRate), at most INT32_MAX.
  int32_t noiseStep = 0;

  // Fills every table; hostRate and chipRate in Hz (hostRate below 1 counts as 1).
  void build(int32_t hostRate, int32_t chipRate);
};

// The chip's phase increments for one octave at its own rate: 768 entries (12 notes of 64 key
// fractions) rising from 1299 to 2593. Octave block 3 of `step` uses them unshifted.
const std::array<int32_t, OpmTables::kOctaveSteps>& phaseIncrementBase();

}  // namespace koru
