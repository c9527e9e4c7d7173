#include "chip/opm_tables.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace koru {
namespace {

// The phase increment at the first key fraction of each note (C#, D, ..., C of the chip's note
// order), and the last entry of the octave. The chip's increments follow 1298.43 * 2^(j / 768)
// within about 2 units but sit slightly above the curve at these points and below it at the end.
constexpr std::array<int32_t, 12> kNoteStartIncrement = {1299, 1376, 1458, 1545, 1637, 1734,
                                                         1837, 1946, 2062, 2185, 2315, 2452};
constexpr int32_t kOctaveEndIncrement = 2593;

// Between two anchors the increments grow geometrically (a constant ratio per key fraction),
// rounded to the nearest integer. This keeps every anchor, rises by 1 to 3 per entry and stays
// within 1.9 of 1298.43 * 2^(j / 768). No value lands within 0.001 of a rounding boundary, so any
// libm that is accurate to a few ulps builds the same table.
std::array<int32_t, OpmTables::kOctaveSteps> makePhaseIncrementBase() {
  std::array<int32_t, OpmTables::kOctaveSteps> base{};
  for (int32_t note = 0; note < 12; ++note) {
    const int32_t j0 = note * 64;
    const int32_t j1 = note < 11 ? j0 + 64 : OpmTables::kOctaveSteps - 1;
    const double a0 = kNoteStartIncrement[note];
    const double a1 = note < 11 ? kNoteStartIncrement[note + 1] : kOctaveEndIncrement;
    const double octaves = std::log2(a1 / a0);
    const int32_t last = note < 11 ? j1 - 1 : j1;
    for (int32_t j = j0; j <= last; ++j) {
      const double v = a0 * std::exp2(octaves * (j - j0) / (j1 - j0));
      base[j] = static_cast<int32_t>(std::floor(v + 0.5));
    }
  }
  return base;
}

// Detune DT1 at the chip's own rate, in phase increment units, per key code row (kc >> 2, kc = KC +
// 1) and DT1 & 3. Literal because these are the chip's own detune steps, not a formula. Row 32 is
// only reached by KC 127 and has no detune.
constexpr int32_t kDetuneBase[33][4] = {
    {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 0, 1, 2},   {0, 1, 2, 2},   {0, 1, 2, 3},
    {0, 1, 2, 3},   {0, 1, 2, 3},   {0, 1, 2, 4},   {0, 1, 3, 4},   {0, 1, 3, 4},   {0, 1, 3, 5},
    {0, 2, 4, 5},   {0, 2, 4, 6},   {0, 2, 4, 6},   {0, 2, 5, 7},   {0, 2, 5, 8},   {0, 3, 6, 8},
    {0, 3, 6, 9},   {0, 3, 7, 10},  {0, 4, 8, 11},  {0, 4, 8, 12},  {0, 4, 9, 13},  {0, 5, 10, 14},
    {0, 5, 11, 16}, {0, 6, 12, 17}, {0, 6, 13, 19}, {0, 7, 14, 20}, {0, 8, 16, 22}, {0, 8, 16, 22},
    {0, 8, 16, 22}, {0, 8, 16, 22}, {0, 0, 0, 0}};

// value * 32 * chipRate / hostRate in 64 bits, truncated: an increment at the chip's rate (which
// advances 32 phase units per chip sample) scaled to one output sample. Below an output rate of
// about 620 Hz the top octaves need more than 32 bits and keep their low 32: the phase counts
// modulo 2^32, so an increment is only needed modulo 2^32 (see OpmOperator::updateStep).
int32_t scaleToHost(int64_t value, int32_t hostRate, int32_t chipRate) {
  return static_cast<int32_t>(value * 32 * chipRate / hostRate);
}

}  // namespace

const std::array<int32_t, OpmTables::kOctaveSteps>& phaseIncrementBase() {
  static const std::array<int32_t, OpmTables::kOctaveSteps> base = makePhaseIncrementBase();
  return base;
}

const OpmFixedTables kOpmFixedTables;

OpmFixedTables::OpmFixedTables() {
  for (int32_t i = 0; i < kSineSize; ++i) {
    const double v = std::sin(2.0 * std::numbers::pi * i / kSineSize) * 4096.0 + 0.5;
    sine[i] = static_cast<int16_t>(std::trunc(v));
  }

  for (int32_t i = kLevelIndexMin; i <= kLevelIndexMax; ++i) {
    uint16_t amplitude = 0;
    uint16_t noise = 0;
    if (i > 16) {
      // 2^((i - 1024) / 64) split into a whole power (exact through ldexp) and a fraction, so the
      // entries at whole octaves (384, 448, ...) come out exact on any libm.
      const int32_t fromTop = i - kLevelIndexMax;  // -1007..0
      const int32_t octaves = -((-fromTop + 63) / 64);
      const int32_t fraction = fromTop - octaves * 64;  // 0..63
      const double v = std::ldexp(1024.0 * std::exp2(fraction / 64.0), octaves);
      amplitude = static_cast<uint16_t>(std::floor(v));
      noise = static_cast<uint16_t>(i / 4);
    }
    attenuation[i - kLevelIndexMin] = amplitude;
    noiseLevel[i - kLevelIndexMin] = noise;
  }

  panLeft[0] = 511;
  panRight[0] = 0;
  for (int32_t p = 1; p < 128; ++p) {
    const double angle = (p - 1) / 126.0 * std::numbers::pi / 2;
    panLeft[p] = static_cast<int32_t>(std::floor(511.0 * std::cos(angle)));
  }
  for (int32_t p = 1; p < 128; ++p) panRight[p] = panLeft[128 - p];
}

void OpmTables::build(int32_t hostRate, int32_t chipRate) {
  hostRate = std::max<int32_t>(hostRate, 1);

  const auto& base = phaseIncrementBase();
  for (int32_t k = 0; k < 11; ++k) {
    for (int32_t j = 0; j < kOctaveSteps; ++j) {
      // Blocks below 3 drop their low bits before scaling, as the chip's shifter does.
      const int64_t v = k < 3 ? (base[j] >> (3 - k)) : (int64_t{base[j]} << (k - 3));
      step[k * kOctaveSteps + j] = scaleToHost(v, hostRate, chipRate);
    }
  }

  for (int32_t row = 0; row < 33; ++row) {
    for (int32_t column = 0; column < 4; ++column) {
      detune[4 * row + column] = scaleToHost(kDetuneBase[row][column], hostRate, chipRate);
    }
  }

  // Below an output rate of chipRate / 64 the countdown per sample needs more than 32 bits. Any
  // step of 2^30 or more (the longest noise period, NFRQ 0) draws a new value at every sample, so
  // holding it at the int32 maximum changes nothing and keeps the operators' countdown in range.
  const int64_t exactNoiseStep = (int64_t{chipRate} << 26) / (2 * int64_t{hostRate});
  noiseStep = static_cast<int32_t>(std::min<int64_t>(exactNoiseStep, INT32_MAX));
}

}  // namespace koru
