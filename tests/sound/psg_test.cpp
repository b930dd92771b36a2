// Sound generator: register bytes, write placement, tone and noise output
// (the noise register, levels, band-limiting), and the queue under two real
// threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "core/machine.h"
#include "sound/psg.h"

namespace {

constexpr int kRate = 44100;
constexpr int kFrameSamples = 882;

void resetQueue()
{
    std::lock_guard<std::mutex> guard(psgQueue.lock);
    psgQueue.count = 0;
    psgQueue.busy = 0;
    psgQueue.lastRenderStamp = 0;
    psgQueue.appliedCount = 0;
    psgQueue.appliedSum = 0;
}

class PsgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        cycleClock.store(0);
        resetQueue();
        renderPosition = 0;
        psgInit(kPsgClockHz, kRate);
    }

    // A render with nothing queued at `clock`: the start of the next
    // interval.
    void startInterval(uint64_t clock)
    {
        cycleClock.store(clock);
        std::vector<int16_t> scratch(16);
        psgRender(scratch.data(), static_cast<int>(scratch.size()));
    }

    void writeAt(uint64_t clock, uint8_t value)
    {
        cycleClock.store(clock);
        psgWrite(value);
    }

    std::vector<int16_t> renderAt(uint64_t clock, int n)
    {
        cycleClock.store(clock);
        std::vector<int16_t> samples(n);
        psgRender(samples.data(), n);
        return samples;
    }
};

// Index of the first sample that differs from `level`, or n.
int firstSampleNotAt(const std::vector<int16_t>& samples, int level)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != level) return static_cast<int>(i);
    }
    return static_cast<int>(samples.size());
}

TEST_F(PsgTest, LatchAndDataBytesReachTheirRegisters)
{
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint16_t period[3];
        uint8_t attenuation[4];
        uint8_t noiseControl;
    };
    const Case cases[] = {
        {"latch low nibble then data high bits", {0x85, 0x12}, {0x125, 0, 0}, {15, 15, 15, 15}, 0},
        {"data after tone 1 latch sets upper six bits", {0xA0, 0x3F}, {0, 0x3F0, 0}, {15, 15, 15, 15}, 0},
        {"data after attenuation latch sets attenuation", {0xB0, 0x07}, {0, 0, 0}, {15, 7, 15, 15}, 0},
        {"a latch keeps the upper bits", {0xCF, 0x3F, 0xC1}, {0, 0, 0x3F1}, {15, 15, 15, 15}, 0},
        {"data keeps the lower bits", {0x8A, 0x01, 0x02}, {0x02A, 0, 0}, {15, 15, 15, 15}, 0},
        {"data bit 6 is ignored", {0x80, 0x7F}, {0x3F0, 0, 0}, {15, 15, 15, 15}, 0},
        {"noise control latch", {0xE5}, {0, 0, 0}, {15, 15, 15, 15}, 5},
        {"data after noise latch is noise control", {0xE0, 0x06}, {0, 0, 0}, {15, 15, 15, 15}, 6},
        {"noise attenuation", {0xF3}, {0, 0, 0}, {15, 15, 15, 3}, 0},
        {"tone 0 attenuation", {0x90}, {0, 0, 0}, {0, 15, 15, 15}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psgInit(kPsgClockHz, kRate);
        for (uint8_t b : c.bytes) psgApplyByte(b);
        for (int m = 0; m < 3; ++m) EXPECT_EQ(psg.tonePeriod[m], c.period[m]) << "tone " << m;
        for (int m = 0; m < 4; ++m) EXPECT_EQ(psg.attenuation[m], c.attenuation[m]) << "channel " << m;
        EXPECT_EQ(psg.noiseControl, c.noiseControl);
    }
    // Any noise control byte reloads the shift register.
    psgInit(kPsgClockHz, kRate);
    psg.lfsr = 0x1234;
    psgApplyByte(0xE0);
    EXPECT_EQ(psg.lfsr, 0x4000);
    psg.lfsr = 0x1234;
    psgApplyByte(0x03);
    EXPECT_EQ(psg.lfsr, 0x4000);
}

