// Per-voice state of the tone driver (a voice is one chip channel): the note it plays, portamento,
// its two software LFOs and the running state of the channel's 128 modulation envelopes.
// Owned by ToneDriver, used on the audio thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "chip/opm_lfo.h"
#include "driver/channel_state.h"
#include "driver/envelope_bank.h"

namespace koru {

inline constexpr int32_t kNoNote = 255;

struct VoiceState {
  int32_t program = 0;
  int32_t channel = 0;
  int32_t note = kNoNote;       // sounding note; 255 when free or released
  int32_t pitchNote = kNoNote;  // note the pitch follows, kept through the release
  int32_t velocity = 0;
  bool played = false;  // a note has started the envelopes since construction
  // General MIDI mode: the note's key went up under the sustain pedal, so the note waits for
  // the pedal.
  bool sustained = false;
  // The chip's key of the voice is on: a sounding note, or a drum let go (drums ignore their
  // note-off). The chip starts an envelope only from a key that is off, so a note started on a
  // voice whose key is on lets it up first.
  bool keyHeld = false;
  // Octaves the voice plays below its pitch, with every operator's multiple raised as many
  // octaves: the chip's key codes end at C of octave 7 (MIDI 96), and a higher note keeps its
  // pitch this way.
  int32_t octaveShift = 0;
  int32_t portaOffset = 0;  // remaining glide, 1/65536 semitone
  int32_t portaStep = 0;    // glide per tick
  int32_t lfoDelayCount = 0;
  std::array<OpmLfo, 2> softLfo;
  std::array<int32_t, 2> softLfoDelay{};
  EnvelopeBank envelopes;
  float compAttenuation = 0.0f;  // TL steps
  // Per slot: the velocity and volume part of its attenuation, with the velocity, sense, volume
  // and expression it was computed from.
  struct LevelMemo {
    bool valid = false;
    std::array<int32_t, 4> inputs{};
    float value = 0.0f;
  };
  std::array<LevelMemo, 4> levelMemo{};
};

}  // namespace koru
