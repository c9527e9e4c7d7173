// The frequency of a rendered tone from its rising zero crossings, interpolated between samples,
// and the amplitude of one frequency in a stretch of samples.
#pragma once

#include <cmath>
#include <cstddef>
#include <numbers>
#include <vector>

namespace koru::test {

inline double frequencyOf(const std::vector<float>& x, int rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = 1; i < x.size(); ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
      if (first < 0) first = at;
      last = at;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

// The amplitude of a sine at `hz` in `length` samples from `x`: their correlation with it under a
// Hann window, which keeps the partials of other notes a few bins away out.
inline double amplitudeAt(const float* x, size_t length, double hz, int rate) {
  double re = 0.0, im = 0.0, weight = 0.0;
  for (size_t i = 0; i < length; ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                             static_cast<double>(length - 1));
    const double angle = 2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate;
    re += x[i] * hann * std::cos(angle);
    im += x[i] * hann * std::sin(angle);
    weight += hann;
  }
  return 2.0 * std::hypot(re, im) / weight;
}

}  // namespace koru::test
