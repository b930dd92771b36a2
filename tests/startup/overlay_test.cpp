// The window's message line: the composition over a copy of the picture,
// the fade, and what the desktop shows and what it keeps out of the
// machine's own pictures (F5 files, the frame buffer and its hash).
#include <gtest/gtest.h>

#include <SDL.h>
#include <filesystem>
#include <string>
#include <vector>

#include "core/machine.h"
#include "desktop/desktophost.h"
#include "desktop/display.h"
#include "desktop/events.h"
#include "desktop/overlay.h"
#include "png_picture.h"
#include "process.h"
#include "snapshot/rewind.h"
#include "video/framehash.h"

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 20;
constexpr uint32_t kPaper = 0x00336699;   // a picture of one colour
constexpr uint32_t kGuard = 0xDEADBEEF;   // past the end of the output

std::vector<uint32_t> composed(const std::string& text, int opacity, const std::vector<uint32_t>& in)
{
    std::vector<uint32_t> out(in.size() + 1, kGuard);
    overlayCompose(in.data(), out.data(), kWidth, kHeight, text, opacity);
    EXPECT_EQ(out.back(), kGuard) << "written past the picture";
    out.pop_back();
    return out;
}

uint32_t at(const std::vector<uint32_t>& p, int x, int y) { return p[static_cast<size_t>(y) * kWidth + x]; }

// The band's colour over the paper, channel by channel.
uint32_t bandOver(uint32_t paper, int opacity)
{
    const int bandOpacity = opacity * kOverlayBandOpacity / kOverlayOpaque;
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int a = static_cast<int>((paper >> shift) & 0xFF);
        const int b = static_cast<int>((kOverlayBand >> shift) & 0xFF);
        result |= static_cast<uint32_t>(a + (b - a) * bandOpacity / kOverlayOpaque) << shift;
    }
    return result;
}

TEST(Overlay, TextIsDrawnOnABandAlongTheBottomOfACopy)
{
    const std::vector<uint32_t> in(kWidth * kHeight, kPaper);
    const std::vector<uint32_t> out = composed("T", kOverlayOpaque, in);
    EXPECT_EQ(in, std::vector<uint32_t>(kWidth * kHeight, kPaper)) << "the picture itself is only read";

    const int top = kHeight - kOverlayBandHeight;
    const int textTop = top + kOverlayMargin;
    // 'T': a full top row, then the middle column.
    for (int x = 0; x < kOverlayGlyphWidth; ++x)
        EXPECT_EQ(at(out, kOverlayMargin + x, textTop), kOverlayInk) << "top row, x " << x;
    for (int r = 1; r < kOverlayGlyphHeight; ++r) {
        EXPECT_EQ(at(out, kOverlayMargin + 1, textTop + r), kOverlayInk) << "stem, row " << r;
        EXPECT_EQ(at(out, kOverlayMargin, textTop + r), bandOver(kPaper, kOverlayOpaque)) << "left of the stem";
    }
    // The band ends with the text; above it and right of it the picture is untouched.
    const int bandWidth = kOverlayGlyphWidth + 2 * kOverlayMargin;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            if (y >= top && x < bandWidth) continue;
            ASSERT_EQ(at(out, x, y), kPaper) << "outside the band at " << x << "," << y;
        }
    }
    EXPECT_EQ(at(out, 0, top), bandOver(kPaper, kOverlayOpaque));
}

TEST(Overlay, NothingIsDrawnWithoutOpacityOrText)
{
    std::vector<uint32_t> in(kWidth * kHeight);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    EXPECT_EQ(composed("PAUSED", 0, in), in);
    EXPECT_EQ(composed("", kOverlayOpaque, in), in);
}

// Lower case is shown as capitals, characters the font lacks as '?', and a
// line longer than the picture is cut at its edge.
TEST(Overlay, LettersOutsideTheFontAndLongLines)
{
    const std::vector<uint32_t> in(kWidth * kHeight, kPaper);
    EXPECT_EQ(composed("saved cart-001.png", kOverlayOpaque, in), composed("SAVED CART-001.PNG", kOverlayOpaque, in));
    EXPECT_EQ(composed("~", kOverlayOpaque, in), composed("?", kOverlayOpaque, in));
    EXPECT_NE(composed("A", kOverlayOpaque, in), composed("B", kOverlayOpaque, in));
    const std::string longLine(100, 'W');
    const std::vector<uint32_t> out = composed(longLine, kOverlayOpaque, in);
    EXPECT_EQ(at(out, kWidth - 1, 0), kPaper);
}

// A said message stays whole, then fades out and is gone about two seconds
// after it was said; half-way through the fade it is half as strong.
TEST(Overlay, ASaidMessageFadesAfterAboutTwoSeconds)
{
    struct Case {
        uint32_t ageMs;
        int opacity;
    };
    const Case cases[] = {
        {0, kOverlayOpaque},
        {kOverlayShowMs - 1, kOverlayOpaque},
        {kOverlayShowMs + kOverlayFadeMs / 2, kOverlayOpaque / 2},
        {kOverlayShowMs + kOverlayFadeMs, 0},
        {60000, 0},
    };
    for (const Case& c : cases) EXPECT_NEAR(overlayOpacityAt(c.ageMs), c.opacity, 1) << c.ageMs << " ms";
    EXPECT_GE(kOverlayShowMs + kOverlayFadeMs, 1500u);
    EXPECT_LE(kOverlayShowMs + kOverlayFadeMs, 2500u);
}

