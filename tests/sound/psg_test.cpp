// Sound generator: register bytes, write placement, tone and noise output,
// and the queue under two real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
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
    EXPECT_EQ(psg.lfsr, 0x8000);
    psg.lfsr = 0x1234;
    psgApplyByte(0x03);
    EXPECT_EQ(psg.lfsr, 0x8000);
}

TEST_F(PsgTest, InitialStateIsSilentAndAmplitudeTablesFollowTwoDecibelSteps)
{
    EXPECT_EQ(psg.clock, 2000000);
    EXPECT_EQ(psg.lfsr, 0x2000);
    EXPECT_NEAR(psg.ticksPerSample, 2000000.0 / (44100.0 * 16.0), 1e-12);
    EXPECT_EQ(toneAmplitude[0], 8191);
    EXPECT_EQ(toneAmplitude[15], 0);
    EXPECT_EQ(noiseAmplitude[15], 0);
    for (int i = 1; i < 15; ++i) {
        SCOPED_TRACE(i);
        const double step = 20.0 * std::log10(double(toneAmplitude[i - 1]) / toneAmplitude[i]);
        EXPECT_NEAR(step, 2.0, 0.03);
        EXPECT_EQ(noiseAmplitude[i], static_cast<int16_t>(toneAmplitude[i] * 0.7));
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
    for (int i = 1; i < kFrameSamples; ++i) flips += samples[i] != samples[i - 1];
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
    // Period 2 is already a square wave.
    psgInit(kPsgClockHz, kRate);
    for (uint8_t b : {0x82, 0x00, 0x92}) psgApplyByte(b);
    const auto samples = renderAt(1000, kFrameSamples);
    EXPECT_LT(firstSampleNotAt(samples, toneAmplitude[2]), kFrameSamples);
    EXPECT_LT(firstSampleNotAt(samples, -toneAmplitude[2]), kFrameSamples);
}

// Sample indexes at which the noise channel is at its full level.
std::vector<int> noiseOnes(const std::vector<int16_t>& samples)
{
    std::vector<int> ones;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] == noiseAmplitude[0]) {
            ones.push_back(static_cast<int>(i));
        } else {
            EXPECT_EQ(samples[i], 0) << i;
        }
    }
    return ones;
}

// A clock of 512000 Hz at 1000 samples per second gives 32 counter ticks per
// sample: two underflows of rate 0 (16 ticks), one register shift a sample.
constexpr int kShiftClock = 512000;
constexpr int kShiftRate = 1000;

TEST_F(PsgTest, NoiseRegisterSequencesAfterWhiteAndPeriodicLatches)
{
    psgInit(kShiftClock, kShiftRate);
    psgApplyByte(0xF0);  // noise loudest
    psgApplyByte(0xE4);  // white noise, rate 0
    auto white = renderAt(1000, 400);
    auto ones = noiseOnes(white);
    ASSERT_FALSE(ones.empty());
    EXPECT_EQ(ones[0], 15) << "0 for the first 15 shifts, 1 at the 16th";
    // White noise is not the 14-shift pattern and is roughly balanced.
    EXPECT_GT(ones.size(), 120u);
    EXPECT_LT(ones.size(), 280u);
    bool differsFromPeriodic = false;
    for (int i : ones) differsFromPeriodic |= (i - 15) % 14 != 0;
    EXPECT_TRUE(differsFromPeriodic);

    psgInit(kShiftClock, kShiftRate);
    psgApplyByte(0xF0);
    psgApplyByte(0xE0);  // periodic, rate 0
    const auto periodic = renderAt(2000, 100);
    EXPECT_EQ(noiseOnes(periodic), (std::vector<int>{15, 29, 43, 57, 71, 85, 99}));
}

TEST_F(PsgTest, NoiseRateThreeFollowsToneTwoAtOnce)
{
    // Periodic noise clocked by tone 2. Tone 2's period goes from 16 (one
    // shift a sample) to 32 (one shift every second sample) before sample 10
    // in the second case.
    struct Case {
        const char* what;
        bool change;
        std::vector<int> ones;
    };
    const Case cases[] = {
        {"period 16 throughout", false, {15, 29, 43, 57}},
        {"period 32 from sample 10", true, {20, 21, 48, 49}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        psgInit(kShiftClock, kShiftRate);
        resetQueue();
        psgQueue.lastRenderStamp = 1000;
        for (uint8_t b : {0xDF, 0xC0, 0x01, 0xF0, 0xE3}) psgApplyByte(b);
        // 64 samples over 640 cycles: 10 cycles per sample.
        writeAt(1000, 0xC0);
        if (c.change) writeAt(1000 + 101, 0x02);
        const auto samples = renderAt(1640, 64);
        EXPECT_EQ(noiseOnes(samples), c.ones);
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
            int peak = 0;
            for (size_t i = 1; i < wave.size(); ++i) {
                crossings += (wave[i] > 0) != (wave[i - 1] > 0);
                peak = std::max(peak, std::abs(int(wave[i])));
            }
            const double expected = 2000000.0 / (32.0 * period);
            EXPECT_NEAR(crossings / 2.0, expected, expected * 0.005 + 1.0);
            EXPECT_EQ(peak, toneAmplitude[att]);
            const double dbBelowFull = 20.0 * std::log10(8191.0 / peak);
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
