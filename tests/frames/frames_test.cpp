// Whole frames from real programs, run by the headless frame runner: each
// program of the table must leave exactly the frame it left when its
// picture was checked by eye, and a run must repeat exactly.
//
// When a change to the BIOS, the demo or the renderer changes a picture on
// purpose, run `frame_runner BIOS CART FRAMES out.png`, look at out.png, and
// only then take the printed fingerprint into the table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "frame_hash.h"
#include "png_picture.h"
#include "process.h"
#include "video/render.h"
#include "video/vdp.h"

namespace {

const std::string kBios = std::string(QUILLON_BUILD_DIR) + "/bios/bioscv.rom";
const std::string kDemo = std::string(QUILLON_BUILD_DIR) + "/roms/cart.bin";
const std::string kBars = BARS_CART;  // tests/frames/asm/bars.s
const std::string kCExample = std::string(QUILLON_BUILD_DIR) + "/roms/hello.bin";  // roms/examples/hello.c
const std::string kNoCartridge = "-";

ProcessResult runFrames(const std::string& cartridge, int frames, const std::string& png = "")
{
    std::vector<std::string> argv = {FRAME_RUNNER, kBios, cartridge, std::to_string(frames)};
    if (!png.empty()) argv.push_back(png);
    return runProcess(argv);
}

struct FrameCase {
    const char* name;
    std::string cartridge;
    int frames;
    const char* hash;
};

// Each picture was looked at before its fingerprint was taken.
const FrameCase kFrameCases[] = {
    // The BIOS is still clearing video RAM: an empty dark blue screen.
    {"demo while the BIOS starts", kDemo, 5, "3117e0042dd66b25"},
    // Title screen, ships at their start, balls just set off.
    {"demo title", kDemo, 10, "85d2a1cbcc51e020"},
    {"demo title, balls moving", kDemo, 50, "498e8f26c79b57db"},
    {"demo title, five seconds in", kDemo, 250, "270e1235616fd34f"},
    // "QUILLON FREE BIOS / NO CARTRIDGE / INSERT A CARTRIDGE / AND PRESS
    // RESET" and nothing moves.
    {"BIOS without cartridge", kNoCartridge, 50, "24a15ffb5b8b28ec"},
    // The C example built with cc65: white capitals on black, as the BIOS
    // loaded them for cc65's console library, and nothing moves.
    {"C example", kCExample, 30, "8094a3f40a25e825"},
    // The bars picture (checked pixel by pixel below), still from its
    // first drawn frame on.
    {"bars test cartridge", kBars, 30, "8198a647c2e389e5"},
    {"bars test cartridge later", kBars, 100, "8198a647c2e389e5"},
};

TEST(FrameRunner, EachProgramLeavesTheFrameItWasCheckedWith)
{
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        const ProcessResult run = runFrames(c.cartridge, c.frames);
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(run.out, std::string(c.hash) + "\n");
    }
}

TEST(FrameRunner, TheSameRunGivesTheSameFrameAndPicture)
{
    const std::string dir = makeTempDir("frames-twice");
    const ProcessResult first = runFrames(kDemo, 137, dir + "/first.png");
    const ProcessResult second = runFrames(kDemo, 137, dir + "/second.png");
    ASSERT_EQ(first.exitStatus, 0) << first.err;
    ASSERT_EQ(second.exitStatus, 0) << second.err;
    EXPECT_EQ(first.out.size(), 17u);
    EXPECT_EQ(first.out, second.out);
    const std::string firstPng = readFileBytes(dir + "/first.png");
    EXPECT_FALSE(firstPng.empty());
    EXPECT_EQ(firstPng, readFileBytes(dir + "/second.png"));
    // A frame later the balls have moved.
    const ProcessResult later = runFrames(kDemo, 138);
    ASSERT_EQ(later.exitStatus, 0) << later.err;
    EXPECT_NE(later.out, first.out);
    std::filesystem::remove_all(dir);
}

// What bars.s draws, described pixel by pixel: sixteen bars of 16 pixels,
// colour k on top and 15 - k below (colour 0 shows the light blue
// backdrop), a white block at picture X 100-107, Y 48-55, a light yellow
// one at X 8-15, Y 100-107, and the backdrop around the picture.
uint32_t barsPixel(int x, int y)
{
    constexpr int kBackdrop = 5, kWhite = 15, kLightYellow = 11;
    constexpr int kLeft = 11, kTop = 8, kWidth = 256, kHeight = 192, kBarWidth = 16;
    Vdp colours{};
    vdpInitPalette(colours);
    auto colour = [&](int index) { return colours.palette[index == 0 ? kBackdrop : index] & 0xFFFFFF; };
    const int px = x - kLeft, py = y - kTop;
    if (px < 0 || px >= kWidth || py < 0 || py >= kHeight) return colour(kBackdrop);
    if (px >= 100 && px < 108 && py >= 48 && py < 56) return colour(kWhite);
    if (px >= 8 && px < 16 && py >= 100 && py < 108) return colour(kLightYellow);
    const int bar = px / kBarWidth;
    return colour(py < kHeight / 2 ? bar : 15 - bar);
}

TEST(FrameRunner, PictureIsTheFrameAndTheFingerprintIsItsHash)
{
    const std::string dir = makeTempDir("frames-bars");
    const std::string png = dir + "/bars.png";
    const ProcessResult run = runFrames(kBars, 30, png);
    ASSERT_EQ(run.exitStatus, 0) << run.err;

    PngPicture picture;
    std::string error;
    ASSERT_TRUE(readPngPicture(png, picture, error)) << error;
    ASSERT_EQ(picture.width, kFrameWidth);
    ASSERT_EQ(picture.height, kFrameHeight);
    EXPECT_TRUE(picture.opaque);
    int wrong = 0;
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x) {
            const uint32_t shown = picture.pixels[static_cast<size_t>(y) * kFrameWidth + x];
            if (shown != barsPixel(x, y) && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << " is " << std::hex << shown << ", expected "
                              << barsPixel(x, y);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(run.out, frameHashText(frameHash(picture.pixels.data(), picture.pixels.size())) + "\n");
    std::filesystem::remove_all(dir);
}

TEST(FrameRunner, RefusesWhatItCannotRun)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        const char* message;
    };
    const Case cases[] = {
        {"missing cartridge", {kBios, "/nonexistent/cart.bin", "10"}, 1, "Invalid ROM file"},
        {"no frame count", {kBios, kDemo}, 2, "usage:"},
        {"zero frames", {kBios, kDemo, "0"}, 2, "usage:"},
        {"frames not a number", {kBios, kDemo, "ten"}, 2, "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {FRAME_RUNNER};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult run = runProcess(argv);
        EXPECT_EQ(run.exitStatus, c.status);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

} // namespace
