// Per-MIDI-channel state of the tone driver: controller values, tone overrides, the settings of
// the two software LFOs and the 128 modulation envelopes. Owned by ToneDriver, used on the audio
// thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "tone/tone_data.h"

namespace koru {

// Destination bits of a software LFO's or a modulation envelope's target mask. The operator bits
// follow the tone text order M1, C1, M2, C2.
enum TargetBits : int32_t {
  kTargetCarriers = 1,
  kTargetPitch = 2,
  kTargetM1 = 4,
  kTargetC1 = 8,
  kTargetM2 = 16,
  kTargetC2 = 32,
  kTargetLfoFrequency = 64,
};

struct SoftLfoSettings {
  int32_t target = 0;
  int32_t wave = 0;  // the chip's WF, 0..3
  int32_t pms = 1;
  int32_t ams = 1;
  int32_t freq = 96;  // 0..127, used as LFRQ = 2 * freq
  int32_t pmd = 0;
  int32_t amd = 0;
  bool sync = true;   // restart the waveform when a note starts or its delay ends
  int32_t delay = 0;  // ticks before the LFO acts on a new note
};

// A channel's settings of one modulation envelope. The tick keeps each voice's weights from the
// targets and depths: whatever changes them after a note-on tells the driver
// (ToneDriver::envelopeSettingsChanged), as controllers 95, 102 and 121 do.
struct ModEnvelope {
  static constexpr int32_t kSegments = 5;
  int32_t target = kTargetCarriers;
  int32_t depth = 0;
  int32_t loops = 0;                       // times segments 0-3 repeat; 127 = forever
  std::array<int32_t, kSegments> time{};   // controller values of the segment durations
  std::array<int32_t, kSegments> level{};  // levels 0..127 at the segment ends
};

// 1 where the operator of slot M1, M2, C1, C2 is a carrier of connection algorithm CON.
inline constexpr int32_t kCarrierTable[8][4] = {
    {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1},
    {0, 0, 1, 1}, {0, 1, 1, 1}, {0, 1, 1, 1}, {1, 1, 1, 1},
};

// The same as bits: bit s set where slot s is a carrier.
constexpr std::array<int32_t, 8> makeCarrierSlots() {
  std::array<int32_t, 8> slots{};
  for (int32_t con = 0; con < 8; ++con) {
    for (int32_t s = 0; s < 4; ++s) slots[con] |= kCarrierTable[con][s] << s;
  }
  return slots;
}
inline constexpr std::array<int32_t, 8> kCarrierSlots = makeCarrierSlots();

inline int32_t carrierOf(const ToneData& tone, int32_t slot) {
  return kCarrierTable[tone.get(ToneData::kCON) & 7][slot];
}

// The chip LFO's sensitivities of a voice, register 0x38 + voice: PMS << 4 | AMS, 8 bits.
inline int32_t lfoSensitivity(const ToneData& tone) {
  return ((tone.get(ToneData::kPMS) << 4) | (tone.get(ToneData::kAMS) & 3)) & 0xFF;
}

// The noise register 0x0F of a voice in the emulator: NE (bit 7) | NFRQ.
inline int32_t noiseByte(const ToneData& tone) {
  return (tone.get(ToneData::kNE) & 0x80) | (tone.get(ToneData::kNFRQ) & 31);
}

// Pitch inside the driver is counted in 1/65536 semitone.
inline constexpr int32_t kSemitone = 65536;

// Target bit of each slot M1, M2, C1, C2 (the masks follow the order M1, C1, M2, C2).
inline constexpr int32_t kSlotTargetBit[4] = {kTargetM1, kTargetM2, kTargetC1, kTargetC2};

// Whether a target mask reaches operator slot s: through the carriers' bit when s is a carrier,
// or through the slot's own operator bit.
constexpr bool targetsSlot(int32_t mask, int32_t slot, int32_t carrier) {
  return ((mask & kTargetCarriers) && carrier) || (mask & kSlotTargetBit[slot]);
}

// The slots (bit s for slot s) that the operator bits of a target mask name, by mask bits 2..5.
constexpr std::array<int32_t, 16> makeOperatorSlots() {
  std::array<int32_t, 16> slots{};
  for (int32_t bits = 0; bits < 16; ++bits) {
    for (int32_t s = 0; s < 4; ++s) {
      if ((bits << 2) & kSlotTargetBit[s]) slots[bits] |= 1 << s;
    }
  }
  return slots;
}
inline constexpr std::array<int32_t, 16> kOperatorSlots = makeOperatorSlots();

// The slots (bit s for slot s) a target mask reaches, given the carrier slots the same way.
constexpr int32_t targetSlots(int32_t mask, int32_t carrierSlots) {
  return ((mask & kTargetCarriers) ? carrierSlots : 0) | kOperatorSlots[(mask >> 2) & 15];
}

// An envelope's attenuation in TL steps: almost nothing at its full value 1016, `depth` at 0. The
// product is exact in 64 bits for any value a live edit can leave.
inline float envelopeLevelTerm(int32_t value, int32_t depth) {
  return static_cast<float>((1024 - int64_t{value}) * depth) / 1024.0f;
}

// A sum of tone fields and controller offsets held to a register's range. Tone fields are stored
// as they come from files and chunks, so the sum is formed in 64 bits before the clamp.
constexpr int32_t clampTo(int64_t sum, int32_t lowest, int32_t highest) {
  return static_cast<int32_t>(sum < lowest ? lowest : sum > highest ? highest : sum);
}

// Controller pairs hold a coarse value in bits 8..14 and twice a fine value in bits 0..7;
// 0x4000 is the neutral coarse 64, fine 0.
inline constexpr int32_t kNeutralPair = 0x4000;

// The signed coarse offset of a pair, -64..63.
constexpr int32_t coarseOffset(int32_t pair) { return ((pair & 0x7FFF) - 0x4000) >> 8; }

// The LFO rate pair as a signed offset in 8-bit resolution (coarse and the fine value's top
// bit), -128..127 LFRQ steps. Only the low 18 bits count.
constexpr int32_t rateOffset(int32_t pair) { return ((pair & 0x3FFFF) - 0x4000) >> 7; }

// A field that a host thread writes while the audio thread reads it (the host's program change
// of MIDI channel 1): loaded and stored whole, relaxed, as no order with other fields is needed.
// Copies like the plain value it holds.
template <typename T>
class SharedField {
 public:
  SharedField(T initial = T{}) : value(initial) {}
  SharedField(const SharedField& other) : value(other.load()) {}
  SharedField& operator=(const SharedField& other) {
    store(other.load());
    return *this;
  }
  SharedField& operator=(T v) {
    store(v);
    return *this;
  }
  operator T() const { return load(); }
  T load() const { return value.load(std::memory_order_relaxed); }
  void store(T v) { value.store(v, std::memory_order_relaxed); }

