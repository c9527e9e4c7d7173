#include "chip/opm_operator.h"

#include <algorithm>
#include <bit>

namespace koru {
namespace {

// The state that follows when the level reaches the state's limit, and when it reaches the bottom
// of the range (level step 63). The Attack entries are unused: attack ends by its own rule.
constexpr int32_t kNextState[6] = {OpmOperator::kDecay,      OpmOperator::kSustain,
                                   OpmOperator::kSustainMax, OpmOperator::kSustainMax,
                                   OpmOperator::kReleaseMax, OpmOperator::kReleaseMax};
constexpr int32_t kNextStateAtMax[6] = {OpmOperator::kDecay,      OpmOperator::kSustainMax,
                                        OpmOperator::kSustainMax, OpmOperator::kSustainMax,
                                        OpmOperator::kReleaseMax, OpmOperator::kReleaseMax};

}  // namespace

void OpmOperator::init() {
  input = 0;
  phase = 0;
  step = 0;
  amEnable = 0;
  amplitude = 0;
  feedback = 0;
  lastOutput = 0;
  feedbackShift = 31;
  semitone = 68;
  kc = 89;
  kf = 5;
  ar = 10;
  d1r = 10;
  d2r = 5;
  rr = 15;
  ks = 1;
  dt2 = 0;
  dt1 = 0;
  nfrq = 0;
  tl = 8;
  mul = 2;
  noisePeriod = 0;
  noiseValue = 1;
  noiseStep = tables != nullptr ? tables->noiseStep : 0;
  noiseCounter = 0;

  stateTable[kAttack] = {kNeverMask, kNeverMatch, 0, 0};
  stateTable[kDecay] = {kNeverMask, kNeverMatch, 0, kSustainLevelTable[0]};
  stateTable[kSustain] = {kNeverMask, kNeverMatch, 0, 63};
  stateTable[kSustainMax] = {kNeverMask, kNeverMatch, 0, 63};
  stateTable[kRelease] = {kNeverMask, kNeverMatch, 0, 63};
  stateTable[kReleaseMax] = {kNeverMask, kNeverMatch, 0, 63};
  enterState(kReleaseMax);
  level = 1024;
  levelFraction = 0;

  updateRates();
  updatePitch();
  updateDetune();
  cachedAm = kAmDirty;
  lastSine = 0;
}

void OpmOperator::applyRates() {
  noiseStep = tables->noiseStep;
  computeNoisePeriod();
  updateRates();
  updatePitch();
  updateDetune();
}

void OpmOperator::setKeyCode(int32_t data) {
  semitone = semitoneOf(data);
  kc = (data & 127) + 1;
  updatePitch();
  updateDetune();
  updateRates();
}

void OpmOperator::setKeyFraction(int32_t data) {
  kf = (data >> 2) & 63;
  updatePitch();
}

void OpmOperator::setDt1Mul(int32_t data) {
  dt1 = (data >> 4) & 7;
  const int32_t m = data & 15;
  mul = m != 0 ? 2 * m : 1;
  updateDetune();
}

void OpmOperator::setTotalLevel(int32_t data) {
  tl = (128 - (data & 127)) * 8;
  cachedAm = kAmDirty;
}

void OpmOperator::setKsAr(int32_t data) {
  ks = (data >> 6) & 3;
  ar = data & 31;
  updateRates();
}

void OpmOperator::setAmeD1r(int32_t data) {
  d1r = data & 31;
  setRateEntryForRate(kDecay, d1r);
  amEnable = (data & 0x80) ? -1 : 0;
}

void OpmOperator::setDt2D2r(int32_t data) {
  dt2 = kDetune2Table[(data >> 6) & 3];
  updatePitch();
  d2r = data & 31;
  setRateEntryForRate(kSustain, d2r);
}

void OpmOperator::setD1lRr(int32_t data) {
  stateTable[kDecay].limit = kSustainLevelTable[(data >> 4) & 15];
  if (state == kDecay) levelLimit = stateTable[kDecay].limit;
  rr = data & 15;
  updateRelease();
}

void OpmOperator::setNoise(int32_t data) {
  if ((data ^ nfrq) & 0x80) cachedAm = kAmDirty;
  nfrq = data;
  computeNoisePeriod();
}

void OpmOperator::keyOn() {
  if (state < kRelease) return;
  phase = 0;
  if (level == 0) {
    enterState(stateTable[kDecay].limit == 0 ? kSustain : kDecay);
  } else {
    enterState(kAttack);
  }
}

// A key off within the envelope's last 16 steps above silence (1.5 dB of the 96 dB range of the
// 10-bit level) ends the note at once.
void OpmOperator::keyOff() {
  constexpr int32_t kNearSilence = 1024 - 16;
  enterState(kRelease);
  if ((level & ~15) >= kNearSilence) {
    level = 1024;
    enterState(kReleaseMax);
  }
}

void OpmOperator::enterState(int32_t next) {
  const StateEntry& entry = stateTable[next];
  state = next;
  useRate(entry.mask, entry.match, entry.add);
  levelLimit = entry.limit;
}

void OpmOperator::setRateEntry(int32_t which, int32_t mask, int32_t add) {
  StateEntry& entry = stateTable[which];
  entry.mask = mask;
  entry.match = mask >> 1;  // also right for the never-matching 0x1001 / 0x800
  entry.add = add;
  if (state == which) useRate(entry.mask, entry.match, entry.add);
}

// Every mask of the rate table is 2^b - 1, which matches one counter value in 2^b; the one that
// never matches belongs to no group. The group an operator is in follows from its mask.
void OpmOperator::useRate(int32_t mask, int32_t match, int32_t add) {
  const int32_t was = rateGroupOf(rateMask);
  const int32_t group = rateGroupOf(mask);
  rateMask = mask;
  rateMatch = match;
  rateAdd = add;
  if (group == was || rateGroups == nullptr) return;
  if (was >= 0) (*rateGroups)[was] &= ~rateBit;
  if (group >= 0) (*rateGroups)[group] |= rateBit;
}

int32_t OpmOperator::rateGroupOf(int32_t mask) {
  return mask == kNeverMask ? -1 : std::popcount(static_cast<uint32_t>(mask));
}

// Decay and sustain: a rate of 0 holds the level; otherwise rate index 2 * rate + key scaling.
void OpmOperator::setRateEntryForRate(int32_t which, int32_t rate) {
  if (rate == 0) {
    setRateEntry(which, kNeverMask, 0);
    return;
  }
  const int32_t r = (kc >> (5 - ks)) + 2 * rate;
  setRateEntry(which, kRateTable[r].mask, kRateTable[r].add);
}

// Attack from rate index 62 on adds 16 whole steps, which ends the attack at its first step.
void OpmOperator::updateAttackEntry() {
  if (ar == 0) {
    setRateEntry(kAttack, kNeverMask, 0);
    return;
  }
  const int32_t r = (kc >> (5 - ks)) + 2 * ar;
  setRateEntry(kAttack, kRateTable[r].mask, r < 62 ? kRateTable[r].add : 128);
}

// Release runs at 4 * RR + 2 plus key scaling and cannot be switched off.
void OpmOperator::updateRelease() {
  const int32_t r = (kc >> (5 - ks)) + 4 * rr + 2;
  setRateEntry(kRelease, kRateTable[r].mask, kRateTable[r].add);
}

void OpmOperator::updateRates() {
  updateAttackEntry();
  setRateEntryForRate(kDecay, d1r);
  setRateEntryForRate(kSustain, d2r);
  updateRelease();
}

void OpmOperator::updatePitch() {
  pitch = semitone * 64 + dt2 + kf;
  updateStep();
}

void OpmOperator::updateDetune() {
  const int32_t value = tables != nullptr ? tables->detune[(kc & 0xFC) + (dt1 & 3)] : 0;
  dt1Step = (dt1 & 4) ? -value : value;
  updateStep();
}

// Phase increment per output sample at the current pitch, detune, multiple and LFO pitch value:
// the product's low 32 bits, then an arithmetic shift. Entry plus detune and the product are
// formed in 64 bits, because below an output rate of about 620 Hz a step table entry keeps only its
// low 32 bits. What the entry and the product drop are whole multiples of 2^32, that is of 2^25
// after the shift: 32 waveform periods of 2^20 phase units, so the sine is the same.
void OpmOperator::updateStep() {
  if (tables == nullptr) return;
  const int64_t product = (int64_t{tables->step[pitch + cachedPm]} + dt1Step) * mul;
  step = static_cast<int32_t>(static_cast<uint32_t>(product)) >> 7;
}

void OpmOperator::computeNoisePeriod() {
  if (nfrq & 0x80) {
    // One noise value per (32 - NFRQ) chip samples, but at most one per output sample.
    noisePeriod = std::max((32 - (nfrq & 31)) << 25, noiseStep);
    noiseCounter = noisePeriod;
  } else {
    noisePeriod = 0;
  }
}

void OpmOperator::stepEnvelope() {
  const int32_t s = levelFraction + rateAdd;
  levelFraction = s & 7;
  cachedAm = kAmDirty;
  if (state == kAttack) {
    // Exponential approach to 0: the step shrinks with the remaining level.
    level += ((s >> 3) * ~level) >> 4;
    if (level <= 0) {
      level = 0;
      enterState(stateTable[kDecay].limit == 0 ? kSustain : kDecay);
    }
    return;
  }
  level += s >> 3;
  if ((level >> 4) == 63) {
    level = 1024;
    enterState(kNextStateAtMax[state]);
  } else if ((level >> 4) == levelLimit) {
    enterState(kNextState[state]);
  }
}

}  // namespace koru
