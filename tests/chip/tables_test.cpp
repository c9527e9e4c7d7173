// The emulator's lookup tables: fixed values, the derived phase increments and the rate scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "chip/opm_tables.h"

namespace koru {
namespace {

// Compares constant data (kOpmFixedTables, phaseIncrementBase() and kRateTable), which needs no
// setup, and OpmTables objects, which must be built for a host rate and a chip rate before they
// are read. Expected values are literals or are recomputed with the same integer truncation, so a
// change of rounding or of operation order fails a test. Tests that keep to one pair of rates
// share the 44100 and 111875 tables built here.
OpmTables defaultTables() {
  OpmTables t;
  t.build(44100, 111875);
  return t;
}

TEST(Tables, SineTruncatesTowardZero) {
  const OpmFixedTables& t = kOpmFixedTables;
  struct Case {
    int index;
    int expected;
  };
  // sin(pi/4) * 4096 = 2896.31: +0.5 truncates to 2896; on the negative side -2895.81 gives -2895.
  const Case cases[] = {{0, 0}, {128, 2896}, {256, 4096}, {512, 0}, {640, -2895}, {768, -4095}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.sine[c.index], c.expected) << "sine entry " << c.index;
  }
}

TEST(Tables, AttenuationIsExponentialAboveSixteen) {
  const OpmFixedTables& t = kOpmFixedTables;
  struct Case {
    int index;
    int expected;
  };
  // 1024 * 2^((i - 1024) / 64): whole octaves at 960 and 896; 1023 is 1012.96; 383 is 0.989.
  const Case cases[] = {{-3072, 0}, {0, 0},     {16, 0},    {17, 0},      {383, 0},
                        {384, 1},   {896, 256}, {960, 512}, {1023, 1012}, {1024, 1024}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.attenuationAt(c.index), c.expected) << "attenuation index " << c.index;
  }
  // The small epsilon keeps a whole result, such as 512 at index 960, from dropping by one if the
  // floating-point power lands just below it.
  for (int i = 17; i <= 1024; ++i) {
    const double exact = 1024.0 * std::pow(2.0, (i - 1024) / 64.0);
    ASSERT_EQ(t.attenuationAt(i), static_cast<int>(std::floor(exact + 1e-9)))
        << "attenuation index " << i << " follows floor(1024 * 2^((i - 1024) / 64))";
  }
}

// Above 16 the level is the index divided by 4, truncated: 101 / 4 = 25.25 gives 25. The cutoff is
// visible here, since 16 / 4 would be 4 but the table gives 0.
TEST(Tables, NoiseLevelIsLinear) {
  const OpmFixedTables& t = kOpmFixedTables;
  EXPECT_EQ(t.noiseLevelAt(-5), 0);
  EXPECT_EQ(t.noiseLevelAt(16), 0);
  EXPECT_EQ(t.noiseLevelAt(17), 4);
  EXPECT_EQ(t.noiseLevelAt(101), 25);
  EXPECT_EQ(t.noiseLevelAt(1024), 256);
}

// The base increments are ours to derive; these are the properties they must have.
TEST(Tables, PhaseIncrementBaseKeepsAnchorsRisesAndStaysNearTheCurve) {
  const auto& base = phaseIncrementBase();
  const int anchors[12] = {1299, 1376, 1458, 1545, 1637, 1734, 1837, 1946, 2062, 2185, 2315, 2452};
  // The octave has 768 entries, 64 to a note, so note 8 starts at entry 512 with 2062.
  for (int n = 0; n < 12; ++n) {
    EXPECT_EQ(base[64 * n], anchors[n]) << "start of note " << n;
  }
  EXPECT_EQ(base[767], 2593) << "last entry";
  for (int j = 1; j < 768; ++j) {
    const int rise = base[j] - base[j - 1];
    ASSERT_GE(rise, 1) << "entry " << j << " must rise";
    ASSERT_LE(rise, 5) << "entry " << j << " rises by at most 5";
  }
  for (int j = 0; j < 768; ++j) {
    const double curve = 1298.43 * std::pow(2.0, j / 768.0);
    ASSERT_LE(std::fabs(base[j] - curve), 2.2) << "entry " << j << " near 1298.43 * 2^(j/768)";
  }
}

