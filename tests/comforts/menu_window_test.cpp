// The menu on a real X window (a virtual X server started by xvfb-run):
// opened by its key and by the pointer at the top edge, it covers the top
// of the picture and nothing below its bar; closed, the window shows
// exactly the machine's picture again. Skipped where xvfb-run, xdotool or
// the capture helper is missing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/machine.h"
#include "process.h"
#include "zip_support.h"
#include "desktop/overlay.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {

constexpr int kBarRows = 30;   // the menu bar is lower than this at the default font

std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A binary PPM as 0x00RRGGBB pixels; empty when it is not one of the
// picture's size times `zoom`.
std::vector<uint32_t> readPpm(const std::string& path, int zoom = 1)
{
    const std::string bytes = readAll(path);
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3) return {};
    const size_t start = static_cast<size_t>(consumed) + 1;
    if (width != zoom * kFrameWidth || height != zoom * kFrameHeight || maxValue != 255 ||
        bytes.size() < start + static_cast<size_t>(width) * height * 3)
        return {};
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start + 3 * i);
        pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return pixels;
}

// What the stripes BIOS draws: white and red stripes, backdrop around.
std::vector<uint32_t> stripesPicture()
{
    Vdp colours{};
    vdpInitPalette(colours);
    const uint32_t border = colours.palette[4] & 0xFFFFFF;
    const uint32_t white = colours.palette[15] & 0xFFFFFF;
    const uint32_t red = colours.palette[6] & 0xFFFFFF;
    std::vector<uint32_t> picture(static_cast<size_t>(kFrameWidth) * kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) {
            const bool inPicture = x >= 11 && x < 11 + 256 && y >= 8 && y < 8 + 192;
            picture[static_cast<size_t>(y) * kFrameWidth + x] =
                !inPicture ? border : (((x - 11) / 8) % 2 == 0 ? white : red);
        }
    }
    return picture;
}

// Pixels differing between the two pictures in rows [from, to).
int differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int from, int to)
{
    int n = 0;
    for (size_t i = static_cast<size_t>(from) * kFrameWidth; i < static_cast<size_t>(to) * kFrameWidth; ++i)
        n += a[i] != b[i];
    return n;
}

