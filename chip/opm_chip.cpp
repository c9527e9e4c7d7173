#include "chip/opm_chip.h"

#include <algorithm>

namespace koru {
namespace {

// Second-order low-pass of the output, in 1/64 units:
//   64 y[n] = 18 (x[n] + 2 x[n-1] + x[n-2]) + 3 y[n-1] - 11 y[n-2]
// A double zero at half the output rate; poles at radius sqrt(11/64) = 0.41; unity gain at DC
// (18 * 4 = 64 - 3 + 11). Its half-power point is at 0.244 of the output rate (10.8 kHz at
// 44.1 kHz), the same fraction at every rate, since the taps do not depend on it.
constexpr int32_t kFilterInputGain = 18;
constexpr int32_t kFilterFeedback1 = 3;
constexpr int32_t kFilterFeedback2 = -11;
constexpr int32_t kFilterShift = 6;

inline int32_t filterSample(OpmChip::FilterState& state, int32_t mix) {
  const int32_t x = kFilterInputGain * mix;
  const int32_t y =
      (x + 2 * state.x1 + state.x2 + kFilterFeedback1 * state.y1 + kFilterFeedback2 * state.y2) >>
      kFilterShift;
  state.x2 = state.x1;
  state.x1 = x;
  state.y2 = state.y1;
  state.y1 = y;
  return y;
}

}  // namespace

OpmChip::OpmChip() {
  for (OpmOperator& o : operators) {
    o.attach(&tables, &noiseSeed);
    o.init();
  }
}

void OpmChip::setUp(int32_t newHostRate, int32_t newChipRate) {
  ready = 2;
  hostRate = newHostRate;
  chipRate = newChipRate;
  buildTables();
  reset();
}

void OpmChip::changeRates(int32_t newHostRate, int32_t newChipRate) {
  hostRate = newHostRate;
  chipRate = newChipRate;
  if (ready == 0) return;
  const int32_t wasReady = ready;
  ready = 0;
  buildTables();
  applyRates();
  ready = wasReady;
}

void OpmChip::buildTables() { tables.build(hostRate, chipRate); }

void OpmChip::reset() {
  queueCount = 0;
  queueRead = 0;
  queueWrite = 0;
  clearFilter();
  for (int32_t ch = 0; ch < 8; ++ch) {
    for (int32_t i = 0; i < 4; ++i) op(ch, i).init();
    connect(ch, 0);
    lfos[ch].init(hostRate, chipRate);
    // Silent until a volume or pan register recomputes the gains.
    gainLeft[ch] = 0;
    gainRight[ch] = 0;
    panPosition[ch] = 64;
    volumeA[ch] = 127;
    volumeB[ch] = 127;
    detectorScale[ch] = 127 * 127;
  }
  envelopeCounter = 0;
  envelopeDivider = 3;
  detectorGain.fill(0.0f);
  detectorSources.fill(0);
  voiceMidiChannel.fill(0);
}

void OpmChip::applyRates() {
  clearFilter();
  for (OpmOperator& o : operators) o.applyRates();
  for (OpmLfo& lfo : lfos) lfo.applyRates(hostRate, chipRate);
  for (LevelDetector& d : detectors) {
    d.sampleRate = static_cast<float>(hostRate);
    d.updateCoefficients();
  }
}

void OpmChip::clearFilter() { filter = {}; }

// Applies the writes due at this sample. The queue is strictly first in, first out: a write whose
// time is still ahead holds back every write behind it. A write stamped before the block's start
// can never be matched, so it is applied as soon as it reaches the head.
void OpmChip::consumeWrites(int32_t sample) {
  while (queueCount > 0) {
    const int32_t time = queueTime[queueRead];
    if (time != sample && time >= 0) break;
    applyHead();
  }
}

// After the block: writes stamped at or past its end, or before its start, would hold the queue
// forever, so they take effect now. A write due later inside a block (queued behind one that was
// due later still) keeps waiting for its sample in a later block.
void OpmChip::applyStrayWrites(int32_t count) {
  while (queueCount > 0) {
    const int32_t time = queueTime[queueRead];
    if (time >= 0 && time < count) break;
    applyHead();
  }
}

void OpmChip::applyHead() {
  const int32_t reg = queueRegister[queueRead];
  const int32_t data = queueData[queueRead];
  queueRead = (queueRead + 1) & (kQueueSize - 1);
  --queueCount;
  applyRegister(reg, data);
}

void OpmChip::clockEnvelopes() {
  const uint32_t counter = ++envelopeCounter;
  for (OpmOperator& o : operators) o.advanceEnvelope(counter);
}

// Computes M1, C1, M2, C2 in that order, so every modulator is done before what it modulates.
// A modulator's output reaches its target's phase whole (o >> 10 of a 1024-step period: up to
// four periods); the carriers' outputs are summed and scaled down by 2^7.
void OpmChip::renderChannels() {
  for (int32_t ch = 0; ch < 8; ++ch) {
    OpmLfo& lfo = lfos[ch];
    lfo.step(noiseSeed);
    const int32_t pm = lfo.pmOut[ch];
    const int32_t am = lfo.amOut[ch];
    OpmOperator* const ops = &operators[4 * ch];
    // All four operators' steps follow the channel's LFO pitch value.
    if (pm != ops[kM1].cachedPm) {
      for (int32_t i = 0; i < 4; ++i) ops[i].setPitchModulation(pm);
    }
    OpmOperator& m1 = ops[kM1];
    OpmOperator& c1 = ops[kC1];
    OpmOperator& m2 = ops[kM2];
    OpmOperator& c2 = ops[kC2];
    const int32_t o1 = m1.outputM1(am);
    int32_t sum;
    switch (connection[ch]) {
      case 0: {  // M1 -> C1 -> M2 -> C2
        const int32_t o2 = c1.outputMiddle(am, o1);
        const int32_t o3 = m2.outputMiddle(am, o2);
        sum = c2.outputC2(am, o3);
        break;
      }
      case 1: {  // (M1 + C1) -> M2 -> C2
        const int32_t o2 = c1.outputMiddle(am, 0);
        const int32_t o3 = m2.outputMiddle(am, o1 + o2);
        sum = c2.outputC2(am, o3);
        break;
      }
      case 2: {  // (M1 + (C1 -> M2)) -> C2
        const int32_t o2 = c1.outputMiddle(am, 0);
        const int32_t o3 = m2.outputMiddle(am, o2);
        sum = c2.outputC2(am, o1 + o3);
        break;
      }
      case 3: {  // ((M1 -> C1) + M2) -> C2
        const int32_t o2 = c1.outputMiddle(am, o1);
        const int32_t o3 = m2.outputMiddle(am, 0);
        sum = c2.outputC2(am, o2 + o3);
        break;
      }
      case 4: {  // (M1 -> C1) + (M2 -> C2)
        const int32_t o2 = c1.outputMiddle(am, o1);
        const int32_t o3 = m2.outputMiddle(am, 0);
        sum = o2 + c2.outputC2(am, o3);
        break;
      }
      case 5: {  // M1 -> each of C1, M2 and C2
        const int32_t o2 = c1.outputMiddle(am, o1);
        const int32_t o3 = m2.outputMiddle(am, o1);
        sum = o2 + o3 + c2.outputC2(am, o1);
        break;
      }
      case 6: {  // (M1 -> C1) + M2 + C2
        const int32_t o2 = c1.outputMiddle(am, o1);
        const int32_t o3 = m2.outputMiddle(am, 0);
        sum = o2 + o3 + c2.outputC2(am, 0);
        break;
      }
      default: {  // all four are carriers
        const int32_t o2 = c1.outputMiddle(am, 0);
        const int32_t o3 = m2.outputMiddle(am, 0);
        sum = o1 + o2 + o3 + c2.outputC2(am, 0);
        break;
      }
    }
    channelOut[ch] = sum >> 7;
  }
}

// Side chain of the compressors: each MIDI channel's level, before pan, summed over the voices
// that play it, then followed by the detectors that listen to it.
void OpmChip::runDetectors() {
  std::array<float, 16> levels{};
  for (int32_t ch = 0; ch < 8; ++ch) {
    const int32_t level = (channelOut[ch] * detectorScale[ch]) >> 14;
    levels[voiceMidiChannel[ch] & 15] += static_cast<float>(level);
  }
  for (int32_t n = 0; n < 16; ++n) {
    const int32_t sources = detectorSources[n];
    LevelDetector& detector = detectors[n];
    if (sources == 0) {
      // No input: the envelope only falls, and nothing changes once it is 0.
      if (detector.envelope != 0.0f) detector.process(0.0f);
      detectorGain[n] = -1.0f;
      continue;
    }
    float sum = 0.0f;
    for (int32_t j = 0; j < 16; ++j) {
      if (sources & (1 << j)) sum += levels[j];
    }
    detectorGain[n] = detector.process(sum < 0.0f ? -sum : sum);
  }
}

void OpmChip::render(int32_t count, float* const* outputs, bool replacing) {
  if (count <= 0) return;
  float* const left = outputs[0];
  float* const right = outputs[1];
  // Two chip ticks per chip sample; a host rate below 1 would never finish a tick. From a host
  // rate of 2^30 up, two host rates need more than 32 bits.
  const int64_t tickStep = 2 * int64_t{std::max<int32_t>(hostRate, 1)};

  // With no source and no level left, the detectors cannot change during this block.
  bool detectorsIdle = true;
  for (int32_t n = 0; n < 16; ++n) {
    if (detectorSources[n] != 0 || detectors[n].envelope != 0.0f) detectorsIdle = false;
  }
  if (detectorsIdle) detectorGain.fill(-1.0f);

  for (int32_t i = 0; i < count; ++i) {
    tickAccumulator -= chipRate;
    if (queueCount > 0) consumeWrites(i);
    // The envelope generator runs at a third of the chip's tick rate of chipRate / 2 per second.
    while (tickAccumulator < 0) {
      tickAccumulator += tickStep;
      if (--envelopeDivider == 0) {
        envelopeDivider = 3;
        clockEnvelopes();
      }
    }
    renderChannels();
    if (!detectorsIdle) runDetectors();

    if (muted) {
      if (replacing) left[i] = right[i] = 0.0f;
      continue;
    }

    int32_t mixL = 0;
    int32_t mixR = 0;
    for (int32_t ch = 0; ch < 8; ++ch) {
      mixL += (channelOut[ch] * gainLeft[ch]) >> 5;
      mixR += (channelOut[ch] * gainRight[ch]) >> 5;
    }
    // The chip's DAC has 13 significant bits here: the low three are dropped.
    mixL = (mixL >> 7) & ~7;
    mixR = (mixR >> 7) & ~7;
    if (filterOn) {
      mixL = filterSample(filter[0], mixL);
      mixR = filterSample(filter[1], mixR);
    }
    const int32_t vL = std::clamp(mixL >> outputShift, -32767, 32767);
    const int32_t vR = std::clamp(mixR >> outputShift, -32767, 32767);
    const float sampleL = static_cast<float>(vL / 32767.0);
    const float sampleR = static_cast<float>(vR / 32767.0);
    if (replacing) {
      left[i] = sampleL;
      right[i] = sampleR;
    } else {
      left[i] += sampleL;
      right[i] += sampleR;
    }
  }
  applyStrayWrites(count);
}

}  // namespace koru
