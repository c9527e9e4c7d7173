#include "chip/opm_chip.h"

#include <emmintrin.h>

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
  // Each channel's LFO holds registers 0x18, 0x19, 0x1B and the sensitivities of that channel
  // alone, and only that channel reads its outputs: an advance refreshes that one.
  for (int32_t ch = 0; ch < 8; ++ch) lfos[ch].serveOnly(ch);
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
  gainsStale = 0xFF;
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

// The chip ticks of one output sample, whose chipRate the accumulator has just gone down by: each
// tick puts tickStep back until it is not below 0. The envelope generator runs at a third of the
// chip's tick rate of chipRate / 2 per second: clock() is called for each of its clocks and may
// stop the ticks by returning false, which this then returns.
template <typename Clock>
bool OpmChip::runTicks(int64_t& accumulator, int32_t& divider, int64_t tickStep, Clock&& clock) {
  while (accumulator < 0) {
    accumulator += tickStep;
    if (--divider == 0) {
      divider = 3;
      if (!clock()) return false;
    }
  }
  return true;
}

// An operator steps when the counter's low bits match its rate: those that would are found from
// the rate groups at once instead of by asking each operator. None of them changes what another
// steps, so they step in any order.
void OpmChip::clockEnvelopes() { stepOperators(operatorsStepping(++envelopeCounter)); }

// Mask 2^b - 1 with match 2^(b-1) - 1 matches exactly the counters that end in a 0 followed by
// b - 1 ones; mask 0 matches every counter.
uint32_t OpmChip::operatorsStepping(uint32_t counter) const {
  const int32_t ones = std::countr_one(counter);
  uint32_t stepping = rateGroups[0];
  if (ones + 1 < OpmOperator::kRateGroups) stepping |= rateGroups[ones + 1];
  return stepping;
}

// The end of the run that starts at `sample`: the next sample with a write due, the end of the
// block, or `longest` samples on.
int32_t OpmChip::runEnd(int32_t sample, int32_t count, int32_t longest) const {
  int32_t limit = count - sample > longest ? sample + longest : count;
  if (queueCount > 0) {
    const int32_t due = queueTime[queueRead];
    if (due > sample && due < limit) limit = due;
  }
  return limit;
}

// Lays out the envelope clocks of the run that starts at `sample`: the samples after it up to
// the next due write, `count` or the run length, as many as the schedule surely holds. The ticks
// are taken now; the clocks are left to each channel. Returns the run's length, 0 when one
// sample may carry more clocks than the schedule holds (at host rates of a few kHz and below).
int32_t OpmChip::scheduleClocks(int32_t sample, int32_t count, int64_t tickStep) {
  // A sample's ticks bring the accumulator from at least -chipRate back to 0: at most
  // ceil(chipRate / tickStep) of them, and a clock comes with every third.
  const int64_t clocksPerSample = (int64_t{chipRate} + tickStep - 1) / tickStep / 3 + 1;
  if (clocksPerSample > kScheduleSize) return 0;
  const int32_t length = static_cast<int32_t>(
      std::min<int64_t>(runEnd(sample, count) - sample, kScheduleSize / clocksPerSample));
  bool anyStepping = false;
  for (const uint32_t group : rateGroups) anyStepping |= group != 0;
  // With no operator that can step, or no tick at all (a chip rate of 0 or below never takes
  // the accumulator below 0), only the count of clocks matters.
  if (!anyStepping || chipRate <= 0) return passClocks(length, tickStep);
  // The accumulator a at the run's start has the first sample's chipRate taken off already, and
  // before that it was 0 or above. Tick t of the run comes in the first sample j whose j *
  // chipRate exceeds (t - 1) * tickStep + a, and clock k with tick envelopeDivider + 3k: in
  // sample floor(n_k / chipRate) + 1, n_k = (envelopeDivider - 1 + 3k) * tickStep + a, which is
  // -chipRate or above. From one clock to the next n grows by 3 * tickStep: the quotient grows by
  // that one's, and the remainders carry.
  const int64_t rate = chipRate;
  const int64_t n = (envelopeDivider - 1) * tickStep + tickAccumulator;
  int64_t quotient = n >= 0 ? n / rate : -((rate - 1 - n) / rate);
  int64_t remainder = n - quotient * rate;
  const int64_t growth = 3 * tickStep;
  const int64_t growthQuotient = growth / rate;
  const int64_t growthRemainder = growth % rate;
  int32_t clocks = 0;
  for (int64_t sample = quotient + 1; sample < length; sample = quotient + 1) {
    clockSample[clocks++] = static_cast<int32_t>(sample);
    quotient += growthQuotient;
    remainder += growthRemainder;
    if (remainder >= rate) {
      remainder -= rate;
      ++quotient;
    }
  }
  // Where the accumulator and the divider end, as one tick after another would leave them; the
  // count of clocks is the one laid out.
  passClocks(length, tickStep);
  return length;
}

