// Rendering in runs, each channel through a run on its own, against rendering sample by sample
// with every channel in turn: long random register streams must give the same bytes and leave the
// same state. Also the rate groups against the operators' own rate masks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "chip_fixture.h"

namespace koru {
namespace {

// Register writes of every kind, weighted toward what changes a run: keys, envelope rates (fast
// ones included), noise, the LFOs and their waveforms, algorithms and feedback.
class StreamMaker {
 public:
  // Calm streams keep the envelope rates low, as held notes have them, so that runs grow long;
  // the others reach every rate.
  StreamMaker(uint32_t seed, bool calm) : random(seed), calm(calm) {}

  int32_t below(int32_t n) { return static_cast<int32_t>(random() % static_cast<uint32_t>(n)); }

  // Data for an operator register (0x40, 0x60, ... 0xE0).
  int32_t operatorData(int32_t reg) {
    switch (reg) {
      case 0x40:
        return below(128);
      case 0x60:
        return below(4) == 0 ? 127 : below(60);
      case 0x80:
        return calm ? (below(2) << 6) | (below(2) == 0 ? 31 : below(8)) : below(256);
      case 0xA0:
        return calm ? (below(2) << 7) | below(8) : below(256);
      case 0xC0:
        return calm ? (below(4) << 6) | below(4) : below(256);
      default:
        return calm ? below(256) & 0xF3 : below(256);
    }
  }

  // Writes of a sparse stream, in which notes end and the chip falls silent between them: keys
  // on and off, fast releases, new pitches, the LFOs (noise among their waveforms), the noise
  // generator, volumes and pans.
  std::pair<int32_t, int32_t> sparse() {
    const int32_t ch = below(8);
    switch (below(12)) {
      case 0:
      case 1:
        return {0x08, 0x78 | ch};
      case 2:
      case 3:
      case 4:
        return {0x08, ch};
      case 5:
        return {0xE0 + below(32), (below(16) << 4) | (10 + below(6))};
      case 6:
        return {0x28 + ch, below(128)};
      case 7: {
        const int32_t regs[] = {0x18, 0x19, 0x1B};
        const int32_t reg = regs[below(3)];
        return {reg, below(256)};
      }
      case 8:
        return {0x38 + ch, below(256)};
      case 9:
        return {0x0F, below(2) == 0 ? 0 : 0x80 | below(32)};
      case 10:
        return {0x00, ch};
      default:
        return {0x02 + 2 * below(2), below(128)};
    }
  }

  std::pair<int32_t, int32_t> next() {
    const int32_t ch = below(8);
    const int32_t slot = below(32);
    switch (below(16)) {
      case 0:
        return {0x08, (below(16) << 3) | ch};  // key on/off of any operators
      case 1:
        return {0x28 + ch, below(128)};
      case 2:
        return {0x30 + ch, below(256)};
      case 3:
        return {0x20 + ch, below(64)};
      case 4:
        return {0x38 + ch, below(256)};
      case 5:
      case 6:
      case 7:
      case 8:
      case 9:
      case 10: {
        const int32_t reg = 0x40 + 0x20 * below(6);
        return {reg + slot, operatorData(reg)};
      }
      case 11:
        return {0x00, ch};
      case 12:
        return {0x0F, below(3) == 0 ? 0 : 0x80 | below(32)};
      case 13: {
        const int32_t regs[] = {0x18, 0x19, 0x19, 0x1B, 0x01};
        const int32_t reg = regs[below(5)];
        // Bit 7 of register 0x01 resets every operator and drops the queue: rarely.
        const int32_t data = reg == 0x01 ? (below(20) == 0 ? 0x80 : below(2) * 2) : below(256);
        return {reg, data};
      }
      case 14: {
        const int32_t regs[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x09};
        const int32_t reg = regs[below(6)];
        return {reg, reg == 0x09 ? ch : below(128)};
      }
      default:
        return {0x08, 0x78 | ch};  // all four operators on
    }
  }

