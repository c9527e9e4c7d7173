// Level follower and gain computer of one channel compressor: the side chain of the tone driver's
// compressor, fed by OpmChip's render loop every output sample (audio thread). The driver sets the
// times, depth, threshold and knee between blocks and reads the resulting gain in its tick.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace koru {

class LevelDetector {
 public:
  // Smoothing coefficient of a one-pole follower with time constant `time` seconds, in single
  // precision: exp(-1 / (sampleRate * time)), and 0 for a time of 0 (follow at once).
  static float coefficient(float sampleRate, float time);

  // Recomputes both coefficient pairs from attackTime and releaseTime at sampleRate.
  void updateCoefficients();

  // Follows the rectified side-chain level x for one sample and returns the gain, 1.0 below the
  // threshold.
  float process(float x) {
    follow(x);
    return gain();
  }

  // The level after one sample of input x.
  void follow(float x) {
    if (envelope > x) {
      envelope = envelope * releaseCoef + x * releaseRest;
    } else {
      envelope = envelope * attackCoef + x * attackRest;
    }
    // Keep subnormals out of the recursion: they are slow on most FPUs and inaudible.
    if (std::fabs(envelope) < FLT_MIN) envelope = 0.0f;
  }

  // `samples` samples of no input: the level falls as process(0) would let it, sample by sample
  // (each product is rounded, so no power takes their place), and stops costing anything once
  // it is 0, which with no input it stays.
  void decay(int32_t samples);

  // The gain at the present level.
  float gain() const;

  float sampleRate = 44100.0f;
  float envelope = 0.0f;
  float releaseCoef = 0.0f;
  float releaseRest = 0.0f;
  float attackCoef = 0.0f;
  float attackRest = 0.0f;
  float releaseTime = 0.0f;
  float attackTime = 0.0f;
  float depthRest = 0.0f;  // 1 - depth
  float depth = 0.0f;
  float threshold = 0.0f;
  uint8_t softKnee = 0;
};

}  // namespace koru
