#include "chip/opm_lfo.h"

#include <algorithm>

#include "chip/opm_tables.h"

namespace koru {
namespace {

// PMS 0..7: depth multiplier, and a shift applied after the division by 4096, so that PMS 6 and 7
// reach 64x and 128x in steps of 2 and 4 pitch units.
constexpr int32_t kPmsMul[8] = {0, 1, 2, 4, 8, 16, 32, 32};
constexpr int32_t kPmsShift[8] = {0, 0, 0, 0, 0, 0, 1, 2};

}  // namespace

OpmLfo::OpmLfo() {
  // Saw and noise tables hold two cycles (256 positions each), the triangles one over 512 entries,
  // which the triangle walks at twice the speed.
  for (int32_t i = 0; i < 512; ++i) {
    const int32_t wrapped = i & 255;
    pmSaw[i] = static_cast<int8_t>(wrapped < 128 ? wrapped : wrapped - 255);
    amSaw[i] = static_cast<uint8_t>(255 - wrapped);
    int32_t triangle;
    if (i < 128) {
      triangle = i;
    } else if (i < 256) {
      triangle = 255 - i;
    } else if (i < 384) {
      triangle = -(i - 256);
    } else {
      triangle = i - 511;
    }
    pmTriangle[i] = static_cast<int8_t>(triangle);
    amTriangle[i] = static_cast<uint8_t>(i < 256 ? 255 - i : i - 256);
  }
  amsShift.fill(31);
}

void OpmLfo::init(int32_t hostRate, int32_t chipRate) {
  counter = 0;
  lfrq = 0;
  counterStep = 16;
  period = 1 << 30;
  time = 0;
  amd = 0;
  applyRates(hostRate, chipRate);
  refreshAm();
  pmd = 0;
  pmScale.fill(0);
  refreshPm();
  waveform = kSaw;
  refreshWave();
  refreshPm();
  refreshAm();
  for (int32_t i = 0; i < 8; ++i) setChannelSensitivity(0, i);
  stop();
  start();
}

// A chip rate of 0 or below (outside what a clock gives) holds the LFO where it is; the step is
// worked out in 64 bits and held to 2^30, so that time and a step added to it stay inside 32 bits.
void OpmLfo::applyRates(int32_t hostRate, int32_t chipRate) {
  const int64_t step = int64_t{chipRate} * 2048 / (hostRate > 0 ? hostRate : 1);
  timeStep = static_cast<int32_t>(std::clamp<int64_t>(step, 0, int64_t{1} << 30));
}

void OpmLfo::setFrequency(int32_t data) {
  lfrq = data & 255;
  counterStep = (lfrq & 15) | 16;
  int32_t d = 15 - (lfrq >> 4);
  if (d == 0) {
    // The top sixteen codes keep the shortest period and double the position step instead.
    counterStep *= 2;
    d = 1;
  }
  time = 0;
  period = 8 << d << 12;
}

void OpmLfo::setDepth(int32_t data) {
  if (data & 0x80) {
    pmd = data & 127;
    for (int32_t i = 0; i < 8; ++i) pmScale[i] = pmsMul[i] * pmd;
    refreshPm();
  } else {
    amd = data & 127;
    refreshAm();
  }
}

void OpmLfo::setChannelSensitivity(int32_t data, int32_t channel) {
  const int32_t i = channel & 7;
  const int32_t pms = (data >> 4) & 7;
  const int32_t ams = data & 3;
  pmsMul[i] = kPmsMul[pms];
  pmsShift[i] = kPmsShift[pms];
  pmScale[i] = pmsMul[i] * pmd;
  pmOut[i] = pitchValue(i);
  amsShift[i] = ams != 0 ? ams - 1 : 31;
  amOut[i] = amplitudeValue(i);
}

void OpmLfo::setWaveform(int32_t value) {
  waveform = value & 3;
  refreshWave();
  refreshPm();
  refreshAm();
}

void OpmLfo::stop() {
  running = 0;
  position = 0;
  refreshWave();
  refreshPm();
  refreshAm();
}

// All the advances that time has come to at once. Each adds counterStep to the counter, whose
// sixteenths move the position and whose remainder below 16 it keeps: over n advances the
// position moves by the sixteenths of counter + n * counterStep, whatever the n, and the outputs
// need only the position reached. The noise waveform draws from the seed at every advance, so it
// goes one by one: the seed is shared with the noise operators and the other LFOs.
void OpmLfo::advance(uint32_t& noiseSeed) {
  const int32_t advances = time / period;
  time -= advances * period;
  if (waveform == kNoise) {
    for (int32_t k = 0; k < advances; ++k) noiseSeed = nextNoiseSeed(noiseSeed);
    // A random position each advance, read through the saw tables.
    position = static_cast<int32_t>(noiseSeed >> 23);
    counter = (counter + advances * counterStep) & 15;
  } else {
    const int32_t total = counter + advances * counterStep;
    // The triangle walks its 512 entries at twice the speed.
    const int32_t moved = (total >> 4) * (waveform == kTriangle ? 2 : 1);
    position = (position + moved) & 511;
    counter = total & 15;
  }
  refreshWave();
  refreshPm();
  refreshAm();
}

void OpmLfo::refreshWave() {
  switch (waveform) {
    case kSquare:
      if ((position & 255) < 128) {
        pmWave = 128;
        amWave = 256;
      } else {
        pmWave = -128;
        amWave = 0;
      }
      break;
    case kTriangle:
      pmWave = pmTriangle[position];
      amWave = amTriangle[position];
      break;
    default:
      pmWave = pmSaw[position];
      amWave = amSaw[position];
      break;
  }
}

void OpmLfo::serveOnly(int32_t channel) {
  servedChannel = channel < 0 ? -1 : channel & 7;
  refreshPm();
  refreshAm();
}

void OpmLfo::refreshPm() {
  if (servedChannel >= 0) {
    pmOut[servedChannel] = pitchValue(servedChannel);
    return;
  }
  for (int32_t i = 0; i < 8; ++i) pmOut[i] = pitchValue(i);
}

void OpmLfo::refreshAm() {
  if (servedChannel >= 0) {
    amOut[servedChannel] = amplitudeValue(servedChannel);
    return;
  }
  for (int32_t i = 0; i < 8; ++i) amOut[i] = amplitudeValue(i);
}

}  // namespace koru
