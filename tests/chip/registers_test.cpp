// The register decoder: channel selection, the extension registers, key on, damp, connections
// and channel gains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "chip_fixture.h"

namespace koru {
namespace {

using test::makeChip;
using test::writeAll;

bool anySound(const test::Stereo& out) {
  auto loud = [](float v) { return v != 0.0f; };
  return std::any_of(out.left.begin(), out.left.end(), loud) ||
         std::any_of(out.right.begin(), out.right.end(), loud);
}

// A full-level carrier on C2 of channel 0 keyed on, without touching 0x02-0x04.
void keyCarrierWithoutGains(OpmChip& chip) {
  writeAll(chip, {{0x20, 0x07},
                  {0x58, 0x01},
                  {0x78, 0x00},
                  {0x98, 0x1F},
                  {0xB8, 0x00},
                  {0xF8, 0x0F},
                  {0x28, 0x4A},
                  {0x08, 0x40}});
}

TEST(Registers, ChannelIsSilentAfterResetUntilAVolumeOrPanWrite) {
  for (const int reg : {0x02, 0x03, 0x04}) {
    auto chip = makeChip();
    keyCarrierWithoutGains(*chip);
    EXPECT_FALSE(anySound(test::render(*chip, 500))) << "gains are 0 after a reset";
    chip->applyRegister(reg, reg == 0x03 ? 64 : 127);
    EXPECT_TRUE(anySound(test::render(*chip, 500))) << "register " << reg << " computes the gains";
  }
}

// A pitch, volume or pan register written again with what it holds changes nothing; written for
// the first time after a reset with the value the reset left, it still takes effect. The chip
// that decodes the writes must sound as one whose operators and gains are set directly.
TEST(Registers, ValueWrittenAgainActsAsTheFirstTime) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int>> before;  // written to both chips
  };
  // 0x58 and key fraction 20 are the codes a reset leaves in the operators; 64 and 127 the pan
  // and volumes.
  const Case cases[] = {
      {"after a reset", {}},
      {"written once before", {{0x28, 0x58}, {0x30, 20}, {0x02, 127}, {0x03, 64}}}};
  for (const Case& c : cases) {
    auto decoded = makeChip();
    auto direct = makeChip();
    for (OpmChip* chip : {decoded.get(), direct.get()}) {
      writeAll(*chip, {{0x00, 0}, {0x20, 0x07}, {0x60 + 24, 0}, {0x80 + 24, 31}});
      writeAll(*chip, c.before);
    }
    writeAll(*decoded, {{0x28, 0x58}, {0x30, 20}, {0x02, 127}, {0x03, 64}, {0x04, 127}});
    for (int32_t i = 0; i < 4; ++i) {
      direct->op(0, i).setKeyCode(0x58);
      direct->op(0, i).setKeyFraction(20);
    }
    direct->updateGains(0);
    for (OpmChip* chip : {decoded.get(), direct.get()}) chip->applyRegister(0x08, 0x40);
    const test::Stereo a = test::render(*decoded, 2000);
    const test::Stereo b = test::render(*direct, 2000);
    EXPECT_TRUE(anySound(a)) << c.what;
    EXPECT_EQ(a.left, b.left) << c.what;
    EXPECT_EQ(a.right, b.right) << c.what;
  }
}

TEST(Registers, SelectedChannelRegistersActOnTheChannelSelectedLast) {
  auto chip = makeChip();
  chip->applyRegister(0x00, 0x0B);  // channel 3 (bits above 2 ignored)
  chip->reset();
  EXPECT_EQ(chip->selectedChannel, 3) << "selection survives a reset";
  writeAll(*chip, {{0x18, 0xC8},
                   {0x19, 0x85},
                   {0x1B, 0xC2},
                   {0x0F, 0x85},
                   {0x02, 100},
                   {0x03, 10},
                   {0x04, 90}});
  for (int ch = 0; ch < 8; ++ch) {
    const bool selected = ch == 3;
    EXPECT_EQ(chip->lfos[ch].lfrq, selected ? 0xC8 : 0) << "LFRQ, channel " << ch;
    EXPECT_EQ(chip->lfos[ch].pmd, selected ? 5 : 0) << "PMD, channel " << ch;
    EXPECT_EQ(chip->lfos[ch].waveform, selected ? 2 : 0) << "waveform, channel " << ch;
    EXPECT_EQ(chip->op(ch, OpmChip::kC2).nfrq, selected ? 0x85 : 0) << "noise, channel " << ch;
    EXPECT_EQ(chip->volumeA[ch], selected ? 100 : 127) << "volume A, channel " << ch;
    EXPECT_EQ(chip->panPosition[ch], selected ? 10 : 64) << "pan, channel " << ch;
    EXPECT_EQ(chip->volumeB[ch], selected ? 90 : 127) << "volume B, channel " << ch;
  }
  chip->applyRegister(0x01, 0x02);
  EXPECT_EQ(chip->lfos[3].running, 0) << "0x01 bit 1 stops the selected channel's LFO";
  EXPECT_EQ(chip->lfos[0].running, 1);
  chip->applyRegister(0x01, 0x00);
  EXPECT_EQ(chip->lfos[3].running, 1);
}