TEST_F(PsgTest, InitialStateIsSilentAndAmplitudeTablesFollowTwoDecibelSteps)
{
    EXPECT_EQ(psg.clock, 2000000);
    EXPECT_EQ(psg.lfsr, 0x4000);
    EXPECT_NEAR(psg.ticksPerSample, 2000000.0 / (44100.0 * 16.0), 1e-12);
    EXPECT_EQ(toneAmplitude[0], 8191);
    EXPECT_EQ(toneAmplitude[15], 0);
    EXPECT_EQ(noiseAmplitude[15], 0);
    for (int i = 1; i < 15; ++i) {
        SCOPED_TRACE(i);
        const double step = 20.0 * std::log10(double(toneAmplitude[i - 1]) / toneAmplitude[i]);
        EXPECT_NEAR(step, 2.0, 0.03);
        EXPECT_EQ(noiseAmplitude[i], toneAmplitude[i]) << "noise has the tones' attenuator";
    }
    // Loudest mix of all four channels stays inside 16 bits.
    EXPECT_LT(3 * toneAmplitude[0] + noiseAmplitude[0], 32768);

    // Everything attenuated: silence even with running channels.
    for (uint8_t b : {0x85, 0x10, 0xA3, 0x02, 0xC7, 0x05, 0xE4}) psgApplyByte(b);
    const auto samples = renderAt(1000, kFrameSamples);
    EXPECT_EQ(firstSampleNotAt(samples, 0), kFrameSamples);
}

// J = 39690 cycles / 882 samples = 45 cycles per sample exactly.
TEST_F(PsgTest, WritesArePlacedAtTheSampleOfTheirStamp)
{
    const uint64_t start = 10000;
    startInterval(start);
    const uint64_t origin = start + 100;
    writeAt(origin, 0x90);        // tone 0 loudest; period 0 holds +8191
    writeAt(origin + 450, 0xB0);  // tone 1 loudest
    const auto samples = renderAt(start + 39690, kFrameSamples);

    const int one = toneAmplitude[0];
    EXPECT_EQ(samples[0], one) << "oldest write lands on sample 0";
    EXPECT_EQ(firstSampleNotAt(samples, one), 9) << "450 cycles later is sample 9";
    for (int i = 9; i < kFrameSamples; ++i) ASSERT_EQ(samples[i], 2 * one) << i;
    EXPECT_EQ(psgQueue.count, 0);
    EXPECT_EQ(psgQueue.lastRenderStamp, start + 39690);

    // One cycle more and the write belongs to sample 10.
    startInterval(100000);
    psgInit(kPsgClockHz, kRate);
    writeAt(100100, 0x90);
    writeAt(100100 + 451, 0xB0);
    const auto later = renderAt(100000 + 39690, kFrameSamples);
    EXPECT_EQ(firstSampleNotAt(later, one), 10);
}

TEST_F(PsgTest, SingleWriteAnywhereInTheIntervalLandsOnSampleZero)
{
    for (uint64_t offset : {uint64_t{1}, uint64_t{20000}, uint64_t{39689}}) {
        SCOPED_TRACE(offset);
        psgInit(kPsgClockHz, kRate);
        startInterval(50000);
        writeAt(50000 + offset, 0x90);
        const auto samples = renderAt(50000 + 39690, kFrameSamples);
        EXPECT_EQ(firstSampleNotAt(samples, toneAmplitude[0]), kFrameSamples);
    }
}

