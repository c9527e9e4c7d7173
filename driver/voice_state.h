// Per-voice state of the tone driver (a voice is one chip channel): the note it plays, portamento,
// its two software LFOs and the running state of the channel's 128 modulation envelopes.
// Owned by ToneDriver, used on the audio thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "chip/opm_lfo.h"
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

struct EnvelopeState {
  int32_t segment = 1;
  int32_t time = 0;   // ticks spent in the current segment
  int32_t value = 0;  // current output, 0..1016 (a level x 8)
  int32_t start = 0;  // level the segment started from, 0..127
  int32_t loops = 0;
  int32_t loopCount = 0;
  std::array<int32_t, ModEnvelope::kSegments> level{};
  std::array<int32_t, ModEnvelope::kSegments> duration{};  // ticks, 0..1000
  int32_t age = 0;                                         // ticks since note-on
  // `value` is owed: it is evaluate() of the present state, not yet computed. The tick leaves it
  // so for envelopes of depth 0, whose value nothing reads until a note starts or ends.
  bool valueOwed = false;
  // The envelope holds its sustain or its release: an advance changes nothing but the age. Set
  // where advance() lands in a hold; whatever changes the segments, levels, durations or loops
  // clears it.
  bool holding = false;

  // The value the last evaluation left, computing it first when it is owed.
  int32_t currentValue() {
    settle();
    return value;
  }

  // The owed value, computed now: before anything changes what it is computed from (a new
  // note's levels and durations, a controller's live edit), it must be settled.
  void settle() {
    if (valueOwed) evaluate();
  }

  // Linear from 8 * start at time 0 to 8 * level at the segment's end; stores and returns it.
  // Within a segment the sum stays far inside 32 bits; a segment shortened under its running
  // time by a live edit extrapolates beyond its level until the next step ends it, so the sum is
  // formed in 64 bits and the value held inside 32, however often that happens.
  int32_t evaluate() {
    valueOwed = false;
    const int32_t s = segment;
    const int32_t d = duration[s];
    if (d != 0) {
      value = divideByDuration((int64_t{time} * level[s] + int64_t{d - time} * start) * 8, d);
    } else {
      value = level[s] * 8;
    }
    return value;
  }

  // Time moves on by one tick; a finished segment starts the next from its level. Segments 0-3
  // repeat `loops` times (forever from 127) and then hold level[3]; segment 4, the release,
  // holds level[4]. A segment of duration 0 lasts one tick.
  void advance() {
    time += 1;
    if (time <= duration[segment]) {
      age += 1;
      return;
    }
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
    age += 1;
  }
};

// Segment duration in ticks of a controller value t: t * t * 1000 / 16129, 0 to 10 seconds.
constexpr int32_t envelopeDuration(int32_t t) { return t * t * 1000 / 16129; }

inline constexpr int32_t kNoNote = 255;

struct VoiceState {
  int32_t program = 0;
  int32_t channel = 0;
  int32_t note = kNoNote;       // sounding note; 255 when free or released
  int32_t pitchNote = kNoNote;  // note the pitch follows, kept through the release
  int32_t velocity = 0;
  int32_t portaOffset = 0;  // remaining glide, 1/65536 semitone
  int32_t portaStep = 0;    // glide per tick
  int32_t lfoDelayCount = 0;
  std::array<OpmLfo, 2> softLfo;
  std::array<int32_t, 2> softLfoDelay{};
  std::array<EnvelopeState, ChannelState::kEnvelopes> envelopes{};
  float compAttenuation = 0.0f;  // TL steps
  // Per slot: the velocity and volume part of its attenuation, with the velocity, sense, volume
  // and expression it was computed from.
  struct LevelMemo {
    bool valid = false;
    std::array<int32_t, 4> inputs{};
    float value = 0.0f;
  };
  std::array<LevelMemo, 4> levelMemo{};
};

}  // namespace koru
