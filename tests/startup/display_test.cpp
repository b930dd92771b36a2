// The display window, opened on the media library's dummy video driver:
// its size, title and mode, and the picture the renderer ends up with.
#include <gtest/gtest.h>

#include <SDL.h>
#include <cstdlib>
#include <vector>

#include "core/machine.h"
#include "desktop/display.h"

namespace {

// The tests work on the global display and settings, so the fixture puts both back after each
// test. A test may call open() several times; each call starts again from a closed window and a
// stopped SDL.
class Display : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The window, renderer and texture belong to SDL, so they are released before SDL_Quit()
        // shuts it down. Default settings then keep one test's magnification or player number out
        // of the next.
        displayClose();
        SDL_Quit();
        settings = Settings{};
    }
    // Opens the window for a magnification and player number.
    void open(int magnification, int player = 0, uint32_t flags = 0)
    {
        displayClose();
        SDL_Quit();
        // displayOpen() receives only the window flags; magnification and player number reach it
        // through settings, so they must be set before the call.
        settings.magnification = magnification;
        settings.playerNumber = player;
        ASSERT_EQ(displayOpen(flags), 1) << SDL_GetError();
        ASSERT_NE(display.window, nullptr);
        ASSERT_NE(display.renderer, nullptr);
        ASSERT_NE(display.texture, nullptr);
    }
    // Width and height are in output pixels, so a magnified picture needs the magnified size. The
    // row pitch is width * 4 because each ARGB8888 pixel fills one uint32_t; its top byte is
    // alpha, which callers mask off with 0xFFFFFF.
    std::vector<uint32_t> readBack(int width, int height)
    {
        std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
        EXPECT_EQ(SDL_RenderReadPixels(display.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                                       width * 4), 0)
            << SDL_GetError();
        return pixels;
    }
};

