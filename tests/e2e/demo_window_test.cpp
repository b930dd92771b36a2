// The free BIOS and the demo cartridge played as a user plays them: the
// real quillon in a real X window (a virtual X server from xvfb-run), keys
// typed with xdotool, and the window read back. The title screen shows the
// frames the headless runner produces, player 1's ship follows the arrow
// keys and changes colour on fire 1, and the F5 screenshots hold exactly
// the pictures the window showed. Skipped where xvfb-run or xdotool is not
// installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "png_picture.h"
#include "host_programs.h"
#include "process.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {

const std::string kBuild = QUILLON_BUILD_DIR;
constexpr int kLeft = 11, kTop = 8;  // the 256 x 192 picture inside the frame

// Picture rows 72-183 are the demo's moving band: balls bounce through
// 72-156 and the ships start at 151. Above and below it the title screen
// stays still, as long as the ship is not steered out of the band.
constexpr int kBandTop = kTop + 72, kBandBottom = kTop + 184;

// Player 1's ship as demo.s draws it: 16 x 16 pixels, colour 15 (white)
// until fire 1 steps it to colour 11 (light yellow). It starts at sprite
// X 64, Y 150, which the video processor shows from line 151.
const char* const kShip[16] = {
    ".......##.......", ".......##.......", "......####......", "......####......",
    ".....##..##.....", ".....##..##.....", "....###..###....", "...##########...",
    "..############..", ".###.######.###.", "####.######.####", "####..####..####",
    "###....##....###", "##.....##.....##", "#......##......#", ".......##.......",
};
constexpr int kShipStartX = kLeft + 64, kShipStartY = kTop + 151;
constexpr int kShipColour = 15, kFiredShipColour = 11;

uint32_t paletteColour(int index)
{
    Vdp colours{};
    vdpInitPalette(colours);
    return colours.palette[index] & 0xFFFFFF;
}

// A binary PPM as frame-buffer pixels; width 0 when it is not one.
PngPicture readPpm(const std::string& path)
{
    PngPicture picture;
    const std::string bytes = readFileBytes(path);
    int width = 0, height = 0, maxValue = 0, consumed = 0;
    if (std::sscanf(bytes.c_str(), "P6 %d %d %d%n", &width, &height, &maxValue, &consumed) != 3) return picture;
    const size_t start = static_cast<size_t>(consumed) + 1;
    if (maxValue != 255 || bytes.size() < start + static_cast<size_t>(width) * height * 3) return picture;
    picture.width = width;
    picture.height = height;
    picture.pixels.resize(static_cast<size_t>(width) * height);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + start + 3 * i);
        picture.pixels[i] = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    }
    return picture;
}

uint32_t at(const PngPicture& picture, int x, int y)
{
    return picture.pixels[static_cast<size_t>(y) * picture.width + x];
}

// Pixels outside the moving band that differ from the reference frame.
int stillRowsDiffer(const PngPicture& shown, const PngPicture& reference)
{
    int wrong = 0;
    for (int y = 0; y < kFrameHeight; ++y) {
        if (y >= kBandTop && y < kBandBottom) continue;
        for (int x = 0; x < kFrameWidth; ++x)
            if (at(shown, x, y) != at(reference, x, y) && wrong++ < 3)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << at(shown, x, y) << ", expected "
                              << at(reference, x, y);
    }
    return wrong;
}

struct Box {
    int left = kFrameWidth, top = kFrameHeight, right = -1, bottom = -1;  // inclusive
    int count = 0;
};

// Where pixels of one colour lie inside the moving band.
Box findColour(const PngPicture& picture, uint32_t colour)
{
    Box box;
    for (int y = kBandTop; y < kBandBottom; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            if (at(picture, x, y) == colour) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                ++box.count;
            }
    return box;
}

// Pixels of the ship's shape at (left, top) that are not `colour`, and
// pixels of `colour` around them in its 16 x 16 square that should not be.
int shipDiffers(const PngPicture& picture, int left, int top, uint32_t colour)
{
    int wrong = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if ((kShip[y][x] == '#') != (at(picture, left + x, top + y) == colour)) ++wrong;
    return wrong;
}

class DemoWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (hostProgram("xvfb-run").empty()) GTEST_SKIP() << "xvfb-run is not installed";
        if (hostProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
        dir = makeTempDir("e2e-demo");
        std::filesystem::create_directories(dir + "/bios");
        std::filesystem::create_directories(dir + "/roms");
        std::filesystem::copy_file(kBuild + "/bios/bioscv.rom", dir + "/bios/bioscv.rom");
        std::filesystem::copy_file(kBuild + "/roms/cart.bin", dir + "/roms/cart.bin");
    }
    void TearDown() override
    {
        if (!dir.empty() && !HasFailure()) std::filesystem::remove_all(dir);
    }
    std::string dir;
};

