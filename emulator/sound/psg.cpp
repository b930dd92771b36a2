// SN76489-family sound generator.
//
// The chip divides its input clock by 16 and counts each channel down from
// its period; a tone channel flips its square-wave output at every
// underflow, the noise channel shifts its register at every second
// underflow of its own counter. Bytes with bit 7 set latch a channel and a
// register (tone period low nibble, noise control or attenuation); bytes
// with bit 7 clear carry the upper six period bits, or an attenuation or
// noise control when that is what the last latch addressed.
//
// Noise comes from a 15-bit shift register shifted right; the bit shifted
// out of bit 0 is the output. Periodic noise feeds bit 0 back into bit 14,
// so the single bit a noise control write loads comes round every 15 shifts
// (a pulse of 1/15 duty); white noise feeds back bit 0 xor bit 1, a maximal
// sequence of 32,767 shifts. Every channel, noise included, swings between
// plus and minus the level of its attenuation (2 dB steps, 15 off); a tone
// period of 0 or 1 holds the positive level.
//
// The processor writes on the emulation thread, samples are made on the
// audio thread. Each byte is queued with the CycleClock value of its write;
// a render spreads the cycles elapsed since the previous render evenly over
// its samples and applies each queued byte just before the first sample
// whose time span reaches the byte's stamp: a byte's effect is a plain step
// at that sample. The channels' own level changes fall between samples and
// are drawn as band-limited steps at their exact times (sound/blep.h); the
// band-limiting that reaches past a render's last sample is kept in
// psg.stepTail for the next render.
#include "sound/psg.h"


#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include "core/machine.h"

