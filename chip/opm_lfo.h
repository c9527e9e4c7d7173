// The OPM low-frequency oscillator: saw, square, triangle and noise waveforms, the LFRQ frequency
// code, PMD/AMD depths and per-channel PMS/AMS sensitivities. OpmChip steps eight of them once per
// output sample; the tone driver steps its own from its control tick at a host rate of 100.
#pragma once

#include <array>
#include <cstdint>

namespace koru {

class OpmLfo {
 public:
  enum Waveform : int32_t { kSaw = 0, kSquare = 1, kTriangle = 2, kNoise = 3 };

  OpmLfo();

  void init(int32_t hostRate, int32_t chipRate);
  void applyRates(int32_t hostRate, int32_t chipRate);
  void setFrequency(int32_t lfrq);
  void setDepth(int32_t data);
  void setChannelSensitivity(int32_t data, int32_t channel);
  void setWaveform(int32_t value);
  void stop();
  void start() { running = 1; }
  // From now on only `channel`'s pmOut and amOut follow the waveform (the tone driver's LFOs
  // serve one voice each); the others keep their values. -1, the default, serves all eight.
  void serveOnly(int32_t channel);

  // Advances by timeStep; the noise waveform draws from the instance's shared noise seed.
  void step(uint32_t& noiseSeed) {
    if (running == 0) return;
    time += timeStep;
    if (time < period) return;
    advance(noiseSeed);
  }

  void refreshWave();
  void refreshPm();
  void refreshAm();

  std::array<int32_t, 8> pmsMul{};
  std::array<int32_t, 8> pmsShift{};
  std::array<int32_t, 8> amsShift{};  // AMS - 1, or 31 for AMS 0 (off)
  std::array<int32_t, 8> pmScale{};   // pmsMul * pmd
  int32_t pmd = 0;
  int32_t amd = 0;
  int32_t running = 0;
  int32_t period = 0;  // time units per advance: 2^(15 + d)
  int32_t time = 0;
  int32_t timeStep = 0;  // chipRate * 2048 / hostRate per step
  int32_t position = 0;  // 0..511; one waveform cycle is 256
  int32_t counter = 0;   // position counter, 4 fractional bits
  int32_t counterStep = 0;
  int32_t lfrq = 0;
  int32_t waveform = kSaw;
  int32_t pmWave = 0;    // -128..128
  int32_t amWave = 255;  // 0..256
  // Per channel: pitch value in step table units (64 per semitone) and amplitude value in
  // attenuation index units.
  std::array<int32_t, 8> pmOut{};
  std::array<int32_t, 8> amOut{};
  int32_t servedChannel = -1;

  std::array<int8_t, 512> pmSaw{};
  std::array<int8_t, 512> pmTriangle{};
  std::array<uint8_t, 512> amSaw{};
  std::array<uint8_t, 512> amTriangle{};

 private:
  void advance(uint32_t& noiseSeed);

  // The product is divided by 4096 rounding toward zero on both sides of 0, then shifted by PMS.
  int32_t pitchValue(int32_t channel) const {
    const int32_t p = pmWave * pmScale[channel];
    if (pmWave >= 0) return (p >> 12) << pmsShift[channel];
    return -(((-p) >> 12) << pmsShift[channel]);
  }
  int32_t amplitudeValue(int32_t channel) const {
    if (amsShift[channel] == 31) return 0;
    return ((amWave * amd) >> 7) << amsShift[channel];
  }
};

}  // namespace koru