  std::mt19937 random;
  bool calm;
};

void expectSameState(const OpmChip& a, const OpmChip& b, int32_t block) {
  ASSERT_EQ(a.envelopeCounter, b.envelopeCounter) << "block " << block;
  ASSERT_EQ(a.tickAccumulator, b.tickAccumulator) << "block " << block;
  ASSERT_EQ(a.envelopeDivider, b.envelopeDivider) << "block " << block;
  ASSERT_EQ(a.noiseSeed, b.noiseSeed) << "block " << block;
  ASSERT_EQ(a.channelOut, b.channelOut) << "block " << block;
  ASSERT_EQ(a.queueCount, b.queueCount) << "block " << block;
  for (int32_t i = 0; i < 32; ++i) {
    const OpmOperator& x = a.operators[i];
    const OpmOperator& y = b.operators[i];
    ASSERT_EQ(x.phase, y.phase) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.level, y.level) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.state, y.state) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.lastSine, y.lastSine) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.input, y.input) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.amplitude, y.amplitude) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.cachedAm, y.cachedAm) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.feedback, y.feedback) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.lastOutput, y.lastOutput) << "operator " << i << ", block " << block;
    ASSERT_EQ(x.noiseCounter, y.noiseCounter) << "operator " << i << ", block " << block;
  }
  for (int32_t ch = 0; ch < 8; ++ch) {
    ASSERT_EQ(a.lfos[ch].time, b.lfos[ch].time) << "LFO " << ch << ", block " << block;
    ASSERT_EQ(a.lfos[ch].position, b.lfos[ch].position) << "LFO " << ch << ", block " << block;
  }
  for (int32_t n = 0; n < 16; ++n) {
    ASSERT_EQ(a.detectors[n].envelope, b.detectors[n].envelope)
        << "detector " << n << ", block " << block;
  }
}

// Every counter value steps exactly the operators whose rate mask and match accept it.
void expectGroupsMatchRates(const OpmChip& chip, uint32_t from) {
  for (uint32_t c = from; c < from + 4200; ++c) {
    uint32_t expected = 0;
    for (int32_t i = 0; i < 32; ++i) {
      const OpmOperator& o = chip.operators[i];
      if ((static_cast<int32_t>(c) & o.rateMask) == o.rateMatch) expected |= uint32_t{1} << i;
    }
    ASSERT_EQ(chip.operatorsStepping(c), expected) << "counter " << c;
  }
}

