// SN76489-family sound generator.
//
// The chip divides its input clock by 16 and counts each channel down from
// its period; a tone channel flips its square-wave output at every
// underflow, the noise channel shifts its linear feedback register at every
// second underflow of its own counter. Bytes with bit 7 set latch a channel
// and a register (tone period low nibble, noise control or attenuation);
// bytes with bit 7 clear carry the upper six period bits, or an attenuation
// or noise control when that is what the last latch addressed.
//
// The processor writes on the emulation thread, samples are made on the
// audio thread. Each byte is queued with the CycleClock value of its write;
// a render spreads the cycles elapsed since the previous render evenly over
// its samples and applies each queued byte just before the first sample
// whose time span reaches the byte's stamp.
#include "sound/psg.h"


#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <thread>

#include "core/machine.h"

namespace {

constexpr uint16_t kNoiseTaps = 0x0F35;    // feedback taps of the white noise
constexpr uint8_t kNoiseWidth = 14;        // shift register length in bits
constexpr uint16_t kLfsrStart = 0x2000;    // shift register at power-up
constexpr uint16_t kLfsrReset = 0x8000;    // loaded by every noise control write
constexpr int kClockDivider = 16;          // counters run at clock / 16
constexpr uint32_t kWriterWaitMs = 1;      // writer's sleep while a render runs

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
constexpr double kNoiseLevel = 0.7;        // noise relative to tone, truncated

unsigned parity(unsigned value)
{
    return static_cast<unsigned>(std::popcount(value)) & 1u;
}

double noiseRatePeriod()
{
    const uint8_t rate = psg.noiseControl & kNoiseRateMask;
    if (rate != kNoiseRateTone2) return kNoiseRatePeriods[rate];
    return psg.tonePeriod[2] == 0 ? 1.0 : psg.tonePeriod[2];
}

void shiftNoise()
{
    psg.noiseOutput = psg.lfsr & 1;
    const unsigned feedback = (psg.noiseControl & kNoiseWhite)
                                  ? parity(psg.lfsr & psg.noiseTaps)
                                  : (psg.lfsr & 1u);
    psg.lfsr = static_cast<uint16_t>((psg.lfsr >> 1) | (feedback << (psg.noiseWidth - 1)));
}

// One tone channel's running state inside a span.
struct ToneRun {
    double counter;
    double period;
    double step;    // 0 for a period of 0 or 1: the counter stays at 0
    int level;
    int sign;       // +1 or -1: the flip-flop

    int next()
    {
        counter -= step;
        while (counter < 0.0) {
            counter += period;
            sign = -sign;
        }
        return sign * level;
    }
};

ToneRun toneRun(int m)
{
    // A tone period of 0 or 1 holds a constant positive level and its
    // counter at 0; the flip-flop keeps its state.
    const bool running = psg.tonePeriod[m] > kSilentPeriodMax;
    ToneRun run;
    run.counter = running ? psg.toneCounter[m] : 0.0;
    run.period = psg.tonePeriod[m];
    run.step = running ? psg.ticksPerSample : 0.0;
    run.level = toneAmplitude[psg.attenuation[m]];
    run.sign = (!running || psg.toneOutput[m]) ? 1 : -1;
    return run;
}

void toneStore(int m, const ToneRun& run)
{
    psg.toneCounter[m] = run.counter;
    if (psg.tonePeriod[m] > kSilentPeriodMax) psg.toneOutput[m] = run.sign > 0 ? 1 : 0;
}

// All four channels over a stretch of `n` samples in which no register
// changes. Each sample is tone 0 + tone 1 + tone 2 + noise. The channels
// advance side by side in one pass so their counters do not wait on each
// other.
void renderSpan(int16_t* out, int n)
{
    if (n <= 0) return;
    const double step = psg.ticksPerSample;
    ToneRun tone0 = toneRun(0);
    ToneRun tone1 = toneRun(1);
    ToneRun tone2 = toneRun(2);
    const double noisePeriod = noiseRatePeriod();
    const int noiseLevel = noiseAmplitude[psg.attenuation[kPsgNoiseChannel]];
    double noiseCounter = psg.noiseCounter;
    uint8_t noiseToggle = psg.noiseToggle;
    int noise = psg.noiseOutput * noiseLevel;

    for (int i = 0; i < n; ++i) {
        int sum = tone0.next();
        sum += tone1.next();
        sum += tone2.next();
        noiseCounter -= step;
        while (noiseCounter < 0.0) {
            noiseCounter += noisePeriod;
            noiseToggle ^= 1;
            if (noiseToggle) {
                shiftNoise();
                noise = psg.noiseOutput * noiseLevel;
            }
        }
        out[i] = static_cast<int16_t>(out[i] + sum + noise);
    }

    toneStore(0, tone0);
    toneStore(1, tone1);
    toneStore(2, tone2);
    psg.noiseCounter = noiseCounter;
    psg.noiseToggle = noiseToggle;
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
    psg.noiseTaps = kNoiseTaps;
    psg.noiseWidth = kNoiseWidth;
    for (auto& a : psg.attenuation) a = kPsgAttenuationSteps - 1;
    psg.ticksPerSample = static_cast<double>(clock) / (static_cast<double>(sampleRate) * kClockDivider);
    psg.lfsr = kLfsrStart;
    psg.sampleRate = sampleRate;
    for (int i = 0; i < kPsgAttenuationSteps; ++i) {
        toneAmplitude[i] = kToneAmplitudes[i];
        noiseAmplitude[i] = static_cast<int16_t>(kToneAmplitudes[i] * kNoiseLevel);
    }
    psgProgrammed = psg;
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
    std::fill(samples, samples + n, int16_t{0});
    int32_t count;
    {
        std::lock_guard<std::mutex> guard(psgQueue.lock);
        count = psgQueue.count;
        psgQueue.busy = 1;
    }

    uint64_t now;
    if (count == 0) {
        renderSpan(samples, n);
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
                renderSpan(samples + l, n - l);
                break;
            }
            // Samples up to the one the next byte belongs to are uniform.
            const int next = firstSampleReaching(psgQueue.stamps[k], l + 1, n, spanEnd, cyclesPerSample);
            renderSpan(samples + l, next - l);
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
