#include "tools/soundtape/tapedecoder.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// --- Stage 1: conditioning ------------------------------------------------------
// The slowest cell cycle is about 1 kHz (a long cycle on a slow tape); a
// second-order high-pass far below it removes offset and drift without
// bending the cycles, and a low-pass at the top of a deck's band, above the
// fastest short cycle (about 2.5 kHz), takes away the hiss above the signal:
// two thirds of the white noise of a 22 kHz recording, more of faster ones.
constexpr double kHighPassHz = 100;
constexpr double kLowPassHz = 3500;
constexpr double kLowPassMaxFraction = 0.45;   // of the sample rate; above it no low-pass is needed
constexpr double kButterworthQ = 0.7071067811865476;
constexpr double kSettleSeconds = 0.004;      // the start of the recording that gives its offset
constexpr double kFlushSeconds = 0.002;       // the filters' memory, with room to spare
constexpr double kBlackman0 = 0.42, kBlackman1 = 0.5, kBlackman2 = 0.08;  // window of the interpolator

// --- Stage 2: trigger -------------------------------------------------------------
constexpr double kHysteresisFraction = 0.3;   // thresholds at +-30 % of the typical peak
constexpr double kMinThreshold = 0.001;       // never below -60 dB of full scale: silence
constexpr double kLevelRate = 1.0 / 16;       // the level follows half-cycle peaks this fast
// No crossing for this long ends a block: longer than the long half cycle
// of the slowest machine (400 microseconds) on a tape running 10 % slow,
// shorter than the shortest quiet stretch (tapesound's 11.6 ms).
constexpr double kMaxHalfSeconds = 0.0008;

// --- Stage 3: blocks -------------------------------------------------------------
constexpr double kWeakFraction = 0.5;         // a half below half the level at a block's end is hiss
constexpr double kJumpFactor = 3.0;           // a half three times the level starts a signal
// A sine half cycle stays above half its peak for two thirds of its length.
// When the signal stops, the last half is ended only by hiss crossing the
// threshold some time later, and hiss just before the signal starts can
// begin a first half early: such a half spends much of its length quiet.
constexpr double kStrongFraction = 0.5;       // of the level: the signal is clearly there
constexpr double kMaxTailFraction = 0.4;      // quiet part of a half that is still all signal
constexpr double kSampleSlack = 1.0;          // the strong samples are seen only on the sample grid
// A block without quiet stretches is classified in parts of this many
// halves; the last kCarryHalves of a part go on into the next one, which
// then starts at a cell boundary.
constexpr size_t kMaxBlockHalves = 1 << 16;
constexpr size_t kCarryHalves = 256;

// Silence relative to the recording: a half whose peak stays under this
// fraction of the signal blocks' level is quiet (hiss at 18 dB under the
// signal peaks below a third of it; a cycle read through a dropout may
// too, and is lost with it).
constexpr double kQuietFraction = 0.35;
constexpr double kRecordLevelFall = 1.0 / 8;  // per signal block: a weaker one lowers the level this fast

// --- Stage 4: classification ------------------------------------------------------
constexpr double kMinClassRatio = 1.3;        // long/short ratio limits of the tracker
constexpr double kMaxClassRatio = 3.0;
constexpr double kSpeedRate = 1.0 / 16;       // how fast the speed follows the cycles
constexpr double kSpreadRate = 1.0 / 64;      // how fast the ratio follows them
constexpr double kTrackClear = 0.5;           // halves nearer the middle do not move the tracker
constexpr int kSeedIterations = 12;           // two-means rounds on the first block
constexpr size_t kMinSeedHalves = 64;          // halves of a block that may set the tracker
// Costs of the cell search, in squared distances from a kind's length,
// the unit being half the distance between the two kinds.
constexpr double kLonePenalty = 6.0;          // a cell of one half inside a block (a lost crossing)
constexpr double kEdgePairPenalty = 0.5;      // a first or last cell with both halves measured
constexpr double kGuessMargin = 1.0;          // the other kind fits within this: a guess
constexpr double kMaxClearCost = 1.0;         // per half: a cell further than this from its kind fits neither
constexpr double kMaxMeanCost = 0.3;          // per half; worse blocks are not cassette signal
constexpr size_t kMinBlockHalves = 2;
constexpr size_t kShortBlockHalves = 32;      // blocks shorter than this must keep an even level:
constexpr float kShortBlockEvenness = 0.6f;   // no half below this fraction of the strongest
constexpr size_t kSignalBlockHalves = 32;     // a recording without a block this long holds no signal
// A short block this much weaker than the recording's signal may be a
// burst of hiss: its cells are unclear.
constexpr double kShortBlockLevel = 0.7;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// RBJ audio-cookbook second-order sections.
Biquad biquadHighPass(double hz, double rate)
{
    const double w = 2 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * kButterworthQ);
    const double a0 = 1 + alpha;
    Biquad f;
    f.b0 = (1 + c) / 2 / a0;
    f.b1 = -(1 + c) / a0;
    f.b2 = (1 + c) / 2 / a0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