// What a silent channel skips (its operators' outputs, the mix of nothing, the clocks when no
// envelope can step, a detector with nothing to hear) must come out as if it had been computed.
// Sparse streams leave the chip silent for long stretches, with a noise LFO and the detectors
// running through them, notes keyed on again after them, and the rate change falling in them.
TEST(Runs, RandomStreamsGiveTheSameBytesAsSampleBySample) {
  enum Kind { kBusy, kCalm, kSparse };
  struct Case {
    uint32_t seed;
    int32_t hostRate;
    int32_t chipRate;
    Kind kind;
    int32_t blocks = 300;
  };
  // 8 kHz gives several ticks per sample, 192 kHz long stretches without a clock; 125000 is the
  // 4 MHz clock's rate. At 55937 Hz the LFOs' time step is 4096, so their time lands exactly on
  // their period. At 1 kHz a sample carries up to 19 clocks, so runs end early to keep the
  // schedule in bounds; at 3 Hz a single sample may have more clocks than it holds. A chip rate
  // of 0 or below never ticks.
  const Case cases[] = {
      {1, 44100, 111875, kBusy},    {2, 48000, 111875, kCalm},    {3, 8000, 125000, kBusy},
      {4, 192000, 111875, kCalm},   {5, 44100, 125000, kCalm},    {6, 22050, 111875, kBusy},
      {7, 44100, 111875, kCalm},    {8, 55937, 111875, kCalm},    {9, 1000, 111875, kCalm},
      {10, 3, 111875, kBusy, 12},   {11, 44100, 111875, kSparse}, {12, 48000, 125000, kSparse},
      {13, 8000, 111875, kSparse},  {14, 96000, 111875, kSparse}, {15, 44100, 0, kBusy, 40},
      {16, 44100, -5000, kBusy, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << " at " << c.hostRate);
    auto runs = test::makeChip(c.hostRate, c.chipRate);
    auto reference = test::makeChip(c.hostRate, c.chipRate);
    reference->sampleBySample = true;
    StreamMaker maker(c.seed, c.kind != kBusy);
    if (c.kind == kSparse) {
      // Every channel audible, panned apart, with a fast attack; the detectors listen to the
      // MIDI channels of their number, which the channels play in pairs.
      for (OpmChip* chip : {runs.get(), reference.get()}) {
        for (int32_t ch = 0; ch < 8; ++ch) {
          test::writeAll(*chip, {{0x00, ch}, {0x02, 127}, {0x04, 127}, {0x03, 16 * ch}});
          chip->voiceMidiChannel[ch] = ch / 2;
        }
        for (int32_t n = 0; n < 4; ++n) chip->detectorSources[n] = 1 << n;
        chip->detectorSources[5] = 0x3;
        for (LevelDetector& d : chip->detectors) {
          d.attackTime = 0.001f;
          d.releaseTime = 0.05f;
          d.threshold = 2000.0f;
          d.depth = 1.0f;
          d.softKnee = 1;
          d.updateCoefficients();
        }
      }
      // Loud operators with a fast attack, slow decays and releases that end within a second.
      for (int32_t slot = 0; slot < 32; ++slot) {
        const int32_t rates[5][2] = {{0x60, maker.below(40)},
                                     {0x80, 31 | maker.below(4) << 6},
                                     {0xA0, maker.below(2) << 7 | maker.below(6)},
                                     {0xC0, maker.below(4)},
                                     {0xE0, maker.below(16) << 4 | (10 + maker.below(6))}};
        for (const auto& [reg, data] : rates) {
          runs->applyRegister(reg + slot, data);
          reference->applyRegister(reg + slot, data);
        }
      }
    }
    if (c.kind == kCalm) {
      // Every operator gets calm rates before anything is keyed.
      for (int32_t slot = 0; slot < 32; ++slot) {
        for (const int32_t reg : {0x80, 0xA0, 0xC0, 0xE0}) {
          const int32_t data = maker.operatorData(reg);
          runs->applyRegister(reg + slot, data);
          reference->applyRegister(reg + slot, data);
        }
      }
    }
    for (int32_t block = 0; block < c.blocks; ++block) {
      // Blocks from 1 sample to beyond the run length; writes mostly inside the block, some
      // before its start or past its end.
      int32_t frames = 1 + maker.below(block % 7 == 0 ? 1200 : 300);
      int32_t writes = maker.below(block % 5 == 0 ? 40 : c.kind == kBusy ? 6 : 3);
      if (c.kind == kSparse) {
        // Long quiet blocks, and a burst of writes in one block out of six.
        frames = 1 + maker.below(block % 3 == 0 ? 6000 : 600);
        writes = block % 6 == 0 ? maker.below(12) : 0;
        if (block % 12 == 6) {
          // Every key off: the chip falls silent.
          for (int32_t ch = 0; ch < 8; ++ch) {
            runs->enqueueWrite(0x08, static_cast<uint8_t>(ch), 0);
            reference->enqueueWrite(0x08, static_cast<uint8_t>(ch), 0);
          }
        }
      }
      for (int32_t w = 0; w < writes; ++w) {
        const auto [reg, data] = c.kind == kSparse ? maker.sparse() : maker.next();
        int32_t time = maker.below(frames);
        if (maker.below(30) == 0) time = maker.below(2) == 0 ? -1 : frames + maker.below(50);
        runs->enqueueWrite(static_cast<uint8_t>(reg), static_cast<uint8_t>(data), time);
        reference->enqueueWrite(static_cast<uint8_t>(reg), static_cast<uint8_t>(data), time);
      }
      if (block == 150) {
        // A host rate change halfway: the same note goes on at the new rate.
        runs->changeRates(c.hostRate / 2 + 1, c.chipRate);
        reference->changeRates(c.hostRate / 2 + 1, c.chipRate);
      }
      if (block % 50 == 25 && c.kind != kSparse) {
        // The compressors' side chain, listening to a few MIDI channels.
        for (OpmChip* chip : {runs.get(), reference.get()}) {
          chip->voiceMidiChannel[block % 8] = block % 3;
          chip->detectorSources[block % 3] = 1 << (block % 3);
        }
      }
      if (c.kind == kSparse && block % 20 == 0)
        fprintf(stderr, "blk %d env %g %g silent? ch0 %d\n", block, runs->detectors[0].envelope,
                runs->detectors[5].envelope, runs->operators[0].state);
      const bool replacing = maker.below(4) != 0;
      // Adding to -0.0 shows whether silence still adds its +0.0.
      const float fill = block % 2 == 0 ? 0.25f : -0.0f;
      test::Stereo a = test::render(*runs, frames, replacing, fill);
      test::Stereo b = test::render(*reference, frames, replacing, fill);
      ASSERT_EQ(0, std::memcmp(a.left.data(), b.left.data(), sizeof(float) * frames))
          << "left, block " << block;
      ASSERT_EQ(0, std::memcmp(a.right.data(), b.right.data(), sizeof(float) * frames))
          << "right, block " << block;
      ASSERT_EQ(runs->detectorGain, reference->detectorGain) << "block " << block;
      expectSameState(*runs, *reference, block);
      if (block % 60 == 0) expectGroupsMatchRates(*runs, runs->envelopeCounter);
    }
  }
}

