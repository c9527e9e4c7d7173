#include "chip/opm_chip.h"

#include <algorithm>
#include <bit>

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
  for (int32_t i = 0; i < 32; ++i) {
    operators[i].attach(&tables, &noiseSeed, &rateGroups, i);
    operators[i].init();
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

void OpmChip::runTicks(int64_t tickStep) {
  // The envelope generator runs at a third of the chip's tick rate of chipRate / 2 per second.
  while (tickAccumulator < 0) {
    tickAccumulator += tickStep;
    if (--envelopeDivider == 0) {
      envelopeDivider = 3;
      clockEnvelopes();
    }
  }
}

// An operator steps when the counter's low bits match its rate: those that would are found from
// the rate groups at once instead of by asking each operator. None of them changes what another
// steps, so they step in any order.
void OpmChip::clockEnvelopes() {
  uint32_t stepping = operatorsStepping(++envelopeCounter);
  while (stepping != 0) {
    operators[std::countr_zero(stepping)].stepEnvelope();
    stepping &= stepping - 1;
  }
}

// Mask 2^b - 1 with match 2^(b-1) - 1 matches exactly the counters that end in a 0 followed by
// b - 1 ones; mask 0 matches every counter.
uint32_t OpmChip::operatorsStepping(uint32_t counter) const {
  const int32_t ones = std::countr_one(counter);
  uint32_t stepping = rateGroups[0];
  if (ones + 1 < OpmOperator::kRateGroups) stepping |= rateGroups[ones + 1];
  return stepping;
}

// The samples after `sample` (at most to `count` and the run length) that need nothing before
// they are rendered: no write is due and no envelope clock steps an operator. Their ticks and
// clocks only count; they are taken now, and the run stops before the first sample that needs
// more.
int32_t OpmChip::quietSamplesAfter(int32_t sample, int32_t count, int64_t tickStep) {
  int32_t limit = std::min(count, sample + kRunLength);
  if (queueCount > 0) {
    const int32_t due = queueTime[queueRead];
    if (due > sample && due < limit) limit = due;
  }
  int64_t accumulator = tickAccumulator;
  int32_t divider = envelopeDivider;
  uint32_t counter = envelopeCounter;
  int32_t next = sample + 1;
  for (; next < limit; ++next) {
    int64_t a = accumulator - chipRate;
    int32_t d = divider;
    uint32_t c = counter;
    bool steps = false;
    while (a < 0 && !steps) {
      a += tickStep;
      if (--d == 0) {
        d = 3;
        steps = operatorsStepping(++c) != 0;
      }
    }
    if (steps) break;
    accumulator = a;
    divider = d;
    counter = c;
  }
  tickAccumulator = accumulator;
  envelopeDivider = divider;
  envelopeCounter = counter;
  return next - sample - 1;
}

// Operators playing noise and LFOs drawing noise, which share one seed: with two or more of them
// the order of their draws across channels matters.
int32_t OpmChip::noiseSources() const {
  int32_t sources = 0;
  for (int32_t ch = 0; ch < 8; ++ch) {
    if (operators[4 * ch + kC2].playsNoise()) ++sources;
    if (lfos[ch].running != 0 && lfos[ch].waveform == OpmLfo::kNoise) ++sources;
  }
  return sources;
}

// Renders `length` samples of every channel into the run buffers. Within a run nothing outside
// a channel changes it, so each channel can run through the whole run on its own, unless two
// noise sources would then draw from the shared seed in another order.
void OpmChip::renderRun(int32_t length) {
  if (sampleBySample || noiseSources() > 1) {
    for (int32_t i = 0; i < length; ++i) {
      for (int32_t ch = 0; ch < 8; ++ch) runOut[ch][i] = channelSample(ch);
    }
  } else {
    for (int32_t ch = 0; ch < 8; ++ch) renderChannelRun(ch, length);
  }
  for (int32_t ch = 0; ch < 8; ++ch) channelOut[ch] = runOut[ch][length - 1];
}

// One channel through the run. Where its LFO holds still and every operator is steady, the
// samples up to the LFO's next move take the steady loop; the others go one by one.
void OpmChip::renderChannelRun(int32_t channel, int32_t length) {
  int32_t* const out = runOut[channel].data();
  OpmLfo& lfo = lfos[channel];
  OpmOperator* const ops = &operators[4 * channel];
  int32_t i = 0;
  while (i < length) {
    lfo.step(noiseSeed);
    const int32_t pm = lfo.pmOut[channel];
    const int32_t am = lfo.amOut[channel];
    if (pm != ops[kM1].cachedPm) {
      for (int32_t k = 0; k < 4; ++k) ops[k].setPitchModulation(pm);
    }
    const bool steady = ops[kM1].steady(am) && ops[kC1].steady(am) && ops[kM2].steady(am) &&
                        ops[kC2].steady(am) && !ops[kC2].playsNoise();
    int32_t samples = 1;
    if (steady) {
      samples = length - i;
      if (lfo.running != 0) {
        // After its step the LFO's time is below its period; this many more steps keep it so.
        if (lfo.timeStep > 0) {
          samples = std::min(samples, (lfo.period - 1 - lfo.time) / lfo.timeStep + 1);
        }
        lfo.time += lfo.timeStep * (samples - 1);
      }
      // All but the last sample in the steady loop; the last one through the full operator
      // code leaves each operator's last sine and input as they would be.
      steadyRun(channel, out + i, samples - 1);
    }
    out[i + samples - 1] = operatorsSample(channel, am);
    i += samples;
  }
}

int32_t OpmChip::channelSample(int32_t channel) {
  OpmLfo& lfo = lfos[channel];
  lfo.step(noiseSeed);
  const int32_t pm = lfo.pmOut[channel];
  OpmOperator* const ops = &operators[4 * channel];
  // All four operators' steps follow the channel's LFO pitch value.
  if (pm != ops[kM1].cachedPm) {
    for (int32_t i = 0; i < 4; ++i) ops[i].setPitchModulation(pm);
  }
  return operatorsSample(channel, lfo.amOut[channel]);
}

// Computes M1, C1, M2, C2 in that order, so every modulator is done before what it modulates.
// A modulator's output reaches its target's phase whole (o >> 10 of a 1024-step period: up to
// four periods); the carriers' outputs are summed and scaled down by 2^7.
int32_t OpmChip::operatorsSample(int32_t channel, int32_t am) {
  OpmOperator* const ops = &operators[4 * channel];
  OpmOperator& m1 = ops[kM1];
  OpmOperator& c1 = ops[kC1];
  OpmOperator& m2 = ops[kM2];
  OpmOperator& c2 = ops[kC2];
  const int32_t o1 = m1.outputM1(am);
  int32_t sum;
  switch (connection[channel]) {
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
  return sum >> 7;
}

void OpmChip::steadyRun(int32_t channel, int32_t* out, int32_t length) {
  if (length <= 0) return;
  OpmOperator* const ops = &operators[4 * channel];
  switch (connection[channel]) {
    case 0:
      steadyRunOf<0>(ops, out, length);
      break;
    case 1:
      steadyRunOf<1>(ops, out, length);
      break;
    case 2:
      steadyRunOf<2>(ops, out, length);
      break;
    case 3:
      steadyRunOf<3>(ops, out, length);
      break;
    case 4:
      steadyRunOf<4>(ops, out, length);
      break;
    case 5:
      steadyRunOf<5>(ops, out, length);
      break;
    case 6:
      steadyRunOf<6>(ops, out, length);
      break;
    default:
      steadyRunOf<7>(ops, out, length);
      break;
  }
}

// The operators' outputs while nothing but their phases moves: each is the sine at phase plus
// modulation times the amplitude it holds (0 when silent), the same arithmetic as the full
// operator code, with the state in locals. The routing is the one of operatorsSample. Last sine
// and input are left to the sample that follows the loop.
template <int32_t kAlgorithm>
void OpmChip::steadyRunOf(OpmOperator* ops, int32_t* out, int32_t length) {
  const int16_t* const sine = kOpmFixedTables.sine.data();
  OpmOperator& m1 = ops[kM1];
  OpmOperator& c1 = ops[kC1];
  OpmOperator& m2 = ops[kM2];
  OpmOperator& c2 = ops[kC2];
  const uint32_t step1 = static_cast<uint32_t>(m1.step);
  const uint32_t step2 = static_cast<uint32_t>(c1.step);
  const uint32_t step3 = static_cast<uint32_t>(m2.step);
  const uint32_t step4 = static_cast<uint32_t>(c2.step);
  const int32_t amp1 = m1.silent() ? 0 : m1.amplitude;
  const int32_t amp2 = c1.silent() ? 0 : c1.amplitude;
  const int32_t amp3 = m2.silent() ? 0 : m2.amplitude;
  const int32_t amp4 = c2.silent() ? 0 : c2.amplitude;
  const int32_t shift = m1.feedbackShift;
  uint32_t phase1 = m1.phase;
  uint32_t phase2 = c1.phase;
  uint32_t phase3 = m2.phase;
  uint32_t phase4 = c2.phase;
  int32_t feedback = m1.feedback;
  int32_t lastOutput = m1.lastOutput;
  const auto output = [sine](uint32_t& phase, uint32_t step, int32_t amp, int32_t modulation) {
    phase += step;
    return sine[((phase + static_cast<uint32_t>(modulation)) >> 10) & 1023] * amp;
  };
  for (int32_t i = 0; i < length; ++i) {
    const int32_t o1 = output(phase1, step1, amp1, feedback);
    feedback = (lastOutput + o1) >> shift;
    lastOutput = o1;
    int32_t sum;
    if constexpr (kAlgorithm == 0) {
      const int32_t o2 = output(phase2, step2, amp2, o1);
      const int32_t o3 = output(phase3, step3, amp3, o2);
      sum = output(phase4, step4, amp4, o3);
    } else if constexpr (kAlgorithm == 1) {
      const int32_t o2 = output(phase2, step2, amp2, 0);
      const int32_t o3 = output(phase3, step3, amp3, o1 + o2);
      sum = output(phase4, step4, amp4, o3);
    } else if constexpr (kAlgorithm == 2) {
      const int32_t o2 = output(phase2, step2, amp2, 0);
      const int32_t o3 = output(phase3, step3, amp3, o2);
      sum = output(phase4, step4, amp4, o1 + o3);
    } else if constexpr (kAlgorithm == 3) {
      const int32_t o2 = output(phase2, step2, amp2, o1);
      const int32_t o3 = output(phase3, step3, amp3, 0);
      sum = output(phase4, step4, amp4, o2 + o3);
    } else if constexpr (kAlgorithm == 4) {
      const int32_t o2 = output(phase2, step2, amp2, o1);
      const int32_t o3 = output(phase3, step3, amp3, 0);
      sum = o2 + output(phase4, step4, amp4, o3);
    } else if constexpr (kAlgorithm == 5) {
      const int32_t o2 = output(phase2, step2, amp2, o1);
      const int32_t o3 = output(phase3, step3, amp3, o1);
      sum = o2 + o3 + output(phase4, step4, amp4, o1);
    } else if constexpr (kAlgorithm == 6) {
      const int32_t o2 = output(phase2, step2, amp2, o1);
      const int32_t o3 = output(phase3, step3, amp3, 0);
      sum = o2 + o3 + output(phase4, step4, amp4, 0);
    } else {
      const int32_t o2 = output(phase2, step2, amp2, 0);
      const int32_t o3 = output(phase3, step3, amp3, 0);
      sum = o1 + o2 + o3 + output(phase4, step4, amp4, 0);
    }
    out[i] = sum >> 7;
  }
  m1.phase = phase1;
  c1.phase = phase2;
  m2.phase = phase3;
  c2.phase = phase4;
  m1.feedback = feedback;
  m1.lastOutput = lastOutput;
}

// Side chain of the compressors: each MIDI channel's level, before pan, summed over the voices
// that play it, then followed by the detectors that listen to it.
void OpmChip::runDetectors(int32_t index) {
  std::array<float, 16> levels{};
  for (int32_t ch = 0; ch < 8; ++ch) {
    const int32_t level = (runOut[ch][index] * detectorScale[ch]) >> 14;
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

// The run's channel outputs through the detectors, pan and volume, the DAC, the filter and the
// output level into the host's buffers from sample `first` on.
void OpmChip::mixRun(int32_t first, int32_t length, float* const* outputs, bool replacing,
                     bool detectorsIdle) {
  float* const left = outputs[0] + first;
  float* const right = outputs[1] + first;
  for (int32_t i = 0; i < length; ++i) {
    if (!detectorsIdle) runDetectors(i);

    if (muted) {
      if (replacing) left[i] = right[i] = 0.0f;
      continue;
    }

    int32_t mixL = 0;
    int32_t mixR = 0;
    for (int32_t ch = 0; ch < 8; ++ch) {
      mixL += (runOut[ch][i] * gainLeft[ch]) >> 5;
      mixR += (runOut[ch][i] * gainRight[ch]) >> 5;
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
}

// Each run starts at a sample that needs something first: its writes, then its ticks, whose
// envelope clocks may step operators. The quiet samples behind it join the run.
void OpmChip::render(int32_t count, float* const* outputs, bool replacing) {
  if (count <= 0) return;
  // Two chip ticks per chip sample; a host rate below 1 would never finish a tick. From a host
  // rate of 2^30 up, two host rates need more than 32 bits.
  const int64_t tickStep = 2 * int64_t{std::max<int32_t>(hostRate, 1)};

  // With no source and no level left, the detectors cannot change during this block.
  bool detectorsIdle = true;
  for (int32_t n = 0; n < 16; ++n) {
    if (detectorSources[n] != 0 || detectors[n].envelope != 0.0f) detectorsIdle = false;
  }
  if (detectorsIdle) detectorGain.fill(-1.0f);

  int32_t i = 0;
  while (i < count) {
    tickAccumulator -= chipRate;
    if (queueCount > 0) consumeWrites(i);
    runTicks(tickStep);
    const int32_t length = sampleBySample ? 1 : quietSamplesAfter(i, count, tickStep) + 1;
    renderRun(length);
    mixRun(i, length, outputs, replacing, detectorsIdle);
    i += length;
  }
  applyStrayWrites(count);
}

}  // namespace koru
