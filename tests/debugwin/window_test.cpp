// The debugger window as a person uses it, on a real X server (xvfb-run):
// -D starts with "Quillon debugger" open, F1 closes and opens it, the
// window shows its panes, a step key in it moves the program counter one
// instruction and the step-back key takes it back, and the game window's
// picture is the machine's throughout.
// Skipped where xvfb-run, xdotool or the capture helper is missing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "process.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {

constexpr char kGameTitle[] = "Quillon 16.04.24";
constexpr char kDebuggerTitle[] = "Quillon debugger";
constexpr uint16_t kBiosBase = 0xF800;   // the 2 KiB test BIOS's place

// The addresses of the "Debugger stopped at XXXX" status lines, in order.
std::vector<unsigned> stopAddresses(const std::string& out)
{
    std::vector<unsigned> found;
    const std::string mark = "Debugger stopped at ";
    for (size_t at = out.find(mark); at != std::string::npos; at = out.find(mark, at + 1)) {
        unsigned address = 0;
        if (std::sscanf(out.c_str() + at + mark.size(), "%4x", &address) == 1) found.push_back(address);
    }
    return found;
}

// Where the processor goes after the instruction at `pc` of the BIOS:
// the stepping loop holds one-byte instructions, a two-byte INC and a JMP.
unsigned nextInstruction(const std::string& bios, unsigned pc)
{
    const auto byte = [&](unsigned address) { return static_cast<unsigned char>(bios[address - kBiosBase]); };
    switch (byte(pc)) {
    case 0x4C: return byte(pc + 1) | (byte(pc + 2) << 8);   // JMP absolute
    case 0xE6: return pc + 2;                                // INC zero page
    default: return pc + 1;                                  // INX, INY, NOP
    }
}

// Counts pixels of one colour, within `slack` in each channel.
int countColour(const std::vector<uint32_t>& pixels, uint32_t colour, int slack)
{
    int count = 0;
    for (uint32_t p : pixels) {
        bool near = true;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int d = int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF);
            if (d < -slack || d > slack) near = false;
        }
        count += near ? 1 : 0;
    }
    return count;
}

