#include "chip/level_detector.h"

namespace koru {

float LevelDetector::coefficient(float sampleRate, float time) {
  if (time == 0.0f) return 0.0f;
  return std::exp(-1.0f / (sampleRate * time));
}

void LevelDetector::updateCoefficients() {
  attackCoef = coefficient(sampleRate, attackTime);
  attackRest = 1.0f - attackCoef;
  releaseCoef = coefficient(sampleRate, releaseTime);
  releaseRest = 1.0f - releaseCoef;
}

namespace {

// Up to `samples` samples of a positive level falling by c each, kChain at a time while the
// last of a chain is still normal; returns the samples taken.
template <int32_t kChain>
int32_t fallInChains(float& envelope, float c, int32_t samples) {
  int32_t done = 0;
  while (samples - done >= kChain && envelope > 0.0f) {
    float last = envelope;
    for (int32_t k = 0; k < kChain; ++k) last *= c;
    if (!(last >= FLT_MIN)) break;
    envelope = last;
    done += kChain;
  }
  return done;
}

}  // namespace

void LevelDetector::decay(int32_t samples) {
  // 0 in, 0 out: the level stays 0 when both attack terms of a zero level and input are 0 (so
  // for every coefficient the driver sets, which lie in 0..1).
  const bool staysAtZero = 0.0f * attackCoef + 0.0f * attackRest == 0.0f;
  int32_t i = 0;
  // A level above 0 with no input falls by the release: envelope * releaseCoef + 0 * releaseRest,
  // and with releaseRest finite the added term is a zero that changes no positive product. With
  // releaseCoef in 0..1 the level never rises, so when the last of eight (or four) products is
  // still no subnormal, none of them was flushed: eight samples take eight multiplications and a
  // check.
  // (Only where each product is rounded to single precision, as each sample's is.)
  if (FLT_EVAL_METHOD == 0 && releaseCoef >= 0.0f && releaseCoef <= 1.0f &&
      std::isfinite(releaseRest)) {
    i += fallInChains<8>(envelope, releaseCoef, samples);
    i += fallInChains<4>(envelope, releaseCoef, samples - i);
  }
  for (; i < samples; ++i) {
    if (envelope == 0.0f && staysAtZero) return;
    follow(0.0f);
  }
}

float LevelDetector::gain() const {
  if (softKnee == 0) {
    if (envelope > threshold) return depthRest + threshold * depth / envelope;
    return 1.0f;
  }
  // Soft knee: the gain bends smoothly from 1 towards threshold / envelope as the level rises.
  // q is a quadratic stand-in for e^o that meets it at the threshold (1 + 1 + 0.715 = 2.715, near
  // e), so there the knee takes 1 - 1/e of the hard knee's reduction. A single-precision
  // constant, as every step here is single precision.
  constexpr float kKneeCurve = 0.715f;
  if (envelope == 0.0f) return 1.0f;
  // A level so far below the threshold that o is under 2^-25 (by then subnormal, and slow on
  // most processors, from about 2^-126 down): q rounds to exactly 1, 1 - 1/q is 0, and the gain is
  // depthRest plus a zero, which the formula gives too. (Where float arithmetic runs in a wider
  // format, as on the x87 unit, q is not rounded to 1 and there are no subnormals to avoid.)
  if (FLT_EVAL_METHOD == 0 && envelope < threshold * 0x1p-26f) return depthRest + 0.0f;
  const float o = envelope / threshold;
  const float q = 1.0f + o * (1.0f + kKneeCurve * o);
  return depthRest + threshold * depth * (1.0f - 1.0f / q) / envelope;
}

}  // namespace koru