// The ticks of a run in which no operator's envelope can step (every one holds its level or is
// silent, and only a register write, which ends the run, changes that): only how many clocks pass
// matters, and where the accumulator and the divider end. After sample j of the run the
// accumulator has had the fewest ticks that bring it back to 0 or above, so the last sample
// leaves it at the start minus (length - 1) * chipRate plus ceil(that shortfall / tickStep)
// ticks, exactly where one tick after another would. (With chipRate >= 0 the shortfall grows
// from sample to sample; below 0 there is none, since the run starts at 0 or above.)
int32_t OpmChip::passClocks(int32_t length, int64_t tickStep) {
  const int64_t shortfall = int64_t{length - 1} * chipRate - tickAccumulator;
  const int64_t ticks = shortfall > 0 ? (shortfall + tickStep - 1) / tickStep : 0;
  tickAccumulator += ticks * tickStep - int64_t{length - 1} * chipRate;
  // The divider counts 3, 2, 1 down to the next clock.
  const int64_t toClocks = ticks + 3 - envelopeDivider;
  scheduledClocks = static_cast<int32_t>(toClocks / 3);
  envelopeDivider = static_cast<int32_t>(3 - toClocks % 3);
  return length;
}

void OpmChip::stepOperators(uint32_t stepping) {
  while (stepping != 0) {
    operators[std::countr_zero(stepping)].stepEnvelope();
    stepping &= stepping - 1;
  }
}

