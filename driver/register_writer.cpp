// The tone driver's register writer: the one routine every write leaves through, and the
// compositions of operator, pan, pitch and level registers from a voice's effective tone.
#include <algorithm>
#include <cmath>

#include "driver/tone_driver.h"

namespace koru {
namespace {

// The chip's note codes of the twelve semitones from C#.
constexpr int32_t kKeyCodeTable[12] = {0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14};

// Pitch corrections for the chip clocks, in 1/65536 semitone: 12 * log2(4 / 3.58) below for
// 4 MHz, 12 * log2(3.58 / 3.579545) above for 3.579545 MHz.
constexpr int32_t kClockCorrection[3] = {0, -125861, 144};

// The lowest and highest pitches the chip can play: key code 0x00 (C# of octave 0, one semitone
// above note 0 in MIDI terms) and key code 0x7E with the top key fraction (octave 7, C).
constexpr int32_t kLowestPitch = kSemitone;
constexpr int32_t kHighestPitch = 97 * kSemitone - 256;
constexpr int64_t kOctave = 12 * kSemitone;

// A multiple raised by `octaves`, held at the chip's largest, 15. MUL 0 stands for one half,
// 1..15 for themselves, so 0 becomes 1, 2, 4, 8 and MUL m becomes m << octaves. From five octaves
// on every multiple is past 15.
constexpr int32_t kHighestMultiple = 15;
constexpr int32_t raisedMultiple(int32_t mul, int32_t octaves) {
  if (octaves == 0) return mul;
  if (octaves >= 5) return kHighestMultiple;
  return std::min(mul == 0 ? 1 << (octaves - 1) : mul << octaves, kHighestMultiple);
}
// More octaves than any note and bend reach (note 127 bent up 95 semitones takes 11); an
// envelope pushed past its levels by a live edit holds at the top key beyond them.
constexpr int64_t kMostOctaves = 16;

}  // namespace

void ToneDriver::writeToLogAndDevice(int32_t reg, int32_t data) {
  if (recording) logger->logWrite(reg, data, logTime());
  if (GmcInterface* device = hardware; device != nullptr) {
    const int32_t hostRate = std::max<int32_t>(chip->hostRate, 1);
    const uint32_t delayMs =
        static_cast<uint32_t>(curOffset) * 1000u / static_cast<uint32_t>(hostRate);
    device->sendRegister(static_cast<uint8_t>(reg), static_cast<uint8_t>(data), delayMs);
  }
}

void ToneDriver::writeOperators(int32_t voice) {
  const VoiceState& v = voices[voice];
  writeOperators(voice, effectiveTone(v.channel, v.program));
}

void ToneDriver::writeOperators(int32_t voice, const ToneData& eff) {
  for (int32_t s = 0; s < 4; ++s) {
    for (const int32_t base : {0x40, 0x80, 0xA0, 0xC0, 0xE0})
      writeOperatorRegister(base, voice, s, eff);
  }
}

// One operator register of slot s, composed from the tone and cut to 8 bits:
//   0x40  DT1 << 4 | MUL      0x80  KS << 6 | AR      0xA0  AMS-EN (bit 7) | D1R
//   0xC0  DT2 << 6 | D2R      0xE0  D1L << 4 | RR
void ToneDriver::writeOperatorRegister(int32_t base, int32_t voice, int32_t slot,
                                       const ToneData& eff) {
  auto field = [&](int32_t f) { return eff.op(slot, f); };
  int32_t value = 0;
  switch (base) {
    case 0x40:
      // A voice playing octaves below its pitch has its multiples raised as many octaves.
      value = (field(ToneData::kDT1) << 4) |
              raisedMultiple(field(ToneData::kMUL) & 15, voices[voice].octaveShift);
      break;
    case 0x80:
      value = (field(ToneData::kKS) << 6) | (field(ToneData::kAR) & 31);
      break;
    case 0xA0:
      value = (field(ToneData::kD1R) & 31) | field(ToneData::kAMS_EN);
      break;
    case 0xC0:
      value = (field(ToneData::kDT2) << 6) | (field(ToneData::kD2R) & 31);
      break;
    default:
      value = (field(ToneData::kD1L) << 4) | (field(ToneData::kRR) & 15);
      break;
  }
  writeRegister(base + 8 * slot + voice, value & 0xFF);
}

void ToneDriver::writePan(int32_t pan, int32_t voice) {
  const VoiceState& v = voices[voice];
  writePan(pan, voice, effectiveTone(v.channel, v.program));
}

void ToneDriver::writePan(int32_t pan, int32_t voice, const ToneData& eff) {
  writePan(pan, voice, eff.get(ToneData::kFL), eff.get(ToneData::kCON));
}

// Pitch in 1/65536 semitone: note, bend, portamento, software LFOs and envelopes, corrected for
// the chip clock, then split into key code (octave and note code) and key fraction.
void ToneDriver::writePitch(int32_t voice) {
  const VoiceState& v = voices[voice];
  if ((v.note != kNoNote ? v.note : v.pitchNote) >= 128) return;
  writePitch(voice, envelopePitch(voice));
}

// depth * value * 32 per envelope: a depth of 1 at the full value 1016 is about half a semitone.
// The sum is formed in 64 bits: within the ranges of the controllers it stays inside 32, but an
// envelope pushed past its level by a live edit does not.
int64_t ToneDriver::envelopePitch(int32_t voice) {
  VoiceState& v = voices[voice];
  const ChannelState& c = channels[v.channel];
  int64_t sum = 0;
  for (int32_t e = 0; e < ChannelState::kEnvelopes; ++e) {
    const ModEnvelope& env = c.envelopes[e];
    if (env.target & kTargetPitch) sum += int64_t{env.depth} * v.envelopes.evaluate(e) * 32;
  }
  return sum;
}

int64_t ToneDriver::pitchOf(int32_t voice, int64_t envelopePitch) const {
  const VoiceState& v = voices[voice];
  const bool drum = isDrumVoice(v);
  const int32_t n = v.note != kNoNote && !drum ? v.note : v.pitchNote;
  if (n >= 128) return kNoPitch;
  const ChannelState& c = channels[v.channel];
  int64_t sum = int64_t{n} * kSemitone;
  // A drum sounds at its key: bend, tuning and modulation leave it alone.
  if (!drum) [[likely]] {
    sum += int64_t{c.bend} * 8 * c.bendRange + v.portaOffset + envelopePitch + c.coarseTune +
           c.fineTune;
    for (int32_t k = 0; k < 2; ++k) {
      if (c.softLfo[k].target & kTargetPitch) sum += v.softLfo[k].pmOut[voice] * 1024;
    }
  }
  return sum + kClockCorrection[clockIndex >= 0 && clockIndex < 3 ? clockIndex : 0];
}

// The chip's frequency is the key code's times the operator's multiple, so one octave down with
// every multiple doubled is the same pitch and the same timbre (the detune DT1 adds halves with
// the octave and doubles with the multiple). A multiple that would pass 15 holds there: it
// belongs to an operator that runs 16 or more times above a key code of at least note 85, over
// 33 kHz either way, beyond hearing and beyond the host's Nyquist frequency.
int32_t ToneDriver::octaveShiftFor(int64_t pitch) {
  if (pitch == kNoPitch || pitch <= kHighestPitch) [[likely]]
    return 0;
  const int64_t above = pitch - kHighestPitch;
  const int64_t octaves = above / kOctave + (above % kOctave != 0 ? 1 : 0);
  return static_cast<int32_t>(std::min(octaves, kMostOctaves));
}

void ToneDriver::writePitch(int32_t voice, int64_t envelopePitch) {
  VoiceState& v = voices[voice];
  const int64_t sum = pitchOf(voice, envelopePitch);
  if (sum == kNoPitch) return;
  // A pitch that crosses the top key (a bend, a glide, vibrato) changes octave and multiples at
  // the same instant, so the sound does not jump.
  const int32_t shift = octaveShiftFor(sum);
  if (shift != v.octaveShift) [[unlikely]] {
    v.octaveShift = shift;
    const ToneData eff = effectiveTone(v.channel, v.program);
    for (int32_t s = 0; s < 4; ++s) writeOperatorRegister(0x40, voice, s, eff);
  }
  // Below the chip's lowest key code the octave would wrap around; above its top octave the
  // cut to the chip's 7 key code bits would land in a low octave. Both ends hold instead.
  const int32_t p = clampTo(sum - shift * kOctave, kLowestPitch, kHighestPitch);
  const uint32_t m = (static_cast<uint32_t>(p) >> 16) - 1;
  const int32_t keyCode = static_cast<int32_t>(((m / 12) << 4) + kKeyCodeTable[m % 12]) & 0xFF;
  const int32_t keyFraction = (p >> 8) & 0xFC;
  writeRegister(0x28 + voice, keyCode);
  writeRegister(0x30 + voice, keyFraction);
}

void ToneDriver::writeLfoWave(int32_t voice) {
  const VoiceState& v = voices[voice];
  // A real chip has one LFO: only MIDI channel 1 sets it.
  if (!setsChipLfo(v.channel)) return;
  const ToneData eff = effectiveTone(v.channel, v.program);
  writeVoiceRegister(voice, 0x1B, eff.get(ToneData::kWF) & 0xFF);
}

int32_t ToneDriver::baseLevel(const ToneData& eff, int32_t channel, int32_t slot) const {
  return baseLevel(eff.op(slot, ToneData::kTL), channel, slot);
}

void ToneDriver::writeOperatorLevel(int32_t base, int32_t voice, int32_t slot) {
  const VoiceState& v = voices[voice];
  writeOperatorLevel(base, voice, slot, effectiveTone(v.channel, v.program));
}

void ToneDriver::writeOperatorLevel(int32_t base, int32_t voice, int32_t slot,
                                    const ToneData& eff) {
  writeLevelRegister(base, voice, slot, extraAttenuation(voice, slot, eff));
}

// The four TL registers from the tone's TL and the attenuations already summed, in slot order.
void ToneDriver::writeLevels(int32_t voice, const std::array<float, 4>& attenuation) {
  const VoiceState& v = voices[voice];
  for (int32_t s = 0; s < 4; ++s) {
    const int32_t tl = effectiveField(v.channel, v.program, ToneData::opField(s, ToneData::kTL));
    writeLevelRegister(baseLevel(tl, v.channel, s), voice, s, roundSteps(attenuation[s]));
  }
}

int32_t ToneDriver::extraAttenuation(int32_t voice, int32_t slot) {
  const VoiceState& v = voices[voice];
  return extraAttenuation(voice, slot, effectiveTone(v.channel, v.program));
}

float ToneDriver::velocityAndVolume(int32_t velocity, int32_t sense, int32_t vol, int32_t expr) {
  const float velocityLevel = sense == 0 ? 127.0f : velocityCurve(velocity, sense);
  float sum = 0.0f;
  if (velocityLevel != 0.0f) sum = -8.0f * log2Squared(velocityLevel / 127.0f);
  if (vol != 0 && expr != 0) {
    sum += -8.0f * log2Squared(static_cast<float>(vol * expr) / 16129.0f);
  } else {
    sum += 127.0f;
  }
  return sum;
}

// log2(x^2), exactly 0 at full level without a call.
float ToneDriver::log2Squared(float x) { return x == 1.0f ? 0.0f : std::log2(x * x); }

// A sum in TL steps of 0.75 dB; -8 * log2(x^2) is the attenuation of a linear gain x in TL steps
// (20 * log10(x) dB = 6.02 * log2(x) dB, and 8 steps are 6 dB). This part covers velocity, volume
// and expression, the compressor and the software LFOs; the envelopes' terms follow in order.
// The velocity, volume and expression part changes only with them, and the tick asks for it
// every 10 ms: each slot keeps the last inputs and result. `inTl`: the levels go to the TL.
[[gnu::always_inline]] inline float ToneDriver::levelBeforeEnvelopes(VoiceState& v,
                                                                     const ChannelState& c,
                                                                     int32_t voice, int32_t slot,
                                                                     int32_t carrier, bool inTl) {
  const int32_t vol = carrier && inTl ? c.volume : 127;
  const int32_t expr = carrier && inTl ? c.expression : 127;
  int32_t sense = c.velocitySense[slot];
  if (sense == -1) sense = 127 * carrier;
  VoiceState::LevelMemo& memo = v.levelMemo[slot];
  if (!memo.valid || memo.inputs[0] != v.velocity || memo.inputs[1] != sense ||
      memo.inputs[2] != vol || memo.inputs[3] != expr) [[unlikely]] {
    memo.inputs = {v.velocity, sense, vol, expr};
    memo.value = velocityAndVolume(v.velocity, sense, vol, expr);
    memo.valid = true;
  }
  float sum = memo.value;
  if (carrier) sum += v.compAttenuation;
  for (int32_t k = 0; k < 2; ++k) {
    if (targetsSlot(c.softLfo[k].target, slot, carrier)) {
      sum += static_cast<float>(v.softLfo[k].amOut[voice]) * 0.125f;
    }
  }
  return sum;
}

float ToneDriver::attenuationBeforeEnvelopes(int32_t voice, int32_t slot, int32_t carrier) {
  VoiceState& v = voices[voice];
  return levelBeforeEnvelopes(v, channels[v.channel], voice, slot, carrier, levelsInTl());
}

void ToneDriver::attenuationBeforeEnvelopes(int32_t voice, int32_t carrierSlots,
                                            std::array<float, 4>& attenuation) {
  VoiceState& v = voices[voice];
  const ChannelState& c = channels[v.channel];
  const bool inTl = levelsInTl();
  for (int32_t s = 0; s < 4; ++s) {
    attenuation[s] = levelBeforeEnvelopes(v, c, voice, s, (carrierSlots >> s) & 1, inTl);
  }
}

int32_t ToneDriver::extraAttenuation(int32_t voice, int32_t slot, const ToneData& eff) {
  VoiceState& v = voices[voice];
  const ChannelState& c = channels[v.channel];
  const int32_t carrier = carrierOf(eff, slot);
  float sum = attenuationBeforeEnvelopes(voice, slot, carrier);
  for (int32_t e = 0; e < ChannelState::kEnvelopes; ++e) {
    const ModEnvelope& env = c.envelopes[e];
    if (!targetsSlot(env.target, slot, carrier)) continue;
    sum += envelopeLevelTerm(v.envelopes.evaluate(e), env.depth);
  }
  return roundSteps(sum);
}

// 127 * (velocity / 127) ^ (1 / e^((127 - sense) / 56)): linear at sense 127, flatter below.
float ToneDriver::velocityCurve(int32_t velocity, int32_t sense) {
  const float x = static_cast<float>(velocity) / 127.0f;
  const float exponent = 1.0f / std::exp(static_cast<float>(127 - sense) / 56.0f);
  return 127.0f * std::pow(x, exponent);
}

}  // namespace koru
