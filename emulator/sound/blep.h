// Band-limited steps for the sound generator's output.
//
// The generator's square waves and noise change level at instants that fall
// between output samples, and their harmonics reach far above half the
// output rate; sampled as they are, those harmonics fold back into the
// audible band (a 31.25 kHz tone would come out at 12.85 kHz). Each level
// change is therefore drawn as a band-limited step: the naive step at the
// first sample after the change, plus a short correction over the next
// kBlepTaps samples that turns it into the step response of a low-pass
// filter cutting at kBlepCutoff of the output rate (19.4 kHz at 44,100 Hz,
// 9.7 kHz at 22,050 Hz; above 0.56 of the rate it takes more than 70 dB
// off). The filter is minimum phase, so the correction never reaches back
// before the change and the output keeps no extra latency: a register write
// still shows at its own sample. Like any sharp minimum-phase low-pass its
// step overshoots by about a fifth of the step and rings for some fifteen
// samples; the mix is clipped to 16 bits.
//
// The table is built once, from a Kaiser-windowed sinc made minimum phase
// through its real cepstrum, and is the same for every output rate (it is
// laid out in output samples).
#pragma once

constexpr int kBlepTaps = 32;      // output samples a step's correction covers
constexpr int kBlepPhases = 64;    // positions of a step between two samples
constexpr double kBlepCutoff = 0.44;  // half-amplitude point, fraction of the output rate

// Correction rows: row p (0..kBlepPhases) is for a step that happened
// p / kBlepPhases of a sample before the first sample that shows it; entry k
// is the step response at that sample + k, less 1 (the naive step).
struct BlepTable {
    float residual[kBlepPhases + 1][kBlepTaps];
};

// The shared table, built on first use.
const BlepTable& blepTable();

// Adds a step of `delta` to an output being built: `naive` gets it at
// sample `at`, `correction` its band-limiting over samples at..at+kBlepTaps-1.
// `before` is how long before sample `at` the step happened, in samples,
// within (0, 1].
inline void blepAddStep(const BlepTable& table, int* naive, float* correction, int at, double before, int delta)
{
    naive[at] += delta;
    double phase = before * kBlepPhases;
    int row = static_cast<int>(phase);
    if (row >= kBlepPhases) row = kBlepPhases - 1;
    const float weight = static_cast<float>(phase - row);
    const float high = static_cast<float>(delta) * weight;
    const float low = static_cast<float>(delta) - high;
    const float* a = table.residual[row];
    const float* b = table.residual[row + 1];
    float* out = correction + at;
    for (int k = 0; k < kBlepTaps; ++k) out[k] += low * a[k] + high * b[k];
}