// One channel through the run: between the clocks that step one of its operators, the stretches
// in which nothing but its own LFO changes it. The counter of clock k is the counter before the
// run plus k + 1. Other channels' operators have their own bits in the rate groups, so what they
// do does not change when these step.
void OpmChip::renderChannelRun(int32_t channel, int32_t length) {
  // Silent now, silent through the run: only a key-on, a register write, wakes an operator, and
  // a silent one never steps.
  if (channelSilent(channel)) {
    silentRun |= 1u << channel;
    passSilentRun(channel, length);
    return;
  }
  const uint32_t bits = uint32_t{15} << (4 * channel);
  const OpmOperator* const ops = &operators[4 * channel];
  const uint32_t counter = envelopeCounter;
  int32_t position = 0;
  int32_t k = 0;  // the first clock not yet passed
  while (true) {
    uint32_t until = OpmOperator::kNoStep;
    const uint32_t from = counter + static_cast<uint32_t>(k) + 1;
    for (int32_t i = 0; i < 4; ++i) until = std::min(until, ops[i].clocksUntilStep(from));
    const int64_t stepClock = int64_t{k} + until;
    const int32_t next = stepClock < scheduledClocks ? clockSample[stepClock] : length;
    if (next > position) renderChannelStretch(channel, position, next - position);
    position = next;
    if (stepClock >= scheduledClocks) return;
    // The clocks of that sample, from the one that steps on; they come before its output.
    for (k = static_cast<int32_t>(stepClock); k < scheduledClocks && clockSample[k] == position;
         ++k) {
      stepOperators(operatorsStepping(counter + static_cast<uint32_t>(k) + 1) & bits);
    }
  }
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

// Samples first to first + length - 1 of the run for one channel whose operators' envelopes do
// not step meanwhile, in stretches over which its LFO holds still: each stretch goes through the
// operator loop at once, unless the last operator plays noise, whose draws go one sample at a
// time.
void OpmChip::renderChannelStretch(int32_t channel, int32_t first, int32_t length) {
  int32_t* const out = runOut[channel].data() + first;
  OpmLfo& lfo = lfos[channel];
  OpmOperator* const ops = &operators[4 * channel];
  // Its operators do not change state within the stretch.
  const bool silent = channelSilent(channel);
  int32_t i = 0;
  while (i < length) {
    const int32_t am = stepChannelLfo(channel);
    if (ops[kC2].playsNoise()) {
      out[i++] = operatorsSample(channel, am);
      continue;
    }
    const int32_t samples = holdLfo(lfo, length - i);
    if (silent) {
      passSilence(channel, samples);
      std::fill_n(out + i, samples, 0);
    } else {
      operatorRun(channel, am, out + i, samples);
    }
    i += samples;
  }
}

// The LFO has just stepped: how many of `samples` steps, from this one on, keep its time below
// its period, so that its outputs hold still over them. Its time moves on to the last of them.
int32_t OpmChip::holdLfo(OpmLfo& lfo, int32_t samples) {
  if (lfo.running == 0) return samples;
  if (lfo.timeStep > 0) samples = std::min(samples, (lfo.period - 1 - lfo.time) / lfo.timeStep + 1);
  lfo.time = static_cast<int32_t>(lfo.time + int64_t{lfo.timeStep} * (samples - 1));
  return samples;
}

// A silent channel through `length` samples: its LFO keeps its course (its pitch value moves the
// phases' steps), stretch by stretch between the LFO's advances.
void OpmChip::passSilentRun(int32_t channel, int32_t length) {
  OpmLfo& lfo = lfos[channel];
  for (int32_t i = 0; i < length;) {
    stepChannelLfo(channel);
    const int32_t samples = holdLfo(lfo, length - i);
    passSilence(channel, samples);
    i += samples;
  }
}

// A silent chip runs on to the next due write or the block's end: each channel on its own (at
// most one of them draws noise, from its LFO), and the clocks only counted.
int32_t OpmChip::passQuietRun(int32_t sample, int32_t count, int64_t tickStep) {
  const int32_t length = passClocks(runEnd(sample, count, count) - sample, tickStep);
  for (int32_t ch = 0; ch < 8; ++ch) passSilentRun(ch, length);
  envelopeCounter += static_cast<uint32_t>(scheduledClocks);
  silentRun = 0xFF;
  return length;
}

// Every channel silent, and nothing left in the output filter (or the filter off, or the output
// muted): a run needs none of the buffers that bound its length.
bool OpmChip::quiet() const {
  for (int32_t ch = 0; ch < 8; ++ch) {
    if (!channelSilent(ch)) return false;
  }
  return muted || filterOn == 0 || filterAtRest();
}

// Both sides' filter state is 0, where 0 in keeps it.
bool OpmChip::filterAtRest() const {
  for (const FilterState& f : filter) {
    if ((f.x1 | f.x2 | f.y1 | f.y2) != 0) return false;
  }
  return true;
}

bool OpmChip::channelSilent(int32_t channel) const {
  return everyOperator(channel, [](const OpmOperator& o) { return o.silent(); });
}

// `samples` samples of a channel whose four operators are silent, without computing them. Each
// outputs exactly 0 and moves only its phase, by its step per sample: the phase moves by step *
// samples at once, which wraps at 2^32 exactly as the single steps do. Every operator's
// modulation is then a sum of zeros, and M1's feedback, the sum of its last two outputs, holds
// only the older output after one sample and nothing from the second on.
void OpmChip::passSilence(int32_t channel, int32_t samples) {
  OpmOperator* const ops = &operators[4 * channel];
  for (int32_t i = 0; i < 4; ++i) {
    ops[i].phase += static_cast<uint32_t>(ops[i].step) * static_cast<uint32_t>(samples);
  }
  OpmOperator& m1 = ops[kM1];
  m1.feedback = samples == 1 ? m1.lastOutput >> m1.feedbackShift : 0;
  m1.lastOutput = 0;
  ops[kC1].input = 0;
  ops[kM2].input = 0;
  ops[kC2].input = 0;
}

// One step of the channel's LFO; returns its amplitude value. All four operators' steps follow
// its pitch value.
int32_t OpmChip::stepChannelLfo(int32_t channel) {
  OpmLfo& lfo = lfos[channel];
  lfo.step(noiseSeed);
  const int32_t pm = lfo.pmOut[channel];
  OpmOperator* const ops = &operators[4 * channel];
  if (pm != ops[kM1].cachedPm) {
    for (int32_t i = 0; i < 4; ++i) ops[i].setPitchModulation(pm);
  }
  return lfo.amOut[channel];
}

int32_t OpmChip::channelSample(int32_t channel) {
  return operatorsSample(channel, stepChannelLfo(channel));
}

namespace {

// The carriers' sum of one sample of connection algorithm kAlgorithm from M1's output o1, before
// the scaling. play(op, modulation) gives the output of operator C1, M2 or C2 with that
// modulation; they are played in the order C1, M2, C2, so every modulator is done before what it
// modulates. A modulator's output reaches its target's phase whole (o >> 10 of a 1024-step
// period: up to four periods).
template <int32_t kAlgorithm, typename Play>
[[gnu::always_inline]] inline int32_t route(int32_t o1, Play&& play) {
  constexpr int32_t kC1 = OpmChip::kC1;
  constexpr int32_t kM2 = OpmChip::kM2;
  constexpr int32_t kC2 = OpmChip::kC2;
  if constexpr (kAlgorithm == 0) {  // M1 -> C1 -> M2 -> C2
    const int32_t o2 = play(kC1, o1);
    const int32_t o3 = play(kM2, o2);
    return play(kC2, o3);
  } else if constexpr (kAlgorithm == 1) {  // (M1 + C1) -> M2 -> C2
    const int32_t o2 = play(kC1, 0);
    const int32_t o3 = play(kM2, o1 + o2);
    return play(kC2, o3);
  } else if constexpr (kAlgorithm == 2) {  // (M1 + (C1 -> M2)) -> C2
    const int32_t o2 = play(kC1, 0);
    const int32_t o3 = play(kM2, o2);
    return play(kC2, o1 + o3);
  } else if constexpr (kAlgorithm == 3) {  // ((M1 -> C1) + M2) -> C2
    const int32_t o2 = play(kC1, o1);
    const int32_t o3 = play(kM2, 0);
    return play(kC2, o2 + o3);
  } else if constexpr (kAlgorithm == 4) {  // (M1 -> C1) + (M2 -> C2)
    const int32_t o2 = play(kC1, o1);
    const int32_t o3 = play(kM2, 0);
    return o2 + play(kC2, o3);
  } else if constexpr (kAlgorithm == 5) {  // M1 -> each of C1, M2 and C2
    const int32_t o2 = play(kC1, o1);
    const int32_t o3 = play(kM2, o1);
    return o2 + o3 + play(kC2, o1);
  } else if constexpr (kAlgorithm == 6) {  // (M1 -> C1) + M2 + C2
    const int32_t o2 = play(kC1, o1);
    const int32_t o3 = play(kM2, 0);
    return o2 + o3 + play(kC2, 0);
  } else {  // all four are carriers
    const int32_t o2 = play(kC1, 0);
    const int32_t o3 = play(kM2, 0);
    return o1 + o2 + o3 + play(kC2, 0);
  }
}

}  // namespace

// One sample of the channel, M1 with its feedback first; the carriers' sum is scaled down by 2^7.
int32_t OpmChip::operatorsSample(int32_t channel, int32_t am) {
  OpmOperator* const ops = &operators[4 * channel];
  const int32_t o1 = ops[kM1].outputM1(am);
  const auto play = [&](int32_t op, int32_t modulation) {
    return op == kC2 ? ops[kC2].outputC2(am, modulation) : ops[op].outputMiddle(am, modulation);
  };
  int32_t sum;
  switch (connection[channel]) {
    case 0:
      sum = route<0>(o1, play);
      break;
    case 1:
      sum = route<1>(o1, play);
      break;
    case 2:
      sum = route<2>(o1, play);
      break;
    case 3:
      sum = route<3>(o1, play);
      break;
    case 4:
      sum = route<4>(o1, play);
      break;
    case 5:
      sum = route<5>(o1, play);
      break;
    case 6:
      sum = route<6>(o1, play);
      break;
    default:
      sum = route<7>(o1, play);
      break;
  }
  return sum >> 7;
}

void OpmChip::operatorRun(int32_t channel, int32_t am, int32_t* out, int32_t length) {
  using Run = void (OpmChip::*)(OpmOperator*, int32_t, int32_t*, int32_t);
  static constexpr Run kRuns[8] = {&OpmChip::operatorRunOf<0>, &OpmChip::operatorRunOf<1>,
                                   &OpmChip::operatorRunOf<2>, &OpmChip::operatorRunOf<3>,
                                   &OpmChip::operatorRunOf<4>, &OpmChip::operatorRunOf<5>,
                                   &OpmChip::operatorRunOf<6>, &OpmChip::operatorRunOf<7>};
  (this->*kRuns[connection[channel] & 7])(&operators[4 * channel], am, out, length);
}

namespace {

// One operator's sine output while its envelope, TL, step and LFO amplitude value hold still,
// with its state in locals: the same arithmetic as OpmOperator::sineOutput. An amplitude change
// that waits for a zero crossing can only be to the one value these fix, so it is looked up once.
// While it waits, the operator keeps its last sine; afterwards only the phase moves.
class RunningOperator {
 public:
  RunningOperator(const OpmOperator& op, int32_t am)
      : phase(op.phase),
        step(static_cast<uint32_t>(op.step)),
        amplitude(op.silent() ? 0 : op.amplitude),
        lastSine(op.lastSine),
        waiting(!op.steady(am)),
        target(am & op.amEnable),
        targetAmplitude(waiting ? kOpmFixedTables.attenuationAt(op.tl - op.level - target) : 0) {}

  template <bool kWaiting>
  int32_t output(const int16_t* sine, int32_t modulation) {
    phase += step;
    const int32_t s = sine[((phase + static_cast<uint32_t>(modulation)) >> 10) & 1023];
    if constexpr (kWaiting) {
      if (waiting && lastSine * s <= 0 && lastSine != 0) {
        amplitude = targetAmplitude;
        waiting = false;
        changed = true;
      }
      lastSine = s;
    }
    return s * amplitude;
  }

  bool isWaiting() const { return waiting; }
  uint32_t& phaseNow() { return phase; }

  // Its step, amplitude, last sine and the change it waits for into the chip's terms (op is its
  // index there), and back after the loops that read them from there.
  void putTerms(OpmChip::SteadyTerms& terms, int32_t op) const {
    terms.step[op] = static_cast<int32_t>(step);
    terms.amplitude[op] = amplitude;
    terms.lastSine[op] = lastSine;
    terms.targetAmplitude[op] = targetAmplitude;
    if (waiting) terms.waiting |= 1 << op;
  }
  void takeTerms(const OpmChip::SteadyTerms& terms, int32_t op) {
    const bool was = waiting;
    waiting = (terms.waiting >> op) & 1;
    if (was && !waiting) {
      amplitude = targetAmplitude;
      changed = true;
    }
    lastSine = terms.lastSine[op];
  }

  // Back into the operator, with the sine of the last sample at its modulation then; a silent
  // operator keeps its last sine and amplitude.
  void store(OpmOperator& op, const int16_t* sine, int32_t lastModulation) const {
    op.phase = phase;
    if (op.silent()) return;
    op.lastSine = sine[((phase + static_cast<uint32_t>(lastModulation)) >> 10) & 1023];
    if (changed) {
      op.amplitude = amplitude;
      op.cachedAm = target;
    }
  }

 private:
  uint32_t phase;
  uint32_t step;
  int32_t amplitude;
  int32_t lastSine;
  bool waiting;
  bool changed = false;
  int32_t target;
  int32_t targetAmplitude;
};

// A channel's four running operators in the routing of its algorithm, with M1's feedback and the
// modulation each operator received in the last sample.
template <int32_t kAlgorithm>
class RunningChannel {
 public:
  RunningChannel(OpmOperator* ops, int32_t am)
      : m1(ops[OpmChip::kM1], am),
        c1(ops[OpmChip::kC1], am),
        m2(ops[OpmChip::kM2], am),
        c2(ops[OpmChip::kC2], am),
        shift(ops[OpmChip::kM1].feedbackShift),
        feedback(ops[OpmChip::kM1].feedback),
        lastOutput(ops[OpmChip::kM1].lastOutput) {}

  bool anyWaiting() const {
    return m1.isWaiting() || c1.isWaiting() || m2.isWaiting() || c2.isWaiting();
  }

  // The carriers' sum of one sample.
  template <bool kWaiting>
  int32_t sample(const int16_t* sine) {
    in1 = feedback;
    const int32_t o1 = m1.output<kWaiting>(sine, in1);
    feedback = (lastOutput + o1) >> shift;
    lastOutput = o1;
    return route<kAlgorithm>(o1, [&](int32_t op, int32_t modulation) {
      RunningOperator& running = op == OpmChip::kC1 ? c1 : op == OpmChip::kM2 ? m2 : c2;
      int32_t& input = op == OpmChip::kC1 ? in2 : op == OpmChip::kM2 ? in3 : in4;
      input = modulation;
      return running.template output<kWaiting>(sine, modulation);
    });
  }

  // Samples as sample<kWaiting> gives them, with the operators' steps, amplitudes and what
  // waits in `terms`, which lives in the chip beside the outputs: the compiler cannot keep them in
  // registers and reads each as the operand of its add or multiply. The loop has more values than
  // the processor has registers, and this way none has to be saved and loaded again. The
  // modulation each operator received is left to the run's last sample, which goes through
  // sample<>. With kWaiting the loop stops once no amplitude change waits any more; returns the
  // samples done.
  template <bool kWaiting>
  int32_t loop(const int16_t* sine, OpmChip::SteadyTerms& terms, int32_t* out, int32_t length) {
    uint32_t p[4] = {m1.phaseNow(), c1.phaseNow(), m2.phaseNow(), c2.phaseNow()};
    int32_t fed = feedback;
    int32_t last = lastOutput;
    const auto play = [&](int32_t op, int32_t modulation) {
      p[op] += static_cast<uint32_t>(terms.step[op]);
      const int32_t s = sine[((p[op] + static_cast<uint32_t>(modulation)) >> 10) & 1023];
      if constexpr (kWaiting) {
        // The change waits for a zero crossing: the last sine nonzero, the product not positive.
        if ((terms.waiting >> op) & 1) {
          const int32_t before = terms.lastSine[op];
          if (before != 0 && before * s <= 0) {
            terms.amplitude[op] = terms.targetAmplitude[op];
            terms.waiting &= ~(1 << op);
          }
          terms.lastSine[op] = s;
        }
      }
      return s * terms.amplitude[op];
    };
    int32_t i = 0;
    for (; i < length; ++i) {
      if (kWaiting && terms.waiting == 0) break;
      const int32_t o1 = play(OpmChip::kM1, fed);
      fed = (last + o1) >> terms.feedbackShift;
      last = o1;
      out[i] = route<kAlgorithm>(o1, play) >> 7;
    }
    m1.phaseNow() = p[OpmChip::kM1];
    c1.phaseNow() = p[OpmChip::kC1];
    m2.phaseNow() = p[OpmChip::kM2];
    c2.phaseNow() = p[OpmChip::kC2];
    feedback = fed;
    lastOutput = last;
    return i;
  }

  void putTerms(OpmChip::SteadyTerms& terms) const {
    terms.waiting = 0;
    m1.putTerms(terms, OpmChip::kM1);
    c1.putTerms(terms, OpmChip::kC1);
    m2.putTerms(terms, OpmChip::kM2);
    c2.putTerms(terms, OpmChip::kC2);
    terms.feedbackShift = shift;
  }
  void takeTerms(const OpmChip::SteadyTerms& terms) {
    m1.takeTerms(terms, OpmChip::kM1);
    c1.takeTerms(terms, OpmChip::kC1);
    m2.takeTerms(terms, OpmChip::kM2);
    c2.takeTerms(terms, OpmChip::kC2);
  }

  void store(OpmOperator* ops, const int16_t* sine) const {
    m1.store(ops[OpmChip::kM1], sine, in1);
    c1.store(ops[OpmChip::kC1], sine, in2);
    m2.store(ops[OpmChip::kM2], sine, in3);
    c2.store(ops[OpmChip::kC2], sine, in4);
    ops[OpmChip::kM1].feedback = feedback;
    ops[OpmChip::kM1].lastOutput = lastOutput;
    ops[OpmChip::kC1].input = in2;
    ops[OpmChip::kM2].input = in3;
    ops[OpmChip::kC2].input = in4;
  }

 private:
  RunningOperator m1;
  RunningOperator c1;
  RunningOperator m2;
  RunningOperator c2;
  int32_t shift;
  int32_t feedback;
  int32_t lastOutput;
  // The modulation of M1 (its feedback), C1, M2 and C2 in the last sample.
  int32_t in1 = 0;
  int32_t in2 = 0;
  int32_t in3 = 0;
  int32_t in4 = 0;
};

}  // namespace

// The channel's samples while nothing outside its operators changes them: with the zero-crossing
// watch while an amplitude change waits, then the plain loop.
template <int32_t kAlgorithm>
void OpmChip::operatorRunOf(OpmOperator* ops, int32_t am, int32_t* out, int32_t length) {
  const int16_t* const sine = kOpmFixedTables.sine.data();
  RunningChannel<kAlgorithm> channel(ops, am);
  int32_t i = 0;
  if (length > 1) {
    // All but the last sample: while a change waits, then the plain loop.
    channel.putTerms(steady);
    if (steady.waiting != 0) i = channel.template loop<true>(sine, steady, out, length - 1);
    channel.template loop<false>(sine, steady, out + i, length - 1 - i);
    channel.takeTerms(steady);
    i = length - 1;
  }
  out[i] = (channel.anyWaiting() ? channel.template sample<true>(sine)
                                 : channel.template sample<false>(sine)) >>
           7;
  channel.store(ops, sine);
}

// Side chain of the compressors: each MIDI channel's level, before pan, summed over the voices
// that play it, then followed by the detectors that listen to it. A channel silent through the
// run adds exactly 0.0 to its MIDI channel's level, which changes no sum, so it is left out; a
// detector that hears none of the channels still sounding takes 0 at every sample and only
// decays, with its gain wanted at the run's last sample alone.
void OpmChip::runDetectors(int32_t length) {
  const uint32_t sounding = ~silentRun & 0xFF;
  uint32_t heard = 0;  // MIDI channels some sounding channel plays
  for (int32_t ch = 0; ch < 8; ++ch) {
    if (sounding & (1u << ch)) heard |= 1u << (voiceMidiChannel[ch] & 15);
  }
  uint32_t following = 0;  // detectors with a level to follow
  for (int32_t n = 0; n < 16; ++n) {
    const int32_t sources = detectorSources[n];
    if ((static_cast<uint32_t>(sources) & heard) != 0) {
      following |= 1u << n;
      continue;
    }
    // A detector without sources is left alone once its level is 0.
    LevelDetector& detector = detectors[n];
    if (sources == 0) {
      if (detector.envelope != 0.0f) detector.decay(length);
      detectorGain[n] = -1.0f;
      continue;
    }
    detector.decay(length);
    detectorGain[n] = detector.gain();
  }
  if (following == 0) return;
  for (int32_t i = 0; i < length; ++i) {
    std::array<float, 16> levels{};
    for (int32_t ch = 0; ch < 8; ++ch) {
      if ((sounding & (1u << ch)) == 0) continue;
      const int32_t level = (runOut[ch][i] * detectorScale[ch]) >> 14;
      levels[voiceMidiChannel[ch] & 15] += static_cast<float>(level);
    }
    for (uint32_t left = following; left != 0; left &= left - 1) {
      const int32_t n = std::countr_zero(left);
      const uint32_t sources = static_cast<uint32_t>(detectorSources[n]) & heard;
      float sum = 0.0f;
      for (uint32_t j = sources; j != 0; j &= j - 1) sum += levels[std::countr_zero(j)];
      detectorGain[n] = detectors[n].process(sum < 0.0f ? -sum : sum);
    }
  }
}

// The run's channel outputs through the detectors, pan and volume, the DAC, the filter and the
// output level into the host's buffers from sample `first` on.
void OpmChip::mixRun(int32_t first, int32_t length, float* const* outputs, bool replacing,
                     bool detectorsIdle) {
  float* const left = outputs[0] + first;
  float* const right = outputs[1] + first;
  if (!detectorsIdle) runDetectors(length);
  if (muted) {
    if (replacing) {
      std::fill(left, left + length, 0.0f);
      std::fill(right, right + length, 0.0f);
    }
    return;
  }
  // The channels that add to the mix: a silent one or one with both gains 0 adds (0 * g) >> 5,
  // nothing.
  uint32_t mixed = 0;
  for (int32_t ch = 0; ch < 8; ++ch) {
    if ((silentRun & (1u << ch)) == 0 && (gainLeft[ch] | gainRight[ch]) != 0) mixed |= 1u << ch;
  }
  const bool filtered = filterOn != 0;
  if (mixed == 0 && (!filtered || filterAtRest())) {
    // Nothing in and the filter at rest (it stays so on 0 in): every sample is 0 / 32767.0, +0.0.
    // Adding it still turns a -0.0 in the host's buffer into +0.0, as the full path would.
    if (replacing) {
      std::fill(left, left + length, 0.0f);
      std::fill(right, right + length, 0.0f);
    } else {
      for (int32_t i = 0; i < length; ++i) {
        left[i] += 0.0f;
        right[i] += 0.0f;
      }
    }
    return;
  }
  // Pan and volume, channel by channel over the whole run; a channel in the centre (both gains
  // the same) gives both sides the same product.
  std::array<int32_t, kRunLength> sumL;
  std::array<int32_t, kRunLength> sumR;
  std::fill_n(sumL.begin(), length, 0);
  std::fill_n(sumR.begin(), length, 0);
  for (uint32_t rest = mixed; rest != 0; rest &= rest - 1) {
    const int32_t ch = std::countr_zero(rest);
    const int32_t* const out = runOut[ch].data();
    const int32_t gL = gainLeft[ch];
    const int32_t gR = gainRight[ch];
    if (gL == gR) {
      for (int32_t i = 0; i < length; ++i) {
        const int32_t both = (out[i] * gL) >> 5;
        sumL[i] += both;
        sumR[i] += both;
      }
      continue;
    }
    for (int32_t i = 0; i < length; ++i) {
      sumL[i] += (out[i] * gL) >> 5;
      sumR[i] += (out[i] * gR) >> 5;
    }
  }
  // The sums become the clipped output values.
  int32_t i = filtered ? filterRun(sumL.data(), sumR.data(), length) : 0;
  const int32_t shift = outputShift;
  for (; i < length; ++i) {
    // The chip's DAC has 13 significant bits here: the low three are dropped.
    int32_t mixL = (sumL[i] >> 7) & ~7;
    int32_t mixR = (sumR[i] >> 7) & ~7;
    if (filtered) {
      mixL = filterSample(filter[0], mixL);
      mixR = filterSample(filter[1], mixR);
    }
    sumL[i] = std::clamp(mixL >> shift, -32767, 32767);
    sumR[i] = std::clamp(mixR >> shift, -32767, 32767);
  }
  if (replacing) {
    for (int32_t i = 0; i < length; ++i) {
      left[i] = static_cast<float>(sumL[i] / 32767.0);
      right[i] = static_cast<float>(sumR[i] / 32767.0);
    }
  } else {
    for (int32_t i = 0; i < length; ++i) {
      left[i] += static_cast<float>(sumL[i] / 32767.0);
      right[i] += static_cast<float>(sumR[i] / 32767.0);
    }
  }
}

// The DAC, the output filter, the output level and the clip of filterSample for both sides at
// once, left and right in the two low lanes of one vector (the upper two carry nothing of use),
// four samples at a time: the same integer arithmetic, the multiplications by 18, 3 and 11 as
// shifts and adds. Leaves the clipped values in the sums; returns the samples done, a multiple
// of four.
int32_t OpmChip::filterRun(int32_t* sumL, int32_t* sumR, int32_t length) {
  const auto lanes = [](const FilterState& l, const FilterState& r, int32_t FilterState::*field) {
    return _mm_setr_epi32(l.*field, r.*field, 0, 0);
  };
  __m128i x1 = lanes(filter[0], filter[1], &FilterState::x1);
  __m128i x2 = lanes(filter[0], filter[1], &FilterState::x2);
  __m128i y1 = lanes(filter[0], filter[1], &FilterState::y1);
  __m128i y2 = lanes(filter[0], filter[1], &FilterState::y2);
  const __m128i dacBits = _mm_set1_epi32(~7);
  const __m128i high = _mm_set1_epi32(32767);
  const __m128i low = _mm_set1_epi32(-32767);
  const __m128i shift = _mm_cvtsi32_si128(outputShift);
  const auto sample = [&](__m128i sum) {
    const __m128i mix = _mm_and_si128(_mm_srai_epi32(sum, 7), dacBits);
    const __m128i x = _mm_add_epi32(_mm_slli_epi32(mix, 4), _mm_slli_epi32(mix, 1));
    __m128i acc = _mm_add_epi32(_mm_add_epi32(x, _mm_slli_epi32(x1, 1)), x2);
    acc = _mm_add_epi32(acc, _mm_add_epi32(y1, _mm_slli_epi32(y1, 1)));
    acc = _mm_sub_epi32(
        acc, _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(y2, 3), _mm_slli_epi32(y2, 1)), y2));
    const __m128i y = _mm_srai_epi32(acc, kFilterShift);
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    __m128i v = _mm_sra_epi32(y, shift);
    const __m128i over = _mm_cmpgt_epi32(v, high);
    v = _mm_or_si128(_mm_and_si128(over, high), _mm_andnot_si128(over, v));
    const __m128i under = _mm_cmpgt_epi32(low, v);
    return _mm_or_si128(_mm_and_si128(under, low), _mm_andnot_si128(under, v));
  };
  int32_t i = 0;
  for (; i + 4 <= length; i += 4) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sumL + i));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sumR + i));
    const __m128i first = _mm_unpacklo_epi32(l, r);   // L0 R0 L1 R1
    const __m128i second = _mm_unpackhi_epi32(l, r);  // L2 R2 L3 R3
    const __m128i v0 = sample(first);
    const __m128i v1 = sample(_mm_srli_si128(first, 8));
    const __m128i v2 = sample(second);
    const __m128i v3 = sample(_mm_srli_si128(second, 8));
    // L0 L1 R0 R1 and L2 L3 R2 R3, then the four of each side.
    const __m128i a = _mm_shuffle_epi32(_mm_unpacklo_epi64(v0, v1), _MM_SHUFFLE(3, 1, 2, 0));
    const __m128i b = _mm_shuffle_epi32(_mm_unpacklo_epi64(v2, v3), _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sumL + i), _mm_unpacklo_epi64(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sumR + i), _mm_unpackhi_epi64(a, b));
  }
  alignas(16) int32_t state[4][4];
  _mm_store_si128(reinterpret_cast<__m128i*>(state[0]), x1);
  _mm_store_si128(reinterpret_cast<__m128i*>(state[1]), x2);
  _mm_store_si128(reinterpret_cast<__m128i*>(state[2]), y1);
  _mm_store_si128(reinterpret_cast<__m128i*>(state[3]), y2);
  for (int32_t side = 0; side < 2; ++side) {
    filter[side] = {state[0][side], state[1][side], state[2][side], state[3][side]};
  }
  return i;
}

