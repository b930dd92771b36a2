// Cost of synthesis per output sample: all four channels sounding, a steady
// stream of register writes queued between renders as a game's music driver
// produces them, 882-sample renders as the 44100 Hz audio callback asks.
#include <time.h>

#include <cstdio>

#include "core/machine.h"
#include "sound/psg.h"

namespace {

constexpr int kRate = 44100;
constexpr int kSamples = 882;              // one 20 ms callback buffer
constexpr uint64_t kCyclesPerRender = 40000; // processor cycles per buffer
constexpr int kWritesPerRender = 64;       // bytes queued per buffer
constexpr int kRenders = 20000;            // about 400 s of sound

// Processor time of this thread, so other work on a shared machine does not
// inflate the figure.
double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

int main()
{
    psgInit(kPsgClockHz, kRate);
    // Tones at three pitches and white noise, all loud.
    const uint8_t setup[] = {0x8E, 0x0F, 0x90, 0xA5, 0x0A, 0xB2, 0xC1, 0x05, 0xD4, 0xE4, 0xF3};
    for (uint8_t b : setup) psgApplyByte(b);

    static int16_t samples[kSamples];
    long long checksum = 0;
    double seconds = 0.0;
    for (int r = 0; r < kRenders; ++r) {
        // Period changes and attenuation changes spread over the frame.
        for (int w = 0; w < kWritesPerRender; ++w) {
            cycleClock.fetch_add(kCyclesPerRender / kWritesPerRender);
            const int channel = w & 3;
            if (channel == 3) {
                psgWrite(static_cast<uint8_t>(0xF0 | (w & 0x07)));
            } else {
                psgWrite(static_cast<uint8_t>(0x80 | (channel << 5) | ((r + w) & 0x0F)));
            }
        }
        const double start = threadSeconds();
        psgRender(samples, kSamples);
        seconds += threadSeconds() - start;
        checksum += samples[r % kSamples];
    }
    const double nsPerSample = seconds * 1e9 / (double(kRenders) * kSamples);
    std::printf("psg_render_ns_per_sample: %.2f\n", nsPerSample);
    std::fprintf(stderr, "(checksum %lld)\n", checksum);
    return 0;
}