Biquad biquadLowPass(double hz, double rate)
{
    const double w = 2 * M_PI * hz / rate, c = std::cos(w), alpha = std::sin(w) / (2 * kButterworthQ);
    const double a0 = 1 + alpha;
    Biquad f;
    f.b0 = (1 - c) / 2 / a0;
    f.b1 = (1 - c) / a0;
    f.b2 = (1 - c) / 2 / a0;
    f.a1 = -2 * c / a0;
    f.a2 = (1 - alpha) / a0;
    return f;
}

inline double biquadRun(Biquad& f, double x)
{
    const double y = f.b0 * x + f.b1 * f.x1 + f.b2 * f.x2 - f.a1 * f.y1 - f.a2 * f.y2;
    f.x2 = f.x1;
    f.x1 = x;
    f.y2 = f.y1;
    f.y1 = y;
    return y;
}

// Steady state for a constant input, so the first sample starts no transient.
void biquadSettle(Biquad& f, double x, double y)
{
    f.x1 = f.x2 = x;
    f.y1 = f.y2 = y;
}

double halfLog(const TapeDecoder& d, const Half& h) { return std::log(h.length / d.sampleRate); }

void trackerFromPrior(CycleTracker& t, double shortLog, double longLog)
{
    t.known = true;
    t.speed = (shortLog + longLog) / 2;
    t.spread = std::clamp(longLog - shortLog, std::log(kMinClassRatio), std::log(kMaxClassRatio));
}

// The first block of a recording sets the tracker: two-means on the logs of
// its halves; one cluster alone is taken as the kind of cell the prior
// lengths put it nearer to, the other kind at the prior ratio.
void trackerSeed(CycleTracker& t, const std::vector<double>& logs)
{
    const double priorShort = std::log(kPriorShortHalfSeconds), priorLong = std::log(kPriorLongHalfSeconds);
    const double priorSplit = (priorShort + priorLong) / 2, priorSpread = priorLong - priorShort;
    if (logs.empty()) {
        trackerFromPrior(t, priorShort, priorLong);
        return;
    }
    double low = *std::min_element(logs.begin(), logs.end());
    double high = *std::max_element(logs.begin(), logs.end());
    for (int round = 0; round < kSeedIterations; ++round) {
        double sums[2] = {0, 0};
        size_t counts[2] = {0, 0};
        const double split = (low + high) / 2;
        for (double x : logs) {
            const int k = x > split;
            sums[k] += x;
            ++counts[k];
        }
        if (counts[0] == 0 || counts[1] == 0) break;
        low = sums[0] / double(counts[0]);
        high = sums[1] / double(counts[1]);
    }
    if (high - low >= std::log(kMinClassRatio)) {
        trackerFromPrior(t, low, high);
        return;
    }
    double mean = 0;
    for (double x : logs) mean += x;
    mean /= double(logs.size());
    if (mean < priorSplit)
        trackerFromPrior(t, mean, mean + priorSpread);
    else
        trackerFromPrior(t, mean - priorSpread, mean);
}

// Moves the tracker towards one half that is clearly of one kind: the speed
// quickly, the ratio of the two lengths slowly.
void trackerFollow(CycleTracker& t, double x)
{
    const double r = (x - t.speed) / (t.spread / 2);
    if (std::fabs(r) < kTrackClear) return;
    const int kind = r > 0 ? 1 : -1;
    const double error = x - (t.speed + kind * t.spread / 2);
    t.speed += kSpeedRate * error;
    t.spread = std::clamp(t.spread + kind * kSpreadRate * error, std::log(kMinClassRatio), std::log(kMaxClassRatio));
}