TEST(Tables, StepTableScalesBlocksToTheHostRate) {
  const auto& base = phaseIncrementBase();
  for (const auto& rates : {std::pair{44100, 111875}, std::pair{48000, 125000}}) {
    const int64_t hostRate = rates.first;
    const int64_t chipRate = rates.second;
    OpmTables t;
    t.build(hostRate, chipRate);
    // The product needs 64 bits: 2593 << 7 times 32 * 111875 is about 1.19e12, although the
    // quotient by 44100, about 26.9 million, fits an int32_t. Multiplying before dividing keeps
    // the precision.
    auto scaled = [&](int64_t v) { return static_cast<int32_t>(v * 32 * chipRate / hostRate); };
    // Blocks below 3 drop low bits before scaling: 1299 >> 3 is 162, not 162.375.
    EXPECT_EQ(t.step[0], scaled(1299 >> 3));
    // Each block holds 768 entries and shifts the base by its number minus 3: block 1 shifts right
    // by 2, block 3 not at all, block 10 left by 7.
    EXPECT_EQ(t.step[768 + 100], scaled(base[100] >> 2));
    EXPECT_EQ(t.step[3 * 768 + 512], scaled(2062));
    EXPECT_EQ(t.step[5 * 768 + 512], scaled(2062 << 2));
    EXPECT_EQ(t.step[10 * 768 + 767], scaled(int64_t{2593} << 7));
  }
}

TEST(Tables, DetuneScalesAndTopRowIsZero) {
  const OpmTables t = defaultTables();
  // Detune entries use the same scaling as the steps: 2 becomes 7160000 / 44100, truncated to 162.
  // Rows are four entries wide, one for each DT1 column.
  auto scaled = [](int64_t v) { return static_cast<int32_t>(v * 32 * 111875 / 44100); };
  EXPECT_EQ(t.detune[0], 0);
  EXPECT_EQ(t.detune[3], scaled(2)) << "row 0, DT1 3";
  EXPECT_EQ(t.detune[4 * 16 + 3], scaled(8)) << "row 16, DT1 3";
  EXPECT_EQ(t.detune[4 * 31 + 3], scaled(22)) << "row 31, DT1 3";
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(t.detune[4 * 32 + column], 0) << "row 32 (KC 127) has no detune";
  }
}

TEST(Tables, RateTableRows) {
  struct Case {
    int row;
    int mask;
    int add;
  };
  // The ratio add / (mask + 1) doubles every four rows: 8/4096 in row 0, 8/2048 in row 4. Once the
  // mask reaches 0 only add can grow, from 8 in row 48 to 64 in row 60, where it stays.
  const Case cases[] = {{0, 4095, 8}, {1, 2047, 5}, {4, 2047, 8}, {5, 1023, 5}, {40, 3, 8},
                        {41, 1, 5},   {44, 1, 8},   {45, 0, 5},   {48, 0, 8},   {49, 0, 10},
                        {52, 0, 16},  {53, 0, 20},  {56, 0, 32},  {57, 0, 40},  {60, 0, 64},
                        {61, 0, 64},  {95, 0, 64}};
  for (const Case& c : cases) {
    EXPECT_EQ(kRateTable[c.row].mask, c.mask) << "rate row " << c.row;
    EXPECT_EQ(kRateTable[c.row].add, c.add) << "rate row " << c.row;
  }
}

TEST(Tables, PanLawPoints) {
  const OpmFixedTables& t = kOpmFixedTables;
  struct Case {
    int pan;
    int left;
    int right;
  };
  // Positions 0 and 1 are both hard left, so the centre of 1 to 127 is exactly 64. The squares of
  // the two gains add up to about 511 squared: 361 and 361 at the centre.
  const Case cases[] = {{0, 511, 0},   {1, 511, 0},    {2, 510, 6},    {6, 510, 31},
                        {13, 505, 76}, {40, 451, 238}, {64, 361, 361}, {96, 192, 473},
                        {126, 6, 510}, {127, 0, 511}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.panLeft[c.pan], c.left) << "left gain at pan " << c.pan;
    EXPECT_EQ(t.panRight[c.pan], c.right) << "right gain at pan " << c.pan;
  }
}

TEST(Tables, NoiseStepFromRates) {
  const OpmTables t = defaultTables();
  // The shift by 26 needs 64 bits before the division; 88200 is twice the host rate.
  EXPECT_EQ(t.noiseStep, static_cast<int32_t>((int64_t{111875} << 26) / 88200));
}

}  // namespace
}  // namespace koru
