// Notes and voice allocation: note on and off, the two voice lists, and the operations that stop
// notes wholesale.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "driver/tone_driver.h"

namespace koru {

void ToneDriver::noteOn(int32_t c, int32_t n, int32_t vel) {
  c &= kChannels - 1;
  n &= 127;
  vel &= 127;
  if (generalMidi) [[unlikely]] {
    if (channels[c].drums) {
      drumNoteOn(c, n, vel);
      return;
    }
    // A note struck again while the pedal holds it: the held one ends and the new one starts.
    for (int32_t v = findVoice(c, n); v != -1 && voices[v].sustained; v = findVoice(c, n)) {
      releaseEnvelopes(voices[v]);
      writeKeyOff(v);
      freeVoice(v);
    }
  }
  // Fixed mode: each channel owns voice c mod 8, and channels 8-15 act as channels 0-7.
  if (!polyMode) c &= 7;
  ChannelState& ch = channels[c];
  const ToneData eff = effectiveTone(c, ch.program);
  // A real chip has its noise generator on channel 7 only.
  const bool noiseOnHardware = eff.get(ToneData::kNE) != 0 && hardware != nullptr;

  int32_t v;
  int32_t oldNote = kNoNote;
  if (polyMode) {
    v = allocateVoice(noiseOnHardware ? 7 : -1, c, n, vel);
    if (v == -1) return;
  } else {
    v = noiseOnHardware ? 7 : c;
    VoiceState& fixed = voices[v];
    oldNote = fixed.note;
    fixed.channel = c;
    fixed.note = n;
    fixed.pitchNote = n;
    fixed.velocity = vel;
    fixed.program = ch.program;
  }
  VoiceState& voice = voices[v];

  // Portamento glides from the channel's last note; with no last note (after a channel reset)
  // there is nothing to glide from and the note starts on its own pitch.
  voice.portaOffset = 0;
  voice.portaStep = 0;
  if (ch.portamentoTime != 0 && (ch.portamentoOn || (!polyMode && oldNote <= 127)) &&
      ch.lastNote != kNoNote) {
    const int32_t d = ch.lastNote - n;
    voice.portaOffset = d * kSemitone;
    voice.portaStep = std::abs(d) * kSemitone / ch.portamentoTime;
  }
  // Fixed mode plays legato: only a note on a silent voice, or the same key struck again, keys on.
  startVoice(v, eff, polyMode || oldNote == kNoNote || oldNote == n,
             bank[ch.program & (kTones - 1)].get(ToneData::kSLOT));
  ch.lastNote = n;
}

void ToneDriver::startVoice(int32_t v, const ToneData& eff, bool keyOn, int32_t slots) {
  VoiceState& voice = voices[v];
  const int32_t c = voice.channel;
  ChannelState& ch = channels[c];
  // The chip starts an envelope only from a key that is off: a voice taken from a note that still
  // sounds (stolen, or the same key struck again) or from a drum let go lets its key up first, so
  // that the new note has its attack as on a free voice. On a real chip the writes below take
  // longer than the chip needs to see the key up.
  if (keyOn && voice.keyHeld) [[unlikely]]
    writeKeyOff(v);
  voice.sustained = false;
  voice.lfoDelayCount = ch.lfoDelay;

  for (int32_t k = 0; k < 2; ++k) {
    const SoftLfoSettings& settings = ch.softLfo[k];
    OpmLfo& lfo = voice.softLfo[k];
    voice.softLfoDelay[k] = settings.delay;
    // A delayed LFO has no effect on the voice until its delay runs out.
    lfo.setChannelSensitivity(settings.delay == 0 ? (settings.pms << 4) | settings.ams : 0, v);
    lfo.setWaveform(settings.wave & 3);
    lfo.setFrequency(2 * (settings.freq & 127));
    lfo.setDepth(settings.pmd | 0x80);
    lfo.setDepth(settings.amd);
    if (settings.sync) {
      lfo.stop();
      lfo.start();
    }
  }

  // Each envelope glides on from where the previous note left it: its value under the old note's
  // levels and durations, taken before the new ones replace them. A voice that never played has
  // left nothing, and its envelopes start from 0: the tick steps idle voices too, and the
  // channel's live envelope controllers reach them, so without a note they drift to the sustain.
  for (int32_t e = 0; e < ChannelState::kEnvelopes; ++e) {
    voice.envelopes.startNote(e, ch.envelopes[e], voice.played);
  }
  voice.played = true;
  voice.envelopes.resetAge();
  voice.envelopes.settingsChanged();

  voice.compAttenuation = compressorAttenuation(c);
  // A note above the chip's top key plays octaves lower with its multiples raised: the shift is
  // known before the operators are written. Nothing below moves the pitch before it is written.
  const int64_t pitchFromEnvelopes = envelopePitch(v);
  voice.octaveShift = octaveShiftFor(pitchOf(v, pitchFromEnvelopes));

  // A real chip has one LFO and one noise generator: only MIDI channel 1 sets the LFO there.
  const bool setsLfo = setsChipLfo(voice.channel);
  writeVoiceRegister(v, 0x0F, noiseByte(eff));
  writeLfoWave(v);
  if (setsLfo) {
    writeVoiceRegister(
        v, 0x19,
        clampTo(int64_t{eff.get(ToneData::kPMD)} + coarseOffset(ch.pmDepth), 0, 127) | 0x80);
    writeVoiceRegister(
        v, 0x19, clampTo(int64_t{eff.get(ToneData::kAMD)} + coarseOffset(ch.amDepth), 0, 127));
  }
  // The envelopes aimed at the chip LFO's rate are evaluated whether or not this voice may set
  // it: the evaluation stores the value that a later release starts from.
  int64_t j = 0;
  for (int32_t e = 0; e < ChannelState::kEnvelopes; ++e) {
    const ModEnvelope& env = ch.envelopes[e];
    if (env.target & kTargetLfoFrequency) {
      j = std::max(j, int64_t{env.depth} * voice.envelopes.evaluate(e));
    }
  }
  if (setsLfo) {
    const int32_t rate = rateOffset(ch.lfoRate);
    writeVoiceRegister(v, 0x18, clampTo((j >> 9) + eff.get(ToneData::kLFRQ) + rate, 0, 255));
  }
  writeOperators(v, eff);
  const int32_t sensitivity = lfoSensitivity(eff);
  if (ch.lfoDelay == 0) {
    // With LFO sync the channel's LFO restarts from its first position for the new note.
    if (ch.lfoSync) writeRegister(0x01, 2);
    writeRegister(0x38 + v, sensitivity);
    if (ch.lfoSync) writeRegister(0x01, 0);
  } else {
    writeRegister(0x38 + v, 0);
  }
  writePan(ch.pan, v, eff);
  writePitch(v, pitchFromEnvelopes);
  for (int32_t s = 0; s < 4; ++s) writeOperatorLevel(baseLevel(eff, c, s), v, s, eff);
  if (!levelsInTl()) {
    writeRegister(0x02, ch.volume & 0xFF);
    writeRegister(0x04, ch.expression & 0xFF);
  }
  if (keyOn) {
    if (ch.lfoSync) writeRegister(0x01, 0);
    writeRegister(0x08, (slots & 0x78) + v);
    voice.keyHeld = true;
  }
  chip->voiceMidiChannel[v] = c;
}

void ToneDriver::releaseEnvelopes(VoiceState& voice) {
  for (int32_t e = 0; e < ChannelState::kEnvelopes; ++e) voice.envelopes.release(e);
}

void ToneDriver::noteOff(int32_t c, int32_t n) {
  c &= kChannels - 1;
  n &= 127;
  if (polyMode) {
    for (int32_t v = findVoice(c, n); v != -1; v = findVoice(c, n)) {
      VoiceState& voice = voices[v];
      if (generalMidi) [[unlikely]] {
        // A drum sounds its own length: the voice is free for the next note, the key stays on
        // and the tone's decay ends the sound. Under the pedal a note waits for pedal up.
        if (isDrumVoice(voice)) {
          freeVoice(v);
          continue;
        }
        // A note has one voice (a note-on finds its held voice first).
        if (channels[c].sustain) {
          voice.sustained = true;
          return;
        }
      }
      releaseEnvelopes(voice);
      writeKeyOff(v);
      freeVoice(v);
    }
    return;
  }
  const int32_t v = c & 7;
  if (voices[v].note != n) return;
  releaseEnvelopes(voices[v]);
  writeKeyOff(v);
  voices[v].note = kNoNote;
}

void ToneDriver::writeKeyOff(int32_t v, int32_t reg) {
  writeRegister(reg, v);
  voices[v].keyHeld = false;
}

void ToneDriver::freeVoice(int32_t v) {
  voices[v].note = kNoNote;
  activeVoices.remove(v);
  freeVoices.pushBack(v);
}

int32_t ToneDriver::takeVoice() {
  int32_t v;
  if (generalMidi && freeVoices.size() > 1 && freeVoices.front() == 7) [[unlikely]] {
    // Voice 7 is the noise drums' own: other notes take it last.
    v = freeVoices[1];
    freeVoices.removeAt(1);
  } else if (!freeVoices.empty()) {
    v = freeVoices.popFront();
  } else {
    // Every voice sounds: a note that only the sustain pedal holds goes before a key still down,
    // and among those alike the oldest.
    int32_t i = 0;
    while (i < activeVoices.size() && !voices[activeVoices[i]].sustained) ++i;
    if (i == activeVoices.size()) i = 0;
    v = activeVoices[i];
    activeVoices.removeAt(i);
  }
  activeVoices.pushBack(v);
  return v;
}

int32_t ToneDriver::findVoice(int32_t c, int32_t n) const {
  for (int32_t i = 0; i < activeVoices.size(); ++i) {
    const VoiceState& voice = voices[activeVoices[i]];
    if (voice.channel == c && voice.note != kNoNote && (n == kNoNote || voice.note == n)) {
      return activeVoices[i];
    }
  }
  return -1;
}

int32_t ToneDriver::allocateVoice(int32_t forced, int32_t c, int32_t n, int32_t vel) {
  // A key struck again while its note sounds restarts that note's voice, as the newest.
  const int32_t sounding = findVoice(c, n);
  if (sounding != -1) forced = sounding;
  int32_t v;
  if (forced == -1) {
    // With reuse on, a free voice that last played this channel is preferred, and one that played
    // the same program first: its envelopes and LFO settings are the likeliest to fit.
    VoiceList sameProgram;
    VoiceList otherProgram;
    if (!reuseOff) {
      for (int32_t i = 0; i < freeVoices.size();) {
        const int32_t candidate = freeVoices[i];
        if (voices[candidate].channel != c) {
          ++i;
          continue;
        }
        freeVoices.removeAt(i);
        if (voices[candidate].program == channels[c].program) {
          sameProgram.pushBack(candidate);
        } else {
          otherProgram.pushBack(candidate);
        }
      }
    }
    if (sameProgram.empty() && otherProgram.empty()) {
      v = takeVoice();
    } else {
      VoiceList& chosen = !sameProgram.empty() ? sameProgram : otherProgram;
      v = chosen.popFront();
      activeVoices.pushBack(v);
      for (int32_t i = 0; i < sameProgram.size(); ++i) freeVoices.pushBack(sameProgram[i]);
      for (int32_t i = 0; i < otherProgram.size(); ++i) freeVoices.pushBack(otherProgram[i]);
    }
  } else {
    v = forced & 7;
    freeVoices.remove(v);
    activeVoices.remove(v);
    activeVoices.pushBack(v);
  }
  VoiceState& voice = voices[v];
  voice.note = n;
  voice.pitchNote = n;
  voice.velocity = vel;
  voice.channel = c;
  voice.program = channels[c].program;
  return v;
}

// Stops every sounding voice of the channel with a key off (allNotesOff) or at once with the
// chip's damp (allSoundOff). Fixed-mode notes are not in the voice lists and are not found.
void ToneDriver::allNotesOff(int32_t c) { stopVoices(c, 0x08); }

void ToneDriver::allSoundOff(int32_t c) { stopVoices(c, 0x09); }

void ToneDriver::stopVoices(int32_t c, int32_t reg) {
  for (int32_t v = findVoice(c, kNoNote); v != -1; v = findVoice(c, kNoNote)) {
    writeKeyOff(v, reg);
    freeVoice(v);
  }
}

void ToneDriver::setVoiceMode(bool poly) {
  for (int32_t c = 0; c < kChannels; ++c) allNotesOff(c);
  polyMode = poly;
}

void ToneDriver::silenceAll() {
  for (int32_t c = 0; c < kChannels; ++c) {
    for (int32_t v = findVoice(c, kNoNote); v != -1; v = findVoice(c, kNoNote)) freeVoice(v);
  }
  // The reset lets every key up.
  for (VoiceState& voice : voices) voice.keyHeld = false;
  chip->resetOperators();
}

}  // namespace koru
