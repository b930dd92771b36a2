// The cassette signal decoder: samples of one channel in, bit cells out.
//
// A cell is one full cycle of the tape signal, a 1 cell a long cycle and a
// 0 cell a short one (tapesound renders them as 19 and 10 samples at
// 22050 Hz, the machines as 700 or 800 and 400 microseconds). Between
// blocks of cycles the tape is quiet; quiet stretches carry no cells.
//
// The pipeline, one stage per function:
//   0. decoderUpsample: a recording below 20 kHz is interpolated (windowed
//      sinc) to two or three times its rate.
//   1. decoderCondition: a high-pass filter removes DC offset and slow
//      baseline drift, a low-pass filter removes hiss above the signal
//      (decoderSettle starts the high-pass at the recording's offset).
//   2. decoderTrigger: a Schmitt trigger whose thresholds follow the level
//      of the recording finds the zero crossings, timed between samples;
//      the time between two crossings is a half cycle.
//   3. decoderHalf: half cycles are gathered into blocks; a block ends at a
//      quiet stretch (no crossing for longer than any half cycle) or before
//      a half much stronger than the level (the signal starting out of
//      hiss). Halves much weaker than the signal at a block's ends are hiss
//      and are trimmed, and so are a first half begun by hiss before the
//      signal and a last half ended by hiss after it.
//   4. decoderEndBlock: each block is classified:
//      a. the two half-cycle lengths are tracked as they drift (tape speed,
//         wow and flutter), as a speed and a long/short ratio;
//      b. the halves are paired into cells by a shortest-path search over
//         the whole block: both halves of a cell are of one kind, and the
//         first and last cells of a block show only one measured half (the
//         signal starts and ends in silence, so their outer halves have no
//         crossing). Polarity does not matter: only lengths are paired.
//      c. a block that does not look like cassette cycles (hiss, clicks)
//         is dropped; the cells of the others are appended.
// Cells that may be wrong are marked unclear, with their time in the
// recording: their two kinds fit almost equally well, a half fits neither
// kind, or a half's peak came close to the trigger's threshold (a crossing
// that hiss may have made or undone).
//
// Silence is relative to the recording's own level: once a block of signal
// has set that level, a half far weaker than it (dither, hiss between
// blocks, a quiet room) is a quiet stretch, whatever its absolute level,
// and ends the block. Blocks found before the first block of signal are
// kept aside and dropped when they turn out to be that weak.
#pragma once

#include <cstdint>
#include <vector>

#include "common/cassette/cassette.h"

// Starting point when nothing is known yet: tapesound's half cycles.
constexpr double kPriorShortHalfSeconds = 5.0 / 22050;   // half of a 10-sample cycle
constexpr double kPriorLongHalfSeconds = 9.5 / 22050;    // half of a 19-sample cycle

// Recordings at low sample rates are first interpolated to a rate where a
// short half cycle spans several samples, so that its peak and crossings
// are seen where they are and not where the samples happen to fall.
constexpr double kMinWorkRate = 20000;       // samples per second worked at, at least
constexpr int kMaxUpsample = 3;              // 8000 Hz * 3 = 24000 Hz
constexpr int kInterpolationTaps = 16;       // input samples weighed for one output sample

struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;   // normalised coefficients
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;           // the two previous inputs and outputs
};

enum TriggerState {
    TriggerNeutral = 0,  // waiting for the signal to start
    TriggerHigh = 1,     // last past the upper threshold
    TriggerLow = 2,      // last past the lower threshold
};

struct Half {
    double start;   // time of the crossing that begins it, in samples
    double length;  // samples to the next crossing
    float peak;     // largest magnitude in it
    bool weak;      // far weaker than the signal around it
    bool stretched; // quiet for much of its length: the signal started or stopped inside it
};

// The two half-cycle lengths, in the log domain: speed is the mean of the
// two logs, spread the log of their ratio.
struct CycleTracker {
    bool known = false;
    double speed = 0;
    double spread = 0;
};