TEST(Registers, KeyOnTakesItsChannelFromItsData) {
  auto chip = makeChip();
  chip->applyRegister(0x00, 5);
  chip->applyRegister(0x08, 0x22);  // channel 2: M2 on (bit 5), M1, C1, C2 off
  const int expected[4] = {OpmOperator::kReleaseMax, OpmOperator::kReleaseMax, OpmOperator::kAttack,
                           OpmOperator::kReleaseMax};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(chip->op(2, i).state, expected[i]) << "operator " << i << " of channel 2";
    EXPECT_EQ(chip->op(5, i).state, OpmOperator::kReleaseMax) << "selected channel untouched";
  }
}

TEST(Registers, OutputLevelAndFilterSwitch) {
  auto chip = makeChip();
  struct Case {
    int data;
    int shift;
  };
  const Case cases[] = {{0, 5}, {1, 4}, {4, 1}, {5, 0}, {200, 0}};
  for (const Case& c : cases) {
    chip->applyRegister(0x05, c.data);
    EXPECT_EQ(chip->outputShift, c.shift) << "0x05 data " << c.data;
  }
  chip->applyRegister(0x06, 0);
  EXPECT_EQ(chip->filterOn, 0);
  chip->applyRegister(0x06, 0x40);
  EXPECT_EQ(chip->filterOn, 1);
}

TEST(Registers, AlgorithmAndFeedbackRegister) {
  auto chip = makeChip();
  struct Case {
    int data;
    int shift;
  };
  // FL in bits 3-5: 0 means none (shift 31), else 9 - FL. Bits 6 and 7 are ignored.
  const Case cases[] = {{0x07, 31}, {0x08, 8}, {0x38, 2}, {0xFF, 2}};
  for (const Case& c : cases) {
    chip->applyRegister(0x21, c.data);
    EXPECT_EQ(chip->op(1, OpmChip::kM1).feedbackShift, c.shift) << "0x21 data " << c.data;
  }
}

// For each algorithm, key one operator alone and see where its output lands: the inputs of the
// operators it modulates, or the channel.
TEST(Registers, ConnectionAlgorithmsRouteEachOperator) {
  enum : int { kToC1 = 1, kToM2 = 2, kToC2 = 4, kToOut = 8 };
  // Per algorithm: destinations of M1, C1, M2 and C2.
  const int routes[8][4] = {
      {kToC1, kToM2, kToC2, kToOut},   {kToM2, kToM2, kToC2, kToOut},
      {kToC2, kToM2, kToC2, kToOut},   {kToC1, kToC2, kToC2, kToOut},
      {kToC1, kToOut, kToC2, kToOut},  {kToC1 | kToM2 | kToC2, kToOut, kToOut, kToOut},
      {kToC1, kToOut, kToOut, kToOut}, {kToOut, kToOut, kToOut, kToOut},
  };
  const int slotOf[4] = {0, 16, 8, 24};  // register slot of M1, C1, M2, C2 on channel 0
  const int keyBit[4] = {0x08, 0x10, 0x20, 0x40};
  for (int algorithm = 0; algorithm < 8; ++algorithm) {
    for (int source = 0; source < 4; ++source) {
      auto chip = makeChip();
      writeAll(*chip, {{0x02, 127}, {0x20, algorithm}, {0x28, 0x4A}});
      const int slot = slotOf[source];
      writeAll(*chip, {{0x40 + slot, 0x01},
                       {0x60 + slot, 0x00},
                       {0x80 + slot, 0x1F},
                       {0xE0 + slot, 0x0F},
                       {0x08, keyBit[source]}});
      int seen = 0;
      for (int i = 0; i < 200; ++i) {  // the amplitude arrives at the first zero crossing
        test::render(*chip, 1);
        if (chip->op(0, OpmChip::kC1).input != 0) seen |= kToC1;
        if (chip->op(0, OpmChip::kM2).input != 0) seen |= kToM2;
        if (chip->op(0, OpmChip::kC2).input != 0) seen |= kToC2;
        if (chip->channelOut[0] != 0) seen |= kToOut;
      }
      EXPECT_EQ(seen, routes[algorithm][source])
          << "algorithm " << algorithm << ", operator " << source;
    }
  }
}