TEST(DebuggerWindow, OpensWithF1AndMinusDShowsPanesAndStepsTheProgram)
{
#ifndef DEBUGWIN_WINDOW_CAPTURE
    GTEST_SKIP() << "built without the X11 capture helper";
#else
    if (!programOnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (!programOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string dir = makeTempDir("debugwin");
    const std::string bios = DEBUGWIN_FIXTURE_DIR "/stepper_bios.rom";
    writeFileBytes(dir + "/cart.bin", std::string(4096, '\xEA'));
    // -D opens the debugger at start; F1 in the game window closes it and
    // opens it again; F6 in the debugger pauses, F11 steps twice. Pictures
    // of the game window before and after, and of the debugger window.
    const std::string script =
        "export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME=\"$PWD/config\"; "
        "\"$0\" -m 1 -D -b \"$1\" cart.bin & pid=$!; "
        // A search while windows come and go can fail on a window gone
        // meanwhile: each one is tried again until it finds its window.
        "findWindow() { for i in $(seq 50); do w=$(xdotool search --name \"$1\" 2>/dev/null | head -n 1); "
        "[ -n \"$w\" ] && break; sleep 0.2; done; echo \"$w\"; }; "
        "g=$(findWindow '" + std::string(kGameTitle) + "'); "
        "d=$(findWindow '" + kDebuggerTitle + "'); "
        "[ -n \"$d\" ] && echo 'debugger at start'; "
        "sleep 1; \"$2\" '" + kGameTitle + "' game-before.ppm icon.bin 200; "
        "xdotool windowfocus --sync \"$g\"; xdotool key F1; sleep 1; "
        "xdotool search --name '" + kDebuggerTitle + "' >/dev/null 2>&1 || echo 'debugger closed'; "
        "xdotool key F1; "
        "d=$(findWindow '" + kDebuggerTitle + "'); "
        "[ -n \"$d\" ] && echo 'debugger reopened'; sleep 1; "
        "xdotool windowfocus --sync \"$d\"; xdotool key F6; sleep 1; "
        "xdotool key F11; sleep 0.5; xdotool key F11; sleep 0.5; xdotool key F7; sleep 0.5; "
        "\"$2\" '" + kDebuggerTitle + "' debugger.ppm icon.bin 300; status=$?; "
        "\"$2\" '" + kGameTitle + "' game-after.ppm icon.bin 200; "
        "kill -TERM $pid; wait $pid; echo \"emulator $?\"; exit $status";
    ProcessOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 90;
    const ProcessResult run = runProcess({"/bin/sh", "-c",
                                          XVFB_RUN_COMMAND "-s '-screen 0 3000x1000x24' /bin/sh -c \"$0\" \"$1\" \"$2\" \"$3\"",
                                          script, QUILLON_BIN, bios, DEBUGWIN_WINDOW_CAPTURE},
                                         options);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Debugger window enabled"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("debugger at start"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("debugger closed"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("debugger reopened"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("emulator 0\n"), std::string::npos) << run.out << run.err;

    // The pause and two steps: each step lands on the instruction after the
    // one before it; the step back returns to the one before.
    const std::vector<unsigned> stops = stopAddresses(run.out);
    ASSERT_EQ(stops.size(), 4u) << run.out;
    const std::string biosBytes = readFileBytes(bios);
    ASSERT_EQ(biosBytes.size(), 0x800u);
    for (unsigned pc : stops) ASSERT_GE(pc, kBiosBase) << run.out;
    EXPECT_EQ(stops[1], nextInstruction(biosBytes, stops[0])) << run.out;
    EXPECT_EQ(stops[2], nextInstruction(biosBytes, stops[1])) << run.out;
    EXPECT_NE(stops[1], stops[0]);
    EXPECT_EQ(stops[3], stops[1]) << run.out;

    // The debugger window shows its panes: ImGui's title bars (the focused
    // pane's blue one and the others' dark ones) across the window.
    int width = 0, height = 0;
    std::vector<uint32_t> shown;
    ASSERT_TRUE(readPpm(readFileBytes(dir + "/debugger.ppm"), width, height, shown));
    EXPECT_GE(width, 1000);
    EXPECT_GE(height, 700);
    const int activeTitle = countColour(shown, 0x294A7A, 3);
    const int otherTitles = countColour(shown, 0x0A0A0A, 2);
    EXPECT_GT(activeTitle, 2000) << "no focused pane's title bar";
    EXPECT_GT(otherTitles, 5 * 2000) << "too few panes";

    // The game window showed the machine's picture before the debugger
    // did anything and shows the same picture after the pause and steps.
    int gameWidth = 0, gameHeight = 0;
    std::vector<uint32_t> before, after;
    ASSERT_TRUE(readPpm(readFileBytes(dir + "/game-before.ppm"), gameWidth, gameHeight, before));
    ASSERT_TRUE(readPpm(readFileBytes(dir + "/game-after.ppm"), gameWidth, gameHeight, after));
    EXPECT_EQ(gameWidth, 278);
    EXPECT_EQ(gameHeight, 208);
    EXPECT_EQ(before, after);
    // The stripes: white and dark red columns.
    Vdp colours{};
    vdpInitPalette(colours);
    EXPECT_GT(countColour(before, colours.palette[15] & 0xFFFFFF, 0), 20000) << "the stripes are not on screen";
    EXPECT_GT(countColour(before, colours.palette[6] & 0xFFFFFF, 0), 20000) << "the stripes are not on screen";
    // The panes' settings were kept in the config folder.
    const std::string ini = readFileBytes(dir + "/config/quillon/debugger.ini");
    EXPECT_NE(ini.find("[QuillonPanes][Shown]\nControls=1\nCPU=1\n"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Window][CPU]"), std::string::npos) << ini;
    if (!HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
#endif
}

} // namespace