namespace {

constexpr uint16_t kLfsrReset = 0x4000;    // bit 14: loaded at power-up and by every noise control write
constexpr uint16_t kLfsrMask = 0x7FFF;     // the register's 15 bits
constexpr int kClockDivider = 16;          // counters run at clock / 16
constexpr uint32_t kWriterWaitMs = 1;      // writer's sleep while a render runs
constexpr float kSampleMin = -32768.0f;    // output clipping
constexpr float kSampleMax = 32767.0f;
constexpr int kRoundingBias = 32768;       // makes every clipped sample positive
constexpr float kRoundingOffset = kRoundingBias + 0.5f;

// Byte layout.
constexpr uint8_t kLatchBit = 0x80;        // 1: latch byte, 0: data byte
constexpr uint8_t kChannelMask = 0x60;     // latch: channel number, bits 5-6
constexpr int kChannelShift = 5;
constexpr uint8_t kVolumeBit = 0x10;       // latch: 1 attenuation, 0 period/noise
constexpr uint8_t kLowNibble = 0x0F;       // latch: attenuation or period bits 0-3
constexpr uint8_t kDataBits = 0x3F;        // data: period bits 4-9
constexpr int kDataShift = 4;
constexpr uint16_t kPeriodHighBits = 0x3F0;  // period bits kept by a latch
constexpr uint8_t kNoiseControlMask = 0x07;  // noise: type and rate bits

// Noise control.
constexpr uint8_t kNoiseWhite = 0x04;      // 1 white noise, 0 periodic
constexpr uint8_t kNoiseRateMask = 0x03;   // 0-2 fixed rates, 3 tone 2's period
constexpr uint8_t kNoiseRateTone2 = 3;
constexpr double kNoiseRatePeriods[3] = {16, 32, 64};

constexpr uint16_t kSilentPeriodMax = 1;   // periods 0 and 1 hold a level

// Output per attenuation step (2 dB apart, 15 is off).
constexpr int16_t kToneAmplitudes[kPsgAttenuationSteps] = {
    8191, 6507, 5168, 4105, 3261, 2590, 2057, 1634,
    1298, 1031, 819,  650,  516,  410,  326,  0};

double noiseRatePeriod()
{
    const uint8_t rate = psg.noiseControl & kNoiseRateMask;
    if (rate != kNoiseRateTone2) return kNoiseRatePeriods[rate];
    return psg.tonePeriod[2] == 0 ? 1.0 : psg.tonePeriod[2];
}

// One shift; returns the bit shifted out.
uint8_t shiftNoise()
{
    const unsigned out = psg.lfsr & 1u;
    const unsigned feedback = (psg.noiseControl & kNoiseWhite)
                                  ? static_cast<unsigned>(std::popcount(static_cast<unsigned>(psg.lfsr & kPsgNoiseTaps))) & 1u
                                  : out;
    psg.lfsr = static_cast<uint16_t>((psg.lfsr >> 1) | (feedback << (kPsgNoiseWidth - 1)));
    return static_cast<uint8_t>(out);
}

// The render being built: the naive output as level changes per sample,
// and the band-limiting corrections, kBlepTaps samples longer than the
// render so a step near its end has room.
struct Build {
    std::vector<int> naive;
    std::vector<float> correction;
    int level;  // naive output reached so far
};
Build build;

// The channel's step of `delta` at `ticks` counter ticks after the start of
// a span beginning at sample `from` and `count` samples long. Sample i shows
// the channels as they are at the end of its time span.
void addStep(const BlepTable& table, int from, int count, double ticks, double samplesPerTick, int delta)
{
    const double x = ticks * samplesPerTick;
    int i = static_cast<int>(x);
    if (i >= count) i = count - 1;
    const double before = std::clamp(static_cast<double>(i + 1) - x, 0.0, 1.0);
    blepAddStep(table, build.naive.data(), build.correction.data(), from + i, before, delta);
}

// Output value of the channels as they stand.
int toneValue(int m)
{
    const int level = toneAmplitude[psg.attenuation[m]];
    return (psg.tonePeriod[m] <= kSilentPeriodMax || psg.toneOutput[m]) ? level : -level;
}

int noiseValue()
{
    const int level = noiseAmplitude[psg.attenuation[kPsgNoiseChannel]];
    return psg.noiseOutput ? level : -level;
}

int channelsValue()
{
    int sum = noiseValue();
    for (int m = 0; m < kPsgToneChannels; ++m) sum += toneValue(m);
    return sum;
}

// All four channels over a stretch of `count` samples from sample `from` in
// which no register changes: each channel's level changes are found from
// its counter and added as band-limited steps.
void renderSpan(int from, int count)
{
    if (count <= 0) return;
    const BlepTable& table = blepTable();
    const double spanTicks = count * psg.ticksPerSample;
    const double samplesPerTick = 1.0 / psg.ticksPerSample;

    // Register writes since the last span are a plain step here.
    build.naive[from] += channelsValue() - build.level;

    for (int m = 0; m < kPsgToneChannels; ++m) {
        // A tone period of 0 or 1 holds its level and its counter at 0;
        // the flip-flop keeps its state.
        if (psg.tonePeriod[m] <= kSilentPeriodMax) {
            psg.toneCounter[m] = 0.0;
            continue;
        }
        const double period = psg.tonePeriod[m];
        const int amplitude = toneAmplitude[psg.attenuation[m]];
        int value = psg.toneOutput[m] ? amplitude : -amplitude;
        double t = psg.toneCounter[m];
        for (; t < spanTicks; t += period) {
            if (amplitude != 0) addStep(table, from, count, t, samplesPerTick, -2 * value);
            value = -value;
            psg.toneOutput[m] ^= 1;
        }
        psg.toneCounter[m] = t - spanTicks;
    }

    const double noisePeriod = noiseRatePeriod();
    const int noiseLevel = noiseAmplitude[psg.attenuation[kPsgNoiseChannel]];
    double t = psg.noiseCounter;
    for (; t < spanTicks; t += noisePeriod) {
        psg.noiseToggle ^= 1;
        if (!psg.noiseToggle) continue;
        const uint8_t out = shiftNoise();
        if (out != psg.noiseOutput && noiseLevel != 0)
            addStep(table, from, count, t, samplesPerTick, out ? 2 * noiseLevel : -2 * noiseLevel);
        psg.noiseOutput = out;
    }
    psg.noiseCounter = t - spanTicks;

    build.level = channelsValue();
}

// Starts a render of `n` samples, taking up the band-limiting the previous
// render left.
void beginRender(int n)
{
    if (static_cast<int>(build.naive.size()) < n) {
        build.naive.resize(static_cast<size_t>(n));
        build.correction.resize(static_cast<size_t>(n) + kBlepTaps);
    }
    std::fill(build.naive.begin(), build.naive.begin() + n, 0);
    std::copy(std::begin(psg.stepTail), std::end(psg.stepTail), build.correction.begin());
    std::fill(build.correction.begin() + kBlepTaps, build.correction.begin() + n + kBlepTaps, 0.0f);
    build.level = 0;
}

// The samples out of the render built, and what it owes the next one.
void finishRender(int16_t* samples, int n)
{
    int* naive = build.naive.data();
    const float* correction = build.correction.data();
    for (int i = 1; i < n; ++i) naive[i] += naive[i - 1];
    for (int i = 0; i < n; ++i) {
        const float v = std::min(std::max(static_cast<float>(naive[i]) + correction[i], kSampleMin), kSampleMax);
        // Rounded to nearest: the offset keeps the truncating conversion
        // on positive values.
        samples[i] = static_cast<int16_t>(static_cast<int>(v + kRoundingOffset) - kRoundingBias);
    }
    std::copy(build.correction.begin() + n, build.correction.begin() + n + kBlepTaps, psg.stepTail);
}

void applyQueued(int k)
{
    const uint8_t value = psgQueue.values[k];
    psgApplyByte(value);
    ++psgQueue.appliedCount;
    psgQueue.appliedSum += value;
}

// Smallest integer above t, saturating when t is past the 64-bit range
// (a clock that went backwards makes the span per sample enormous).
uint64_t firstCycleAbove(double t)
{
    constexpr double kLimit = 18446744073709551615.0;  // 2^64 as a double
    const double next = std::floor(t) + 1.0;
    if (next >= kLimit) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(next);
}

// Index of the first sample from `l` on whose span end reaches `stamp`, or
// `n` when none does. Steps with the same arithmetic as spanEnd, so the
// answer matches a sample-by-sample comparison exactly.
template <typename SpanEnd>
int firstSampleReaching(uint64_t stamp, int l, int n, SpanEnd spanEnd, double cyclesPerSample)
{
    const double s = static_cast<double>(stamp);
    if (spanEnd(l) >= s) return l;
    if (cyclesPerSample <= 0.0) return n;
    const double origin = spanEnd(-1);  // span end before sample 0
    const double guess = std::ceil((s - origin) / cyclesPerSample - 1.0);
    int first = static_cast<int>(std::clamp(guess, static_cast<double>(l + 1), static_cast<double>(n)));
    while (first > l + 1 && spanEnd(first - 1) >= s) --first;
    while (first < n && spanEnd(first) < s) ++first;
    return first;
}

}  // namespace

