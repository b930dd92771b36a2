// Renderer speed: one whole picture (192 rows) of each screen mode with a
// busy screen — every name, pattern and colour byte in use and all 32
// sprites active, eight of them crowded onto the same rows so several
// lines run into the per-line limit. Prints microseconds per frame.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "video/render.h"
#include "video/vdp.h"

namespace {

constexpr int kFrameWidth = 278;
constexpr int kFrameHeight = 208;
constexpr int kFramesPerRound = 200;
constexpr int kRounds = 30;

// Processor time of this thread, so that other work on a shared host does
// not count; the best round is reported.
double threadMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

void controlPair(Vdp& v, uint8_t first, uint8_t second)
{
    vdpWriteControl(v, first);
    vdpWriteControl(v, second);
}

void setRegister(Vdp& v, int n, uint8_t value)
{
    controlPair(v, value, uint8_t(0x80 | n));
}

// Deterministic noise for the video RAM contents.
uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void busyScreen(Vdp& v, uint8_t r0, uint8_t r1)
{
    uint32_t state = 0x9E3779B9u;
    for (int i = 0; i < kVramSize; ++i) v.vram[i] = uint8_t(nextRandom(state));
    setRegister(v, 0, r0);
    setRegister(v, 1, r1);
    setRegister(v, 2, 0x0E);   // names 0x3800
    setRegister(v, 3, 0xFF);   // colours 0x2000 (graphics 2), 0x3FC0 (graphics 1)
    setRegister(v, 4, 0x03);   // patterns 0x0000
    setRegister(v, 5, 0x76);   // sprite attributes 0x3B00
    setRegister(v, 6, 0x03);   // sprite patterns 0x1800
    setRegister(v, 7, 0xF4);
    // 32 sprites: 0-7 on nearly the same rows, the rest spread down the screen.
    for (int i = 0; i < 32; ++i) {
        const uint8_t y = i < 8 ? uint8_t(40 + i) : uint8_t(8 + 7 * (i - 8));
        const uint8_t x = uint8_t(i * 9);
        const uint8_t attributes[4] = {y, x, uint8_t(4 * i), uint8_t(2 + i % 14)};
        for (int b = 0; b < 4; ++b) v.vram[v.spriteAttributeTable + 4 * i + b] = attributes[b];
    }
}

double microsecondsPerFrame(Vdp& v)
{
    const LineRenderer render = ScreenModeTable[v.screenMode].renderer;
    for (int y = 0; y < kPictureRows; ++y) render(v, y);   // warm-up
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double start = threadMicroseconds();
        for (int frame = 0; frame < kFramesPerRound; ++frame)
            for (int y = 0; y < kPictureRows; ++y) render(v, y);
        best = std::min(best, (threadMicroseconds() - start) / kFramesPerRound);
    }
    return best;
}

} // namespace

int main()
{
    struct Mode {
        const char* name;
        uint8_t r0, r1;   // display on, 16 KiB, 16 x 16 sprites
    };
    const Mode modes[] = {
        {"text", 0x00, 0xD2},
        {"graphics1", 0x00, 0xC2},
        {"graphics2", 0x02, 0xC2},
        {"multicolour", 0x00, 0xCA},
    };
    for (const Mode& m : modes) {
        Vdp v{};
        if (vdpCreate(v, nullptr, kFrameWidth, kFrameHeight) == nullptr) return 1;
        v.spriteLimit = kDefaultSpriteLimit;
        vdpReset(v, nullptr, kFrameWidth, kFrameHeight);
        vdpInitPalette(v);
        busyScreen(v, m.r0, m.r1);
        std::printf("render_us_per_frame_%s: %.2f\n", m.name, microsecondsPerFrame(v));
        vdpDestroy(v);
    }
    return 0;
}