// A cell found by the search: its kind, its first half and how many halves it has.
struct Cell {
    uint8_t kind;
    uint8_t halves;
    size_t first;
};

}  // namespace

void decoderInit(TapeDecoder& decoder, double inputRate)
{
    decoder = TapeDecoder{};
    decoder.upsample = std::min(kMaxUpsample, int(std::ceil(kMinWorkRate / inputRate)));
    const double sampleRate = inputRate * decoder.upsample;
    decoder.sampleRate = sampleRate;
    // Output phase p lies p/upsample of a sample after the centre of the
    // history; a Blackman window over the taps keeps the ripple low.
    constexpr int kHalfTaps = kInterpolationTaps / 2;
    for (int p = 0; p < decoder.upsample; ++p) {
        double sum = 0;
        for (int j = 0; j < kInterpolationTaps; ++j) {
            const double u = double(j - kHalfTaps + 1) - double(p) / decoder.upsample;
            const double sinc = u == 0 ? 1 : std::sin(M_PI * u) / (M_PI * u);
            const double w = kBlackman0 + kBlackman1 * std::cos(M_PI * u / kHalfTaps)
                             + kBlackman2 * std::cos(2 * M_PI * u / kHalfTaps);
            decoder.taps[p][j] = sinc * w;
            sum += sinc * w;
        }
        for (int j = 0; j < kInterpolationTaps; ++j) decoder.taps[p][j] /= sum;
    }
    decoder.highPass = biquadHighPass(kHighPassHz, sampleRate);
    decoder.lowPassOn = kLowPassHz < kLowPassMaxFraction * sampleRate;
    if (decoder.lowPassOn) decoder.lowPass = biquadLowPass(kLowPassHz, sampleRate);
    decoder.maxHalfSamples = kMaxHalfSeconds * sampleRate;
}

double decoderCondition(TapeDecoder& decoder, double sample)
{
    double y = biquadRun(decoder.highPass, sample);
    if (decoder.lowPassOn) y = biquadRun(decoder.lowPass, y);
    return y;
}

void decoderTrigger(TapeDecoder& d, double y)
{
    const double t = d.position;
    // The latest zero crossing, placed between the two samples around it.
    if ((y >= 0) != (d.previous >= 0)) {
        d.lastZero = t - 1 + d.previous / (d.previous - y);
        d.strongBeforeZero = d.lastStrong;
        d.strongAfterZero = -1;
    }
    d.previous = y;
    const float magnitude = float(std::fabs(y));
    if (magnitude > d.halfPeak) d.halfPeak = magnitude;
    if (magnitude >= kStrongFraction * d.level) {
        if (d.strongAfterZero < 0) d.strongAfterZero = t;
        if (d.firstStrong < 0) d.firstStrong = t;
        d.lastStrong = t;
    }

    const double threshold = std::max(kHysteresisFraction * d.level, kMinThreshold);
    if (d.trigger == TriggerNeutral) {
        // The signal starts: its first half has no crossing before it.
        if (y > threshold || y < -threshold) {
            d.trigger = y > 0 ? TriggerHigh : TriggerLow;
            d.lastEvent = t;
            d.halfPeak = magnitude;
        }
    } else if ((d.trigger == TriggerHigh && y < -threshold) || (d.trigger == TriggerLow && y > threshold)) {
        d.trigger = d.trigger == TriggerHigh ? TriggerLow : TriggerHigh;
        // A sign change always lies between the two thresholds; the guard
        // only keeps a crossing in order.
        decoderHalf(d, std::max(d.lastZero, d.lastEvent));
        d.lastEvent = t;
    } else if (t - d.lastEvent > d.maxHalfSamples) {
        // A quiet stretch (or a tone far slower than any cell).
        decoderEndBlock(d);
        d.trigger = TriggerNeutral;
        d.haveCrossing = false;
    }
    d.position = t + 1;
}