TEST(Registers, GainsFollowTheSquareOfBothVolumesAndThePanLaw) {
  struct Case {
    int volumeA, volumeB, pan;
    int left, right;
  };
  // g = (A * B)^2 / 127, then g * pan gain / 64897 per side. Data above 127 counts as 127.
  const Case cases[] = {{127, 127, 127, 0, 16129},    {127, 127, 1, 16129, 0},
                        {127, 127, 64, 11394, 11394}, {64, 127, 0, 4096, 0},
                        {100, 50, 32, 1434, 582},     {200, 255, 255, 0, 16129}};
  for (const Case& c : cases) {
    auto chip = makeChip();
    writeAll(*chip, {{0x00, 6}, {0x02, c.volumeA}, {0x04, c.volumeB}, {0x03, c.pan}});
    EXPECT_EQ(chip->gainLeft[6], c.left) << c.volumeA << "/" << c.volumeB << " pan " << c.pan;
    EXPECT_EQ(chip->gainRight[6], c.right) << c.volumeA << "/" << c.volumeB << " pan " << c.pan;
  }
}

TEST(Registers, DampReleasesFastAndStaysUntilTheToneIsRewritten) {
  auto chip = makeChip();
  test::setUpCarrier(*chip, 4, 0x4A);
  chip->applyRegister(0xE0 + 28, 0x32);  // C2 of channel 4: D1L 3, RR 2
  test::render(*chip, 100);
  chip->applyRegister(0x09, 0x0C);  // channel 12 & 7 = 4
  for (int i = 0; i < 4; ++i) {
    const OpmOperator& op = chip->op(4, i);
    EXPECT_EQ(op.state, i == OpmChip::kC2 ? OpmOperator::kRelease : OpmOperator::kReleaseMax);
    EXPECT_EQ(op.rr, 15) << "operator " << i;
    EXPECT_EQ(op.stateTable[OpmOperator::kDecay].limit, 62) << "operator " << i;
  }
  chip->applyRegister(0x08, 0x44);
  EXPECT_EQ(chip->op(4, OpmChip::kC2).rr, 15) << "a new key on keeps the damped RR";
  chip->applyRegister(0xE0 + 28, 0x32);
  EXPECT_EQ(chip->op(4, OpmChip::kC2).rr, 2);
  EXPECT_EQ(chip->op(4, OpmChip::kC2).stateTable[OpmOperator::kDecay].limit, 6);
}

TEST(Registers, ChannelSensitivityGoesToTheChannelsOwnLfo) {
  auto chip = makeChip();
  chip->applyRegister(0x3D, 0x72);  // channel 5: PMS 7, AMS 2
  EXPECT_EQ(chip->lfos[5].pmsMul[5], 32);
  EXPECT_EQ(chip->lfos[5].pmsShift[5], 2);
  EXPECT_EQ(chip->lfos[5].amsShift[5], 1);
  EXPECT_EQ(chip->lfos[0].pmsMul[5], 0) << "channel 0's LFO is untouched";
}

TEST(Registers, SlotMapFollowsTheChipsOperatorOrder) {
  auto chip = makeChip();
  struct Case {
    int slot, channel, op;
  };
  const Case cases[] = {{0, 0, OpmChip::kM1},  {7, 7, OpmChip::kM1},  {8, 0, OpmChip::kM2},
                        {13, 5, OpmChip::kM2}, {16, 0, OpmChip::kC1}, {22, 6, OpmChip::kC1},
                        {24, 0, OpmChip::kC2}, {31, 7, OpmChip::kC2}};
  for (const Case& c : cases) {
    chip->applyRegister(0x60 + c.slot, 0x20);
    EXPECT_EQ(chip->op(c.channel, c.op).tl, (128 - 0x20) * 8) << "slot " << c.slot;
  }
}

// Every register takes any data byte: fields are masked and volumes and pans clamped, so nothing
// reads outside a table (the sanitizer build checks the reads) and the output stays in range.
TEST(Registers, AnyRegisterWithAnyDataIsSafe) {
  auto chip = makeChip();
  uint32_t random = 12345;
  auto next = [&random] {
    random = random * 1103515245u + 12345u;
    return static_cast<int>(random >> 16);
  };
  for (int round = 0; round < 40; ++round) {
    for (int reg = 0; reg < 256; ++reg) {
      const int data = round < 4 ? (round == 0   ? 0
                                    : round == 1 ? 0x7F
                                    : round == 2 ? 0x80
                                                 : 0xFF)
                                 : next() & 0xFF;
      if (reg == 0x01) continue;  // keep the operator reset for the random stream below
      chip->enqueueWrite(static_cast<uint8_t>(reg), static_cast<uint8_t>(data), next() % 64);
    }
    chip->applyRegister(0x08, 0x78 | (round & 7));
    const test::Stereo out = test::render(*chip, 64);
    for (int i = 0; i < 64; ++i) {
      ASSERT_TRUE(out.left[i] >= -1.0f && out.left[i] <= 1.0f) << "round " << round;
      ASSERT_TRUE(out.right[i] >= -1.0f && out.right[i] <= 1.0f) << "round " << round;
    }
  }
  for (int ch = 0; ch < 8; ++ch) {
    EXPECT_LE(chip->volumeA[ch], 127);
    EXPECT_LE(chip->panPosition[ch], 127);
    EXPECT_LE(chip->volumeB[ch], 127);
  }
}

}  // namespace
}  // namespace koru