// An interrupt entry steps the clock back, so a write can carry a smaller
// stamp than the one before it: it and everything after it wait for the end.
TEST_F(PsgTest, WriteStampedBelowItsPredecessorWaitsUntilAfterTheLastSample)
{
    const uint64_t start = 20000;
    startInterval(start);
    writeAt(start + 100, 0x90);   // tone 0 on, sample 0
    writeAt(start + 1000, 0xB0);  // tone 1 on, sample 19
    writeAt(start + 993, 0xD0);   // stamped 7 cycles back: tone 2 on, deferred
    writeAt(start + 5000, 0x9F);  // after the deferred one: deferred too
    const auto samples = renderAt(start + 39690, kFrameSamples);

    const int one = toneAmplitude[0];
    EXPECT_EQ(firstSampleNotAt(samples, one), 19);
    for (int i = 19; i < kFrameSamples; ++i) ASSERT_EQ(samples[i], 2 * one) << i;
    // Applied after the last sample, in queue order.
    EXPECT_EQ(psg.attenuation[2], 0);
    EXPECT_EQ(psg.attenuation[0], 15);
    const auto next = renderAt(start + 2 * 39690, kFrameSamples);
    EXPECT_EQ(firstSampleNotAt(next, 2 * one), kFrameSamples);
}

// A snapshot load can move the clock back: the elapsed count wraps and the
// span per sample becomes enormous.
TEST_F(PsgTest, ClockMovedBackPutsOrderedWritesOnSampleZeroAndTheRestAtTheEnd)
{
    startInterval(90000);
    writeAt(90100, 0x90);
    writeAt(90200, 0xB0);
    writeAt(90150, 0xD0);  // below its predecessor
    const auto samples = renderAt(1000, kFrameSamples);
    EXPECT_EQ(firstSampleNotAt(samples, 2 * toneAmplitude[0]), kFrameSamples);
    EXPECT_EQ(psg.attenuation[2], 0);
    EXPECT_EQ(psgQueue.lastRenderStamp, 1000u);
}

TEST_F(PsgTest, RenderWithNothingQueuedAdvancesTheChannelsAndTakesTheClock)
{
    for (uint8_t b : {0x80, 0x01, 0x90}) psgApplyByte(b);  // period 16, loudest
    const auto samples = renderAt(777, kFrameSamples);
    EXPECT_EQ(psgQueue.lastRenderStamp, 777u);
    int flips = 0;
    for (int i = 1; i < kFrameSamples; ++i) flips += (samples[i] > 0) != (samples[i - 1] > 0);
    // 882 samples * 2.834 ticks / 16 ticks per half wave.
    EXPECT_NEAR(flips, 156, 1);
}

TEST_F(PsgTest, TonePeriodZeroAndOneHoldAPositiveLevel)
{
    for (uint8_t low : {0x00, 0x01}) {
        SCOPED_TRACE(int(low));
        psgInit(kPsgClockHz, kRate);
        psgApplyByte(static_cast<uint8_t>(0x80 | low));
        psgApplyByte(0x00);
        psgApplyByte(0x92);
        psg.toneOutput[0] = 0;
        const auto samples = renderAt(1000, kFrameSamples);
        EXPECT_EQ(firstSampleNotAt(samples, toneAmplitude[2]), kFrameSamples);
        EXPECT_EQ(psg.toneOutput[0], 0);
        EXPECT_EQ(psg.toneCounter[0], 0.0);
    }
    // Period 2 runs: a 31.25 kHz tone, above the band (see
    // TonesAboveTheAudioBandLeaveNoEnergyAndTonesInItKeepTheirs).
    psgInit(kPsgClockHz, kRate);
    for (uint8_t b : {0x82, 0x00, 0x92}) psgApplyByte(b);
    renderAt(1000, 1);
    EXPECT_GT(psg.toneCounter[0], 0.0) << "the counter runs";
}

// The noise channel recorded slowly enough to read its register: a clock
// of 512000 Hz at 32000 samples per second gives one counter tick a sample,
// so rate 0 (16 ticks, a shift every second underflow) holds each bit for
// 32 samples. Shift j shows from sample 32 j on; its band-limited step has
// settled well before the level is read.
constexpr int kShiftClock = 512000;
constexpr int kShiftRate = 32000;
constexpr int kSamplesPerShift = 32;
constexpr int kSettle = 28;  // samples after a shift at which its level is read

