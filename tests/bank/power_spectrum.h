// The power spectrum the bank and kit tests measure sounds with: a stretch of samples,
// Hann-windowed and zero-padded to a power of two, through an iterative radix-2 transform.
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace koru::test {

// Power of bins 0 .. size/2 - 1 of `length` samples from `x` in a transform of `size` points
// (a power of two, at least `length`): bin k is k * rate / size Hz.
inline std::vector<double> powerSpectrum(const float* x, size_t length, size_t size) {
  std::vector<std::complex<double>> a(size);
  for (size_t i = 0; i < length; ++i) {
    const double hann =
        0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(length - 1));
    a[i] = x[i] * hann;
  }
  // Bit-reversed order, then butterflies of growing span.
  for (size_t i = 1, j = 0; i < size; ++i) {
    size_t bit = size >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (size_t span = 2; span <= size; span <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2.0 * M_PI / static_cast<double>(span));
    for (size_t i = 0; i < size; i += span) {
      std::complex<double> w = 1.0;
      for (size_t k = 0; k < span / 2; ++k, w *= turn) {
        const std::complex<double> u = a[i + k], v = a[i + k + span / 2] * w;
        a[i + k] = u + v;
        a[i + k + span / 2] = u - v;
      }
    }
  }
  std::vector<double> power(size / 2);
  for (size_t k = 0; k < power.size(); ++k) power[k] = std::norm(a[k]);
  return power;
}

}  // namespace koru::test
