// The real emulator in a real X window (a virtual X server started by
// xvfb-run): the window shows exactly the frame the machine drew, and
// carries the program's icon. Skipped where xvfb-run or the capture helper
// is not available.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/machine.h"
#include "desktop/icon.h"
#include "desktop/overlay.h"
#include "png_picture.h"
#include "process.h"
#include "startup_support.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {

uint32_t word(const std::string& bytes, size_t index)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + 4 * index);
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// What the stripes BIOS draws: stripes in the picture, backdrop around it.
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

#ifdef STARTUP_WINDOW_CAPTURE
// Runs `script` in `dir` under a virtual X server whose screen is `screen`
// ("640x480x24"): $0 is the emulator, $1 the stripes BIOS, $2 the window
// capture helper. The script ends the emulator itself.
ProcessResult runWindowSession(const std::string& dir, const std::string& script, const std::string& screen)
{
    ProcessOptions options;
    options.workingDirectory = dir;
    options.timeoutSeconds = 60;
    return runProcess({"/bin/sh", "-c",
                       XVFB_RUN_COMMAND "-s '-screen 0 " + screen + "' /bin/sh -c \"$0\" \"$1\" \"$2\" \"$3\"",
                       script, QUILLON_BIN, STARTUP_FIXTURE_DIR "/stripes_bios.rom", STARTUP_WINDOW_CAPTURE},
                      options);
}
#endif

// Pixels of `shown` that differ from `expected`, the first few reported.
int wrongPixels(const std::vector<uint32_t>& shown, const std::vector<uint32_t>& expected)
{
    int wrong = 0;
    for (size_t i = 0; i < expected.size() && i < shown.size(); ++i) {
        if (shown[i] != expected[i] && wrong++ < 5)
            ADD_FAILURE() << "pixel " << i % kFrameWidth << "," << i / kFrameWidth << " is " << std::hex << shown[i]
                          << ", expected " << expected[i];
    }
    return wrong;
}

TEST(Window, ShowsTheMachinesPictureAndTheIcon)
{
#ifndef STARTUP_WINDOW_CAPTURE
    GTEST_SKIP() << "built without the X11 capture helper";
#else
    if (!programOnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    ScratchDir dir;
    dir.write("roms/cart.bin", patternBytes(4096));
    // The X11 driver's system libraries (D-Bus among them) keep allocations
    // to the end of the process; leak checking of our own code is done by
    // the tests on the dummy driver.
    const std::string script =
        "SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0 \"$0\" -m 1 -b \"$1\" & pid=$!; "
        "\"$2\" 'Quillon 16.04.24' picture.ppm icon.bin 1500; status=$?; "
        "kill -TERM $pid; wait $pid; echo \"emulator $?\"; exit $status";
    const ProcessResult run = runWindowSession(dir.path, script, "640x480x24");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("emulator 0\n"), std::string::npos)
        << "the emulator did not end cleanly:\n" << run.out << run.err;

    // What the machine drew: stripes in the picture, backdrop around it.
    int width = 0, height = 0;
    std::vector<uint32_t> shown;
    ASSERT_TRUE(readPpm(readFileBytes(dir.file("picture.ppm")), width, height, shown));
    ASSERT_EQ(width, kFrameWidth);
    ASSERT_EQ(height, kFrameHeight);
    EXPECT_EQ(wrongPixels(shown, stripesPicture()), 0);

    // The icon property holds our icon, pixel for pixel.
    const std::string icon = readFileBytes(dir.file("icon.bin"));
    ASSERT_GE(icon.size(), 8u) << "the window has no icon";
    ASSERT_EQ(word(icon, 0), static_cast<uint32_t>(kIconSize));
    ASSERT_EQ(word(icon, 1), static_cast<uint32_t>(kIconSize));
    ASSERT_EQ(icon.size(), 4u * (2 + kIconSize * kIconSize));
    int iconWrong = 0;
    for (int y = 0; y < kIconSize; ++y)
        for (int x = 0; x < kIconSize; ++x)
            if (word(icon, 2 + static_cast<size_t>(y) * kIconSize + x) != iconPixel(x, y)) ++iconWrong;
    EXPECT_EQ(iconWrong, 0);
#endif
}