Psg psg;
Psg psgProgrammed;
int16_t toneAmplitude[kPsgAttenuationSteps];
int16_t noiseAmplitude[kPsgAttenuationSteps];
PsgWriteQueue psgQueue;
int16_t renderBuffer[kRenderBufferSamples];
int renderPosition = 0;

void psgInit(int clock, int sampleRate)
{
    psg = Psg{};
    psg.clock = clock;
    psg.noiseTaps = kPsgNoiseTaps;
    psg.noiseWidth = kPsgNoiseWidth;
    for (auto& a : psg.attenuation) a = kPsgAttenuationSteps - 1;
    psg.ticksPerSample = static_cast<double>(clock) / (static_cast<double>(sampleRate) * kClockDivider);
    psg.lfsr = kLfsrReset;
    psg.sampleRate = sampleRate;
    for (int i = 0; i < kPsgAttenuationSteps; ++i) {
        toneAmplitude[i] = kToneAmplitudes[i];
        noiseAmplitude[i] = kToneAmplitudes[i];
    }
    psgProgrammed = psg;
    blepTable();  // built here, so the audio thread never waits for it
}

void psgNoiseRegisterFromFile(Psg& p)
{
    p.noiseTaps = kPsgNoiseTaps;
    p.noiseWidth = kPsgNoiseWidth;
    p.lfsr &= kLfsrMask;
    if (p.lfsr == 0) p.lfsr = kLfsrReset;
}

void psgTakeProgrammedRegisters()
{
    psg.latchedChannel = psgProgrammed.latchedChannel;
    psg.latchedIsVolume = psgProgrammed.latchedIsVolume;
    std::copy(std::begin(psgProgrammed.attenuation), std::end(psgProgrammed.attenuation), psg.attenuation);
    std::copy(std::begin(psgProgrammed.tonePeriod), std::end(psgProgrammed.tonePeriod), psg.tonePeriod);
    if (psg.noiseControl != psgProgrammed.noiseControl) psg.lfsr = kLfsrReset;
    psg.noiseControl = psgProgrammed.noiseControl;
    std::lock_guard<std::mutex> guard(psgQueue.lock);
    psgQueue.count = 0;
    psgQueue.lastRenderStamp = cycleClock.load();
}

