// The controller maps: every MIDI control change in the normal and the direct-edit map, RPN and
// NRPN data entry, program change and pitch bend. Audio thread.
#include <algorithm>

#include "driver/direct_edit_map.h"
#include "driver/tone_driver.h"

namespace koru {
namespace {

// Operator controllers come in groups of four in the presentation order M1, C1, M2, C2.
constexpr const int32_t (&kGroupSlot)[4] = ToneData::kPresentationOrder;

// Pairs: a coarse value in bits 8..14, twice a fine value in bits 0..7.
constexpr int32_t withCoarse(int32_t pair, int32_t v) { return (pair & 0xFF) | v << 8; }
constexpr int32_t withFine(int32_t pair, int32_t v) { return (pair & 0xFF00) | v * 2; }

constexpr int32_t bitsOf(int32_t maximum) {
  int32_t bits = 0;
  while (maximum > 0) {
    ++bits;
    maximum >>= 1;
  }
  return bits;
}

}  // namespace

// The MIDI entry points keep channel and data to MIDI's ranges, so no stray value can index
// outside the driver's tables.
void ToneDriver::programChange(int32_t channel, int32_t program) {
  channel &= kChannels - 1;
  channels[channel].program = program & (kTones - 1);
  resetChannelOverrides(channel);
}

void ToneDriver::pitchBend(int32_t channel, int32_t value) {
  channel &= kChannels - 1;
  channels[channel].bend = (value & 0x3FFF) - 8192;
  writeChannelPitch(channel);
}

void ToneDriver::writeChannelPitch(int32_t channel) {
  forChannelVoices(channel, [&](int32_t voice) { writePitch(voice); });
}

bool ToneDriver::controlChange(int32_t channel, int32_t controller, int32_t value) {
  channel &= kChannels - 1;
  controller &= 127;
  value &= 127;
  if (generalMidi) [[unlikely]]
    return controlChangeGeneralMidi(channel, controller, value);
  if (controlChangeCommon(channel, controller, value)) return true;
  if (channels[channel].mapSelect != 0) return controlChangeDirect(channel, controller, value);
  return controlChangeNormal(channel, controller, value);
}

// A real chip has one LFO: while one is attached, only voices of MIDI channel 1 write it.
bool ToneDriver::setsChipLfo(int32_t channel) const { return hardware == nullptr || channel == 0; }

void ToneDriver::writeVoiceLevels(int32_t voice) {
  const VoiceState& v = voices[voice];
  const ToneData eff = effectiveTone(v.channel, v.program);
  for (int32_t s = 0; s < 4; ++s) writeOperatorLevel(baseLevel(eff, v.channel, s), voice, s);
}

// Volume (0x02) or expression (0x04) of every voice of the channel: the emulator's own register,
// or the carriers' TL when a real chip or the S98 log must hear it.
void ToneDriver::writeChannelLevel(int32_t channel, int32_t reg, int32_t value) {
  forChannelVoices(channel, [&](int32_t voice) {
    if (!levelsInTl()) {
      writeVoiceRegister(voice, reg, value);
    } else {
      writeVoiceLevels(voice);
    }
  });
}

bool ToneDriver::controlChangeCommon(int32_t channel, int32_t controller, int32_t v) {
  ChannelState& c = channels[channel];
  switch (controller) {
    case 5:
      c.portamentoTime = v;
      return true;
    case 6:
      dataEntry(channel, v);
      return true;
    case 7:
      c.volume = v;
      writeChannelLevel(channel, 0x02, v);
      return true;
    case 10:
      setChannelPan(channel, v);
      return true;
    case 11:
      c.expression = v;
      writeChannelLevel(channel, 0x04, v);
      return true;
    case 65:
      c.portamentoOn = v >= 64;
      return true;
    case 78:
      c.lfoDelay = v;
      return true;
    case 84:
      c.lastNote = v;
      return true;
    case 98:
      c.nrpnNumber = (c.nrpnNumber & 0x7F00) | v;
      c.rpnSelected = false;
      return true;
    case 99:
      c.nrpnNumber = (c.nrpnNumber & 0x7F) | v << 8;
      c.rpnSelected = false;
      return true;
    case 100:
      c.rpnNumber = (c.rpnNumber & 0x7F00) | v;
      c.rpnSelected = true;
      return true;
    case 101:
      c.rpnNumber = (c.rpnNumber & 0x7F) | v << 8;
      c.rpnSelected = true;
      return true;
    case 120:
      allSoundOff(channel);
      return true;
    case 121:
      resetChannel(channel);
      return true;
    case 122:
      // With a real chip playing, 127 lets the emulator sound along and 0 mutes it again.
      if (hardware != nullptr) {
        if (v == 127) chip->muted = 0;
        if (v == 0) chip->muted = 1;
      }
      return true;
    case 123:
      allNotesOff(channel);
      return true;
    case 126:
      setVoiceMode(false);
      return true;
    case 127:
      setVoiceMode(true);
      reuseOff = v >= 64;
      return true;
    default:
      return false;
  }
}

void ToneDriver::setChannelPan(int32_t channel, int32_t pan) {
  channels[channel].pan = pan;
  forChannelVoices(channel, [&](int32_t voice) { writePan(pan, voice); });
}

bool ToneDriver::controlChangeNormal(int32_t channel, int32_t controller, int32_t v) {
  ChannelState& c = channels[channel];
  auto forSoundingVoices = [&](auto&& write) {
    forChannelVoices(channel, [&](int32_t voice) {
      if (voices[voice].note != kNoNote) write(voice);
    });
  };
  switch (controller) {
    case 1:
    case 12: {
      c.amDepth = withCoarse(c.amDepth, v);
      if (!setsChipLfo(channel)) return true;
      const ToneData eff = effectiveTone(channel, c.program);
      forSoundingVoices([&](int32_t voice) {
        writeVoiceRegister(voice, 0x19, clampTo(int64_t{v} + eff.get(ToneData::kAMD) - 64, 0, 127));
      });
      return true;
    }
    case 2:
    case 13: {
      c.pmDepth = withCoarse(c.pmDepth, v);
      if (!setsChipLfo(channel)) return true;
      const ToneData eff = effectiveTone(channel, c.program);
      forSoundingVoices([&](int32_t voice) {
        writeVoiceRegister(voice, 0x19,
                           clampTo(int64_t{v} + eff.get(ToneData::kPMD) - 64, 0, 127) | 0x80);
      });
      return true;
    }
    case 3:
    case 76: {
      c.lfoRate = withCoarse(c.lfoRate, v);
      if (!setsChipLfo(channel)) return true;
      const ToneData eff = effectiveTone(channel, c.program);
      forSoundingVoices([&](int32_t voice) {
        writeVoiceRegister(
            voice, 0x18,
            clampTo(int64_t{eff.get(ToneData::kLFRQ)} + rateOffset(c.lfoRate), 0, 255));
      });
      return true;
    }
    case 16:
    case 17:
    case 18:
    case 19: {
      // Slot order M1, M2, C1, C2 here, as the level pairs are stored.
      const int32_t slot = controller - 16;
      c.levelOffset[slot] = withCoarse(c.levelOffset[slot], v);
      const ToneData eff = effectiveTone(channel, c.program);
      forSoundingVoices([&](int32_t voice) {
        writeOperatorLevel(clampTo(int64_t{v} + eff.op(slot, ToneData::kTL) - 64, 0, 127), voice,
                           slot);
      });
      return true;
    }
    case 33:
    case 44:
      c.amDepth = withFine(c.amDepth, v);
      return true;
    case 34:
    case 45:
      c.pmDepth = withFine(c.pmDepth, v);
      return true;
    case 35:
      c.lfoRate = withFine(c.lfoRate, v);
      return true;
    case 48:
    case 49:
    case 50:
    case 51:
      c.levelOffset[controller - 48] = withFine(c.levelOffset[controller - 48], v);
      return true;
    default:
      return false;
  }
}

// Stores a direct-edit controller value into a tone field of maximum M: the top bits(M) bits of
// the 7-bit value, or M minus that for the inverted fields (a larger value is a longer time or a
// louder level); with raw values on, v & M as it is.
int32_t ToneDriver::storeEdit(int32_t channel, int32_t field, int32_t v, int32_t maximum,
                              bool inverted) {
  ChannelState& c = channels[channel];
  int32_t stored;
  if (c.rawValues) {
    stored = v & maximum;
  } else {
    stored = v >> (7 - bitsOf(maximum));
    if (inverted) stored = maximum - stored;
  }
  c.overlay.set(field, stored);
  return stored;
}

// Rewrites one operator register (0x40, 0x80, 0xA0, 0xC0 or 0xE0) of a slot for every voice of the
// channel from the channel's effective tone.
void ToneDriver::writeChannelOperatorRegister(int32_t channel, int32_t base, int32_t slot) {
  const ToneData eff = effectiveTone(channel, channels[channel].program);
  forChannelVoices(channel, [&](int32_t voice) { writeOperatorRegister(base, voice, slot, eff); });
}

// The direct-edit map: the channel's tone overrides field by field, the software LFOs, the
// modulation envelopes and the compressor, and a few channel settings.
bool ToneDriver::controlChangeDirect(int32_t channel, int32_t controller, int32_t v) {
  if (directToneEdit(channel, controller, v)) return true;
  if (softLfoControl(channel, controller, v)) return true;
  if (envelopeControl(channel, controller, v)) return true;
  if (compressorControl(channel, controller, v)) return true;
  ChannelState& c = channels[channel];
  switch (controller) {
    case 74: {
      // 0 holds the chip LFO at its start, any other value lets it run.
      const int32_t x = v == 0 ? 2 : 0;
      if (hardware != nullptr) {
        writeRegister(0x01, x);
      } else {
        forChannelVoices(channel, [&](int32_t voice) { writeVoiceRegister(voice, 0x01, x); });
      }
      return true;
    }
    case 77:
      if (v == 1) setChannelPan(channel, 0);
      if (v == 2) setChannelPan(channel, 127);
      if (v == 3) setChannelPan(channel, 64);
      return true;
    case 81:
      c.bendRange = v >= 1 && v <= 95 ? v : 2;
      return true;
    case 83:
      c.lfoSync = v != 0;
      return true;
    default:
      return false;
  }
}

// A field of the channel's tone overrides, written at once to every voice of the channel.
bool ToneDriver::directToneEdit(int32_t channel, int32_t controller, int32_t v) {
  ChannelState& c = channels[channel];
  auto effective = [&] { return effectiveTone(channel, c.program); };
  auto forLfoVoices = [&](auto&& write) {
    if (setsChipLfo(channel)) forChannelVoices(channel, write);
  };
  auto writeNoise = [&] {
    const ToneData eff = effective();
    forChannelVoices(channel,
                     [&](int32_t voice) { writeVoiceRegister(voice, 0x0F, noiseByte(eff)); });
  };

  if (const DirectOperatorEdit* edit = directOperatorEdit(controller)) {
    const int32_t slot = kGroupSlot[controller - edit->first];
    const int32_t field = ToneData::opField(slot, edit->field);
    const int32_t stored = storeEdit(channel, field, v, edit->maximum, edit->inverted);
    switch (edit->write) {
      case DirectOperatorEdit::Write::kSwitch:
        c.overlay.set(field, stored << 7);  // the register bit itself: 0 or 128
        writeChannelOperatorRegister(channel, edit->reg, slot);
        break;
      case DirectOperatorEdit::Write::kLevel: {
        const ToneData eff = effective();
        forChannelVoices(channel, [&](int32_t voice) {
          writeOperatorLevel(baseLevel(eff, channel, slot), voice, slot);
        });
        break;
      }
      case DirectOperatorEdit::Write::kRegister:
        writeChannelOperatorRegister(channel, edit->reg, slot);
        break;
    }
    return true;
  }

  switch (controller) {
    case 1:
    case 33: {
      // LFRQ has 8 bits: controller 1 sets bits 7..1, controller 33 bit 0.
      const int32_t old = std::max(c.overlay.get(ToneData::kLFRQ), 0);
      const int32_t lfrq =
          controller == 1 ? (((v << 1) & 0xFF) | (old & 1)) : ((old & 0xFE) | (v & 1));
      c.overlay.set(ToneData::kLFRQ, lfrq);
      const ToneData eff = effective();
      forLfoVoices([&](int32_t voice) {
        const int64_t rate = int64_t{eff.get(ToneData::kLFRQ)} + rateOffset(c.lfoRate);
        writeVoiceRegister(voice, 0x18, clampTo(rate, 0, 255));
      });
      return true;
    }
    case 2:
    case 3: {
      const int32_t field = controller == 2 ? ToneData::kPMD : ToneData::kAMD;
      storeEdit(channel, field, v, 127, false);
      const ToneData eff = effective();
      forLfoVoices([&](int32_t voice) {
        writeVoiceRegister(voice, 0x19, controller == 2 ? (eff.get(field) | 0x80) : eff.get(field));
      });
      return true;
    }
    case 12:
      storeEdit(channel, ToneData::kWF, v, 3, false);
      forChannelVoices(channel, [&](int32_t voice) { writeLfoWave(voice); });
      return true;
    case 14:
    case 15:
      storeEdit(channel, controller == 14 ? ToneData::kCON : ToneData::kFL, v, 7, false);
      forChannelVoices(channel, [&](int32_t voice) { writePan(c.pan, voice); });
      return true;
    case 75:
    case 76: {
      storeEdit(channel, controller == 75 ? ToneData::kPMS : ToneData::kAMS, v,
                controller == 75 ? 7 : 3, false);
      const ToneData eff = effective();
      forChannelVoices(channel, [&](int32_t voice) {
        writeVoiceRegister(voice, 0x38 + voice, lfoSensitivity(eff));
      });
      return true;
    }
    case 80:
      c.overlay.set(ToneData::kNE, storeEdit(channel, ToneData::kNE, v, 1, false) << 7);
      writeNoise();
      return true;
    case 82:
      storeEdit(channel, ToneData::kNFRQ, v, 31, false);
      writeNoise();
      return true;
    case 87:
    case 88:
    case 89:
    case 90:
      c.velocitySense[kGroupSlot[controller - 87]] = v;
      return true;
    default:
      return false;
  }
}

// The software LFOs: 4, 8, 9, 13 for LFO 0 and 36, 34, 35, 37 for LFO 1, then their targets and
// delays. Depth, rate, waveform and sensitivity reach the channel's voices at once.
bool ToneDriver::softLfoControl(int32_t channel, int32_t controller, int32_t v) {
  ChannelState& c = channels[channel];
  switch (controller) {
    case 4:
    case 36: {
      const int32_t k = controller == 4 ? 0 : 1;
      c.softLfo[k].pmd = v;
      c.softLfo[k].amd = v;
      forChannelVoices(channel, [&](int32_t voice) {
        voices[voice].softLfo[k].setDepth(v);
        voices[voice].softLfo[k].setDepth(v | 0x80);
      });
      return true;
    }
    case 8:
    case 34: {
      const int32_t k = controller == 8 ? 0 : 1;
      c.softLfo[k].freq = v;
      forChannelVoices(channel,
                       [&](int32_t voice) { voices[voice].softLfo[k].setFrequency(2 * v); });
      return true;
    }
    case 9:
    case 35: {
      // The waveform in bits 0-1 and one sensitivity for both pitch and amplitude above it.
      const int32_t k = controller == 9 ? 0 : 1;
      const int32_t sensitivity = ((v + 4) & 31) >> 2;
      c.softLfo[k].wave = v & 3;
      c.softLfo[k].pms = sensitivity;
      c.softLfo[k].ams = sensitivity;
      forChannelVoices(channel, [&](int32_t voice) {
        OpmLfo& lfo = voices[voice].softLfo[k];
        lfo.setWaveform(v & 3);
        lfo.setChannelSensitivity((sensitivity << 4) | sensitivity, voice);
      });
      return true;
    }
    case 13:
    case 37:
      c.softLfo[controller == 13 ? 0 : 1].sync = v != 0;
      return true;
    case 63:
      c.softLfo[0].target = v;
      return true;
    case 68:
      c.softLfo[1].target = v;
      return true;
    case 85:
      c.softLfo[0].delay = v;
      return true;
    case 86:
      c.softLfo[1].delay = v;
      return true;
    default:
      return false;
  }
}

// The modulation envelope chosen with controller 79; loops, times and levels also reach the
// running envelopes of the channel's voices at once (an owed value is settled first, so what
// it is computed from does not change under it).
bool ToneDriver::envelopeControl(int32_t channel, int32_t controller, int32_t v) {
  ChannelState& c = channels[channel];
  const int32_t e = c.envelopeSelect;
  switch (controller) {
    case 79:
      c.envelopeSelect = v;
      return true;
    case 95:
      c.envelopes[e].depth = v;
      envelopeSettingsChanged(channel);
      return true;
    case 102:
      c.envelopes[e].target = v;
      envelopeSettingsChanged(channel);
      return true;
    case 103:
      c.envelopes[e].loops = v;
      forChannelVoices(channel, [&](int32_t voice) { voices[voice].envelopes.setLoops(e, v); });
      return true;
    case 104:
    case 106:
    case 108:
    case 110:
    case 112: {
      const int32_t j = (controller - 104) / 2;
      c.envelopes[e].time[j] = v;
      forChannelVoices(channel, [&](int32_t voice) {
        voices[voice].envelopes.setDuration(e, j, envelopeDuration(v));
      });
      return true;
    }
    case 105:
    case 107:
    case 109:
    case 111:
    case 113: {
      const int32_t j = (controller - 105) / 2;
      c.envelopes[e].level[j] = v;
      forChannelVoices(channel, [&](int32_t voice) { voices[voice].envelopes.setLevel(e, j, v); });
      return true;
    }
    default:
      return false;
  }
}

bool ToneDriver::compressorControl(int32_t channel, int32_t controller, int32_t v) {
  switch (controller) {
    case 114:
      setCompressorSource(channel, v);
      return true;
    case 115:
      setCompressorThreshold(channel, v);
      return true;
    case 116:
      setCompressorAttack(channel, v);
      return true;
    case 117:
      setCompressorRelease(channel, v);
      return true;
    case 94:
      setCompressorDepth(channel, v);
      return true;
    default:
      return false;
  }
}

// Data entry (controller 6) for the RPN or NRPN selected last.
void ToneDriver::dataEntry(int32_t channel, int32_t v) {
  ChannelState& c = channels[channel];
  if (c.rpnSelected) {
    // RPN 0, the pitch bend range; other RPNs are not used.
    if (c.rpnNumber == 0) c.bendRange = v >= 1 && v <= 95 ? v : 2;
    return;
  }
  switch (c.nrpnNumber) {
    case 0x0000:
      setChipClock(v < 64 ? 0 : v < 96 ? 2 : 1);
      break;
    case 0x0001:
      writeRegister(0x05, v);
      break;
    case 0x0002:
      writeRegister(0x06, v > 63 ? 1 : 0);
      break;
    case 0x7E00:
      c.rawValues = v != 0;
      break;
    case 0x7E7F:
      for (ChannelState& each : channels) each.rawValues = v != 0;
      break;
    case 0x7F00:
      c.mapSelect = v != 0 ? 1 : 0;
      break;
    case 0x7F7F:
      for (ChannelState& each : channels) each.mapSelect = v != 0 ? 1 : 0;
      break;
    default:
      break;
  }
}

// A new chip clock: the emulator's rate changes without a reset, and a real chip is told too.
void ToneDriver::setChipClock(int32_t index) {
  clockIndex = index;
  const int32_t hz = static_cast<int32_t>(chipClockHz());
  chip->changeRates(chip->hostRate, hz / 32);
  if (GmcInterface* device = hardware; device != nullptr)
    device->setClock(static_cast<uint32_t>(hz));
}

}  // namespace koru
