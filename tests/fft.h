#pragma once
// An in-place radix-2 FFT for the tests that look at spectra.
#include <complex>
#include <cstddef>
#include <numbers>
#include <utility>
#include <vector>

namespace velmaro::test {

// `a.size()` must be a power of two.
inline void fft(std::vector<std::complex<double>>& a)
{
    using Complex = std::complex<double>;
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const Complex root = std::polar(1.0, -2.0 * std::numbers::pi / static_cast<double>(len));
        for (std::size_t i = 0; i < n; i += len) {
            Complex w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k];
                const Complex v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= root;
            }
        }
    }
}

}  // namespace velmaro::test
