// One FM operator of the OPM emulator: phase generator, envelope generator and the per-sample
// output. OpmChip owns 32 of them; its register decoder calls the setters and its render loop the
// envelope step and the outputs, all on the audio thread (or the owner's thread while set up).
#pragma once

#include <array>
#include <cstdint>

#include "chip/opm_tables.h"

namespace koru {

class OpmOperator {
 public:
  enum State : int32_t {
    kAttack = 0,
    kDecay = 1,
    kSustain = 2,
    kSustainMax = 3,
    kRelease = 4,
    kReleaseMax = 5,  // silent: contributes nothing until the next key on
  };

  // Rate entry of one envelope state: step when (counter & mask) == match, by add / 8 levels.
  struct StateEntry {
    int32_t mask;
    int32_t match;
    int32_t add;
    int32_t limit;  // level >> 4 at which the state ends
  };

  static constexpr int32_t kAmDirty = 0x7FFFFFFF;  // no masked LFO amplitude value is this large

  // A rate triple that never matches: no counter value ANDed with 0x1001 equals 0x800. Used by the
  // two states that hold their level and by rates switched off (AR, D1R or D2R of 0).
  static constexpr int32_t kNeverMask = 0x1001;
  static constexpr int32_t kNeverMatch = kNeverMask >> 1;

  // Starts silent in ReleaseMax with the defaults of init(); attach() and init() again once the
  // chip's tables exist.
  OpmOperator() { init(); }

  // Operators grouped by the period of their envelope rate: group b holds, as bit `index`, every
  // operator whose current rate mask is 2^b - 1 (b = 0..12); an operator that holds its level is
  // in none. The envelope clock with counter c steps group 0 and group countr_one(c) + 1 only.
  static constexpr int32_t kRateGroups = 13;
  using RateGroups = std::array<uint32_t, kRateGroups>;

  // The tables the operator reads, the noise seed it advances and the rate groups it keeps its
  // bit in (index 0..31); all belong to the chip.
  void attach(const OpmTables* tableSet, uint32_t* seed, RateGroups* groups, int32_t index) {
    tables = tableSet;
    noiseSeed = seed;
    rateGroups = groups;
    rateBit = uint32_t{1} << index;
  }

  void init();
  void applyRates();

  void setKeyCode(int32_t data);
  // The semitone of a key code register value. Note codes 0-2, 4-6, 8-10, 12-14 are the twelve
  // semitones; 3, 7, 11 and 15 alias upwards.
  static int32_t semitoneOf(int32_t data) {
    const int32_t octave = (data >> 4) & 7;
    const int32_t note = data & 15;
    return (octave + 1) * 12 + note - (note >> 2);
  }
  void setKeyFraction(int32_t data);
  void setDt1Mul(int32_t data);
  void setTotalLevel(int32_t data);
  void setKsAr(int32_t data);
  void setAmeD1r(int32_t data);
  void setDt2D2r(int32_t data);
  void setD1lRr(int32_t data);
  void setNoise(int32_t data);

  void keyOn();
  void keyOff();

  bool levelDirty() const { return cachedAm == kAmDirty; }

  void setPitchModulation(int32_t pm) {
    cachedPm = pm;
    updateStep();
  }

  // One envelope clock; counter is the chip's envelope counter after its increment.
  // ReleaseMax and SustainMax carry a triple that never matches, so they fall out here too.
  void advanceEnvelope(uint32_t counter) {
    if ((static_cast<int32_t>(counter) & rateMask) != rateMatch) return;
    stepEnvelope();
  }
  // One envelope step, for an operator whose rate matched this clock's counter.
  void stepEnvelope();

  // Clocks from the one with counter `from` until the envelope steps (0: at that one), or kNoStep
  // when its rate never matches. A mask 2^b - 1 matches once in every 2^b counter values.
  static constexpr uint32_t kNoStep = 0xFFFFFFFF;
  uint32_t clocksUntilStep(uint32_t from) const {
    if (rateMask == kNeverMask) return kNoStep;
    return (static_cast<uint32_t>(rateMatch) - from) & static_cast<uint32_t>(rateMask);
  }

  // The operator plays silence and only its phase moves.
  bool silent() const { return state == kReleaseMax; }
  // Its output follows from phase, modulation and the held amplitude alone at this LFO amplitude
  // value: it is silent, or no amplitude change waits for a zero crossing.
  bool steady(int32_t am) const { return state == kReleaseMax || (am & amEnable) == cachedAm; }
  // It plays noise rather than its sine (only the last operator can).
  bool playsNoise() const { return noisePeriod != 0 && state != kReleaseMax; }

  // Per-sample outputs with the channel's LFO amplitude value (am); each returns the operator's
  // output o (|o| <= 2^22). The channel's algorithm routes it (OpmChip).
  // M1 modulates itself with the sum of its last two outputs.
  int32_t outputM1(int32_t am) {
    const int32_t o = sineOutput(am, feedback);
    feedback = (lastOutput + o) >> feedbackShift;
    lastOutput = o;
    return o;
  }
  // C1 and M2, phase-modulated by `modulation`, the sum of their modulators' outputs.
  int32_t outputMiddle(int32_t am, int32_t modulation) {
    input = modulation;
    return sineOutput(am, modulation);
  }
  // C2, the last operator, which alone can play noise instead of its sine.
  int32_t outputC2(int32_t am, int32_t modulation) {
    input = modulation;
    return noisePeriod != 0 ? noiseOutput(am) : sineOutput(am, modulation);
  }