// Two noise sources in different channels draw from one seed: their draws must stay in the order
// of the samples, channel by channel within each.
TEST(Runs, TwoNoiseSourcesKeepTheirDrawOrder) {
  struct Case {
    const char* what;
    std::initializer_list<std::pair<int, int>> writes;
  };
  const Case cases[] = {
      {"noise in channels 2 and 5",
       {{0x00, 2}, {0x0F, 0x85}, {0x00, 5}, {0x0F, 0x9C}, {0x08, 0x7A}, {0x08, 0x7D}}},
      {"noise in channel 3, a noise LFO in channel 6",
       {{0x00, 3},
        {0x0F, 0x90},
        {0x00, 6},
        {0x1B, 3},
        {0x18, 0xF0},
        {0x19, 0xFF},
        {0x38 + 6, 0x70},
        {0x08, 0x7B},
        {0x08, 0x7E}}},
  };
  for (const Case& c : cases) {
    auto runs = test::makeChip();
    auto reference = test::makeChip();
    reference->sampleBySample = true;
    for (OpmChip* chip : {runs.get(), reference.get()}) {
      for (int32_t ch = 0; ch < 8; ++ch) {
        test::writeAll(*chip, {{0x00, ch}, {0x02, 127}, {0x04, 127}, {0x03, 64}, {0x20 + ch, 7}});
        for (int32_t o = 0; o < 4; ++o) {
          test::writeAll(*chip, {{0x60 + 8 * o + ch, 0}, {0x80 + 8 * o + ch, 31}});
        }
      }
      for (const auto& [reg, data] : c.writes) chip->applyRegister(reg, data);
    }
    const test::Stereo a = test::render(*runs, 5000);
    const test::Stereo b = test::render(*reference, 5000);
    EXPECT_EQ(a.left, b.left) << c.what;
    EXPECT_EQ(runs->noiseSeed, reference->noiseSeed) << c.what;
  }
}

// A channel whose M1 has just fallen silent (a key off near the bottom ends it at once) while
// fed back: for one sample more its feedback holds its last output, from the second on nothing.
TEST(Runs, FeedbackFadesOverTheFirstSilentSamples) {
  auto runs = test::makeChip();
  auto reference = test::makeChip();
  reference->sampleBySample = true;
  for (OpmChip* chip : {runs.get(), reference.get()}) {
    test::writeAll(*chip, {{0x00, 0}, {0x02, 127}, {0x04, 127}, {0x03, 64}, {0x20, 0x38}});
    chip->operators[0].lastOutput = -300000;
  }
  for (int32_t sample = 0; sample < 3; ++sample) {
    test::render(*runs, 1);
    test::render(*reference, 1);
    expectSameState(*runs, *reference, sample);
  }
}

}  // namespace
}  // namespace koru
