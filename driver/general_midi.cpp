// General MIDI mode: GM System On and Off, the drum channels and their kit, the sustain pedal, and
// the controllers as General MIDI files use them. Outside the mode none of this runs. Audio
// thread, but for setDrumKit.
#include <algorithm>

#include "driver/tone_driver.h"

namespace koru {
namespace {

// The channel GM plays drums on: MIDI channel 10.
constexpr int32_t kDrumChannel = 9;

// Bank Select MSB values that make a channel a drum (rhythm) or a melodic channel.
constexpr int32_t kDrumBank = 120;
constexpr int32_t kMelodicBank = 121;

// The null RPN: data entry after it changes nothing.
constexpr int32_t kNullRpn = 0x7F7F;

// The modulation wheel's vibrato: software LFO 0 on the pitch, a triangle at LFRQ 200 (about
// 5 Hz), sensitivity 4 (50 cents at full depth); the wheel sets the depth.
constexpr SoftLfoSettings kWheelVibrato = {
    .target = kTargetPitch,
    .wave = 2,
    .pms = 4,
    .ams = 0,
    .freq = 100,
    .pmd = 0,
    .amd = 0,
    .sync = true,
    .delay = 0,
};

}  // namespace

void ToneDriver::setDrumKit(const DrumKit& kit) {
  for (int32_t n = 0; n < kTones; ++n) {
    DrumNote& note = drumNotes[n];
    note = kit.notes[n];
    ToneData& tone = drumTones[n];
    tone.setInit();
    if (note.tone < 0 || note.tone >= kTones) {
      note.tone = -1;
      continue;
    }
    tone = kit.tones[note.tone];
    // The note's level: its attenuation on the carriers' TL.
    for (int32_t s = 0; s < 4; ++s) {
      if (!carrierOf(tone, s)) continue;
      const int32_t field = ToneData::opField(s, ToneData::kTL);
      tone.set(field, clampTo(int64_t{tone.get(field)} + note.attenuation, 0, 127));
    }
  }
}

void ToneDriver::setGeneralMidi(bool on) {
  // Every voice is damped, whatever played it (fixed-mode notes and let-go drums included).
  for (int32_t v = 0; v < kVoices; ++v) {
    writeKeyOff(v, 0x09);
    voices[v].note = kNoNote;
  }
  while (!activeVoices.empty()) freeVoices.pushBack(activeVoices.popFront());
  generalMidi = on;
  polyMode = true;
  for (int32_t c = 0; c < kChannels; ++c) {
    ChannelState& ch = channels[c];
    resetChannel(c);
    ch.program = 0;
    ch.bend = 0;
    ch.drums = on && c == kDrumChannel;
    ch.sustain = false;
    ch.coarseTune = 0;
    ch.fineTune = 0;
    // The map every channel starts in, for when the mode ends (in it, General MIDI's own applies).
    ch.mapSelect = 1;
    if (on) {
      ch.softLfo[0] = kWheelVibrato;
      ch.rpnNumber = kNullRpn;
      ch.rpnSelected = true;
    }
  }
}

// The controllers of General MIDI (and the few of its common extensions that mean here what the
// driver already does); every other controller is left to the instrument (MIDI learn, the log).
bool ToneDriver::controlChangeGeneralMidi(int32_t channel, int32_t controller, int32_t v) {
  ChannelState& c = channels[channel];
  switch (controller) {
    case 0:
      // Bank Select MSB: takes effect for the next notes of the channel.
      if (v == kDrumBank) c.drums = true;
      if (v == kMelodicBank) c.drums = false;
      return true;
    case 1:
      c.softLfo[0].pmd = v;
      forChannelVoices(channel,
                       [&](int32_t voice) { voices[voice].softLfo[0].setDepth(v | 0x80); });
      return true;
    case 6:
      dataEntryGeneralMidi(channel, v);
      return true;
    case 32:  // Bank Select LSB and data entry LSB: nothing here is finer than the MSB
    case 38:
      return true;
    case 64:
      setSustain(channel, v >= 64);
      return true;
    case 121:
      resetControllersGeneralMidi(channel);
      return true;
    case 124:  // omni and mono/poly mode messages end the channel's notes, as MIDI asks
    case 125:
    case 126:
    case 127:
      allNotesOff(channel);
      return true;
    case 5:
    case 7:
    case 10:
    case 11:
    case 65:
    case 84:
    case 98:
    case 99:
    case 100:
    case 101:
    case 120:
    case 123:
      return controlChangeCommon(channel, controller, v);
    default:
      return false;
  }
}

// Registered parameters only: 0 the bend range, 1 fine and 2 coarse tuning (MSB; 64 is in tune).
// NRPNs are the chip's settings and stay out of a General MIDI song's reach.
void ToneDriver::dataEntryGeneralMidi(int32_t channel, int32_t v) {
  ChannelState& c = channels[channel];
  if (!c.rpnSelected) return;
  switch (c.rpnNumber) {
    case 0x0000:
      c.bendRange = v >= 1 && v <= 95 ? v : 2;
      break;
    case 0x0001:
      c.fineTune = (v - 64) * kSemitone / 64;  // 100 cents across the upper half
      writeChannelPitch(channel);
      break;
    case 0x0002:
      c.coarseTune = (v - 64) * kSemitone;
      writeChannelPitch(channel);
      break;
    default:
      break;
  }
}

// Reset All Controllers as General MIDI means it: bend, modulation, expression and the pedal
// return to rest and no parameter stays selected; volume, pan and program stay.
void ToneDriver::resetControllersGeneralMidi(int32_t channel) {
  ChannelState& c = channels[channel];
  c.bend = 0;
  writeChannelPitch(channel);
  controlChangeGeneralMidi(channel, 1, 0);
  controlChangeCommon(channel, 11, 127);
  setSustain(channel, false);
  c.rpnNumber = kNullRpn;
  c.rpnSelected = true;
}

// Pedal up releases the notes whose keys went up while it was down.
void ToneDriver::setSustain(int32_t channel, bool down) {
  channels[channel].sustain = down;
  if (down) return;
  for (int32_t i = 0; i < activeVoices.size();) {
    const int32_t v = activeVoices[i];
    VoiceState& voice = voices[v];
    if (voice.channel != channel || !voice.sustained) {
      ++i;
      continue;
    }
    voice.sustained = false;
    releaseEnvelopes(voice);
    writeKeyOff(v);
    freeVoice(v);
  }
}

// A drum note: the kit's tone at the note's key, level and pan. A drum with noise needs voice 7,
// the only one with noise on a real chip, and takes it from whatever plays there (another noise
// drum included, as on a drum machine whose noise source serves one sound at a time); the others
// take voices as notes do. The same drum struck again while its voice still sounds restarts there.
void ToneDriver::drumNoteOn(int32_t c, int32_t n, int32_t vel) {
  const DrumNote& drum = drumNotes[n];
  if (drum.tone < 0) return;
  const ToneData& tone = drumTones[n];
  if (drum.exclusiveClass != 0) cutExclusiveClass(c, drum.exclusiveClass);
  const int32_t v = allocateVoice(tone.get(ToneData::kNE) != 0 ? 7 : -1, c, n, vel);
  VoiceState& voice = voices[v];
  voice.program = kDrumProgram + n;
  voice.pitchNote = drum.key;
  voice.portaOffset = 0;
  voice.portaStep = 0;
  startVoice(v, tone, true, tone.get(ToneData::kSLOT));
}

// The chip's damp (register 0x09) stops a voice within milliseconds, as a hand on a cymbal would.
// Voices whose drum was let go still ring and are cut too.
void ToneDriver::cutExclusiveClass(int32_t c, int32_t exclusiveClass) {
  for (int32_t v = 0; v < kVoices; ++v) {
    VoiceState& voice = voices[v];
    if (voice.channel != c || !isDrumVoice(voice) || !voice.keyHeld) continue;
    if (drumNotes[voice.program - kDrumProgram].exclusiveClass != exclusiveClass) continue;
    writeKeyOff(v, 0x09);
    if (voice.note != kNoNote) freeVoice(v);
  }
}

}  // namespace koru