void decoderHalf(TapeDecoder& d, double crossing)
{
    const float peak = d.halfPeak;
    d.halfPeak = 0;
    // The crossing is the latest sign change: the quiet stretches around it
    // are measured from the strong samples on either side.
    const double firstStrong = d.firstStrong;
    const double tail = crossing - d.strongBeforeZero;
    d.firstStrong = d.strongAfterZero;
    if (!d.haveCrossing) {
        // The first crossing of a block ends a half without a start; its
        // peak still tells the level of a recording's first signal.
        d.lastCrossing = crossing;
        d.haveCrossing = true;
        if (d.level == 0) d.level = peak;
        return;
    }
    const double length = crossing - d.lastCrossing;
    const double head = firstStrong >= 0 ? firstStrong - d.lastCrossing : length;
    const Half half{d.lastCrossing, length, peak, peak < kWeakFraction * d.level,
                    std::max(head, tail) > kMaxTailFraction * length + kSampleSlack};
    d.lastCrossing = crossing;
    if (d.recordLevel > 0 && peak < kQuietFraction * d.recordLevel) {
        // Hiss, dither or a dropout between blocks: a quiet stretch. It
        // does not lower the level the thresholds follow.
        decoderEndBlock(d);
        return;
    }
    const bool tooLong = half.length > d.maxHalfSamples;
    const bool jump = peak > kJumpFactor * d.level;
    d.level = jump ? peak : d.level + kLevelRate * (peak - d.level);
    if (tooLong || (jump && !d.block.empty())) {
        // The block ends before this half; the crossing that ends it is the
        // first of whatever comes next.
        decoderEndBlock(d);
        return;
    }
    // A strong half that begins a block (the signal starting out of a
    // quiet stretch after low hiss) is its first half.
    d.block.push_back(half);
    if (d.block.size() >= kMaxBlockHalves) decoderEndBlock(d);
}

// The recording's level is known: blocks and stretches found before it
// that are far weaker were quiet stretches after all.
static void decoderSettleEarly(TapeDecoder& d)
{
    const double quiet = kQuietFraction * d.recordLevel;
    for (const EarlyStretch& stretch : d.earlyDropped) {
        if (stretch.level < quiet) continue;
        ++d.report.dropped;
        if (d.report.droppedTimes.size() < kMaxGuessTimes) d.report.droppedTimes.push_back(stretch.start);
    }
    size_t kept = 0;
    for (size_t b = 0; b < d.earlyBlocks.size(); ++b) {
        const size_t first = d.earlyBlocks[b].firstCell;
        const size_t end = b + 1 < d.earlyBlocks.size() ? d.earlyBlocks[b + 1].firstCell : d.cellFlags.size();
        if (d.earlyBlocks[b].level < quiet) {
            --d.report.blocks;
            d.report.cells -= end - first;
            continue;
        }
        const bool doubtful = d.earlyBlocks[b].isShort && d.earlyBlocks[b].level < kShortBlockLevel * d.recordLevel;
        for (size_t i = first; i < end; ++i) d.cellFlags[kept + i - first] = d.cellFlags[i] | (doubtful ? kCellUnclear : 0);
        std::copy(d.cellTimes.begin() + long(first), d.cellTimes.begin() + long(end), d.cellTimes.begin() + long(kept));
        kept += end - first;
    }
    if (!d.earlyBlocks.empty()) {
        d.cellFlags.resize(kept);
        d.cellTimes.resize(kept);
    }
    d.earlyBlocks.clear();
    d.earlyDropped.clear();
}