namespace {

void applyByteTo(Psg& psg, uint8_t value)
{
    if (value & kLatchBit) {
        const int channel = (value & kChannelMask) >> kChannelShift;
        psg.latchedChannel = static_cast<uint8_t>(channel);
        psg.latchedIsVolume = value & kVolumeBit;
        if (value & kVolumeBit) {
            psg.attenuation[channel] = value & kLowNibble;
        } else if (channel == kPsgNoiseChannel) {
            psg.noiseControl = value & kNoiseControlMask;
            psg.lfsr = kLfsrReset;
        } else {
            psg.tonePeriod[channel] =
                static_cast<uint16_t>((psg.tonePeriod[channel] & kPeriodHighBits) | (value & kLowNibble));
        }
        return;
    }
    const int channel = psg.latchedChannel;
    if (psg.latchedIsVolume) {
        psg.attenuation[channel] = value & kLowNibble;
    } else if (channel < kPsgToneChannels) {
        psg.tonePeriod[channel] = static_cast<uint16_t>(((value & kDataBits) << kDataShift) |
                                                        (psg.tonePeriod[channel] & kLowNibble));
    } else {
        psg.noiseControl = value & kNoiseControlMask;
        psg.lfsr = kLfsrReset;
    }
}

}  // namespace

void psgApplyByte(uint8_t value)
{
    applyByteTo(psg, value);
}

void psgWrite(uint8_t value)
{
    applyByteTo(psgProgrammed, value);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(psgQueue.lock);
            if (!psgQueue.busy) {
                const int32_t slot = psgQueue.count;
                psgQueue.stamps[slot] = cycleClock.load();
                psgQueue.values[slot] = value;
                psgQueue.count = (slot + 1) & (kPsgQueueSize - 1);
                return;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWriterWaitMs));
    }
}

void psgRender(int16_t* samples, int n)
{
    if (n <= 0) return;
    beginRender(n);
    int32_t count;
    {
        std::lock_guard<std::mutex> guard(psgQueue.lock);
        count = psgQueue.count;
        psgQueue.busy = 1;
    }

    uint64_t now;
    if (count == 0) {
        renderSpan(0, n);
        now = cycleClock.load();
    } else {
        now = cycleClock.load();
        const uint64_t elapsed = now - psgQueue.lastRenderStamp;
        const double cyclesPerSample = static_cast<double>(elapsed) / n;
        const uint64_t origin = psgQueue.stamps[0];
        // End of sample l's span in cycles; a byte is applied before the
        // first sample whose span end reaches its stamp.
        auto spanEnd = [&](int l) {
            return static_cast<double>(origin) + (l + 1) * cyclesPerSample;
        };
        // Bytes are matched in queue order against a cursor that only moves
        // forward; a byte stamped below it waits until after the last sample.
        uint64_t cursor = origin;
        int k = 0;
        int l = 0;
        bool drained = false;
        while (l < n) {
            // Sample l: apply the bytes whose stamps its span reaches.
            const double t = spanEnd(l);
            while (k < count && psgQueue.stamps[k] >= cursor &&
                   static_cast<double>(psgQueue.stamps[k]) <= t) {
                applyQueued(k);
                cursor = psgQueue.stamps[k] + 1;
                ++k;
            }
            if (k == count || psgQueue.stamps[k] < cursor) {
                // Nothing more is placed by time: the rest of the buffer
                // comes from the registers as they now stand.
                drained = k == count;
                renderSpan(l, n - l);
                break;
            }
            // Samples up to the one the next byte belongs to are uniform.
            const int next = firstSampleReaching(psgQueue.stamps[k], l + 1, n, spanEnd, cyclesPerSample);
            renderSpan(l, next - l);
            cursor = std::max(cursor, firstCycleAbove(spanEnd(next - 1)));
            l = next;
        }
        if (drained) {
            now = cycleClock.load();
            std::lock_guard<std::mutex> guard(psgQueue.lock);
            count = psgQueue.count;
        }
        for (; k < count; ++k) applyQueued(k);
    }
    finishRender(samples, n);

    std::lock_guard<std::mutex> guard(psgQueue.lock);
    psgQueue.busy = 0;
    psgQueue.count = 0;
    psgQueue.lastRenderStamp = now;
}

void audioCallback(void*, uint8_t* stream, int length)
{
    const int n = length / 2;
    // One render never exceeds the buffer; a larger host buffer is served
    // by several renders.
    const int block = std::min(n, kRenderBufferSamples);
    for (int i = 0; i < n; ++i) {
        if (renderPosition >= block) {
            psgRender(renderBuffer, block);
            renderPosition = 0;
        }
        const int16_t sample = renderBuffer[renderPosition++];
        stream[2 * i] = static_cast<uint8_t>(sample & 0xFF);
        stream[2 * i + 1] = static_cast<uint8_t>((sample >> 8) & 0xFF);
    }
}
