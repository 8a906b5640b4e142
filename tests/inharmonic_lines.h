#pragma once
// How pure a steady note is: the spectral lines away from its harmonics, relative to its
// fundamental, from a Kaiser-windowed FFT (for the tests and the pulse benchmark).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

#include "tests/fft.h"

namespace velmaro::test {

struct Inharmonic {
    double strongest_db = 0.0;  // the strongest line between the harmonics
    double summed_db = 0.0;     // all the energy between the harmonics
    // The median between the harmonics: the noise floor, where there is noise. A noise alone has
    // its strongest bin about 12 dB over its median (65536 points); a line stands out further.
    double floor_db = 0.0;
};

inline double bessel_i0(double x)
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200 && term >= 1e-18 * sum; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// `size` samples from `from` (a power of two), of a note at `f0_hz` sampled at `rate_hz`. A
// Kaiser window of beta 20 keeps its sidelobes under −150 dB; its main lobe is about ±7 bins,
// so ±8 bins around DC and each harmonic count as the harmonic.
inline Inharmonic inharmonic_lines(const std::vector<float>& samples, std::size_t from, std::size_t size, double f0_hz,
                                   double rate_hz)
{
    constexpr double BETA = 20.0;
    constexpr double LOBE_BINS = 8.0;
    std::vector<std::complex<double>> bins(size);
    for (std::size_t n = 0; n < size; ++n) {
        const double u = 2.0 * static_cast<double>(n) / static_cast<double>(size - 1) - 1.0;
        const double w = bessel_i0(BETA * std::sqrt(std::max(0.0, 1.0 - u * u))) / bessel_i0(BETA);
        bins[n] = w * static_cast<double>(samples[from + n]);
    }
    fft(bins);
    const std::size_t half = size / 2 + 1;
    const double bin_hz = rate_hz / static_cast<double>(size);
    std::vector<bool> harmonic(half, false);
    for (double f = 0.0; f / bin_hz < static_cast<double>(half) + LOBE_BINS; f += f0_hz) {
        const double centre = f / bin_hz;
        for (double k = std::max(0.0, std::ceil(centre - LOBE_BINS));
             k <= centre + LOBE_BINS && k < static_cast<double>(half); ++k)
            harmonic[static_cast<std::size_t>(k)] = true;
    }
    double fundamental_sum = 0.0, fundamental_peak = 0.0, between_sum = 0.0, between_peak = 0.0;
    std::vector<double> between;
    const double centre = f0_hz / bin_hz;
    for (double k = std::ceil(centre - LOBE_BINS); k <= centre + LOBE_BINS; ++k) {
        const double p = std::norm(bins[static_cast<std::size_t>(k)]);
        fundamental_sum += p;
        fundamental_peak = std::max(fundamental_peak, p);
    }
    for (std::size_t k = 0; k < half; ++k) {
        if (harmonic[k]) continue;
        const double p = std::norm(bins[k]);
        between_sum += p;
        between_peak = std::max(between_peak, p);
        between.push_back(p);
    }
    const auto middle = between.begin() + static_cast<std::ptrdiff_t>(between.size() / 2);
    std::nth_element(between.begin(), middle, between.end());
    const double median = between.empty() ? 0.0 : *middle;
    const auto db = [&](double p, double of) { return 10.0 * std::log10(std::max(p, 1e-300) / of); };
    return {db(between_peak, fundamental_peak), db(between_sum, fundamental_sum), db(median, fundamental_peak)};
}

}  // namespace velmaro::test