// Renders `n` samples in callback-sized pieces with nothing queued.
std::vector<int16_t> record(size_t n)
{
    std::vector<int16_t> out(n);
    for (size_t at = 0; at < n; at += kRenderBufferSamples)
        psgRender(out.data() + at, static_cast<int>(std::min<size_t>(kRenderBufferSamples, n - at)));
    return out;
}

// The level of every shift, read after its step has settled.
std::vector<int> shiftLevels(const std::vector<int16_t>& samples)
{
    std::vector<int> levels;
    for (size_t at = kSettle; at < samples.size(); at += kSamplesPerShift) levels.push_back(samples[at]);
    return levels;
}

// The 15-bit register of the documents: shifted right, bit 0 out, bit 0
// xor bit 1 (white) or bit 0 (periodic) into bit 14, 0x4000 after a write.
std::vector<int> referenceBits(bool white, int shifts)
{
    unsigned reg = 0x4000;
    std::vector<int> bits;
    for (int i = 0; i < shifts; ++i) {
        const unsigned out = reg & 1u;
        const unsigned feedback = white ? ((reg ^ (reg >> 1)) & 1u) : out;
        reg = (reg >> 1) | (feedback << 14);
        bits.push_back(static_cast<int>(out));
    }
    return bits;
}

// Shortest p with bits[i] == bits[i + p] over the whole recording.
int repeatLength(const std::vector<int>& bits)
{
    for (size_t p = 1; p < bits.size(); ++p) {
        bool repeats = true;
        for (size_t i = 0; i + p < bits.size() && repeats; ++i) repeats = bits[i] == bits[i + p];
        if (repeats) return static_cast<int>(p);
    }
    return 0;
}

TEST(PsgNoise, RegisterSequenceLevelsAndSymmetryFollowTheDocumentedChip)
{
    struct Case {
        const char* what;
        uint8_t control;
        int attenuation;
        int shifts;
        int repeat;       // shifts after which the sequence comes round
        double meanHigh;  // share of shifts that output 1
    };
    const Case cases[] = {
        {"periodic noise: a 1/15 pulse", 0xE0, 0, 100, 15, 1.0 / 15},
        {"periodic noise, attenuated", 0xE0, 6, 100, 15, 1.0 / 15},
        {"white noise: 32,767 shifts", 0xE4, 0, 32767 + 200, 32767, 16384.0 / 32767},
        {"white noise, attenuated", 0xE4, 9, 32767 + 200, 32767, 16384.0 / 32767},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cycleClock.store(0);
        resetQueue();
        psgInit(kShiftClock, kShiftRate);
        psgApplyByte(static_cast<uint8_t>(0xF0 | c.attenuation));
        psgApplyByte(c.control);
        const std::vector<int> levels = shiftLevels(record(static_cast<size_t>(c.shifts) * kSamplesPerShift));
        const int level = toneAmplitude[c.attenuation];

        // Every shift sits at plus or minus the tones' level for this
        // attenuation: bit 1 high, bit 0 low.
        std::vector<int> bits;
        double sum = 0;
        int worst = 0;
        for (int v : levels) {
            bits.push_back(v > 0 ? 1 : 0);
            worst = std::max(worst, std::abs(std::abs(v) - level));
            sum += v;
        }
        EXPECT_LE(worst, level / 100 + 1) << "levels of " << level;

        const std::vector<int> want = referenceBits(c.control & 0x04, static_cast<int>(bits.size()));
        size_t firstDifference = 0;
        while (firstDifference < bits.size() && bits[firstDifference] == want[firstDifference]) ++firstDifference;
        EXPECT_EQ(firstDifference, bits.size()) << "the 15-bit reference register differs at shift " << firstDifference;
        EXPECT_EQ(repeatLength(bits), c.repeat);

        double high = 0;
        for (int i = 0; i < c.repeat; ++i) high += bits[static_cast<size_t>(i)];
        EXPECT_NEAR(high / c.repeat, c.meanHigh, 1e-9);
        if (c.control & 0x04) {
            // White noise swings evenly about zero: no offset.
            EXPECT_LT(std::fabs(sum / static_cast<double>(levels.size())), 0.1 * level);
        }
    }
}