// Each run starts at a sample with writes due, or at the start of the block; the samples behind
// it join the run up to the next due write. Within a run each channel goes on its own.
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
    // Two noise sources in different channels draw from one seed in the order of the samples,
    // channel by channel within each: then, and when the first sample has more clocks than the
    // schedule holds, the run goes sample by sample with every channel in turn.
    int32_t length = 0;
    silentRun = 0;
    const bool inRuns = !sampleBySample && noiseSources() <= 1;
    if (inRuns && quiet()) {
      length = passQuietRun(i, count, tickStep);
    } else {
      if (inRuns) length = scheduleClocks(i, count, tickStep);
      if (length == 0) {
        length = runEnd(i, count) - i;
        for (int32_t j = 0; j < length; ++j) {
          if (j > 0) tickAccumulator -= chipRate;
          runTicks(tickAccumulator, envelopeDivider, tickStep, [this] {
            clockEnvelopes();
            return true;
          });
          for (int32_t ch = 0; ch < 8; ++ch) runOut[ch][j] = channelSample(ch);
        }
      } else {
        for (int32_t ch = 0; ch < 8; ++ch) renderChannelRun(ch, length);
        envelopeCounter += static_cast<uint32_t>(scheduledClocks);
      }
    }
    for (int32_t ch = 0; ch < 8; ++ch) {
      channelOut[ch] = (silentRun & (1u << ch)) != 0 ? 0 : runOut[ch][length - 1];
    }
    mixRun(i, length, outputs, replacing, detectorsIdle);
    i += length;
  }
  applyStrayWrites(count);
}

}  // namespace koru