void decoderEndBlock(TapeDecoder& d)
{
    std::vector<Half>& halves = d.block;
    const bool longPart = halves.size() >= kMaxBlockHalves;
    const bool startsCell = d.blockContinues;
    d.blockContinues = false;
    // Hiss that crossed the thresholds next to the signal, at either end.
    if (!longPart) {
        size_t trailing = 0;
        while (trailing < halves.size() && halves[halves.size() - 1 - trailing].weak) ++trailing;
        halves.resize(halves.size() - trailing);
        if (!halves.empty() && halves.back().stretched) halves.pop_back();
    }
    if (!startsCell) {
        size_t leading = 0;
        while (leading < halves.size() && halves[leading].weak) ++leading;
        if (leading < halves.size() && halves[leading].stretched) ++leading;
        halves.erase(halves.begin(), halves.begin() + long(leading));
    }
    const size_t n = halves.size();
    if (n < kMinBlockHalves) {
        halves.clear();
        return;
    }

    // a. Lengths of the two kinds at every half.
    std::vector<double> logs(n);
    for (size_t i = 0; i < n; ++i) logs[i] = halfLog(d, halves[i]);
    // A few halves (a burst of ringing, a short block) are no sound basis
    // for the recording's lengths: they are read against the prior ones,
    // and the tracker is set by the first block long enough.
    // The tracker moves on only with a block that turns out to be signal:
    // hiss before the first block must not set the lengths.
    const bool setsTracker = d.tracker.known || n >= kMinSeedHalves;
    CycleTracker tracker = setsTracker ? d.tracker : CycleTracker{};
    if (!tracker.known) trackerSeed(tracker, n >= kMinSeedHalves ? logs : std::vector<double>{});
    std::vector<double> mid(n), scale(n);
    for (size_t i = 0; i < n; ++i) {
        mid[i] = tracker.speed;
        scale[i] = tracker.spread / 2;
        trackerFollow(tracker, logs[i]);
    }
    auto cost = [&](size_t i, int kind) {
        const double r = (logs[i] - mid[i]) / scale[i] - (kind ? 1 : -1);
        return r * r;
    };

    // b. Shortest path: best[i] is the cost of cutting halves [0, i) into cells.
    std::vector<double> best(n + 1, kInfinity);
    std::vector<Cell> step(n + 1);
    best[0] = 0;
    for (size_t i = 0; i < n; ++i) {
        if (best[i] == kInfinity) continue;
        const bool first = i == 0;
        const bool lastLone = i + 1 == n && !longPart;
        const double lonePenalty = (first && !startsCell) || lastLone ? 0 : kLonePenalty;
        for (int kind = 0; kind < 2; ++kind) {
            const double lone = best[i] + cost(i, kind) + lonePenalty;
            if (lone < best[i + 1]) {
                best[i + 1] = lone;
                step[i + 1] = Cell{uint8_t(kind), 1, i};
            }
            if (i + 1 < n) {
                const double edges = (first && !startsCell ? kEdgePairPenalty : 0)
                                     + (i + 2 == n && !longPart ? kEdgePairPenalty : 0);
                const double pair = best[i] + cost(i, kind) + cost(i + 1, kind) + edges;
                if (pair < best[i + 2]) {
                    best[i + 2] = pair;
                    step[i + 2] = Cell{uint8_t(kind), 2, i};
                }
            }
        }
    }
    std::vector<Cell> found;
    for (size_t i = n; i > 0; i = step[i].first) found.push_back(step[i]);
    std::reverse(found.begin(), found.end());

    // A long block goes on in the next part: keep its last cells back so
    // that they are classified with what follows them.
    size_t keepFrom = n;
    if (longPart) {
        while (!found.empty() && found.back().first + kCarryHalves > n) found.pop_back();
        keepFrom = found.empty() ? n : found.back().first + found.back().halves;
    }

    // c. Not cassette signal: hiss or clicks give lengths all over the place.
    // A short burst must also keep an even level, as a signal does and hiss does not.
    const double startSeconds = halves.front().start / d.sampleRate;
    float lowest = halves[0].peak, highest = halves[0].peak;
    double peakSum = 0;
    for (const Half& h : halves) {
        lowest = std::min(lowest, h.peak);
        highest = std::max(highest, h.peak);
        peakSum += h.peak;
    }
    const float blockLevel = float(peakSum / double(n));
    const bool even = n >= kShortBlockHalves || lowest >= kShortBlockEvenness * highest;
    if (best[n] / double(n) > kMaxMeanCost || !even) {
        if (d.recordLevel > 0) {
            ++d.report.dropped;
            if (d.report.droppedTimes.size() < kMaxGuessTimes) d.report.droppedTimes.push_back(startSeconds);
        } else {
            d.earlyDropped.push_back(EarlyStretch{startSeconds, blockLevel});
        }
        halves.clear();
        return;
    }
    if (setsTracker) d.tracker = tracker;
    if (n >= kSignalBlockHalves) {
        d.report.signal = true;
        const bool first = d.recordLevel == 0;
        d.recordLevel = blockLevel > d.recordLevel ? blockLevel : d.recordLevel + kRecordLevelFall * (blockLevel - d.recordLevel);
        if (first) decoderSettleEarly(d);
    }
    if (d.recordLevel == 0 && !startsCell) d.earlyBlocks.push_back(EarlyBlock{d.cellFlags.size(), blockLevel, n < kShortBlockHalves});
    const bool doubtful = n < kShortBlockHalves && blockLevel < kShortBlockLevel * d.recordLevel;
    if (!startsCell) ++d.report.blocks;   // the later parts of a long block are the same block
    for (const Cell& cell : found) {
        double margin = 0, fit = 0;
        bool strong = true;
        for (size_t k = cell.first; k < cell.first + cell.halves; ++k) {
            margin += cost(k, !cell.kind) - cost(k, cell.kind);
            fit += cost(k, cell.kind);
            strong = strong && !halves[k].weak;
        }
        // Hiss moves the crossing between a cell's halves more than the
        // cell's ends: the fit is judged over the whole cell.
        const bool clear = strong && fit <= kMaxClearCost * cell.halves;
        const bool lone = cell.halves == 1 && cell.first != 0 && cell.first + 1 != n;
        const bool unclear = margin < kGuessMargin || lone || !clear || doubtful;
        d.cellFlags.push_back(uint8_t(cell.kind ? kCellValue : 0) | (unclear ? kCellUnclear : 0));
        d.cellTimes.push_back(float(halves[cell.first].start / d.sampleRate));
        ++d.report.cells;
    }
    if (longPart) {
        halves.erase(halves.begin(), halves.begin() + long(keepFrom));
        d.blockContinues = true;
    } else {
        halves.clear();
    }
}

