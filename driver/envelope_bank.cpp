// A voice's modulation envelopes stepped four at a time with SSE2, which every x86-64 processor
// and every i686 processor of the last twenty years has.
#include "driver/envelope_bank.h"

#include <emmintrin.h>

namespace koru {

namespace {

// Steps that never end a segment nor move the value: ticks left and divisor out of reach.
constexpr int32_t kNever = 1 << 30;
// A segment the sums can step: its durations keep n under 2^31.
constexpr int32_t kLongestSteppedSegment = 1 << 20;
constexpr int32_t kLevelBits = kTargetCarriers | kTargetM1 | kTargetC1 | kTargetM2 | kTargetC2;

bool isLevel(int32_t x) { return x >= 0 && x <= 127; }

__m128i load(const int32_t* p) { return _mm_load_si128(reinterpret_cast<const __m128i*>(p)); }
void store(int32_t* p, __m128i x) { _mm_store_si128(reinterpret_cast<__m128i*>(p), x); }

}  // namespace

EnvelopeBank::EnvelopeBank() {
  for (int32_t e = 0; e < kCount; ++e) set(e, EnvelopeState{});
}

int32_t EnvelopeBank::timeOf(int32_t e) const {
  if (holding[e] || (irregular[e / 4] & (1 << (e % 4)))) return heldTime[e];
  return duration[segment[e]][e] - ticksLeft[e];
}

EnvelopeState EnvelopeBank::get(int32_t e) const {
  EnvelopeState s;
  s.segment = segment[e];
  s.time = timeOf(e);
  s.value = values[e];
  s.start = start[e];
  s.loops = loops[e];
  s.loopCount = loopCount[e];
  for (int32_t j = 0; j < ModEnvelope::kSegments; ++j) {
    s.level[j] = level[j][e];
    s.duration[j] = duration[j][e];
  }
  s.age = ticks;
  s.holding = holding[e] != 0;
  return s;
}

void EnvelopeBank::set(int32_t e, const EnvelopeState& state) {
  segment[e] = state.segment;
  start[e] = state.start;
  loops[e] = state.loops;
  loopCount[e] = state.loopCount;
  for (int32_t j = 0; j < ModEnvelope::kSegments; ++j) {
    level[j][e] = state.level[j];
    duration[j][e] = state.duration[j];
  }
  holding[e] = state.holding;
  values[e] = state.value;
  prepare(e, state.time);
}

// Within a segment the value is floor(n(t) / d) with n(t) = 8 * (t * level + (d - t) * start),
// which grows by 8 * (level - start) per tick: the quotient and remainder of that growth by d are
// added each tick, and a remainder that reaches d carries one into the value. Exact while n stays
// within 0..2^31, that is for levels and starts of 0..127, 0 <= t <= d and d up to 2^20.
void EnvelopeBank::prepare(int32_t e, int32_t time) {
  const int32_t s = segment[e];
  const int32_t d = duration[s][e];
  const int32_t to = level[s][e];
  const int32_t from = start[e];
  const int32_t bit = 1 << (e % 4);
  current[e] = envelopeValue(time, from, to, d);
  heldTime[e] = time;
  remainder[e] = 0;
  remainderStep[e] = 0;
  divisor[e] = kNever;
  valueStep[e] = 1;
  irregular[e / 4] &= ~bit;
  const bool inRange = isLevel(to) && isLevel(from) && time >= 0 && time <= d &&
                       d <= kLongestSteppedSegment;
  if (!inRange && !(holding[e] && current[e] >= 0 && current[e] <= 8 * 127)) {
    irregular[e / 4] |= bit;
    ticksLeft[e] = 0;
    return;
  }
  if (holding[e]) {
    ticksLeft[e] = kNever;
    return;
  }
  ticksLeft[e] = d - time;
  if (d == 0) return;
  const int32_t n = 8 * (time * to + (d - time) * from);
  remainder[e] = n - current[e] * d;
  const int32_t growth = 8 * (to - from);
  int32_t quotient = growth / d;
  if (growth % d < 0) quotient -= 1;
  valueStep[e] = quotient + 1;
  remainderStep[e] = growth - quotient * d;
  divisor[e] = d;
}

void EnvelopeBank::startNote(int32_t e, const ModEnvelope& settings) {
  // Glide on from where the previous note left the envelope.
  start[e] = values[e] / 8;
  loops[e] = settings.loops;
  for (int32_t j = 0; j < ModEnvelope::kSegments; ++j) {
    level[j][e] = settings.level[j];
    duration[j][e] = envelopeDuration(settings.time[j]);
  }
  segment[e] = 0;
  loopCount[e] = 0;
  holding[e] = 0;
  prepare(e, 0);
}

void EnvelopeBank::release(int32_t e) {
  start[e] = values[e] / 8;
  segment[e] = 4;
  holding[e] = 0;
  prepare(e, 0);
}

void EnvelopeBank::setLoops(int32_t e, int32_t count) {
  const int32_t time = timeOf(e);
  loops[e] = count;
  holding[e] = 0;
  prepare(e, time);
}

void EnvelopeBank::setDuration(int32_t e, int32_t j, int32_t ticksLong) {
  const int32_t time = timeOf(e);
  duration[j][e] = ticksLong;
  holding[e] = 0;
  prepare(e, time);
}

void EnvelopeBank::setLevel(int32_t e, int32_t j, int32_t to) {
  const int32_t time = timeOf(e);
  level[j][e] = to;
  holding[e] = 0;
  prepare(e, time);
}

void EnvelopeBank::stepEach(int32_t group, int32_t lanes) {
  for (int32_t lane = 0; lane < 4; ++lane) {
    if (!(lanes & (1 << lane))) continue;
    const int32_t e = 4 * group + lane;
    // The sums have already taken the tick off ticksLeft.
    EnvelopeState s = get(e);
    if (!holding[e] && !(irregular[group] & (1 << lane))) s.time -= 1;
    s.advance();
    segment[e] = s.segment;
    start[e] = s.start;
    loopCount[e] = s.loopCount;
    holding[e] = s.holding;
    prepare(e, s.time);
  }
}

void EnvelopeBank::refreshWeights(const ModEnvelope* settings, int32_t carrierSlots) {
  unusualDepth.fill(0);
  for (int32_t e = 0; e < kCount; ++e) {
    const int32_t target = settings[e].target;
    const int32_t depth = settings[e].depth;
    const int32_t slots = targetSlots(target, carrierSlots);
    for (int32_t s = 0; s < 4; ++s) {
      levelWeight[e][s] = (slots & (1 << s)) ? static_cast<float>(depth) / 1024.0f : 0.0f;
    }
    keepsBefore[e] = (target & (kLevelBits | kTargetPitch)) == 0 ? -1 : 0;
    // Depths outside the controllers' range are summed one by one (addEach).
    const int32_t usual = isLevel(depth) ? depth : 0;
    if (usual != depth) unusualDepth[e / 4] |= 1 << (e % 4);
    pitchWeight[e] = (target & kTargetPitch) ? usual * 32 : 0;
    rateWeight[e] = (target & kTargetLfoFrequency) ? usual : 0;
  }
  weightsValid = true;
  weightsCarrierSlots = carrierSlots;
}

void EnvelopeBank::tick(const ModEnvelope* settings, int32_t carrierSlots, bool played, bool rates,
                        EnvelopeSums& sums) {
  ticks += 1;
  if (!played) {
    stepAll<false, false>(settings, carrierSlots, sums);
    return;
  }
  if (!weightsValid || weightsCarrierSlots != carrierSlots) {
    refreshWeights(settings, carrierSlots);
  }
  if (rates) {
    stepAll<true, true>(settings, carrierSlots, sums);
  } else {
    stepAll<true, false>(settings, carrierSlots, sums);
  }
}

// For each group of four: the value before the step is kept, the four step at once, and those
// that end a segment (ticks left below 0) or are irregular step one by one. The value the
// envelope keeps is the one after the advance where a level or pitch write reads it again, else
// the one before. Each envelope's level term, float(1024 - value) * depth / 1024, is exact in
// single precision for values of 0..1016 and depths of 0..127, and is added to all four slots at
// once (0 where the envelope does not reach a slot, which leaves the slot's sum as it was), so
// every slot sums its terms in envelope order. pmaddwd multiplies the 16-bit values by the 16-bit
// weights; the pitch's lanes stay under 2^31 (32 envelopes of at most 127 * 32 * 1016 each).
template <bool kSums, bool kRates>
void EnvelopeBank::stepAll(const ModEnvelope* settings, int32_t carrierSlots,
                           EnvelopeSums& sums) {
  __m128 attenuation = _mm_loadu_ps(sums.attenuation.data());
  __m128i pitch = _mm_setzero_si128();
  __m128i rate = _mm_setzero_si128();
  int64_t pitchEach = 0;
  int64_t rateEach = 0;
  const __m128i one = _mm_set1_epi32(1);
  const __m128i full = _mm_set1_epi32(1024);
  for (int32_t g = 0; g < kGroups; ++g) {
    const int32_t i = 4 * g;
    const __m128i before = load(&current[i]);
    const __m128i left = _mm_sub_epi32(load(&ticksLeft[i]), one);
    const __m128i d = load(&divisor[i]);
    __m128i r = _mm_add_epi32(load(&remainder[i]), load(&remainderStep[i]));
    // -1 where the remainder stays under the divisor: no carry.
    const __m128i noCarry = _mm_cmpgt_epi32(d, r);
    r = _mm_sub_epi32(r, _mm_andnot_si128(noCarry, d));
    __m128i after = _mm_add_epi32(_mm_add_epi32(before, load(&valueStep[i])), noCarry);
    store(&ticksLeft[i], left);
    store(&remainder[i], r);
    store(&current[i], after);
    const int32_t wasIrregular = irregular[g];
    const int32_t slow = _mm_movemask_ps(_mm_castsi128_ps(left)) | wasIrregular;
    if (slow != 0) {
      stepEach(g, slow);
      after = load(&current[i]);
    }
    __m128i kept = before;
    if constexpr (kSums) {
      const __m128i keepBefore = load(&keepsBefore[i]);
      kept = _mm_xor_si128(after, _mm_and_si128(_mm_xor_si128(before, after), keepBefore));
    }
    store(&values[i], kept);
    if constexpr (kSums) {
      if ((wasIrregular | irregular[g] | unusualDepth[g]) != 0) {
        alignas(16) std::array<float, 4> each;
        _mm_store_ps(each.data(), attenuation);
        addEach<kRates>(g, settings, carrierSlots, each, pitchEach, rateEach);
        attenuation = _mm_load_ps(each.data());
        continue;
      }
      const __m128 steps = _mm_cvtepi32_ps(_mm_sub_epi32(full, kept));
      attenuation = _mm_add_ps(
          attenuation,
          _mm_mul_ps(_mm_shuffle_ps(steps, steps, 0x00), _mm_load_ps(levelWeight[i].data())));
      attenuation = _mm_add_ps(
          attenuation,
          _mm_mul_ps(_mm_shuffle_ps(steps, steps, 0x55), _mm_load_ps(levelWeight[i + 1].data())));
      attenuation = _mm_add_ps(
          attenuation,
          _mm_mul_ps(_mm_shuffle_ps(steps, steps, 0xAA), _mm_load_ps(levelWeight[i + 2].data())));
      attenuation = _mm_add_ps(
          attenuation,
          _mm_mul_ps(_mm_shuffle_ps(steps, steps, 0xFF), _mm_load_ps(levelWeight[i + 3].data())));
      pitch = _mm_add_epi32(pitch, _mm_madd_epi16(kept, load(&pitchWeight[i])));
      if constexpr (kRates) {
        const __m128i product = _mm_madd_epi16(kept, load(&rateWeight[i]));
        const __m128i larger = _mm_cmpgt_epi32(product, rate);
        rate = _mm_or_si128(_mm_and_si128(larger, product), _mm_andnot_si128(larger, rate));
      }
    }
  }
  if constexpr (kSums) {
    _mm_storeu_ps(sums.attenuation.data(), attenuation);
    alignas(16) std::array<int32_t, 4> lanes;
    store(lanes.data(), pitch);
    sums.pitch += pitchEach + int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
    if constexpr (kRates) {
      store(lanes.data(), rate);
      sums.rate = std::max({sums.rate, rateEach, int64_t{lanes[0]}, int64_t{lanes[1]},
                            int64_t{lanes[2]}, int64_t{lanes[3]}});
    }
  }
}

template <bool kRates>
void EnvelopeBank::addEach(int32_t group, const ModEnvelope* settings, int32_t carrierSlots,
                           std::array<float, 4>& attenuation, int64_t& pitch,
                           int64_t& rate) const {
  for (int32_t e = 4 * group; e < 4 * group + 4; ++e) {
    const int32_t target = settings[e].target;
    const int32_t depth = settings[e].depth;
    const int32_t value = values[e];
    if (target & kLevelBits) {
      const float term = envelopeLevelTerm(value, depth);
      const int32_t slots = targetSlots(target, carrierSlots);
      for (int32_t s = 0; s < 4; ++s) {
        if (slots & (1 << s)) attenuation[s] += term;
      }
    }
    if (target & kTargetPitch) pitch += int64_t{depth} * value * 32;
    if (kRates && (target & kTargetLfoFrequency)) rate = std::max(rate, int64_t{depth} * value);
  }
}

}  // namespace koru
