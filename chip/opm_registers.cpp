// The register decoder of OpmChip, the connection algorithms and the channel gains.
#include <algorithm>

#include "chip/opm_chip.h"

namespace koru {

// Register map (sel = the channel chosen with register 0x00, ch = reg & 7, s = reg & 0x1F):
//   0x00      -----xxx  select the channel for 0x01-0x04, 0x0F, 0x18, 0x19, 0x1B
//   0x01      x-----x-  LFO of sel: bit 1 stops it at position 0 (clear: runs); bit 7 resets all
//                       operators and drops the writes queued behind this one
//   0x02      xxxxxxxx  volume A of sel (0..127)
//   0x03      xxxxxxxx  pan position of sel (0 and 1 left, 64 centre, 127 right)
//   0x04      xxxxxxxx  volume B of sel (0..127)
//   0x05      xxxxxxxx  output level: 0..4 shift the mix down by 5 - data bits, 5 and up by none
//   0x06      xxxxxxxx  output low-pass filter on (nonzero) or off
//   0x08      -xxxx---  key on (bits set) / off (bits clear) for M1, C1, M2, C2 of channel
//            -----xxx  data & 7
//   0x09      -----xxx  damp channel data & 7: fastest release, D1L 15, key off
//   0x0F      x--xxxxx  noise of C2 of sel: enable, frequency NFRQ
//   0x18      xxxxxxxx  LFRQ of the LFO of sel
//   0x19      xxxxxxxx  PMD (bit 7 set) or AMD (bit 7 clear) of the LFO of sel
//   0x1B      ------xx  LFO waveform of sel: saw, square, triangle, noise
//   0x20+ch   --xxxxxx  feedback level FL (bits 3-5), connection algorithm (bits 0-2)
//   0x28+ch   -xxxxxxx  key code: octave (bits 4-6), note (bits 0-3)
//   0x30+ch   xxxxxx--  key fraction, 1/64 semitone
//   0x38+ch   -xxx--xx  PMS (bits 4-6), AMS (bits 0-1) of the channel's own LFO
//   0x40+s    -xxxxxxx  detune DT1 (bits 4-6), frequency multiple MUL (bits 0-3)
//   0x60+s    -xxxxxxx  total level TL, 0.75 dB steps
//   0x80+s    xx-xxxxx  key scaling KS (bits 6-7), attack rate AR
//   0xA0+s    x--xxxxx  amplitude modulation enable AMS-EN (bit 7), first decay rate D1R
//   0xC0+s    xx-xxxxx  detune DT2 (bits 6-7), second decay rate D2R
//   0xE0+s    xxxxxxxx  first decay level D1L (bits 4-7), release rate RR (bits 0-3)
// Every other register below 0x20 is ignored, timers and CT outputs included.
void OpmChip::applyRegister(int32_t reg, int32_t data) {
  reg &= 0xFF;
  data &= 0xFF;
  // The tone driver selects a channel before each of its per-channel extension registers.
  if (reg == 0x00) {
    selectedChannel = data & 7;
    return;
  }
  if (reg >= 0x40) {
    applyOperatorRegister(reg, data);
    return;
  }
  if (reg >= 0x20) {
    applyChannelRegister(reg, data);
    return;
  }
  applyLowRegister(reg, data);
}

void OpmChip::applyOperatorRegister(int32_t reg, int32_t data) {
  OpmOperator& target = operators[slotMap[reg & 0x1F]];
  switch (reg & 0xE0) {
    case 0x40:
      target.setDt1Mul(data);
      break;
    case 0x60:
      target.setTotalLevel(data);
      break;
    case 0x80:
      target.setKsAr(data);
      break;
    case 0xA0:
      target.setAmeD1r(data);
      break;
    case 0xC0:
      target.setDt2D2r(data);
      break;
    default:
      target.setD1lRr(data);
      break;
  }
}

void OpmChip::applyChannelRegister(int32_t reg, int32_t data) {
  const int32_t ch = reg & 7;
  switch (reg & 0x38) {
    case 0x20: {
      connect(ch, data & 7);
      const int32_t fl = (data >> 3) & 7;
      op(ch, kM1).feedbackShift = fl == 0 ? 31 : 9 - fl;
      break;
    }
    // The pitch registers come again every few milliseconds with what they hold: every value
    // an operator derives from them follows from them and its other registers, which keep their
    // derived values up to date, so the same data again changes nothing. Both the key code and
    // its semitone are compared: the operator's reset values belong to no one key code.
    case 0x28: {
      const int32_t kc = (data & 127) + 1;
      const int32_t semitone = OpmOperator::semitoneOf(data);
      if (everyOperator(
              ch, [&](const OpmOperator& o) { return o.kc == kc && o.semitone == semitone; })) {
        break;
      }
      for (int32_t i = 0; i < 4; ++i) op(ch, i).setKeyCode(data);
      break;
    }
    case 0x30: {
      const int32_t kf = (data >> 2) & 63;
      if (everyOperator(ch, [&](const OpmOperator& o) { return o.kf == kf; })) break;
      for (int32_t i = 0; i < 4; ++i) op(ch, i).setKeyFraction(data);
      break;
    }
    default:
      lfos[ch].setChannelSensitivity(data, ch);
      break;
  }
}

void OpmChip::applyLowRegister(int32_t reg, int32_t data) {
  const int32_t sel = selectedChannel;
  switch (reg) {
    case 0x01:
      if (data & 0x02) {
        lfos[sel].stop();
      } else {
        lfos[sel].start();
      }
      if (data & 0x80) resetOperators();
      break;
    // The gain arithmetic and the pan tables cover 0..127 only. The gains follow from the two
    // volumes and the pan alone: a value written again leaves them, unless a reset silenced the
    // channel since they were last worked out.
    case 0x02:
      setGainInput(volumeA[sel], data, sel);
      break;
    case 0x03:
      setGainInput(panPosition[sel], data, sel);
      break;
    case 0x04:
      setGainInput(volumeB[sel], data, sel);
      break;
    case 0x05:
      outputShift = data < 5 ? 5 - data : 0;
      break;
    case 0x06:
      filterOn = data != 0 ? 1 : 0;
      break;
    case 0x08: {
      const int32_t ch = data & 7;
      // Bits 3..6 in chip order M1, C1, M2, C2, which is also our operator order.
      for (int32_t i = 0; i < 4; ++i) {
        if (data & (0x08 << i)) {
          op(ch, i).keyOn();
        } else {
          op(ch, i).keyOff();
        }
      }
      break;
    }
    case 0x09: {
      // Damp: D1L 15 and RR 15 (register value 0xFF), then key off. They stay until the tone's
      // 0xE0 registers are written again.
      const int32_t ch = data & 7;
      for (int32_t i = 0; i < 4; ++i) {
        op(ch, i).setD1lRr(0xFF);
        op(ch, i).keyOff();
      }
      break;
    }
    case 0x0F:
      op(sel, kC2).setNoise(data);
      break;
    case 0x18:
      lfos[sel].setFrequency(data);
      break;
    case 0x19:
      lfos[sel].setDepth(data);
      break;
    case 0x1B:
      lfos[sel].setWaveform(data & 3);
      break;
    default:
      break;
  }
}

// The connection algorithm decides which operators modulate which and which are heard (the
// render loop routes the outputs by it):
//   0  M1 -> C1 -> M2 -> C2            4  (M1 -> C1) + (M2 -> C2)
//   1  (M1 + C1) -> M2 -> C2           5  M1 -> each of C1, M2, C2; all three heard
//   2  (M1 + (C1 -> M2)) -> C2         6  (M1 -> C1) + M2 + C2
//   3  ((M1 -> C1) + M2) -> C2         7  M1 + C1 + M2 + C2
void OpmChip::connect(int32_t channel, int32_t algorithm) { connection[channel] = algorithm & 7; }

void OpmChip::setGainInput(int32_t& input, int32_t data, int32_t channel) {
  const int32_t value = std::min(data, 127);
  if (value == input && (gainsStale & (1u << channel)) == 0) return;
  input = value;
  updateGains(channel);
}

// Gain per side out of 16129 (127^2): the square of the product of both volumes, spread by pan.
// 64897 is 127 * 511, the largest volume product times the largest pan value.
void OpmChip::updateGains(int32_t channel) {
  const int32_t f = volumeA[channel] * volumeB[channel];
  const int32_t g = f * f / 127;
  gainLeft[channel] = g * kOpmFixedTables.panLeft[panPosition[channel]] / 64897;
  gainRight[channel] = g * kOpmFixedTables.panRight[panPosition[channel]] / 64897;
  detectorScale[channel] = f * f / 16129;
  gainsStale &= ~(1u << channel);
}

void OpmChip::resetOperators() {
  queueCount = 0;
  queueRead = 0;
  queueWrite = 0;
  clearFilter();
  for (OpmOperator& o : operators) o.init();
}

}  // namespace koru