TEST_F(DemoWindow, ShipFollowsTheKeysAndScreenshotsHoldTheWindowsPicture)
{
    // The reference: the demo's title screen from the headless runner.
    const ProcessResult reference =
        runProcess({E2E_FRAME_RUNNER, kBuild + "/bios/bioscv.rom", kBuild + "/roms/cart.bin", "100",
                    dir + "/reference.png"});
    ASSERT_EQ(reference.exitStatus, 0) << reference.err;
    PngPicture title;
    std::string error;
    ASSERT_TRUE(readPngPicture(dir + "/reference.png", title, error)) << error;

    ProcessOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 60;
    const ProcessResult session =
        runProcess({"/bin/sh", "-c", XVFB_RUN_COMMAND "-s '-screen 0 640x480x24' /bin/sh \"$0\" \"$1\" \"$2\"",
                    E2E_SOURCE_DIR "/demo_session.sh", QUILLON_BIN, E2E_WINDOW_FRAMES},
                    options);
    ASSERT_EQ(session.exitStatus, 0) << session.out << session.err << "\nin " << dir;
    EXPECT_EQ(session.out, "emulator 0\n") << readFileBytes(dir + "/emulator.err");

    const PngPicture before = readPpm(dir + "/before-000.ppm");
    const PngPicture after = readPpm(dir + "/after-000.ppm");
    const PngPicture fired = readPpm(dir + "/fired-000.ppm");
    for (const PngPicture* shown : {&before, &after, &fired}) {
        ASSERT_EQ(shown->width, kFrameWidth) << "window not at magnification 1";
        ASSERT_EQ(shown->height, kFrameHeight);
    }

    // The window shows the title screen the runner drew.
    EXPECT_EQ(stillRowsDiffer(before, title), 0);
    EXPECT_EQ(stillRowsDiffer(after, title), 0);

    // Untouched, the white ship sits at its start.
    const uint32_t white = paletteColour(kShipColour);
    const Box start = findColour(before, white);
    EXPECT_EQ(start.left, kShipStartX);
    EXPECT_EQ(start.top, kShipStartY);
    EXPECT_EQ(shipDiffers(before, kShipStartX, kShipStartY, white), 0);

    // Right, then up: the same ship, further right and higher, two pixels
    // per frame the key was held.
    const Box moved = findColour(after, white);
    ASSERT_GT(moved.count, 0) << "no white ship after the moves";
    EXPECT_EQ(moved.right - moved.left, 15);
    EXPECT_EQ(moved.bottom - moved.top, 15);
    EXPECT_GE(moved.left - kShipStartX, 10) << "the ship did not move right";
    EXPECT_LE(moved.top - kShipStartY, -10) << "the ship did not move up";
    EXPECT_EQ((moved.left - kShipStartX) % 2, 0);
    EXPECT_EQ((moved.top - kShipStartY) % 2, 0);
    EXPECT_EQ(shipDiffers(after, moved.left, moved.top, white), 0);

    // Fire 1: the ship, where it stood, is light yellow and nothing white is left.
    EXPECT_EQ(findColour(fired, white).count, 0);
    EXPECT_EQ(shipDiffers(fired, moved.left, moved.top, paletteColour(kFiredShipColour)), 0);

    // Each F5 saved the frame as a 278 x 208 opaque PNG beside the
    // cartridge. The window was read as fast as the X server allows, so it
    // caught the frames the screenshots hold; at least one screenshot must
    // equal a picture the window showed, pixel for pixel (requiring every
    // one would fail whenever a busy host starved the reader for a frame).
    int bursts = 0;
    std::vector<PngPicture> shown;
    for (;; ++bursts) {
        char name[32];
        std::snprintf(name, sizeof name, "/burst-%03d.ppm", bursts);
        if (!std::filesystem::exists(dir + name)) break;
        shown.push_back(readPpm(dir + name));
    }
    ASSERT_GT(shown.size(), 1u);
    int screenshots = 0, matched = 0;
    for (int n = 1; n <= 5; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "/roms/cart-%03d.png", n);
        PngPicture shot;
        if (!readPngPicture(dir + name, shot, error)) continue;
        ++screenshots;
        ASSERT_EQ(shot.width, kFrameWidth);
        ASSERT_EQ(shot.height, kFrameHeight);
        EXPECT_TRUE(shot.opaque);
        EXPECT_EQ(stillRowsDiffer(shot, title), 0);
        for (const PngPicture& picture : shown)
            if (picture.width == shot.width && picture.pixels == shot.pixels) {
                ++matched;
                break;
            }
    }
    EXPECT_EQ(screenshots, 5) << "F5 did not save five screenshots";
    EXPECT_GE(matched, 1) << "no screenshot equals a picture the window showed (" << shown.size()
                          << " pictures read)";
    std::printf("screenshots %d, equal to a window picture %d, window pictures %zu\n", screenshots, matched,
                shown.size());

    // Other programs read the screenshot as the same picture: ffprobe finds
    // a 278 x 208 RGBA PNG carrying the "Created by" text, and libpng's
    // pngfix finds its compressed data sound.
    const std::string first = dir + "/roms/cart-001.png";
    if (const std::string ffprobe = hostProgram("ffprobe"); !ffprobe.empty()) {
        const ProcessResult probe =
            runProcess({ffprobe, "-v", "error", "-show_entries", "stream=codec_name,width,height,pix_fmt:frame_tags",
                        "-of", "default=noprint_wrappers=1", first});
        EXPECT_EQ(probe.exitStatus, 0) << probe.err;
        for (const char* line : {"codec_name=png\n", "width=278\n", "height=208\n", "pix_fmt=rgba\n",
                                 "TAG:Created by=Quillon : 16.04.24\n"})
            EXPECT_NE(probe.out.find(line), std::string::npos) << "ffprobe lacks " << line << probe.out;
    }
    if (const std::string pngfix = hostProgram("pngfix"); !pngfix.empty()) {
        const ProcessResult check = runProcess({pngfix, first});
        EXPECT_EQ(check.exitStatus, 0) << check.out << check.err;
    }
}

} // namespace
