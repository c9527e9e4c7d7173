// The control tick, 100 times per second of audio: portamento, software LFOs, modulation
// envelopes and the compressor move one step, and every voice's levels, pitch, pan and the chip
// LFO's rate are written again. Runs on the audio thread after a block has been rendered.
#include <algorithm>
#include <cmath>

#include "driver/tone_driver.h"

namespace koru {

// One tick of one envelope in its record form: its value at the present time, then time moves on
// (the tick steps a voice's envelopes together, EnvelopeBank::tick).
void ToneDriver::envelopeStep(EnvelopeState& e) {
  e.evaluate();
  e.advance();
}

void ToneDriver::tick() {
  curOffset = 0;

  // The tick visits free voices first, then sounding ones oldest first; in fixed mode 0..7.
  std::array<int32_t, kVoices> order{};
  if (polyMode) {
    int32_t n = 0;
    for (int32_t i = 0; i < freeVoices.size(); ++i) order[n++] = freeVoices[i];
    for (int32_t i = 0; i < activeVoices.size(); ++i) order[n++] = activeVoices[i];
  } else {
    for (int32_t v = 0; v < kVoices; ++v) order[v] = v;
  }

  // Per slot: the chip LFO rate's base (LFRQ * 128 + the rate pair; -1 = not set) and the largest
  // modulation from envelopes and software LFOs aimed at it, in 1/512 LFRQ steps. Only the base's
  // low 18 bits count, so it wraps like the 32-bit sum it is; the envelopes' share is 64 bits
  // wide for values a live edit pushed past their levels.
  std::array<int64_t, kVoices> envMax{};
  std::array<int32_t, kVoices> lfoMax{};
  std::array<int32_t, kVoices> rateBase;
  rateBase.fill(-1);

  for (const int32_t h : order) {
    VoiceState& voice = voices[h];
    const int32_t c = voice.channel;
    ChannelState& ch = channels[c];

    // Portamento closes in on the note; within 1023/65536 semitone it snaps to it.
    if (voice.portaOffset != 0) {
      if (voice.portaOffset < -1023) {
        voice.portaOffset += voice.portaStep;
      } else if (voice.portaOffset > 1023) {
        voice.portaOffset -= voice.portaStep;
      } else {
        voice.portaOffset = 0;
      }
    }

    for (int32_t k = 0; k < 2; ++k) {
      OpmLfo& lfo = voice.softLfo[k];
      if (voice.softLfoDelay[k] > 0) {
        if (voice.softLfoDelay[k] == 1) {
          const SoftLfoSettings& settings = ch.softLfo[k];
          lfo.setChannelSensitivity((settings.pms << 4) | settings.ams, h);
          if (settings.sync) {
            lfo.stop();
            lfo.start();
          }
        }
        voice.softLfoDelay[k] -= 1;
      }
      lfo.step(chip->noiseSeed);
    }

    voice.compAttenuation = compressorAttenuation(c);

    // The envelopes step; for a voice that has played, the terms of those aimed at its levels,
    // pitch and (channel 0) the chip LFO's rate are gathered on the way. Each slot's attenuation
    // starts from its share before the envelopes.
    const bool played = voice.velocity > 0;
    const int32_t program = voice.program;
    const int32_t con = effectiveField(c, program, ToneData::kCON) & 7;
    const int32_t carrierSlots = kCarrierSlots[con];
    EnvelopeSums sums;
    if (played) attenuationBeforeEnvelopes(h, carrierSlots, sums.attenuation);
    voice.envelopes.tick(ch.envelopes.data(), carrierSlots, played, played && c == 0, sums);

    if (played) {
      writeLevels(h, sums.attenuation);
      writePitch(h, sums.pitch);
      if (c == 0) {
        // A real chip has one LFO: every voice of MIDI channel 1 feeds slot 0 then.
        const int32_t i = hardware != nullptr ? 0 : h;
        const int32_t lfrq = effectiveField(c, program, ToneData::kLFRQ);
        rateBase[i] = static_cast<int32_t>(static_cast<uint32_t>(lfrq) * 128u +
                                           static_cast<uint32_t>(ch.lfoRate));
        const int32_t lfo0 = voice.softLfo[0].amOut[h] * 128;
        const int32_t lfo1 = voice.softLfo[1].amOut[h] * 128;
        const bool fromLfo0 = ch.softLfo[0].target & kTargetLfoFrequency;
        if (fromLfo0) lfoMax[i] = lfo0;
        if ((ch.softLfo[1].target & kTargetLfoFrequency) && (!fromLfo0 || lfo1 > lfoMax[i])) {
          lfoMax[i] = lfo1;
        }
        envMax[i] = std::max(envMax[i], sums.rate);
      }
    }
    writePan(ch.pan, h, effectiveField(c, program, ToneData::kFL), con);

    if (voice.lfoDelayCount != 0) {
      if (voice.lfoDelayCount == 1) {
        // The chip LFO's delay after the note-on is over: it reaches the voice now.
        writeRegister(0x00, h);
        if (ch.lfoSync) writeRegister(0x01, 2);
        writeRegister(0x38 + h, lfoSensitivity(effectiveTone(c, program)));
        if (ch.lfoSync) writeRegister(0x01, 0);
      }
      voice.lfoDelayCount -= 1;
    }
  }

  for (int32_t v = 0; v < kVoices; ++v) {
    if (rateBase[v] == -1) continue;
    const int64_t rate = ((envMax[v] + lfoMax[v]) >> 9) + rateOffset(rateBase[v]);
    if (setsChipLfo(voices[v].channel)) {
      writeVoiceRegister(v, 0x18, clampTo(rate, 0, 255));
    }
  }
}

}  // namespace koru