  // Phase-modulation input of the current sample: the sum of the modulators' outputs.
  int32_t input = 0;
  // LFO pitch value `step` is computed for. The chip hands every change of the channel's value in
  // through setPitchModulation, so the render loop checks once per channel, not per operator.
  int32_t cachedPm = 0;
  uint32_t phase = 0;    // 2^20 units per waveform period, wraps
  int32_t step = 0;      // phase increment per output sample
  int32_t amEnable = 0;  // -1 with AMS-EN on, else 0: mask for the LFO amplitude value
  // Masked LFO amplitude value `amplitude` was computed at, or kAmDirty when the envelope or TL
  // moved since: the amplitude must then be looked up again.
  int32_t cachedAm = kAmDirty;
  int32_t amplitude = 0;   // linear, 0..1024
  int32_t lastSine = 0;    // sine table value of the previous sample
  int32_t pitch = 0;       // semitone * 64 + DT2 offset + key fraction: index into the step table
  int32_t dt1Step = 0;     // signed detune in step table units
  int32_t mul = 2;         // 2 * MUL, or 1 for MUL 0
  int32_t tl = 8;          // (128 - TL) * 8: attenuation index of the total level
  int32_t feedback = 0;    // phase offset fed back into M1
  int32_t lastOutput = 0;  // M1's previous output
  int32_t feedbackShift = 31;  // 9 - FL, or 31 (no feedback) for FL 0
  int32_t noiseCounter = 0;
  int32_t noiseStep = 0;
  int32_t noisePeriod = 0;  // countdown reload in noiseStep units; 0 means noise off
  int32_t noiseValue = 1;
  int32_t state = kReleaseMax;
  int32_t level = 1024;  // attenuation: 0 loudest, 1024 silent, 16 per 1.5 dB
  int32_t levelFraction = 0;
  int32_t rateMask = 0;
  int32_t rateMatch = 0;
  int32_t rateAdd = 0;
  int32_t levelLimit = 0;
  int32_t semitone = 68;
  int32_t kc = 89;  // KC + 1
  int32_t kf = 5;
  int32_t ar = 10;
  int32_t d1r = 10;
  int32_t d2r = 5;
  int32_t rr = 15;
  int32_t ks = 1;
  int32_t dt2 = 0;
  int32_t dt1 = 0;
  int32_t nfrq = 0;  // last noise register byte: NE in bit 7, NFRQ in bits 0 to 4
  std::array<StateEntry, 6> stateTable{};

 private:
  void enterState(int32_t next);
  // Sets the rate triple of one state, and the current triple when the operator is in it.
  void setRateEntry(int32_t which, int32_t mask, int32_t add);
  void setRateEntryForRate(int32_t which, int32_t rate);
  void updateAttackEntry();
  void updateRelease();
  void updateRates();
  void updatePitch();
  void updateDetune();
  void updateStep();
  void computeNoisePeriod();
  // Takes a rate triple into use and moves the operator's bit to the group of its mask.
  void useRate(int32_t mask, int32_t match, int32_t add);
  // The rate group of a mask, -1 for the one that never matches.
  static int32_t rateGroupOf(int32_t mask);

  // The per-sample output: phase, sine, and the amplitude, which changes at zero crossings.
  int32_t sineOutput(int32_t am, int32_t modulation) {
    phase += static_cast<uint32_t>(step);
    const int32_t sine =
        kOpmFixedTables.sine[((phase + static_cast<uint32_t>(modulation)) >> 10) & 1023];
    if (state == kReleaseMax) return 0;
    const int32_t a = am & amEnable;
    if (a != cachedAm) {
      // Amplitude changes wait for the waveform to cross zero, so they never click: the previous
      // sine was nonzero and the product of the two is not positive.
      if (lastSine * sine <= 0 && lastSine != 0) {
        amplitude = kOpmFixedTables.attenuationAt(tl - level - a);
        cachedAm = a;
      }
    }
    lastSine = sine;
    return sine * amplitude;
  }

  int32_t noiseOutput(int32_t am) {
    phase += static_cast<uint32_t>(step);
    if (state == kReleaseMax) return 0;
    noiseCounter -= noiseStep;
    if (noiseCounter <= 0) {
      *noiseSeed = nextNoiseSeed(*noiseSeed);
      noiseValue = (*noiseSeed & 0x80000000u) ? 1 : -1;
      noiseCounter += noisePeriod;
    }
    const int32_t a = am & amEnable;
    if (a != cachedAm) {
      amplitude = kOpmFixedTables.noiseLevelAt(tl - level - a);
      cachedAm = a;
    }
    return noiseValue * amplitude * 4096;
  }

  const OpmTables* tables = nullptr;
  uint32_t* noiseSeed = nullptr;
  RateGroups* rateGroups = nullptr;
  uint32_t rateBit = 0;
};

}  // namespace koru
