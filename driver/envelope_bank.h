// The running state of a voice's 128 modulation envelopes, kept as a structure of arrays so that
// the control tick steps them eight at a time. Owned by VoiceState; the driver reads and edits an
// envelope through get/set and the operations below. Audio thread only.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "driver/channel_state.h"

namespace koru {

// Division by an envelope segment's duration (1..1000 ticks) as a multiplication: for a
// numerator below 2^20, floor(n / d) = (n * ceil(2^40 / d)) >> 40 exactly, since the error of the
// product stays under 2^-20 while n / d falls at least 1/d short of the next integer.
inline constexpr int32_t kMaxEnvelopeDuration = 1000;

constexpr std::array<uint64_t, kMaxEnvelopeDuration + 1> makeDurationMultipliers() {
  std::array<uint64_t, kMaxEnvelopeDuration + 1> m{};
  for (uint64_t d = 1; d <= kMaxEnvelopeDuration; ++d) m[d] = ((uint64_t{1} << 40) + d - 1) / d;
  return m;
}
inline constexpr std::array<uint64_t, kMaxEnvelopeDuration + 1> kDurationMultipliers =
    makeDurationMultipliers();

// n / d truncated toward zero, for any n and d > 0, held inside 32 bits.
inline int32_t divideByDuration(int64_t n, int32_t d) {
  if (n < 0 || n >= (1 << 20) || d > kMaxEnvelopeDuration) {
    return static_cast<int32_t>(std::clamp<int64_t>(n / d, INT32_MIN, INT32_MAX));
  }
  return static_cast<int32_t>((static_cast<uint64_t>(n) * kDurationMultipliers[d]) >> 40);
}

// An envelope's value at `time` ticks into a segment of `duration` ticks: linear from 8 * start at
// time 0 to 8 * level at the end, 0..1016; a segment of duration 0 is at its level. Within a
// segment the sum stays far inside 32 bits; a segment shortened under its running time by a live
// edit extrapolates beyond its level until the next step ends it, so the sum is formed in 64 bits
// and the value held inside 32, however often that happens.
inline int32_t envelopeValue(int32_t time, int32_t start, int32_t level, int32_t duration) {
  if (duration == 0) return level * 8;
  return divideByDuration((int64_t{time} * level + int64_t{duration - time} * start) * 8, duration);
}

// One modulation envelope as a record: the form in which notes, controllers and tests see it
// (EnvelopeBank keeps it spread over arrays).
struct EnvelopeState {
  int32_t segment = 1;
  int32_t time = 0;   // ticks spent in the current segment
  int32_t value = 0;  // the last evaluation, 0..1016 (a level x 8)
  int32_t start = 0;  // level the segment started from, 0..127
  int32_t loops = 0;
  int32_t loopCount = 0;
  std::array<int32_t, ModEnvelope::kSegments> level{};
  std::array<int32_t, ModEnvelope::kSegments> duration{};  // ticks, 0..1000
  int32_t age = 0;                                         // ticks since note-on
  // The envelope holds its sustain or its release: an advance changes nothing but the age. Set
  // where advance() lands in a hold; whatever changes the segments, levels, durations or loops
  // clears it.
  bool holding = false;

  // The value at the present time; stores and returns it.
  int32_t evaluate() {
    value = envelopeValue(time, start, level[segment], duration[segment]);
    return value;
  }

  // Time moves on by one tick; a finished segment starts the next from its level. Segments 0-3
  // repeat `loops` times (forever from 127) and then hold level[3]; segment 4, the release,
  // holds level[4]. A segment of duration 0 lasts one tick.
  void advance() {
    time += 1;
    age += 1;
    if (time <= duration[segment]) return;
    time = 0;
    start = level[segment];
    segment += 1;
    if (segment == 4) {
      if (loopCount < loops || loops >= 127) {
        loopCount += 1;
        segment = 0;
      } else {
        segment = 3;
        time = duration[3];
        holding = true;
      }
    } else if (segment == 5) {
      segment = 4;
      time = duration[4];
      holding = true;
    }
  }
};

// Segment duration in ticks of a controller value t: t * t * 1000 / 16129, 0 to 10 seconds.
constexpr int32_t envelopeDuration(int32_t t) { return t * t * 1000 / 16129; }

// What the tick gathers from a voice's envelopes for its writes.
struct EnvelopeSums {
  // Per slot M1, M2, C1, C2 in TL steps: the share before the envelopes on entry; each envelope's
  // term is added in envelope order, since float sums depend on their order.
  std::array<float, 4> attenuation{};
  int64_t pitch = 0;  // depth * value * 32 over the envelopes aimed at the pitch
  int64_t rate = 0;   // the largest depth * value of those aimed at the chip LFO's rate, or 0
};

class EnvelopeBank {
 public:
  static constexpr int32_t kCount = ChannelState::kEnvelopes;

  // Every envelope in segment 1 with all else 0.
  EnvelopeBank();

  EnvelopeState get(int32_t e) const;
  // Takes every field but the age, which belongs to the voice (age()).
  void set(int32_t e, const EnvelopeState& state);

  // The value the last evaluation left.
  int32_t value(int32_t e) const { return values[e]; }
  // The value at the present time; stored as the last evaluation and returned.
  int32_t evaluate(int32_t e) { return values[e] = valueNow(e); }
  // Ticks since the note-on, the same for all envelopes of a voice.
  int32_t age() const { return ticks; }