 private:
  std::atomic<T> value;
};

struct ChannelState {
  static constexpr int32_t kEnvelopes = 128;

  SharedField<int32_t> program = 0;
  int32_t bend = 0;  // -8192..8191
  int32_t volume = 127;
  int32_t pan = 64;
  int32_t bendRange = 2;  // semitones, 1..95
  int32_t pmDepth = kNeutralPair;
  int32_t amDepth = kNeutralPair;
  int32_t lfoRate = kNeutralPair;
  std::array<int32_t, 4> levelOffset{kNeutralPair, kNeutralPair, kNeutralPair,
                                     kNeutralPair};  // slot order M1, M2, C1, C2
  int32_t rpnNumber = 0;
  int32_t nrpnNumber = 0;
  bool rpnSelected = false;
  int32_t lastNote = 255;      // the note the next portamento starts from; 255 = none
  int32_t portamentoTime = 0;  // ticks; 0 = no portamento
  bool portamentoOn = false;
  int32_t lfoDelay = 0;  // ticks before the chip LFO acts on a new note
  int32_t expression = 127;
  bool lfoSync = true;
  std::array<SharedField<int32_t>, 4> velocitySense{-1, -1, -1, -1};  // slot order; -1 = automatic
  ToneData overlay;       // -1 in an overridable field: take the bank tone's value
  int32_t mapSelect = 1;  // 0 = normal controller map, else the direct-edit map
  int32_t envelopeSelect = 0;
  bool rawValues = false;
  std::array<SoftLfoSettings, 2> softLfo{};
  std::array<ModEnvelope, kEnvelopes> envelopes{};
  int32_t compSource = 127;  // 127 = compressor off
  int32_t compThreshold = 0;
  int32_t compAttack = 20;
  int32_t compDepth = 90;
  int32_t compRelease = 40;
  float makeupGain = 1.0f;
  // General MIDI mode only: the channel plays the drum kit; the sustain pedal is down; the
  // channel's tuning (coarse and fine, 1/65536 semitone) from RPN 2 and 1.
  bool drums = false;
  bool sustain = false;
  int32_t coarseTune = 0;
  int32_t fineTune = 0;
};

}  // namespace koru
