// A voice's modulation envelopes stepped eight at a time with SSE2, which every x86-64 processor
// and every i686 processor of the last twenty years has.
#include "driver/envelope_bank.h"

#include <emmintrin.h>

#include <bit>

namespace koru {

namespace {

// Steps that do not end a segment for 32767 ticks nor move the value: ticks left and divisor at
// the top of 16 bits.
constexpr int16_t kNever = INT16_MAX;
// The longest segment the sums step: remainders stay under 2 * 16383 in 16 bits, n under 2^31.
constexpr int32_t kLongestSteppedSegment = 16383;
constexpr int32_t kLevelBits = kTargetCarriers | kTargetM1 | kTargetC1 | kTargetM2 | kTargetC2;

bool isLevel(int32_t x) { return x >= 0 && x <= 127; }

__m128i load(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
void store(void* p, __m128i x) { _mm_store_si128(static_cast<__m128i*>(p), x); }
// Lane k of four floats in all four.
__m128 spread(__m128 x, int32_t k) {
  const __m128i bits = _mm_castps_si128(x);
  switch (k) {
    case 0:
      return _mm_castsi128_ps(_mm_shuffle_epi32(bits, 0x00));
    case 1:
      return _mm_castsi128_ps(_mm_shuffle_epi32(bits, 0x55));
    case 2:
      return _mm_castsi128_ps(_mm_shuffle_epi32(bits, 0xAA));
    default:
      return _mm_castsi128_ps(_mm_shuffle_epi32(bits, 0xFF));
  }
}
__m128i larger(__m128i a, __m128i b) {
  const __m128i greater = _mm_cmpgt_epi32(a, b);
  return _mm_or_si128(_mm_and_si128(greater, a), _mm_andnot_si128(greater, b));
}
int64_t sumOf(__m128i x) {
  alignas(16) std::array<int32_t, 4> lanes;
  store(lanes.data(), x);
  return int64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3];
}
int64_t largestOf(__m128i x) {
  alignas(16) std::array<int32_t, 4> lanes;
  store(lanes.data(), x);
  return std::max({lanes[0], lanes[1], lanes[2], lanes[3]});
}

}  // namespace

EnvelopeBank::EnvelopeBank() {
  for (int32_t e = 0; e < kCount; ++e) set(e, EnvelopeState{});
}

int32_t EnvelopeBank::timeOf(int32_t e) const {
  if (holding[e] || isIrregular(e)) return heldTime[e];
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
// added each tick, and a remainder that reaches d carries one into the value. Exact, and inside
// 16 bits, for levels and starts of 0..127, 0 <= t <= d and d up to 16383.
void EnvelopeBank::prepare(int32_t e, int32_t time) {
  const int32_t s = segment[e];
  const int32_t d = duration[s][e];
  const int32_t to = level[s][e];
  const int32_t from = start[e];
  const uint8_t bit = static_cast<uint8_t>(1 << (e % kLanes));
  const int32_t now = envelopeValue(time, from, to, d);
  settled = false;
  exact[e] = now;
  heldTime[e] = time;
  remainder[e] = 0;
  remainderStep[e] = 0;
  divisor[e] = kNever;
  valueStep[e] = 1;
  irregular[e / kLanes] &= static_cast<uint8_t>(~bit);
  const bool inRange =
      isLevel(to) && isLevel(from) && time >= 0 && time <= d && d <= kLongestSteppedSegment;
  const bool heldInRange = holding[e] && now >= 0 && now <= 8 * 127;
  if (!inRange && !heldInRange) {
    irregular[e / kLanes] |= bit;
    current[e] = 0;
    ticksLeft[e] = 0;
    return;
  }
  current[e] = static_cast<int16_t>(now);
  if (holding[e]) {
    ticksLeft[e] = kNever;
    return;
  }
  ticksLeft[e] = static_cast<int16_t>(d - time);
  if (d == 0) return;
  remainder[e] = static_cast<int16_t>(8 * (time * to + (d - time) * from) - now * d);
  setGrowth(e, 8 * (to - from), d);
}

// The value's growth per tick, split into floor(growth / d) and a remainder of 0..d-1.
inline void EnvelopeBank::setGrowth(int32_t e, int32_t growth, int32_t d) {
  int32_t quotient = growth / d;
  if (growth % d < 0) quotient -= 1;
  valueStep[e] = static_cast<int16_t>(quotient + 1);
  remainderStep[e] = static_cast<int16_t>(growth - quotient * d);
  divisor[e] = static_cast<int16_t>(d);
}

void EnvelopeBank::startNote(int32_t e, const ModEnvelope& settings, bool gliding) {
  // Glide on from where the previous note left the envelope, or start from 0.
  start[e] = gliding ? values[e] / 8 : 0;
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

void EnvelopeBank::stepEach(int32_t group, uint32_t lanes) {
  for (; lanes != 0; lanes &= lanes - 1) {
    const int32_t lane = std::countr_zero(lanes);
    const int32_t e = kLanes * group + lane;
    if (holding[e] || ((irregular[group] >> lane) & 1)) {
      stepHeldOrIrregular(e);
    } else {
      endSegment(e);
    }
  }
}

// An envelope that holds (after 32767 ticks) or is irregular: a step of the record form.
[[gnu::noinline]] void EnvelopeBank::stepHeldOrIrregular(int32_t e) {
  before[e] = valueNow(e);
  EnvelopeState s = get(e);
  s.advance();
  segment[e] = s.segment;
  start[e] = s.start;
  loopCount[e] = s.loopCount;
  holding[e] = s.holding;
  prepare(e, s.time);
}

// The common step that is not a plain sum: a segment in the controllers' ranges has run out and
// the next starts from its level (the advance of EnvelopeState, then prepare() at time 0).
inline void EnvelopeBank::endSegment(int32_t e) {
  int32_t s = segment[e];
  const int32_t from = level[s][e];
  // The segment ran its full time: the value was its level.
  before[e] = 8 * from;
  start[e] = from;
  s += 1;
  if (s >= 4) {
    if (s == 4 && (loopCount[e] < loops[e] || loops[e] >= 127)) {
      loopCount[e] += 1;
      s = 0;
    } else {
      segment[e] = s - 1;
      holding[e] = 1;
      prepare(e, duration[s - 1][e]);
      return;
    }
  }
  segment[e] = s;
  const int32_t d = duration[s][e];
  const int32_t to = level[s][e];
  if (!isLevel(to) || d < 0 || d > kLongestSteppedSegment) {
    prepare(e, 0);
    return;
  }
  ticksLeft[e] = static_cast<int16_t>(d);
  remainder[e] = 0;
  if (d == 0) {
    current[e] = static_cast<int16_t>(8 * to);
    remainderStep[e] = 0;
    divisor[e] = kNever;
    valueStep[e] = 1;
    return;
  }
  current[e] = static_cast<int16_t>(8 * from);
  setGrowth(e, 8 * (to - from), d);
}

void EnvelopeBank::refreshWeights(const ModEnvelope* settings, int32_t carrierSlots) {
  unusualDepth.fill(0);
  anyUnusualDepth = false;
  anyKeepsBefore = false;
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
    if (usual != depth) {
      unusualDepth[e / kLanes] |= static_cast<uint8_t>(1 << (e % kLanes));
      anyUnusualDepth = true;
    }
    pitchWeight[e] = static_cast<int16_t>((target & kTargetPitch) ? usual * 32 : 0);
    const int16_t rate = static_cast<int16_t>((target & kTargetLfoFrequency) ? usual : 0);
    rateWeightEven[e] = e % 2 == 0 ? rate : 0;
    rateWeightOdd[e] = e % 2 == 1 ? rate : 0;
    anyKeepsBefore = anyKeepsBefore || keepsBefore[e] != 0;
  }
  noTerms = !anyUnusualDepth;
  for (int32_t e = 0; e < kCount; ++e) {
    for (int32_t slot = 0; slot < 4; ++slot) noTerms = noTerms && levelWeight[e][slot] == 0.0f;
    noTerms = noTerms && pitchWeight[e] == 0 && rateWeightEven[e] == 0 && rateWeightOdd[e] == 0;
  }
  pairsApart = true;
  for (int32_t e = 0; e < kCount; e += 2) {
    for (int32_t slot = 0; slot < 4; ++slot) {
      if (levelWeight[e][slot] != 0.0f && levelWeight[e + 1][slot] != 0.0f) pairsApart = false;
    }
  }
  weightsValid = true;
  weightsCarrierSlots = carrierSlots;
}

void EnvelopeBank::tick(const ModEnvelope* settings, int32_t carrierSlots, bool played, bool rates,
                        EnvelopeSums& sums) {
  ticks += 1;
  // Settled, a tick would only count the age, which `ticks` holds for all (a hold's ticks left,
  // which count down to its next preparation, only wait). A voice that has played gathers
  // nothing when no envelope reaches a level, the pitch or the rate: the full tick's terms are
  // then +0.0, which leave each level's sum as it is except that a -0.0 becomes +0.0, as the
  // one add here makes it.
  if (settled) {
    if (!played) return;
    if (weightsValid && weightsCarrierSlots == carrierSlots && noTerms) {
      for (float& attenuation : sums.attenuation) attenuation += 0.0f;
      return;
    }
  }
  // All held before the step: the step evaluates each at its hold and leaves it there.
  const bool held = allHolding();
  stepPlayedOrNot(settings, carrierSlots, played, rates, sums);
  settled = held;
}

bool EnvelopeBank::allHolding() const {
  const __m128i one = _mm_set1_epi8(1);
  __m128i all = _mm_set1_epi8(-1);
  for (int32_t i = 0; i < kCount; i += 16) {
    all = _mm_and_si128(all, _mm_cmpeq_epi8(load(&holding[i]), one));
  }
  if (_mm_movemask_epi8(all) != 0xFFFF) return false;
  for (const uint8_t lanes : irregular) {
    if (lanes != 0) return false;
  }
  return true;
}

void EnvelopeBank::stepPlayedOrNot(const ModEnvelope* settings, int32_t carrierSlots, bool played,
                                   bool rates, EnvelopeSums& sums) {
  if (!played) {
    stepAll<false, false, false, false, false>(settings, carrierSlots, sums);
    return;
  }
  if (!weightsValid || weightsCarrierSlots != carrierSlots) {
    refreshWeights(settings, carrierSlots);
  }
  if (rates) {
    stepPlayed<true>(settings, carrierSlots, sums);
  } else {
    stepPlayed<false>(settings, carrierSlots, sums);
  }
}

// The variants for what the weights hold: whether an envelope keeps its value from before the
// advance, whether neighbours' terms may go onto the sums as pairs; a depth out of range takes the
// general one.
template <bool kRates>
void EnvelopeBank::stepPlayed(const ModEnvelope* settings, int32_t carrierSlots,
                              EnvelopeSums& sums) {
  if (anyUnusualDepth) {
    stepAll<true, kRates, true, true, false>(settings, carrierSlots, sums);
  } else if (anyKeepsBefore) {
    if (pairsApart) {
      stepAll<true, kRates, true, false, true>(settings, carrierSlots, sums);
    } else {
      stepAll<true, kRates, true, false, false>(settings, carrierSlots, sums);
    }
  } else if (pairsApart) {
    stepAll<true, kRates, false, false, true>(settings, carrierSlots, sums);
  } else {
    stepAll<true, kRates, false, false, false>(settings, carrierSlots, sums);
  }
}

struct EnvelopeBank::Lanes {
  // What the tick gathers over the groups: the slots' attenuations (float, in envelope order),
  // the pitch's and the rate's 32-bit lanes, and the 64-bit shares of groups summed one by one.
  struct Gather {
    __m128 attenuation;
    __m128i pitch = _mm_setzero_si128();
    __m128i rateEven = _mm_setzero_si128();
    __m128i rateOdd = _mm_setzero_si128();
    int64_t pitchEach = 0;
    int64_t rateEach = 0;
  };

  // The value kept: the one after the advance, or before it where `keepsBefore` says so.
  template <bool kSums, bool kKeep>
  [[gnu::always_inline]] static __m128i kept(const EnvelopeBank& b, int32_t i, __m128i was,
                                             __m128i now) {
    if constexpr (!kSums) return was;
    if constexpr (kKeep) {
      return _mm_xor_si128(now, _mm_and_si128(_mm_xor_si128(was, now), load(&b.keepsBefore[i])));
    }
    return now;
  }

  // The terms of a group whose eight values (`kept`, 0..1016, and the same in two halves of
  // 32-bit lanes) are all in range and whose depths are 0..127. kPairs: no two neighbours (2k,
  // 2k + 1) reach the same slot, so in each slot one of a pair's terms is +0 and their sum is
  // exact: the pair goes onto the slot's sum as one term, the same float as one after the other,
  // and the chain of dependent adds is half as long.
  template <bool kRates, bool kPairs>
  [[gnu::always_inline]] static void add(const EnvelopeBank& b, Gather& sums, int32_t i,
                                         __m128i kept, __m128i low, __m128i high) {
    const __m128i full = _mm_set1_epi32(1024);
    const __m128 stepsLow = _mm_cvtepi32_ps(_mm_sub_epi32(full, low));
    const __m128 stepsHigh = _mm_cvtepi32_ps(_mm_sub_epi32(full, high));
    for (int32_t k = 0; k < kLanes; k += 2) {
      const __m128 steps = k < 4 ? stepsLow : stepsHigh;
      const __m128 first =
          _mm_mul_ps(spread(steps, k % 4), _mm_load_ps(b.levelWeight[i + k].data()));
      const __m128 second =
          _mm_mul_ps(spread(steps, k % 4 + 1), _mm_load_ps(b.levelWeight[i + k + 1].data()));
      if constexpr (kPairs) {
        sums.attenuation = _mm_add_ps(sums.attenuation, _mm_add_ps(first, second));
      } else {
        sums.attenuation = _mm_add_ps(_mm_add_ps(sums.attenuation, first), second);
      }
    }
    sums.pitch = _mm_add_epi32(sums.pitch, _mm_madd_epi16(kept, load(&b.pitchWeight[i])));
    if constexpr (kRates) {
      sums.rateEven = larger(_mm_madd_epi16(kept, load(&b.rateWeightEven[i])), sums.rateEven);
      sums.rateOdd = larger(_mm_madd_epi16(kept, load(&b.rateWeightOdd[i])), sums.rateOdd);
    }
  }

  // A group's terms one envelope at a time, for values or depths the sums cannot hold.
  template <bool kRates>
  static void addEach(const EnvelopeBank& b, Gather& sums, int32_t group,
                      const ModEnvelope* settings, int32_t carrierSlots) {
    alignas(16) std::array<float, 4> attenuation;
    _mm_store_ps(attenuation.data(), sums.attenuation);
    for (int32_t e = kLanes * group; e < kLanes * (group + 1); ++e) {
      const int32_t target = settings[e].target;
      const int32_t depth = settings[e].depth;
      const int32_t value = b.values[e];
      if (target & kLevelBits) {
        const float term = envelopeLevelTerm(value, depth);
        const int32_t slots = targetSlots(target, carrierSlots);
        for (int32_t s = 0; s < 4; ++s) {
          if (slots & (1 << s)) attenuation[s] += term;
        }
      }
      if (target & kTargetPitch) sums.pitchEach += int64_t{depth} * value * 32;
      if (kRates && (target & kTargetLfoFrequency)) {
        sums.rateEach = std::max(sums.rateEach, int64_t{depth} * value);
      }
    }
    sums.attenuation = _mm_load_ps(attenuation.data());
  }

  // A group with lanes that end a segment or are irregular: those step one by one, then the
  // group's values are kept and its terms added, one by one where a value or depth is out of
  // range.
  template <bool kSums, bool kRates, bool kKeep>
  [[gnu::noinline]] static void finish(EnvelopeBank& b, Gather& sums, int32_t g, uint32_t slow,
                                       __m128i was, const ModEnvelope* settings,
                                       int32_t carrierSlots) {
    const int32_t i = kLanes * g;
    // Lanes irregular before or after the step: their values are not in the 16-bit lanes.
    uint32_t irregularLanes = b.irregular[g];
    b.stepEach(g, slow);
    irregularLanes |= b.irregular[g];
    const __m128i values = kept<kSums, kKeep>(b, i, was, load(&b.current[i]));
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi16(values, zero);
    const __m128i high = _mm_unpackhi_epi16(values, zero);
    store(&b.values[i], low);
    store(&b.values[i + 4], high);
    for (uint32_t lanes = irregularLanes; lanes != 0; lanes &= lanes - 1) {
      const int32_t e = i + std::countr_zero(lanes);
      b.values[e] = !kSums || b.keepsBefore[e] ? b.before[e] : b.valueNow(e);
    }
    if constexpr (kSums) {
      if ((irregularLanes | b.unusualDepth[g]) != 0) {
        addEach<kRates>(b, sums, g, settings, carrierSlots);
      } else {
        add<kRates, false>(b, sums, i, values, low, high);
      }
    }
  }
};

// For each group of eight: the value before the step is kept, the eight step at once in 16-bit
// lanes, and those that end a segment (ticks left below 0) or are irregular step one by one. The
// value the envelope keeps is the one after the advance where a level or pitch write reads it
// again, else the one before. Each envelope's level term, float(1024 - value) * depth / 1024, is
// exact in single precision for values of 0..1016 and depths of 0..127, and is added to all four
// slots at once (0 where the envelope does not reach a slot, which leaves the slot's sum as it
// was), so every slot sums its terms in envelope order. pmaddwd multiplies the 16-bit values by
// the 16-bit weights and adds neighbours: the pitch's 32-bit lanes stay under 2^31 (32 envelopes
// of at most 127 * 32 * 1016 each); for the rate's maximum every other weight is 0. kKeep: some
// envelope keeps its value from before the advance; kUnusual: some depth is outside 0..127;
// kPairs: no two neighbours reach the same slot (Lanes::add).
template <bool kSums, bool kRates, bool kKeep, bool kUnusual, bool kPairs>
void EnvelopeBank::stepAll(const ModEnvelope* settings, int32_t carrierSlots, EnvelopeSums& sums) {
  Lanes::Gather gather;
  gather.attenuation = _mm_loadu_ps(sums.attenuation.data());
  const __m128i one = _mm_set1_epi16(1);
  const __m128i zero = _mm_setzero_si128();
  for (int32_t g = 0; g < kGroups; ++g) {
    const int32_t i = kLanes * g;
    const __m128i was = load(&current[i]);
    const __m128i left = _mm_sub_epi16(load(&ticksLeft[i]), one);
    const __m128i d = load(&divisor[i]);
    __m128i r = _mm_add_epi16(load(&remainder[i]), load(&remainderStep[i]));
    // -1 where the remainder stays under the divisor: no carry.
    const __m128i noCarry = _mm_cmpgt_epi16(d, r);
    r = _mm_sub_epi16(r, _mm_andnot_si128(noCarry, d));
    const __m128i now = _mm_add_epi16(_mm_add_epi16(was, load(&valueStep[i])), noCarry);
    store(&ticksLeft[i], left);
    store(&remainder[i], r);
    store(&current[i], now);
    // Irregular lanes have no ticks left at any tick, so they are among the slow ones.
    const auto slow = static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(left, zero)));
    if (slow != 0) {
      Lanes::finish<kSums, kRates, kKeep>(*this, gather, g, slow, was, settings, carrierSlots);
      continue;
    }
    const __m128i kept = Lanes::kept<kSums, kKeep>(*this, i, was, now);
    const __m128i low = _mm_unpacklo_epi16(kept, zero);
    const __m128i high = _mm_unpackhi_epi16(kept, zero);
    store(&values[i], low);
    store(&values[i + 4], high);
    if constexpr (kSums) {
      if (kUnusual && unusualDepth[g] != 0) {
        Lanes::addEach<kRates>(*this, gather, g, settings, carrierSlots);
      } else {
        Lanes::add<kRates, kPairs>(*this, gather, i, kept, low, high);
      }
    }
  }
  if constexpr (kSums) {
    _mm_storeu_ps(sums.attenuation.data(), gather.attenuation);
    sums.pitch += gather.pitchEach + sumOf(gather.pitch);
    if constexpr (kRates) {
      sums.rate = std::max(
          {sums.rate, gather.rateEach, largestOf(gather.rateEven), largestOf(gather.rateOdd)});
    }
  }
}

}  // namespace koru