TEST_F(Display, WindowSizeFollowsTheMagnification)
{
    struct Case {
        int magnification, width, height;
    };
    // Sizes are 278 x 208 times the magnification, for example 3 gives 834 x 624. Values outside 1
    // to 4 (here 0, 5 and -1) fall back to 2x.
    for (const Case& c : {Case{1, 278, 208}, Case{2, 556, 416}, Case{3, 834, 624}, Case{4, 1112, 832},
                          Case{0, 556, 416}, Case{5, 556, 416}, Case{-1, 556, 416}}) {
        SCOPED_TRACE(c.magnification);
        open(c.magnification);
        int width = 0, height = 0;
        SDL_GetWindowSize(display.window, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
        EXPECT_EQ(SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    }
}

TEST_F(Display, TitleNamesTheNetworkRole)
{
    const std::pair<int, const char*> cases[] = {
        {0, "Quillon 16.04.24"}, {1, "Quillon 16.04.24 - SERVER"}, {2, "Quillon 16.04.24 - CLIENT"}};
    for (const auto& [player, title] : cases) {
        open(0, player);
        EXPECT_STREQ(SDL_GetWindowTitle(display.window), title);
    }
}

// At 1x the texture maps pixel for pixel onto the window: the picture read
// back from the renderer is the frame buffer exactly.
TEST_F(Display, PresentShowsTheFrameBufferAsIs)
{
    open(1);
    std::vector<uint32_t> frame(kFrameWidth * kFrameHeight);
    // A step in x adds 0x010203 and a step in y adds 0x030201, so pixel (1,0) differs from (0,1).
    // Swapped axes, a wrong pitch or exchanged colour channels would all show up.
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            frame[y * kFrameWidth + x] = static_cast<uint32_t>((x * 0x010203 + y * 0x030201) & 0xFFFFFF);
    displayPresent(frame.data(), kFrameWidth, kFrameHeight);
    const std::vector<uint32_t> shown = readBack(kFrameWidth, kFrameHeight);
    // Mismatches are counted so that a broken picture gives one failure and not one for every
    // pixel.
    int wrong = 0;
    for (size_t i = 0; i < frame.size(); ++i)
        if ((shown[i] & 0xFFFFFF) != frame[i]) ++wrong;
    EXPECT_EQ(wrong, 0);
}

// Magnified, the picture fills the window: the middle of each 8 x 8 block
// of one colour keeps that colour.
TEST_F(Display, MagnifiedPictureFillsTheWindow)
{
    open(3);
    std::vector<uint32_t> frame(kFrameWidth * kFrameHeight);
    for (int y = 0; y < kFrameHeight; ++y)
        for (int x = 0; x < kFrameWidth; ++x)
            frame[y * kFrameWidth + x] = ((x / 8 + y / 8) % 2) ? 0xFF0000u : 0x0000FFu;
    displayPresent(frame.data(), kFrameWidth, kFrameHeight);
    const int width = 3 * kFrameWidth;
    const std::vector<uint32_t> shown = readBack(width, 3 * kFrameHeight);
    // The block counts are rounded down, so a partial block at the edge is not sampled. Both
    // strides are odd, so the samples hit both colours.
    for (int blockY = 0; blockY < kFrameHeight / 8; blockY += 5) {
        for (int blockX = 0; blockX < kFrameWidth / 8; blockX += 3) {
            const uint32_t expected = ((blockX + blockY) % 2) ? 0xFF0000u : 0x0000FFu;
            // Adding 4 picks the middle of the block: block 0 covers window pixels 0 to 23 and is
            // read at 12, away from edges where scaling could blend two colours.
            const int x = 3 * (blockX * 8 + 4);
            const int y = 3 * (blockY * 8 + 4);
            EXPECT_EQ(shown[static_cast<size_t>(y) * width + x] & 0xFFFFFF, expected) << x << "," << y;
        }
    }
}

// The picture keeps the frame buffer's proportions in a window of another
// shape, centred with bars, and on the full desktop.
TEST_F(Display, PictureKeepsItsProportions)
{
    open(2);
    // This window is much wider than the frame, so its height sets the scale: 300 / 208 is about
    // 1.44, the picture is about 401 wide, and each side bar is about 199.5.
    SDL_SetWindowSize(display.window, 800, 300);
    std::vector<uint32_t> frame(kFrameWidth * kFrameHeight, 0xFFFFFF);
    displayPresent(frame.data(), kFrameWidth, kFrameHeight);
    SDL_Rect viewport{};
    SDL_RenderGetViewport(display.renderer, &viewport);
    float scaleX = 0, scaleY = 0;
    SDL_RenderGetScale(display.renderer, &scaleX, &scaleY);
    EXPECT_FLOAT_EQ(scaleX, scaleY);
    EXPECT_NEAR(scaleY * kFrameHeight, 300.0, 1.0);
    EXPECT_NEAR(scaleX * kFrameWidth, 300.0 * kFrameWidth / kFrameHeight, 1.0);
    // SDL gives the viewport in scaled units, so x is multiplied back into window pixels. One unit
    // is about 1.44 pixels here, which is why the tolerance is 1.5.
    EXPECT_NEAR(scaleX * viewport.x, (800.0 - 300.0 * kFrameWidth / kFrameHeight) / 2, 1.5);

    open(0, 0, SDL_WINDOW_FULLSCREEN_DESKTOP);
    EXPECT_NE(SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    SDL_DisplayMode desktop{};
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
    int width = 0, height = 0;
    SDL_GetWindowSize(display.window, &width, &height);
    EXPECT_EQ(width, desktop.w);
    EXPECT_EQ(height, desktop.h);
    SDL_RenderGetScale(display.renderer, &scaleX, &scaleY);
    EXPECT_FLOAT_EQ(scaleX, scaleY);
    // The smaller of the two ratios is the largest scale at which the whole picture still fits. On
    // a 1024 x 768 desktop that is 1024 / 278, about 3.68, against 3.69 for the height.
    const double fit = std::min(static_cast<double>(desktop.w) / kFrameWidth,
                                static_cast<double>(desktop.h) / kFrameHeight);
    EXPECT_NEAR(scaleX, fit, 0.01);
}

TEST_F(Display, CloseAndPresentAreSafeWithoutAWindow)
{
    std::vector<uint32_t> frame(kFrameWidth * kFrameHeight, 0);
    // No open() has run in this test yet, so this present and the two closes below meet null
    // pointers and must do nothing.
    displayPresent(frame.data(), kFrameWidth, kFrameHeight);
    displayClose();
    displayClose();
    EXPECT_EQ(display.window, nullptr);
    open(1);
    displayClose();
    // Closing has to null all three pointers; the last present relies on that to see that there is
    // nothing to draw on.
    EXPECT_EQ(display.texture, nullptr);
    EXPECT_EQ(display.renderer, nullptr);
    EXPECT_EQ(display.window, nullptr);
    displayPresent(frame.data(), kFrameWidth, kFrameHeight);
}

} // namespace
