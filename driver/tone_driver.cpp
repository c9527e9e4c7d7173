// Construction, channel reset, tone overrides and the compressor settings of the tone driver.
#include "driver/tone_driver.h"

#include <cmath>

namespace koru {

ToneDriver::ToneDriver(OpmChip* chipToDrive) : chip(chipToDrive) {
  for (ChannelState& c : channels) c.overlay.setInit();
  for (ToneData& tone : bank) tone.setInit();
  for (int32_t v = 0; v < kVoices; ++v) {
    VoiceState& voice = voices[v];
    voice.channel = v;
    // The software LFOs step once per control tick: a host rate of 100 gives them the chip's
    // frequencies for the same LFRQ values. Each serves its voice's slot only: nothing reads the
    // others.
    for (OpmLfo& lfo : voice.softLfo) {
      lfo.init(100, chip->chipRate);
      lfo.serveOnly(v);
    }
    freeVoices.pushBack(v);
  }
  for (int32_t c = 0; c < kChannels; ++c) {
    channels[c].program = 0;
    channels[c].bend = 0;
    resetChannel(c);
    channels[c].mapSelect = 1;  // every channel starts in the direct-edit map
  }
  logger = std::make_unique<S98Logger>();
}

void ToneDriver::resetChannel(int32_t channel) {
  ChannelState& c = channels[channel];
  c.volume = 127;
  c.pan = 64;
  c.bendRange = 2;
  c.pmDepth = kNeutralPair;
  c.amDepth = kNeutralPair;
  c.lfoRate = kNeutralPair;
  c.levelOffset.fill(kNeutralPair);
  c.rpnNumber = 0;
  c.nrpnNumber = 0;
  c.rpnSelected = false;
  c.lastNote = kNoNote;
  c.portamentoTime = 0;
  c.portamentoOn = false;
  c.lfoDelay = 0;
  c.expression = 127;
  c.lfoSync = true;
  resetChannelOverrides(channel);
  c.softLfo[0] = SoftLfoSettings{};
  c.softLfo[0].target = kTargetPitch;
  c.softLfo[1] = SoftLfoSettings{};
  c.softLfo[1].target = kTargetCarriers;
  for (ModEnvelope& e : c.envelopes) {
    e.target = kTargetCarriers;
    e.depth = 0;
    e.time.fill(0);
    e.level.fill(0);
  }
  envelopeSettingsChanged(channel);
  setCompressorSource(channel, 127);
  setCompressorThreshold(channel, 0);
  setCompressorAttack(channel, 20);
  setCompressorDepth(channel, 90);
  setCompressorRelease(channel, 40);
  c.envelopeSelect = 0;
  c.rawValues = false;
}

void ToneDriver::envelopeSettingsChanged(int32_t channel) {
  forChannelVoices(channel, [&](int32_t voice) { voices[voice].envelopes.settingsChanged(); });
}

void ToneDriver::resetChannelOverrides(int32_t channel) {
  ChannelState& c = channels[channel];
  for (int32_t i = 0; i < ToneData::kFieldCount; ++i) {
    if (ToneData::isOverridable(i)) c.overlay.set(i, -1);
  }
  c.velocitySense.fill(-1);
}

namespace {

// The fields that are never overridden keep the "init" tone's values: SLOT 64 and the name.
const ToneData& initTone() {
  static const ToneData kInit = [] {
    ToneData init;
    init.setInit();
    return init;
  }();
  return kInit;
}

}  // namespace

ToneData ToneDriver::effectiveTone(int32_t channel, int32_t program) const {
  ToneData eff;
  for (int32_t i = 0; i < ToneData::kFieldCount; ++i) {
    eff.set(i, effectiveField(channel, program, i));
  }
  return eff;
}

int32_t ToneDriver::initField(int32_t index) { return initTone().get(index); }

// Controller value 127 switches the channel's compressor off; otherwise bits 0-3 choose the first
// MIDI channel it listens to, bits 5-6 how many more follow it (0 to 3), bit 4 the soft knee.
void ToneDriver::setCompressorSource(int32_t channel, int32_t value) {
  channels[channel].compSource = value;
  if (value == 127) {
    chip->detectorSources[channel] = 0;
    return;
  }
  const int32_t first = value & 15;
  int32_t sources = 0;
  for (int32_t i = 0; i <= ((value >> 5) & 3); ++i) sources |= 1 << ((first + i) % 16);
  chip->detectorSources[channel] = sources;
  chip->detectors[channel].softKnee = static_cast<uint8_t>((value >> 4) & 1);
}

// The threshold falls 6 dB every 16 steps from full scale (32768).
void ToneDriver::setCompressorThreshold(int32_t channel, int32_t value) {
  channels[channel].compThreshold = value;
  chip->detectors[channel].threshold = std::exp2(-static_cast<float>(value) / 16.0f) * 32768.0f;
  updateMakeupGain(channel);
}

namespace {

// A new time constant for a detector's follower, and its coefficient pair; left alone when the
// time is unchanged.
void setDetectorTime(float sampleRate, float time, float& current, float& coef, float& rest) {
  if (time == current) return;
  current = time;
  coef = LevelDetector::coefficient(sampleRate, time);
  rest = 1.0f - coef;
}

}  // namespace

// Attack time v^2 / 16129 seconds: 0 to 1 s, finer at the short end.
void ToneDriver::setCompressorAttack(int32_t channel, int32_t value) {
  channels[channel].compAttack = value;
  LevelDetector& d = chip->detectors[channel];
  const float time = static_cast<float>(value * value) / 16129.0f;
  setDetectorTime(d.sampleRate, time, d.attackTime, d.attackCoef, d.attackRest);
}

// Release time v^2 * 3.33 / 16129 seconds: 0 to 3.3 s.
void ToneDriver::setCompressorRelease(int32_t channel, int32_t value) {
  channels[channel].compRelease = value;
  LevelDetector& d = chip->detectors[channel];
  const float time = static_cast<float>(value * value) * 3.3333333f / 16129.0f;
  setDetectorTime(d.sampleRate, time, d.releaseTime, d.releaseCoef, d.releaseRest);
}

void ToneDriver::setCompressorDepth(int32_t channel, int32_t value) {
  channels[channel].compDepth = value;
  LevelDetector& d = chip->detectors[channel];
  d.depthRest = 1.0f - static_cast<float>(value) / 127.0f;
  d.depth = static_cast<float>(value) / 127.0f;
  updateMakeupGain(channel);
}

// The gain that brings a signal at the threshold back to full scale at the set depth.
float ToneDriver::compressorAttenuation(int32_t channel) const {
  const float g = chip->detectorGain[channel];
  return g > 0.0f ? -8.0f * std::log2(g * g * channels[channel].makeupGain) : 0.0f;
}

void ToneDriver::updateMakeupGain(int32_t channel) {
  ChannelState& c = channels[channel];
  const float x = std::exp2(-static_cast<float>(c.compThreshold) / 16.0f) * 32768.0f;
  const float depth = static_cast<float>(c.compDepth) / 127.0f;
  c.makeupGain = 32768.0f / (x + (1.0f - depth) * (32768.0f - x));
}

}  // namespace koru