  // A note starts the envelope from the channel's settings, gliding on from its last value, or
  // from 0 when not `gliding`.
  void startNote(int32_t e, const ModEnvelope& settings, bool gliding);
  // The age of all envelopes starts again with a note.
  void resetAge() { ticks = 0; }
  // Note-off: the release runs from the last value to level[4].
  void release(int32_t e);
  // Live edits of the channel's settings, which reach running envelopes at once.
  void setLoops(int32_t e, int32_t loops);
  void setDuration(int32_t e, int32_t segment, int32_t duration);
  void setLevel(int32_t e, int32_t segment, int32_t level);
  // The channel's targets or depths changed: the tick's weights are taken again.
  void settingsChanged() { weightsValid = false; }

  // One tick of all envelopes: each is evaluated and advanced. For a voice that has played
  // (`played`), the envelopes aimed at the levels or the pitch are evaluated again after the
  // advance and their terms added to `sums` in envelope order; with `rates`, the rate's maximum
  // too, from the value each envelope was left with. `settings` are the channel's 128
  // envelopes, `carrierSlots` the slots that are carriers (bit s for slot s).
  void tick(const ModEnvelope* settings, int32_t carrierSlots, bool played, bool rates,
            EnvelopeSums& sums);

 private:
  // The tick steps eight envelopes at once in 16-bit lanes.
  static constexpr int32_t kLanes = 8;
  static constexpr int32_t kGroups = kCount / kLanes;

  bool isIrregular(int32_t e) const {
    const auto u = static_cast<uint32_t>(e);
    return (irregular[u / kLanes] >> (u % kLanes)) & 1;
  }
  int32_t valueNow(int32_t e) const { return isIrregular(e) ? exact[e] : current[e]; }
  // The tick's work on groups of lanes (vector types stay in the source).
  struct Lanes;
  template <bool kSums, bool kRates, bool kKeep, bool kUnusual, bool kPairs>
  void stepAll(const ModEnvelope* settings, int32_t carrierSlots, EnvelopeSums& sums);
  template <bool kRates>
  void stepPlayed(const ModEnvelope* settings, int32_t carrierSlots, EnvelopeSums& sums);
  void stepPlayedOrNot(const ModEnvelope* settings, int32_t carrierSlots, bool played, bool rates,
                       EnvelopeSums& sums);
  // The envelopes of a group that end a segment or cannot be stepped by the sums, one by one
  // (lane bits in `lanes`); each one's value before the step is left in `before`.
  void stepEach(int32_t group, uint32_t lanes);
  void endSegment(int32_t e);
  void stepHeldOrIrregular(int32_t e);
  // The stepping terms of envelope e from its segment, start, level, duration and hold, `time`
  // ticks into the segment.
  void prepare(int32_t e, int32_t time);
  void setGrowth(int32_t e, int32_t growth, int32_t d);
  int32_t timeOf(int32_t e) const;
  void refreshWeights(const ModEnvelope* settings, int32_t carrierSlots);
  // Every envelope holds and none is irregular.
  bool allHolding() const;

  // Stepping, in 16 bits: current[e] is the value at the present time, kept as floor(n / divisor)
  // with n = current * divisor + remainder; a tick adds valueStep - 1 and remainderStep to them
  // (carrying the remainder over the divisor) and takes one from ticksLeft, the ticks to the
  // segment's end. An envelope that holds, or that steps otherwise, has neutral steps. An
  // irregular one (a live edit pushed its time or value out of the controllers' ranges) keeps
  // its value in `exact` and is stepped one by one on every tick.
  alignas(16) std::array<int16_t, kCount> current{};
  alignas(16) std::array<int16_t, kCount> ticksLeft{};
  alignas(16) std::array<int16_t, kCount> remainder{};
  alignas(16) std::array<int16_t, kCount> remainderStep{};
  alignas(16) std::array<int16_t, kCount> divisor{};
  alignas(16) std::array<int16_t, kCount> valueStep{};
  alignas(16) std::array<int32_t, kCount> values{};
  std::array<int32_t, kCount> exact{};
  std::array<int32_t, kCount> before{};
  std::array<uint8_t, kGroups> irregular{};  // lane bits

  std::array<int32_t, kCount> segment{};
  std::array<int32_t, kCount> start{};
  std::array<int32_t, kCount> loops{};
  std::array<int32_t, kCount> loopCount{};
  std::array<int32_t, kCount> heldTime{};  // the time of an envelope that holds or is irregular
  alignas(16) std::array<uint8_t, kCount> holding{};
  std::array<std::array<int32_t, kCount>, ModEnvelope::kSegments> level{};
  std::array<std::array<int32_t, kCount>, ModEnvelope::kSegments> duration{};
  int32_t ticks = 0;

  // The tick's weights, from the channel's targets and depths and the voice's carriers: per
  // envelope the level term's factor for each slot (depth / 1024, or 0 for a slot it does not
  // reach), depth * 32 for the pitch, depth for the LFO rate (in the even lanes and in the odd
  // ones, each with 0 between), and whether the value kept is the one from before the advance
  // (nothing but the LFO rate reads it).
  alignas(16) std::array<std::array<float, 4>, kCount> levelWeight{};
  alignas(16) std::array<int16_t, kCount> pitchWeight{};
  alignas(16) std::array<int16_t, kCount> rateWeightEven{};
  alignas(16) std::array<int16_t, kCount> rateWeightOdd{};
  alignas(16) std::array<int16_t, kCount> keepsBefore{};
  std::array<uint8_t, kGroups> unusualDepth{};  // lane bits: a depth outside 0..127
  bool anyUnusualDepth = false;
  bool anyKeepsBefore = false;
  bool pairsApart = false;  // no envelope 2k reaches a slot that envelope 2k + 1 reaches
  bool noTerms = false;     // no envelope reaches a level, the pitch or the LFO rate
  bool weightsValid = false;
  // Every envelope held through the last tick, which left each one's value at its hold: until
  // something prepares an envelope again, a tick changes nothing but the age.
  bool settled = false;
  int32_t weightsCarrierSlots = 0;
};

}  // namespace koru