TEST(Overlay, AHeldMessageStaysUntilReleasedAndComesFirst)
{
    overlaySay("SNAPSHOT SAVED: CART.SNP");
    overlayHold("PAUSED (F2)");
    EXPECT_EQ(overlayNow().text, "PAUSED (F2)");
    EXPECT_EQ(overlayNow().opacity, kOverlayOpaque);
    overlayRelease();
    EXPECT_EQ(overlayNow().text, "SNAPSHOT SAVED: CART.SNP");
    EXPECT_FALSE(overlayNow().held);
}

// The desktop's window, on the dummy video driver read back from its
// renderer: the message line is in the window, but neither in the
// machine's frame buffer (nor so in its hash) nor in the F5 picture.
class OverlayWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = makeTempDir("overlay");
        settings = Settings{};
        settings.magnification = 1;
        settings.romPath = dir + "/cart.bin";
        ASSERT_EQ(displayOpen(0), 1) << SDL_GetError();
        ASSERT_TRUE(memoryAllocate());
        for (int i = 0; i < kFrameWidth * kFrameHeight; ++i)
            machineMemory.frameBuffer[i] = static_cast<uint32_t>(i * 40503u) & 0xFFFFFF;
    }
    void TearDown() override
    {
        overlayRelease();
        memoryFree();
        displayClose();
        SDL_Quit();
        settings = Settings{};
        timeControl = TimeControl{};
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    std::vector<uint32_t> window()
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(kFrameWidth) * kFrameHeight);
        EXPECT_EQ(SDL_RenderReadPixels(display.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                       kFrameWidth * 4), 0)
            << SDL_GetError();
        for (uint32_t& p : pixels) p &= 0xFFFFFF;
        return pixels;
    }
    // One key event, taken as the frame's input takes it (the window's own
    // events dropped first).
    static void key(SDL_Keycode code, Uint32 type = SDL_KEYDOWN)
    {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_Event event{};
        event.type = type;
        event.key.keysym.sym = code;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        handleHostEvent();
    }
    uint64_t frameHashNow() const
    {
        return frameHash(machineMemory.frameBuffer, static_cast<size_t>(kFrameWidth) * kFrameHeight);
    }
    std::string dir;
};

TEST_F(OverlayWindow, F5ConfirmsInTheWindowButThePictureAndFrameStayClean)
{
    const std::vector<uint32_t> frame(machineMemory.frameBuffer, machineMemory.frameBuffer + kFrameWidth * kFrameHeight);
    const uint64_t hash = frameHashNow();

    key(SDLK_F5);
    const OverlayLine said = overlayNow();
    EXPECT_EQ(said.text, "PICTURE SAVED: cart-001.png");
    EXPECT_GT(said.opacity, 0);

    desktopShow(machineMemory.frameBuffer, kFrameWidth, kFrameHeight);
    std::vector<uint32_t> expected(frame.size());
    overlayCompose(frame.data(), expected.data(), kFrameWidth, kFrameHeight, said.text, said.opacity);
    EXPECT_NE(expected, frame);
    EXPECT_EQ(window(), expected) << "the window shows the picture with the message line";
    EXPECT_EQ(frameHashNow(), hash) << "the frame buffer never gets the message line";

    PngPicture picture;
    std::string error;
    ASSERT_TRUE(readPngPicture(dir + "/cart-001.png", picture, error)) << error;
    EXPECT_EQ(picture.pixels, frame) << "the F5 picture is the machine's picture alone";

    // Taken again with the message on screen, the next picture is still clean.
    key(SDLK_F5);
    ASSERT_TRUE(readPngPicture(dir + "/cart-002.png", picture, error)) << error;
    EXPECT_EQ(picture.pixels, frame);
}

// F7 and F8 name the file or say what went wrong; F6 and F9 show while held.
TEST_F(OverlayWindow, HotKeysSayWhatHappened)
{
    key(SDLK_F8);
    EXPECT_EQ(overlayNow().text, "NO SNAPSHOT: cart.snp");
    key(SDLK_F9);
    desktopShow(machineMemory.frameBuffer, kFrameWidth, kFrameHeight);
    std::vector<uint32_t> held(static_cast<size_t>(kFrameWidth) * kFrameHeight);
    overlayCompose(machineMemory.frameBuffer, held.data(), kFrameWidth, kFrameHeight, ">> FAST FORWARD (F9)",
                   kOverlayOpaque);
    EXPECT_EQ(window(), held);
    key(SDLK_F9, SDL_KEYUP);
    EXPECT_FALSE(timeControl.fastForwardHeld);
}

} // namespace