// The recording's offset is taken as the mean of its first milliseconds,
// which hold whole cycles or silence: the high-pass filter starts as if the
// offset had always been there, and the signal's first half cycle, however
// abruptly it starts, passes as it is.
void decoderSettle(TapeDecoder& d)
{
    double mean = 0;
    for (double s : d.lead) mean += s;
    if (!d.lead.empty()) mean /= double(d.lead.size());
    biquadSettle(d.highPass, mean, 0);
    biquadSettle(d.lowPass, 0, 0);
    for (double& h : d.history) h = d.lead.empty() ? 0 : d.lead.front();
    d.primed = true;
    std::vector<double> lead;
    lead.swap(d.lead);
    for (double s : lead) decoderUpsample(d, s);
}

void decoderUpsample(TapeDecoder& d, double sample)
{
    if (!d.primed) {
        d.lead.push_back(sample);
        if (double(d.lead.size()) >= kSettleSeconds * d.sampleRate / d.upsample) decoderSettle(d);
        return;
    }
    std::copy(d.history + 1, d.history + kInterpolationTaps, d.history);
    d.history[kInterpolationTaps - 1] = sample;
    if (d.upsample == 1) {
        decoderTrigger(d, decoderCondition(d, sample));
        return;
    }
    for (int p = 0; p < d.upsample; ++p) {
        double y = 0;
        for (int j = 0; j < kInterpolationTaps; ++j) y += d.taps[p][j] * d.history[j];
        decoderTrigger(d, decoderCondition(d, y));
    }
}

void decoderFeed(TapeDecoder& decoder, const float* samples, size_t count)
{
    for (size_t i = 0; i < count; ++i) decoderUpsample(decoder, samples[i]);
}

int decoderFinish(TapeDecoder& decoder)
{
    // The interpolator and the filters still hold the end of the recording:
    // the last sample is held until it has come through all of them.
    if (!decoder.primed) decoderSettle(decoder);
    const double last = decoder.history[kInterpolationTaps - 1];
    const int flush = kInterpolationTaps + int(kFlushSeconds * decoder.sampleRate / decoder.upsample);
    for (int i = 0; i < flush; ++i) decoderUpsample(decoder, last);
    decoderEndBlock(decoder);
    decoder.cells = CellWriter{};
    decoder.report.guesses = 0;
    for (uint8_t flags : decoder.cellFlags) {
        cassettePutBit(decoder.cells, flags & kCellValue);
        if (flags & kCellUnclear) ++decoder.report.guesses;
    }
    return cassetteFinishBytes(decoder.cells);
}