TEST(MenuWindow, OpensOverTheTopAndClosesToTheExactPicture)
{
#ifndef COMFORTS_WINDOW_CAPTURE
    GTEST_SKIP() << "built without the X11 capture helper";
#else
    if (!programOnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (!programOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string dir = (std::filesystem::temp_directory_path() / ("quillon-menu-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/roms");
    std::ofstream(dir + "/roms/cart.bin", std::ios::binary) << std::string(4096, '\xEA');

    // $1 the emulator, $2 the stripes BIOS, $3 the capture helper.
    const std::string script =
        "SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=\"$PWD/config\" ASAN_OPTIONS=detect_leaks=0 "
        "\"$1\" -m 1 -b \"$2\" & pid=$!; "
        "w=$(timeout 10 xdotool search --sync --name 'Quillon 16.04.24' | head -n 1); "
        "xdotool windowfocus --sync \"$w\"; xdotool mousemove --window \"$w\" 100 150; sleep 1; "
        "\"$3\" 'Quillon 16.04.24' before.ppm icon.bin 300; "
        "xdotool key grave; \"$3\" 'Quillon 16.04.24' keyed.ppm icon.bin 500; "
        "xdotool key grave; \"$3\" 'Quillon 16.04.24' unkeyed.ppm icon.bin 500; "
        "xdotool mousemove --window \"$w\" 100 0; \"$3\" 'Quillon 16.04.24' hovered.ppm icon.bin 500; "
        "xdotool mousemove --window \"$w\" 100 150; \"$3\" 'Quillon 16.04.24' left.ppm icon.bin 500; "
        "kill -TERM $pid; wait $pid; echo \"emulator $?\"";
    ProcessOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 60;
    const ProcessResult run = runProcess({"/bin/sh", "-c",
                                          XVFB_RUN_COMMAND "-s '-screen 0 640x480x24' /bin/sh -c \"$0\" x \"$1\" \"$2\" \"$3\"",
                                          script, QUILLON_BIN, COMFORTS_STRIPES_BIOS, COMFORTS_WINDOW_CAPTURE},
                                         options);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("emulator 0\n"), std::string::npos) << run.out << run.err;

    const std::vector<uint32_t> machine = stripesPicture();
    for (const char* name : {"before", "keyed", "unkeyed", "hovered", "left"}) {
        SCOPED_TRACE(name);
        const std::vector<uint32_t> shown = readPpm(dir + "/" + name + ".ppm");
        ASSERT_EQ(shown.size(), machine.size()) << "no picture captured";
        const bool open = std::string(name) == "keyed" || std::string(name) == "hovered";
        if (open) {
            EXPECT_GT(differing(shown, machine, 0, kBarRows), kFrameWidth) << "the menu bar should cover the top";
            EXPECT_EQ(differing(shown, machine, kBarRows, kFrameHeight), 0) << "the menu covers nothing below its bar";
        } else {
            EXPECT_EQ(differing(shown, machine, 0, kFrameHeight), 0) << "closed, the window is the machine's picture";
        }
    }
    // Nothing was changed in the menu, so nothing was written.
    EXPECT_FALSE(std::filesystem::exists(dir + "/config/quillon/quillon.ini"));
    std::filesystem::remove_all(dir);
#endif
}

// Video > Scanlines picked with the pointer in a window at twice the
// picture's size: the choice is written to quillon.ini, and with the menu
// closed every second window row is the picture's row darkened while the
// others are exactly the picture.
TEST(MenuWindow, ScanlinesPickedInTheMenuAreDrawnAndKept)
{
#ifndef COMFORTS_WINDOW_CAPTURE
    GTEST_SKIP() << "built without the X11 capture helper";
#else
    if (!programOnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (!programOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("quillon-menu2-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/roms");
    std::ofstream(dir + "/roms/cart.bin", std::ios::binary) << std::string(4096, '\xEA');

    // The menu's places at the default font: "Video" in the bar, then
    // "Scanlines", the seventh entry of its list.
    const std::string script =
        "SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=\"$PWD/config\" ASAN_OPTIONS=detect_leaks=0 "
        "\"$1\" -m 2 -b \"$2\" & pid=$!; "
        "w=$(timeout 10 xdotool search --sync --name 'Quillon 16.04.24' | head -n 1); "
        "xdotool windowfocus --sync \"$w\"; sleep 1; "
        "xdotool key grave; sleep 0.3; "
        "xdotool mousemove --window \"$w\" 188 8 click 1; sleep 0.4; "
        "xdotool mousemove --window \"$w\" 200 136 click 1; sleep 0.4; "
        "xdotool key grave; \"$3\" 'Quillon 16.04.24' scanlines.ppm icon.bin 500; "
        "kill -TERM $pid; wait $pid; echo \"emulator $?\"";
    ProcessOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 60;
    const ProcessResult run = runProcess({"/bin/sh", "-c",
                                          XVFB_RUN_COMMAND "-s '-screen 0 640x480x24' /bin/sh -c \"$0\" x \"$1\" \"$2\" \"$3\"",
                                          script, QUILLON_BIN, COMFORTS_STRIPES_BIOS, COMFORTS_WINDOW_CAPTURE},
                                         options);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("emulator 0\n"), std::string::npos) << run.out << run.err;

    EXPECT_NE(readAll(dir + "/config/quillon/quillon.ini").find("scanlines = true\n"), std::string::npos)
        << "the choice should be kept in quillon.ini";
    const std::vector<uint32_t> shown = readPpm(dir + "/scanlines.ppm", 2);
    ASSERT_FALSE(shown.empty()) << "no picture captured";
    const std::vector<uint32_t> machine = stripesPicture();
    int wrongEven = 0, undarkenedOdd = 0;
    for (int y = 0; y < 2 * kFrameHeight; ++y) {
        for (int x = 0; x < 2 * kFrameWidth; ++x) {
            const uint32_t want = machine[static_cast<size_t>(y / 2) * kFrameWidth + x / 2];
            const uint32_t got = shown[static_cast<size_t>(y) * 2 * kFrameWidth + x];
            if (y % 2 == 0) {
                wrongEven += got != want;
            } else {
                const bool darker = ((got >> 16) & 0xFF) <= ((want >> 16) & 0xFF) && ((got >> 8) & 0xFF) <= ((want >> 8) & 0xFF) &&
                                    (got & 0xFF) <= (want & 0xFF) && got != want;
                undarkenedOdd += !darker;
            }
        }
    }
    EXPECT_EQ(wrongEven, 0) << "the picture's own rows are unchanged";
    EXPECT_EQ(undarkenedOdd, 0) << "every scanline row is darker than the picture";
    std::filesystem::remove_all(dir);
#endif
}

// File > Open cartridge..., then a ZIP without any cartridge image picked
// in the chooser: the message line tells why, and the game goes on with
// its picture untouched above the line.
TEST(MenuWindow, RefusedFileFromTheChooserIsToldAndTheGameGoesOn)
{
#ifndef COMFORTS_WINDOW_CAPTURE
    GTEST_SKIP() << "built without the X11 capture helper";
#else
    if (!programOnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (!programOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("quillon-menu3-" + std::to_string(getpid()))).string();
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir + "/roms");
    std::ofstream(dir + "/roms/cart.bin", std::ios::binary) << std::string(4096, '\xEA');
    ASSERT_TRUE(writeZip(dir + "/roms/empty.zip", {{"readme.txt", imageBytes(40, 1)}}));

    // "File", "Open cartridge...", then the chooser's second line (folders
    // first, then names in order: cart.bin, empty.zip).
    const std::string script =
        "SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy XDG_CONFIG_HOME=\"$PWD/config\" ASAN_OPTIONS=detect_leaks=0 "
        "\"$1\" -m 2 -b \"$2\" & pid=$!; "
        "w=$(timeout 10 xdotool search --sync --name 'Quillon 16.04.24' | head -n 1); "
        "xdotool windowfocus --sync \"$w\"; sleep 1; "
        "xdotool key grave; sleep 0.3; "
        "xdotool mousemove --window \"$w\" 20 8 click 1; sleep 0.4; "
        "xdotool mousemove --window \"$w\" 60 34 click 1; sleep 0.6; "
        "xdotool mousemove --window \"$w\" 80 133 click 1; sleep 0.4; "
        "xdotool key grave; \"$3\" 'Quillon 16.04.24' refused.ppm icon.bin 200; "
        "kill -TERM $pid; wait $pid; echo \"emulator $?\"";
    ProcessOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 60;
    const ProcessResult run = runProcess({"/bin/sh", "-c",
                                          XVFB_RUN_COMMAND "-s '-screen 0 640x480x24' /bin/sh -c \"$0\" x \"$1\" \"$2\" \"$3\"",
                                          script, QUILLON_BIN, COMFORTS_STRIPES_BIOS, COMFORTS_WINDOW_CAPTURE},
                                         options);
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("emulator 0\n"), std::string::npos) << "the game went on:\n" << run.out << run.err;

    const std::vector<uint32_t> shown = readPpm(dir + "/refused.ppm", 2);
    ASSERT_FALSE(shown.empty()) << "no picture captured";
    const std::vector<uint32_t> machine = stripesPicture();
    const int bandTop = 2 * (kFrameHeight - kOverlayBandHeight);
    int wrongAbove = 0, changedInBand = 0;
    for (int y = 0; y < 2 * kFrameHeight; ++y) {
        for (int x = 0; x < 2 * kFrameWidth; ++x) {
            const bool same = shown[static_cast<size_t>(y) * 2 * kFrameWidth + x] ==
                              machine[static_cast<size_t>(y / 2) * kFrameWidth + x / 2];
            if (y < bandTop) wrongAbove += !same;
            else changedInBand += !same;
        }
    }
    EXPECT_EQ(wrongAbove, 0) << "above the message line the window is the machine's picture";
    EXPECT_GT(changedInBand, 0) << "the message line should tell why the file was refused";
    // The chooser's folder is kept; the refused file is no recent cartridge.
    const std::string ini = readAll(dir + "/config/quillon/quillon.ini");
    EXPECT_NE(ini.find("last_folder = " + dir + "/roms\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("empty.zip"), std::string::npos) << ini;
    std::filesystem::remove_all(dir);
#endif
}

} // namespace
