// The debugger window's views: the decoding each view does for one redraw
// of the window, on a busy screen (every video RAM byte in use, all 32
// sprites listed, eight of them crowding the same lines). Prints
// microseconds per redraw for each view and screen mode, and whether each
// stays under the goal of one millisecond a frame.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "debug/views.h"

namespace {

constexpr int kRedrawsPerRound = 50;
constexpr int kRounds = 20;
constexpr double kGoalMicroseconds = 1000.0;   // one millisecond a frame
constexpr int kSpriteLimit = 4;

// Processor time of this thread, so that other work on a shared host does
// not count; the best round is reported.
double threadMicroseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

uint32_t nextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

struct Screen {
    std::vector<uint8_t> vram = std::vector<uint8_t>(kVramSize);
    uint8_t registers[8] = {};
    uint32_t palette[16] = {};
};

void busyScreen(Screen& s, uint8_t r0, uint8_t r1)
{
    uint32_t state = 0x9E3779B9u;
    for (auto& byte : s.vram) byte = uint8_t(nextRandom(state));
    const uint8_t registers[8] = {r0, r1, 0x0E, 0xFF, 0x03, 0x76, 0x03, 0xF4};
    std::copy(registers, registers + 8, s.registers);
    for (int i = 0; i < 16; ++i) s.palette[i] = uint32_t(i) * 0x111111u;
    const uint32_t attributes = viewVdpRegisters(s.registers).spriteAttributes;
    for (int i = 0; i < 32; ++i) {
        const uint8_t y = i < 8 ? uint8_t(40 + i) : uint8_t(8 + 7 * (i - 8));
        const uint8_t entry[4] = {y, uint8_t(i * 9), uint8_t(4 * i), uint8_t(2 + i % 14)};
        for (int b = 0; b < 4; ++b) s.vram[attributes + 4 * i + b] = entry[b];
    }
}

template <typename View>
double microsecondsPerRedraw(View view)
{
    view();   // warm-up
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double start = threadMicroseconds();
        for (int redraw = 0; redraw < kRedrawsPerRound; ++redraw) view();
        best = std::min(best, (threadMicroseconds() - start) / kRedrawsPerRound);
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
    bool allUnder = true;
    for (const Mode& m : modes) {
        Screen s;
        busyScreen(s, m.r0, m.r1);
        const VdpState state{s.vram.data(), s.registers};
        std::vector<uint32_t> picture(512 * 512);
        volatile uint32_t sink = 0;
        struct View {
            const char* name;
            double us;
        };
        const View views[] = {
            {"registers", microsecondsPerRedraw([&] { sink = sink + viewVdpRegisters(s.registers).nameTable; })},
            {"patterns", microsecondsPerRedraw([&] {
                 // All three screen thirds' sheets.
                 for (int third = 0; third < 3; ++third) viewPatternSheet(state, third, s.palette, picture.data());
                 sink = sink + picture[0];
             })},
            {"names", microsecondsPerRedraw([&] {
                 viewNameSheet(state, s.palette, 0x808080, picture.data());
                 sink = sink + picture[0];
             })},
            {"colours", microsecondsPerRedraw([&] {
                 for (int g = 0; g < kViewColourGroups; ++g) sink = sink + uint32_t(viewColourGroup(state, g).foreground);
             })},
            {"sprites", microsecondsPerRedraw([&] {
                 // The list, every sprite's picture, and the sprites of every line.
                 SpriteView sprites[kViewSprites];
                 const int count = viewSprites(state, sprites);
                 for (int i = 0; i < count; ++i) viewSpritePicture(state, sprites[i], s.palette, 0, picture.data() + 256 * i);
                 for (int line = 0; line < kViewSpriteLines; ++line)
                     sink = sink + viewSpriteLine(state, line, kSpriteLimit).hidden;
             })},
        };
        for (const View& v : views) {
            const bool under = v.us < kGoalMicroseconds;
            allUnder = allUnder && under;
            std::printf("debugwin_us_per_redraw_%s_%s: %.2f%s\n", m.name, v.name, v.us, under ? "" : "  (over 1 ms)");
        }
    }
    std::printf("debugwin_views_under_1ms: %s\n", allUnder ? "yes" : "no");
    return allUnder ? 0 : 1;
}
