// A voice's envelopes stepped together against the same envelopes stepped one by one in their
// record form, with the tick's sums formed the plain way: envelopes in and out of the
// controllers' ranges (holds, one-tick segments, segments longer than the sums step, levels and
// times a live edit pushed out of range), live edits between ticks, and unusual depths.
#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

#include "driver/envelope_bank.h"

namespace koru {
namespace {

constexpr int32_t kLevelBits = kTargetCarriers | kTargetM1 | kTargetC1 | kTargetM2 | kTargetC2;

struct Model {
  std::vector<EnvelopeState> states = std::vector<EnvelopeState>(EnvelopeBank::kCount);

  // The tick as the algorithm states it: evaluate, advance, and for a voice that has played the
  // level and pitch envelopes evaluate again; their terms summed in envelope order.
  void tick(const std::vector<ModEnvelope>& settings, int32_t carrierSlots, bool played, bool rates,
            EnvelopeSums& sums) {
    for (int32_t e = 0; e < EnvelopeBank::kCount; ++e) {
      EnvelopeState& s = states[e];
      s.evaluate();
      s.advance();
      const int32_t target = settings[e].target;
      const int32_t depth = settings[e].depth;
      if (!played) continue;
      if (target & (kLevelBits | kTargetPitch)) s.evaluate();
      if (target & kLevelBits) {
        const int32_t slots = targetSlots(target, carrierSlots);
        for (int32_t slot = 0; slot < 4; ++slot) {
          if (slots & (1 << slot)) sums.attenuation[slot] += envelopeLevelTerm(s.value, depth);
        }
      }
      if (target & kTargetPitch) sums.pitch += int64_t{depth} * s.value * 32;
      if (rates && (target & kTargetLfoFrequency)) {
        sums.rate = std::max(sums.rate, int64_t{depth} * s.value);
      }
    }
  }
};

EnvelopeState randomState(std::mt19937& random) {
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  EnvelopeState s;
  for (int32_t j = 0; j < ModEnvelope::kSegments; ++j) {
    s.level[j] = pick(0, 127);
    s.duration[j] = envelopeDuration(pick(0, 127));
  }
  s.segment = pick(0, 4);
  s.loops = pick(0, 3) == 0 ? 127 : pick(0, 3);
  s.loopCount = pick(0, 2);
  s.start = pick(0, 127);
  s.time = pick(0, s.duration[s.segment]);
  s.value = pick(0, 1016);
  switch (pick(0, 7)) {
    case 0:  // holding its sustain (its loops done) or its release
      s.segment = pick(3, 4);
      s.time = s.duration[s.segment];
      s.start = s.level[s.segment];
      s.loops = pick(0, 3);
      s.loopCount = s.loops;
      s.holding = true;
      break;
    case 1:  // longer than the 16-bit sums step
      s.duration[s.segment] = pick(16384, 40000);
      s.time = pick(0, 100);
      break;
    case 2:  // a live edit shortened the segment under its time
      s.time = s.duration[s.segment] + pick(1, 900);
      break;
    case 3:  // a start left by an extrapolated value, or a level out of range
      if (pick(0, 1)) {
        s.start = pick(-20000, 120000);
      } else {
        s.level[pick(0, 4)] = pick(128, 3000);
      }
      break;
    default:
      break;
  }
  return s;
}

TEST(EnvelopeBank, StepsAndSumsLikeTheRecordForm) {
  std::mt19937 random(7);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  const int32_t kTargets[] = {kTargetCarriers,
                              kTargetPitch,
                              kTargetM1 | kTargetC2,
                              kTargetLfoFrequency,
                              kTargetLfoFrequency | kTargetC1,
                              kTargetPitch | kTargetM2,
                              0};
  for (int32_t round = 0; round < 40; ++round) {
    EnvelopeBank bank;
    Model model;
    std::vector<ModEnvelope> settings(EnvelopeBank::kCount);
    for (int32_t e = 0; e < EnvelopeBank::kCount; ++e) {
      model.states[e] = randomState(random);
      bank.set(e, model.states[e]);
      // Some rounds aim every envelope at a level or the pitch (none keeps its value from before
      // the advance), and some keep all depths in range.
      settings[e].target = kTargets[round % 3 == 0 ? pick(0, 2) : pick(0, 6)];
      // Neighbours that never share a slot: their terms may go onto the sums in pairs.
      if (round % 4 == 1) settings[e].target = e % 2 == 0 ? kTargetM1 | kTargetPitch : kTargetC2;
      if (round % 8 == 2) settings[e].target = e % 2 == 0 ? kTargetLfoFrequency : kTargetC2;
      const bool unusual = round % 5 < 2 && pick(0, 9) == 0;
      settings[e].depth = unusual ? pick(128, 5000) : pick(0, 127);
    }
    const bool played = round % 4 != 0;
    const bool rates = round % 2 == 1;
    const int32_t carrierSlots = pick(1, 15);
    for (int32_t t = 0; t < 300; ++t) {
      EnvelopeSums fast;
      EnvelopeSums plain;
      fast.attenuation = plain.attenuation = {0.3f, 17.25f, 0.0f, 101.7f};
      bank.tick(settings.data(), carrierSlots, played, rates, fast);
      model.tick(settings, carrierSlots, played, rates, plain);
      ASSERT_EQ(fast.attenuation, plain.attenuation) << "round " << round << " tick " << t;
      ASSERT_EQ(fast.pitch, plain.pitch) << "round " << round << " tick " << t;
      ASSERT_EQ(fast.rate, plain.rate) << "round " << round << " tick " << t;
      for (int32_t e = 0; e < EnvelopeBank::kCount; ++e) {
        const EnvelopeState x = bank.get(e);
        const EnvelopeState& y = model.states[e];
        ASSERT_TRUE(x.segment == y.segment && x.time == y.time && x.start == y.start &&
                    x.loopCount == y.loopCount && x.holding == y.holding && x.value == y.value)
            << "round " << round << " tick " << t << " envelope " << e << ": segment " << x.segment
            << "/" << y.segment << " time " << x.time << "/" << y.time << " start " << x.start
            << "/" << y.start << " value " << x.value << "/" << y.value;
      }
      // Live edits, as controllers 103-113 make them, reach the running envelope at once.
      const int32_t e = pick(0, EnvelopeBank::kCount - 1);
      const int32_t j = pick(0, 4);
      EnvelopeState& y = model.states[e];
      switch (pick(0, 5)) {
        case 0:
          bank.setLevel(e, j, y.level[j] = pick(0, 127));
          y.holding = false;
          break;
        case 1:
          bank.setDuration(e, j, y.duration[j] = envelopeDuration(pick(0, 127)));
          y.holding = false;
          break;
        case 2:
          bank.setLoops(e, y.loops = pick(0, 127));
          y.holding = false;
          break;
        default:
          break;
      }
    }
    EXPECT_EQ(bank.age(), 300) << "every envelope of the voice ages with each tick";
  }
}

// Envelopes that all come to hold: once settled a tick only counts the age, and a voice that has
// played gathers nothing from envelopes that reach nothing. The sums, signs of zeros included,
// and the states must still be those of the record form, through a live edit that wakes one
// envelope and the release of all.
TEST(EnvelopeBank, SettledEnvelopesTickLikeTheRecordForm) {
  std::mt19937 random(11);
  auto pick = [&](int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(random);
  };
  auto bits = [](const std::array<float, 4>& a) {
    std::array<uint32_t, 4> b{};
    for (int32_t s = 0; s < 4; ++s) b[s] = std::bit_cast<uint32_t>(a[s]);
    return b;
  };
  struct Case {
    bool played;
    bool reaching;  // some envelopes reach a level, the pitch or the rate
  };
  for (const Case c : {Case{false, false}, Case{true, false}, Case{true, true}}) {
    EnvelopeBank bank;
    Model model;
    std::vector<ModEnvelope> settings(EnvelopeBank::kCount);
    for (int32_t e = 0; e < EnvelopeBank::kCount; ++e) {
      ModEnvelope& m = settings[e];
      m.loops = pick(0, 2);
      for (int32_t j = 0; j < ModEnvelope::kSegments; ++j) {
        m.level[j] = pick(0, 127);
        m.time[j] = pick(0, 20);
      }
      m.target = c.reaching && e % 9 == 0 ? kTargetPitch | kTargetC1 : kTargetCarriers;
      m.depth = c.reaching && e % 9 == 0 ? pick(1, 127) : 0;
      bank.startNote(e, m, false);
      EnvelopeState& y = model.states[e];
      y = EnvelopeState{};
      y.segment = 0;
      y.loops = m.loops;
      for (int32_t j = 0; j < ModEnvelope::kSegments; ++j) {
        y.level[j] = m.level[j];
        y.duration[j] = envelopeDuration(m.time[j]);
      }
    }
    for (int32_t t = 0; t < 400; ++t) {
      SCOPED_TRACE(testing::Message()
                   << "played " << c.played << " reaching " << c.reaching << " tick " << t);
      if (t == 250) {
        // A live edit of a held envelope's sustain level wakes it.
        bank.setLevel(5, 3, 99);
        model.states[5].level[3] = 99;
        model.states[5].holding = false;
      }
      if (t == 300) {
        for (int32_t e = 0; e < EnvelopeBank::kCount; ++e) {
          bank.release(e);
          EnvelopeState& y = model.states[e];
          y.start = y.value / 8;
          y.segment = 4;
          y.time = 0;
          y.holding = false;
        }
      }
      EnvelopeSums fast;
      EnvelopeSums plain;
      fast.attenuation = plain.attenuation = {-0.0f, 0.0f, 3.5f, -0.0f};
      bank.tick(settings.data(), 15, c.played, true, fast);
      model.tick(settings, 15, c.played, true, plain);
      ASSERT_EQ(bits(fast.attenuation), bits(plain.attenuation));
      ASSERT_EQ(fast.pitch, plain.pitch);
      ASSERT_EQ(fast.rate, plain.rate);
      for (int32_t e = 0; e < EnvelopeBank::kCount; ++e) {
        const EnvelopeState x = bank.get(e);
        const EnvelopeState& y = model.states[e];
        ASSERT_TRUE(x.segment == y.segment && x.time == y.time && x.loopCount == y.loopCount &&
                    x.holding == y.holding && x.value == y.value)
            << "envelope " << e << ": segment " << x.segment << "/" << y.segment << " time "
            << x.time << "/" << y.time << " value " << x.value << "/" << y.value;
      }
    }
    EXPECT_EQ(bank.age(), 400);
  }
}

}  // namespace
}  // namespace koru