// Periodic noise clocked by tone 2 (rate 3): tone 2's period goes from 16
// (a shift every 32 samples) to 32 from sample 200 in the second case.
// Shifts are 32 ticks apart up to tick 192; the counter then runs out at
// tick 208 and refills with 32, so shift j >= 7 falls on tick 240 + 64 (j - 7).
// The pulse is the 15th shift of each round.
TEST_F(PsgTest, NoiseRateThreeFollowsToneTwoAtOnce)
{
    struct Case {
        const char* what;
        bool change;
        std::vector<int> rises;  // samples at which the pulse begins
    };
    const Case cases[] = {
        {"period 16 throughout", false, {448, 928, 1408, 1888}},
        {"period 32 from sample 200", true, {688, 1648}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psgInit(kShiftClock, kShiftRate);
        resetQueue();
        psgQueue.lastRenderStamp = 1000;
        for (uint8_t b : {0xDF, 0xC0, 0x01, 0xF0, 0xE3}) psgApplyByte(b);
        // 2048 samples over 20480 cycles: 10 cycles per sample.
        writeAt(1000, 0xC0);
        if (c.change) writeAt(1000 + 2001, 0x02);
        const auto samples = renderAt(1000 + 20480, 2048);
        std::vector<int> rises;
        const int half = toneAmplitude[0] / 2;
        for (int i = 1; i < 2048; ++i)
            if (samples[i] > half && samples[i - 1] <= half) rises.push_back(i);
        ASSERT_EQ(rises.size(), c.rises.size());
        // The band-limited edge reaches half height within two samples.
        for (size_t k = 0; k < rises.size(); ++k) EXPECT_NEAR(rises[k], c.rises[k], 2) << "pulse " << k;
    }
}

// A full-level tone recorded for 0.2 s at each output rate, its first
// samples (the write's own step) left out: tones above the audio band leave
// (almost) nothing, tones inside it keep their level.
TEST(PsgBand, TonesAboveTheAudioBandLeaveNoEnergyAndTonesInItKeepTheirs)
{
    struct Case {
        int rate;
        int period;
        double hz;       // clock / (32 period)
        double rmsLow;   // RMS as a share of the tone's level
        double rmsHigh;
    };
    const Case cases[] = {
        {44100, 2, 31250, 0.0, 0.01},   // would alias to 12.85 kHz
        {22050, 2, 31250, 0.0, 0.01},   // would alias to 9.2 kHz
        {22050, 4, 15625, 0.0, 0.01},   // above the band at this rate: 6.4 kHz
        {44100, 57, 1096, 0.97, 1.01},  // in the band: square wave kept
        {22050, 57, 1096, 0.95, 1.01},
        {44100, 8, 7812.5, 0.88, 0.95}, // only its fundamental (0.90) passes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.rate << " Hz, period " << c.period << " (" << c.hz << " Hz)");
        cycleClock.store(0);
        resetQueue();
        psgInit(kPsgClockHz, c.rate);
        for (uint8_t b : {static_cast<uint8_t>(0x80 | (c.period & 0x0F)), static_cast<uint8_t>(c.period >> 4),
                          uint8_t{0x90}})
            psgApplyByte(b);
        const size_t n = static_cast<size_t>(c.rate) / 5;
        const std::vector<int16_t> samples = record(n);
        const size_t skip = 64;
        double energy = 0;
        for (size_t i = skip; i < n; ++i) energy += double(samples[i]) * samples[i];
        const double rms = std::sqrt(energy / static_cast<double>(n - skip)) / toneAmplitude[0];
        EXPECT_GE(rms, c.rmsLow);
        EXPECT_LE(rms, c.rmsHigh);
    }
}

// Zero crossings of the callback's output give the tone's frequency:
// clock / (32 * period).
TEST_F(PsgTest, CallbackPlaysTheToneAtItsFrequencyAndLevel)
{
    const int periods[] = {57, 113, 254, 1000};
    for (int period : periods) {
        for (int att : {0, 1, 5, 14}) {
            SCOPED_TRACE(::testing::Message() << "period " << period << " attenuation " << att);
            psgInit(kPsgClockHz, kRate);
            resetQueue();
            renderPosition = 0;
            std::fill(renderBuffer, renderBuffer + kRenderBufferSamples, int16_t{0});
            startInterval(0);
            writeAt(10, static_cast<uint8_t>(0x80 | (period & 0x0F)));
            writeAt(20, static_cast<uint8_t>(period >> 4));
            writeAt(30, static_cast<uint8_t>(0x90 | att));

            // The first callback hands out the buffer not yet rendered.
            std::vector<uint8_t> stream(kFrameSamples * 2);
            audioCallback(nullptr, stream.data(), static_cast<int>(stream.size()));
            for (uint8_t b : stream) ASSERT_EQ(b, 0);

            std::vector<int16_t> wave;
            for (int frame = 0; frame < 50; ++frame) {  // one second
                cycleClock.fetch_add(40000);
                audioCallback(nullptr, stream.data(), static_cast<int>(stream.size()));
                for (int i = 0; i < kFrameSamples; ++i) {
                    wave.push_back(static_cast<int16_t>(stream[2 * i] | (stream[2 * i + 1] << 8)));
                }
            }
            int crossings = 0;
            double energy = 0;
            for (size_t i = 1; i < wave.size(); ++i) {
                crossings += (wave[i] > 0) != (wave[i - 1] > 0);
                energy += double(wave[i]) * wave[i];
            }
            const double expected = 2000000.0 / (32.0 * period);
            EXPECT_NEAR(crossings / 2.0, expected, expected * 0.005 + 1.0);
            // A square wave's RMS is its level; band-limiting takes the
            // harmonics above the band (1.1% of it at period 57).
            const double rms = std::sqrt(energy / static_cast<double>(wave.size() - 1));
            EXPECT_NEAR(rms / toneAmplitude[att], 1.0, 0.015);
            const double dbBelowFull = 20.0 * std::log10(8191.0 / rms);
            EXPECT_NEAR(dbBelowFull, 2.0 * att, 0.2);
        }
    }
}

// The emulation thread writes while the audio callback runs on its own
// thread: every byte is applied exactly once.
TEST_F(PsgTest, QueueLosesAndRepeatsNothingUnderTwoThreads)
{
    constexpr int kWrites = 30000;
    constexpr int kBatch = 1000;  // well below the 4095-entry limit
    std::atomic<bool> stop{false};
    std::atomic<int> renders{0};
    std::thread audio([&] {
        std::vector<uint8_t> stream(256 * 2);
        while (!stop.load()) {
            audioCallback(nullptr, stream.data(), static_cast<int>(stream.size()));
            renders.fetch_add(1);
        }
    });

    uint64_t sum = 0;
    for (int i = 0; i < kWrites; ++i) {
        const uint8_t value = static_cast<uint8_t>(i * 7 + 3);
        cycleClock.fetch_add(4);
        psgWrite(value);
        sum += value;
        if (i % kBatch == kBatch - 1) {
            // Two more callbacks guarantee a render began after this batch.
            const int seen = renders.load();
            while (renders.load() < seen + 2) std::this_thread::yield();
        }
    }
    stop.store(true);
    audio.join();
    std::vector<int16_t> rest(16);
    psgRender(rest.data(), 16);

    EXPECT_EQ(psgQueue.appliedCount, uint64_t{kWrites});
    EXPECT_EQ(psgQueue.appliedSum, sum);
    EXPECT_EQ(psgQueue.count, 0);
    EXPECT_EQ(psgQueue.busy, 0);
}

}  // namespace
