// Frame pacing cost: releases 250 frames (five seconds at 50 frames per
// second) with nothing else to do, and reports the processor time the wait
// used as a share of one host core, with the real frame period reached.
#include <cstdio>
#include <sys/resource.h>
#include <time.h>

#include <SDL.h>

#include "player/frameloop.h"
#include "core/machine.h"

namespace {

constexpr int kFrames = 250;

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

int main()
{
    paceFrame();   // align to a first release
    uint32_t shortest = ~0u;
    const double wallStart = wallSeconds();
    const double cpuStart = cpuSeconds();
    for (int frame = 0; frame < kFrames; ++frame) {
        const uint32_t previous = lastFrameTicks;
        paceFrame();
        if (lastFrameTicks - previous < shortest) shortest = lastFrameTicks - previous;
    }
    const double wall = wallSeconds() - wallStart;
    const double cpuUsed = cpuSeconds() - cpuStart;
    std::printf("pacing_frames: %d\n", kFrames);
    std::printf("pacing_frame_ms: %.3f\n", 1000.0 * wall / kFrames);
    std::printf("pacing_shortest_frame_ms: %u\n", shortest);
    std::printf("pacing_cpu_percent_of_core: %.2f\n", 100.0 * cpuUsed / wall);
    return 0;
}