struct DecoderReport {
    uint64_t cells = 0;             // cells decoded
    uint64_t blocks = 0;            // blocks of signal decoded
    bool signal = false;            // one of them was long enough to be sure it is cassette signal
    uint64_t guesses = 0;           // cells that could not be classified clearly (after decoderFinish)
    uint64_t dropped = 0;           // stretches that were not cassette signal
    std::vector<double> droppedTimes;
};

constexpr size_t kMaxGuessTimes = 20;    // times kept for the summary

// Every decoded cell, in order: its value and whether it is unclear.
constexpr uint8_t kCellValue = 0x01;
constexpr uint8_t kCellUnclear = 0x02;

// A block decoded before the recording's level was known.
struct EarlyBlock {
    size_t firstCell;   // its first cell in TapeDecoder::cellFlags
    float level;        // mean peak of its halves
    bool isShort;       // fewer halves than a block must have to be sure it is signal
};
// A stretch dropped before the recording's level was known.
struct EarlyStretch {
    double start;       // seconds
    float level;
};

struct TapeDecoder {
    double sampleRate = 0;          // samples per second worked at
    // Stage 0.
    int upsample = 1;               // output samples per input sample
    double taps[kMaxUpsample][kInterpolationTaps] = {};
    double history[kInterpolationTaps] = {};  // latest input samples, oldest first
    // Stage 1.
    Biquad highPass;
    Biquad lowPass;
    bool lowPassOn = false;
    bool primed = false;            // the filters are set to the recording's offset
    std::vector<double> lead;       // the first samples, held until then
    // Stage 2.
    TriggerState trigger = TriggerNeutral;
    double position = 0;            // time of the present sample, in samples
    double previous = 0;            // previous conditioned sample
    double lastZero = 0;            // time of the latest sign change
    double lastEvent = 0;           // time of the last arming or crossing
    double lastCrossing = 0;
    bool haveCrossing = false;      // lastCrossing belongs to the present block
    float halfPeak = 0;             // largest magnitude since the last crossing
    // Samples above kStrongFraction of the level: the first in the present
    // half (-1: none yet), the latest, the latest before the latest sign
    // change and the first after it (-1: none yet).
    double firstStrong = -1;
    double lastStrong = 0;
    double strongBeforeZero = 0;
    double strongAfterZero = -1;
    double level = 0;               // typical peak of a half cycle
    double maxHalfSamples = 0;
    // Stage 3 and 4.
    std::vector<Half> block;
    bool blockContinues = false;    // the block's first half begins a cell (a long block's later part)
    CycleTracker tracker;
    double recordLevel = 0;         // typical half-cycle peak of the signal blocks; 0: none yet
    std::vector<EarlyBlock> earlyBlocks;
    std::vector<EarlyStretch> earlyDropped;
    std::vector<uint8_t> cellFlags; // kCellValue, kCellUnclear
    std::vector<float> cellTimes;   // start of every cell, in seconds
    CellWriter cells;               // the image, filled by decoderFinish
    DecoderReport report;
};

void decoderInit(TapeDecoder& decoder, double sampleRate);
// Feeds samples of the recording, in order.
void decoderFeed(TapeDecoder& decoder, const float* samples, size_t count);
// Ends the recording: the last block is classified. The cells are then in
// cellFlags and cellTimes, and the image bytes in decoder.cells.bytes, with
// the last incomplete byte filled up. Returns the 0 cells that filled it.
int decoderFinish(TapeDecoder& decoder);

// Stages, exposed for the benchmark and the tests.
void decoderSettle(TapeDecoder& decoder);
void decoderUpsample(TapeDecoder& decoder, double sample);
double decoderCondition(TapeDecoder& decoder, double sample);
void decoderTrigger(TapeDecoder& decoder, double value);
void decoderHalf(TapeDecoder& decoder, double crossing);
void decoderEndBlock(TapeDecoder& decoder);