// F2 on the real window: "PAUSED" over the picture for as long as the game
// is paused; after F2 again, an F5 picture holds the machine's picture only,
// while the window tells its name.
TEST(Window, PauseIsToldOverThePictureAndNotInScreenshots)
{
#ifndef STARTUP_WINDOW_CAPTURE
    GTEST_SKIP() << "built without the X11 capture helper";
#else
    if (!programOnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    if (!programOnPath("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    ScratchDir dir;
    dir.write("roms/cart.bin", patternBytes(4096));
    const std::string script =
        "SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy ASAN_OPTIONS=detect_leaks=0 \"$0\" -m 1 -b \"$1\" & pid=$!; "
        "w=$(timeout 10 xdotool search --sync --name 'Quillon 16.04.24' | head -n 1); "
        "xdotool windowfocus --sync \"$w\"; sleep 1; xdotool key F2; "
        "\"$2\" 'Quillon 16.04.24' paused.ppm icon.bin 1000; status=$?; "
        "xdotool key F2; sleep 0.5; xdotool key F5; "
        "for i in 1 2 3 4 5 6 7 8 9 10; do [ -s roms/cart-001.png ] && break; sleep 0.2; done; "
        "\"$2\" 'Quillon 16.04.24' saved.ppm icon.bin 200; "
        "kill -TERM $pid; wait $pid; echo \"emulator $?\"; exit $status";
    const ProcessResult run = runWindowSession(dir.path, script, "640x480x24");
    ASSERT_EQ(run.exitStatus, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("emulator 0\n"), std::string::npos) << run.out << run.err;

    const std::vector<uint32_t> machine = stripesPicture();
    auto withLine = [&machine](const std::string& text) {
        std::vector<uint32_t> picture(machine.size());
        overlayCompose(machine.data(), picture.data(), kFrameWidth, kFrameHeight, text, kOverlayOpaque);
        return picture;
    };
    int width = 0, height = 0;
    std::vector<uint32_t> shown;
    ASSERT_TRUE(readPpm(readFileBytes(dir.file("paused.ppm")), width, height, shown));
    ASSERT_EQ(width, kFrameWidth);
    EXPECT_EQ(wrongPixels(shown, withLine("PAUSED (F2)")), 0);
    // The F5 message may have begun to fade on a slow host: above its band
    // the window is the machine's picture, and the band is not.
    ASSERT_TRUE(readPpm(readFileBytes(dir.file("saved.ppm")), width, height, shown));
    ASSERT_EQ(shown.size(), machine.size());
    const size_t bandStart = static_cast<size_t>(kFrameHeight - kOverlayBandHeight) * kFrameWidth;
    EXPECT_TRUE(std::equal(machine.begin(), machine.begin() + bandStart, shown.begin()));
    EXPECT_FALSE(std::equal(machine.begin() + bandStart, machine.end(), shown.begin() + bandStart))
        << "the window should tell the picture's name";

    PngPicture picture;
    std::string error;
    ASSERT_TRUE(readPngPicture(dir.file("roms/cart-001.png"), picture, error)) << error;
    EXPECT_EQ(wrongPixels(picture.pixels, machine), 0) << "the F5 picture is the machine's alone";
#endif
}

// Full screen under an X server without a window manager (nothing acts on
// the full-screen request): the window covers the whole 1280 x 720 screen
// and shows the whole picture, as large as the screen allows (the full
// height of a wider screen), centred between black bars, every pixel one of
// the machine's colours (no blending), and the centre of every one of the
// machine's 278 x 208 pixels showing that pixel's colour.
TEST(Window, FullScreenShowsTheWholePictureSharpBetweenBlackBars)
{
#ifndef STARTUP_WINDOW_CAPTURE
    GTEST_SKIP() << "built without the X11 capture helper";
#else
    if (!programOnPath("xvfb-run")) GTEST_SKIP() << "xvfb-run is not installed";
    constexpr int kScreenWidth = 1280;
    constexpr int kScreenHeight = 720;
    ScratchDir dir;
    dir.write("roms/cart.bin", patternBytes(4096));
    const std::string script =
        "SDL_VIDEODRIVER=x11 ASAN_OPTIONS=detect_leaks=0 \"$0\" -f -b \"$1\" & pid=$!; "
        "\"$2\" 'Quillon 16.04.24' picture.ppm icon.bin 1500; status=$?; "
        "kill -TERM $pid; wait $pid; echo \"emulator $?\"; exit $status";
    const ProcessResult run = runWindowSession(dir.path, script, "1280x720x24");
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_NE(run.out.find("emulator 0\n"), std::string::npos)
        << "the emulator did not end cleanly:\n" << run.out << run.err;

    const std::vector<uint32_t> machine = stripesPicture();
    const std::set<uint32_t> machineColours(machine.begin(), machine.end());
    const uint32_t black = 0;
    int width = 0, height = 0;
    std::vector<uint32_t> shown;
    ASSERT_TRUE(readPpm(readFileBytes(dir.file("picture.ppm")), width, height, shown));
    ASSERT_EQ(width, kScreenWidth);
    ASSERT_EQ(height, kScreenHeight);

    // Only the machine's colours and the bars' black: nothing blended.
    int blended = 0;
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t pixel = shown[static_cast<size_t>(y) * width + x];
            if (pixel != black && machineColours.count(pixel) == 0 && blended++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << pixel;
            if (pixel != black) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    EXPECT_EQ(blended, 0);
    // As large as the screen allows: the full height, the width that keeps
    // the picture's proportion, the bars on both sides alike.
    const int pictureWidth = right - left + 1;
    const int pictureHeight = bottom - top + 1;
    EXPECT_EQ(top, 0);
    EXPECT_EQ(pictureHeight, kScreenHeight);
    const int expectedWidth = kScreenHeight * kFrameWidth / kFrameHeight;
    EXPECT_NEAR(pictureWidth, expectedWidth, 2);
    EXPECT_NEAR(left, width - 1 - right, 1) << "the bars differ";
    EXPECT_GT(left, 100) << "no bars on a wider screen";

    // The whole picture: each machine pixel's centre shows its colour.
    int wrong = 0;
    for (int fy = 0; fy < kFrameHeight; ++fy) {
        for (int fx = 0; fx < kFrameWidth; ++fx) {
            const uint32_t expected = machine[static_cast<size_t>(fy) * kFrameWidth + fx];
            const int x = left + static_cast<int>((fx + 0.5) * pictureWidth / kFrameWidth);
            const int y = top + static_cast<int>((fy + 0.5) * pictureHeight / kFrameHeight);
            const uint32_t pixel = shown[static_cast<size_t>(y) * width + x];
            if (pixel != expected && wrong++ < 5)
                ADD_FAILURE() << "machine pixel " << fx << "," << fy << " shows " << std::hex << pixel
                              << ", expected " << expected;
        }
    }
    EXPECT_EQ(wrong, 0);
#endif
}

} // namespace
