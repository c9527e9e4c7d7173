// The OPM (YM2151) emulator: 8 channels of 4 operators, driven only through timestamped register
// writes, rendering stereo float blocks at the host's rate. The plug-in owns one per instance; the
// tone driver queues writes and the plug-in renders, both on the audio thread. Table building and
// rate changes happen on the owner's thread while no render runs.
#pragma once

#include <array>
#include <cstdint>

#include "chip/level_detector.h"
#include "chip/opm_lfo.h"
#include "chip/opm_operator.h"
#include "chip/opm_tables.h"
#include "chip/register_write.h"

namespace koru {

class OpmChip {
 public:
  static constexpr int32_t kQueueSize = 65536;
  static constexpr int32_t kQueueLimit = 65535;  // pending writes beyond this are dropped
  static constexpr int32_t kDefaultHostRate = 44100;
  static constexpr int32_t kDefaultClockHz = 3580000;
  // The chip's internal sample rate is its clock divided by 32: 111875 for the default clock.
  static constexpr int32_t kDefaultChipRate = kDefaultClockHz / 32;

  // Large (the write queue alone is 384 KiB): allocate it once, on the heap.
  OpmChip();
  OpmChip(const OpmChip&) = delete;
  OpmChip& operator=(const OpmChip&) = delete;

  // Makes the chip ready for use at these rates: tables built, full reset, `ready` set.
  void setUp(int32_t newHostRate = kDefaultHostRate, int32_t newChipRate = kDefaultChipRate);
  // New rates for a chip in use (a host rate or a clock change): once the chip is ready, `ready`
  // is cleared while the tables are rebuilt and the rates taken into use without a reset, then
  // set back. Before that the rates are only stored.
  void changeRates(int32_t newHostRate, int32_t newChipRate);

  // Builds every rate-scaled table from hostRate and chipRate.
  void buildTables();
  // Full chip reset: queue, filter, operators, connections, LFOs, volumes, pans, detector state.
  void reset();
  // Takes new rates into use (after buildTables) without a reset: envelopes, phases, registers,
  // the queue and the gains survive.
  void applyRates();

  // Queues one write to take effect at sample `time` of the block being rendered next; dropped
  // without notice when 65535 writes are pending.
  void enqueueWrite(uint8_t reg, uint8_t data, int32_t time) {
    if (queueCount >= kQueueLimit) return;
    const int32_t at = queueWrite;
    queueRegister[at] = reg;
    queueData[at] = data;
    queueTime[at] = time;
    queueWrite = (at + 1) & (kQueueSize - 1);
    ++queueCount;
  }
  void enqueueWrite(const RegisterWrite& write) { enqueueWrite(write.reg, write.data, write.time); }

  // Renders count frames into outputs[0] (left) and outputs[1] (right), storing when replacing
  // is true and adding otherwise. Allocates nothing and takes no lock.
  void render(int32_t count, float* const* outputs, bool replacing);

  // The operators (bit i for operators[i]) whose envelopes step at the clock with this counter.
  uint32_t operatorsStepping(uint32_t counter) const;

  // Renders sample by sample, every channel in turn within each sample, as the chip itself works,
  // instead of in runs of samples channel by channel. The output is the same bytes; the tests
  // compare the two ways.
  bool sampleBySample = false;

  // Register decoder (the register map is drawn above its definition).
  void applyRegister(int32_t reg, int32_t data);
  void applyOperatorRegister(int32_t reg, int32_t data);
  void applyChannelRegister(int32_t reg, int32_t data);
  void applyLowRegister(int32_t reg, int32_t data);
  void connect(int32_t channel, int32_t algorithm);
  void updateGains(int32_t channel);
  void setGainInput(int32_t& input, int32_t data, int32_t channel);
  void resetOperators();

  OpmOperator& op(int32_t channel, int32_t index) { return operators[4 * channel + index]; }
  // True when holds(operator) is true for all four operators of the channel.
  template <typename Holds>
  bool everyOperator(int32_t channel, Holds&& holds) const {
    for (int32_t i = 0; i < 4; ++i) {
      if (!holds(operators[4 * channel + i])) return false;
    }
    return true;
  }

  // Operator order within a channel.
  static constexpr int32_t kM1 = 0;
  static constexpr int32_t kC1 = 1;
  static constexpr int32_t kM2 = 2;
  static constexpr int32_t kC2 = 3;

  int32_t hostRate = kDefaultHostRate;
  int32_t chipRate = kDefaultChipRate;
  // Nonzero once the owner has built the tables and reset the chip (setUp marks it 2, the value
  // the plug-in has always given it; any nonzero value counts), 0 at construction and while the
  // rates change.
  int32_t ready = 0;
  uint8_t muted = 0;

  OpmTables tables;
  uint32_t noiseSeed = 1;  // shared by the noise operators and every LFO of this instance

