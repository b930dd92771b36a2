// Band-limited step table: a Kaiser-windowed sinc at kBlepPhases times the
// output rate, turned minimum phase (the same magnitude response, its energy
// moved to the start) by folding its real cepstrum, then summed into a step
// response.
#include "sound/blep.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace {

constexpr int kPrototypeLength = kBlepTaps * kBlepPhases;  // impulse response points
constexpr int kTransformLength = 8 * kPrototypeLength;    // padding keeps the cepstrum from wrapping
static_assert((kTransformLength & (kTransformLength - 1)) == 0, "the transform is radix 2");
constexpr double kKaiserBeta = 7.0;       // about 70 dB of stop band
constexpr double kLogFloor = 1e-12;       // smallest magnitude taken a logarithm of
constexpr int kBesselTerms = 32;          // series terms of I0 for the window

using Spectrum = std::vector<std::complex<double>>;

// Zeroth-order modified Bessel function of the first kind, by its series.
double besselI0(double x)
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k < kBesselTerms; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

// In-place radix-2 transform; `inverse` also divides by the length.
void transform(Spectrum& a, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2.0 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1.0 : -1.0);
        const std::complex<double> unit(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            std::complex<double> w(1.0, 0.0);
            for (size_t j = 0; j < len / 2; ++j) {
                const std::complex<double> u = a[i + j];
                const std::complex<double> v = a[i + j + len / 2] * w;
                a[i + j] = u + v;
                a[i + j + len / 2] = u - v;
                w *= unit;
            }
        }
    }
    if (inverse)
        for (auto& x : a) x /= static_cast<double>(n);
}

// The linear-phase low-pass: sinc at the cut-off, Kaiser window.
Spectrum prototype()
{
    Spectrum h(kTransformLength);
    const double centre = (kPrototypeLength - 1) / 2.0;
    const double cutoff = kBlepCutoff / kBlepPhases;  // in cycles per point
    for (int i = 0; i < kPrototypeLength; ++i) {
        const double t = i - centre;
        const double sinc = 2.0 * cutoff * (t == 0.0 ? 1.0 : std::sin(2.0 * std::numbers::pi * cutoff * t) /
                                                             (2.0 * std::numbers::pi * cutoff * t));
        const double r = t / centre;
        const double window = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / besselI0(kKaiserBeta);
        h[i] = sinc * window;
    }
    return h;
}

// Same magnitude, minimum phase: the log magnitude's cepstrum with its
// anti-causal half folded onto the causal one.
std::vector<double> minimumPhase(Spectrum h)
{
    transform(h, false);
    for (auto& x : h) x = std::log(std::max(std::abs(x), kLogFloor));
    transform(h, true);
    const size_t n = h.size();
    for (size_t i = 1; i < n / 2; ++i) h[i] = 2.0 * h[i].real();
    h[0] = h[0].real();
    h[n / 2] = h[n / 2].real();
    for (size_t i = n / 2 + 1; i < n; ++i) h[i] = 0.0;
    transform(h, false);
    for (auto& x : h) x = std::exp(x);
    transform(h, true);
    std::vector<double> out(kPrototypeLength);
    for (int i = 0; i < kPrototypeLength; ++i) out[i] = h[i].real();
    return out;
}

BlepTable build()
{
    const std::vector<double> impulse = minimumPhase(prototype());
    double total = 0.0;
    for (double x : impulse) total += x;
    // Step response at every point, reaching 1 at the end.
    std::vector<double> step(kPrototypeLength + 1);
    double sum = 0.0;
    for (int i = 0; i < kPrototypeLength; ++i) {
        step[i] = sum / total;
        sum += impulse[i];
    }
    step[kPrototypeLength] = 1.0;
    BlepTable table{};
    for (int p = 0; p <= kBlepPhases; ++p)
        for (int k = 0; k < kBlepTaps; ++k) {
            const int at = k * kBlepPhases + p;
            table.residual[p][k] = static_cast<float>((at < kPrototypeLength ? step[at] : 1.0) - 1.0);
        }
    return table;
}

}  // namespace

const BlepTable& blepTable()
{
    static const BlepTable table = build();
    return table;
}
