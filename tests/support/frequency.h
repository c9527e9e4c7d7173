// The frequency of a rendered tone from its rising zero crossings, interpolated between samples.
#pragma once

#include <cstddef>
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

}  // namespace koru::test
