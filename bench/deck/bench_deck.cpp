// Cost of a tape-input read. A load routine samples port A every few cycles
// for the whole load, so deckInput runs hundreds of thousands of times per
// emulated second; almost every read is one clock comparison. The image is
// a random cell stream played at console speed, sampled every 9 cycles as
// a tight BIT/BMI loop does.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/machine.h"
#include "io/deck.h"

namespace {

constexpr int kImageBytes = 64 * 1024;    // about 70 emulated seconds of cells
constexpr uint64_t kSampleCycles = 9;      // cycles between two samples
constexpr uint64_t kReads = 50000000;

double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

}  // namespace

int main()
{
    char directory[] = "/tmp/quillon-bench-deck-XXXXXX";
    if (mkdtemp(directory) == nullptr) return 1;
    const std::string path = std::string(directory) + "/tape.cas";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return 1;
    std::mt19937 random(1);
    for (int i = 0; i < kImageBytes; ++i) std::fputc(static_cast<int>(random() & 0xFF), file);
    std::fclose(file);
    settings.cassettePath = path;

    uint64_t clock = 1000;
    unsigned highs = 0;
    const double start = threadSeconds();
    for (uint64_t i = 0; i < kReads; ++i) {
        cycleClock.store(clock, std::memory_order_relaxed);
        highs += deckInput() >> 7;
        clock += kSampleCycles;
    }
    const double seconds = threadSeconds() - start;

    std::printf("deck_input_ns_per_read: %.2f\n", seconds * 1e9 / double(kReads));
    std::fprintf(stderr, "(%u high samples)\n", highs);
    deckFlush();
    std::remove(path.c_str());
    std::remove(directory);
    return 0;
}