  std::array<OpmOperator, 32> operators;
  OpmOperator::RateGroups rateGroups{};
  std::array<OpmLfo, 8> lfos;
  int32_t selectedChannel = 0;
  std::array<int32_t, 8> volumeA{};
  std::array<int32_t, 8> panPosition{};
  std::array<int32_t, 8> volumeB{};
  std::array<int32_t, 8> gainLeft{};
  std::array<int32_t, 8> gainRight{};
  // Bit ch: the gains of channel ch are not yet worked out from its volumes and pan (a reset
  // leaves the channel silent until one of those registers is written).
  uint32_t gainsStale = 0xFF;
  std::array<int32_t, 8> channelOut{};  // the last sample's channel outputs, carriers' sum >> 7
  std::array<int32_t, 8> connection{};  // connection algorithm 0..7 per channel
  int32_t outputShift = 5;
  int32_t filterOn = 1;
  // Register slot -> index into `operators`: slots are M1 of channels 0..7, then M2, C1 and C2.
  static constexpr std::array<int32_t, 32> makeSlotMap() {
    std::array<int32_t, 32> map{};
    constexpr int32_t kSlotOperator[4] = {kM1, kM2, kC1, kC2};
    for (int32_t s = 0; s < 32; ++s) map[s] = 4 * (s & 7) + kSlotOperator[s >> 3];
    return map;
  }
  std::array<int32_t, 32> slotMap = makeSlotMap();

  // The write queue, a ring with register and data bytes kept apart from the 32-bit times.
  std::array<uint8_t, kQueueSize> queueRegister{};
  std::array<uint8_t, kQueueSize> queueData{};
  std::array<int32_t, kQueueSize> queueTime{};
  int32_t queueCount = 0;
  int32_t queueRead = 0;
  int32_t queueWrite = 0;

  // Host samples to chip ticks: falls by chipRate per sample, rises by 2 * hostRate per tick while
  // it is below 0, so it stays below 2 * hostRate, which needs more than 32 bits from 2^30 up.
  int64_t tickAccumulator = 0;
  uint32_t envelopeCounter = 0;
  int32_t envelopeDivider = 3;

  // Output low-pass state per side (0 left, 1 right): the last two scaled inputs and outputs.
  struct FilterState {
    int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  };
  std::array<FilterState, 2> filter{};

  std::array<int32_t, 8> voiceMidiChannel{};
  std::array<LevelDetector, 16> detectors{};
  std::array<int32_t, 16> detectorSources{};
  std::array<float, 16> detectorGain{};

  // A channel's operator steps and amplitudes, the amplitude changes waiting for a zero crossing,
  // and M1's feedback shift, while its samples go through the operator loop.
  struct SteadyTerms {
    std::array<int32_t, 4> step;
    std::array<int32_t, 4> amplitude;
    std::array<int32_t, 4> lastSine;
    std::array<int32_t, 4> targetAmplitude;  // what a waiting amplitude changes to
    int32_t waiting;                         // bit op: its amplitude change waits
    int32_t feedbackShift;
  };

 private:
  // Samples rendered as one run at most: the run buffers' length.
  static constexpr int32_t kRunLength = 256;
  // Envelope clocks one run holds at most (more than two per sample from about 8 kHz down).
  static constexpr int32_t kScheduleSize = 1024;

  void consumeWrites(int32_t sample);
  void applyStrayWrites(int32_t count);
  void applyHead();
  template <typename Clock>
  static bool runTicks(int64_t& accumulator, int32_t& divider, int64_t tickStep, Clock&& clock);
  void clockEnvelopes();
  int32_t runEnd(int32_t sample, int32_t count, int32_t longest = kRunLength) const;
  int32_t scheduleClocks(int32_t sample, int32_t count, int64_t tickStep);
  int32_t passClocks(int32_t length, int64_t tickStep);
  bool channelSilent(int32_t channel) const;
  bool quiet() const;
  bool filterAtRest() const;
  int32_t passQuietRun(int32_t sample, int32_t count, int64_t tickStep);
  int32_t holdLfo(OpmLfo& lfo, int32_t samples);
  void passSilentRun(int32_t channel, int32_t length);
  void passSilence(int32_t channel, int32_t samples);
  void stepOperators(uint32_t stepping);
  int32_t noiseSources() const;
  void renderChannelRun(int32_t channel, int32_t length);
  void renderChannelStretch(int32_t channel, int32_t first, int32_t length);
  int32_t stepChannelLfo(int32_t channel);
  int32_t channelSample(int32_t channel);
  int32_t operatorsSample(int32_t channel, int32_t am);
  void operatorRun(int32_t channel, int32_t am, int32_t* out, int32_t length);
  template <int32_t kAlgorithm>
  void operatorRunOf(OpmOperator* ops, int32_t am, int32_t* out, int32_t length);
  void mixRun(int32_t first, int32_t length, float* const* outputs, bool replacing,
              bool detectorsIdle);
  void runDetectors(int32_t length);
  int32_t filterRun(int32_t* sumL, int32_t* sumR, int32_t length);
  void clearFilter();

  // (volumeA * volumeB)^2 / 16129 per channel: the channel's level for the detectors, which leaves
  // out pan. Kept with the volumes so the per-sample loop does not divide.
  std::array<int32_t, 8> detectorScale{};

  // Each channel's outputs (carriers' sum >> 7) for the samples of the run being rendered.
  std::array<std::array<int32_t, kRunLength>, 8> runOut{};
  SteadyTerms steady{};
  // Bit ch: channel ch was silent through the whole run; its runOut was not written and counts
  // as all 0.
  uint32_t silentRun = 0;
  // The run's envelope clocks: the sample (from the run's start) each falls on, in order.
  std::array<int32_t, kScheduleSize> clockSample{};
  int32_t scheduledClocks = 0;
};

}  // namespace koru
