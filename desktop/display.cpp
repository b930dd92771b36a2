// The host window and presentation of the frame buffer.
//
// The frame buffer's pixels (0x00RRGGBB, rows of kFrameWidth) have the same
// layout as an ARGB8888 texture, so a frame goes to the screen with one
// texture update. The renderer's logical size is the frame buffer's, so the
// picture keeps its 278 : 208 proportion in any window or on a full screen,
// with bars where the shapes differ.
//
// The renderer is SDL's software one drawing into the window system's own
// frame buffer (shared memory under X11): it scales a 278 x 208 picture for
// a few per cent of a core and loads no graphics library. An OpenGL renderer
// on a machine without a graphics processor runs its shaders on the host
// processor instead, costs more than twice as much and maps some 80 MiB of
// compiler into the process. SDL_RENDER_DRIVER and
// SDL_FRAMEBUFFER_ACCELERATION in the environment still choose otherwise.
// In a window the zoom is a whole number and pixels are simply repeated;
// on a full screen the whole picture is scaled as large as the screen
// allows, still by repeating pixels (no blended colours), with black bars
// where the shapes differ.
//
// A frame that is the same as the one on screen is not drawn again, until
// the window system asks for the window's contents (displayInvalidate).
#include "desktop/display.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "core/machine.h"
#include "desktop/events.h"
#include "desktop/icon.h"
#include "desktop/menu.h"

Display display;

namespace {

constexpr int kBytesPerPixel = 4;
constexpr char kServerSuffix[] = " - SERVER";
constexpr char kClientSuffix[] = " - CLIENT";
constexpr const char* kOffscreenDrivers[] = {"dummy", "offscreen"};   // SDL drivers with no screen

constexpr Uint8 kScanlineAlpha = 96;          // how dark a scanline is over the picture (of 255)
constexpr float kScanlineHeight = 0.5f;       // a scanline covers the lower half of each picture row

bool quitRegistered = false;
bool scanlinesOn = false;

// The picture on screen, to leave the window alone while it does not change.
std::vector<uint32_t> shownFrame;
bool shownValid = false;

void setWindowIcon(SDL_Window* window)
{
    SDL_Surface* icon = iconCreateSurface();
    if (icon == nullptr) return;   // the window simply keeps the host's default icon
    SDL_SetWindowIcon(window, icon);
    SDL_FreeSurface(icon);
}

} // namespace

void displayWindowSize(int magnification, int& width, int& height)
{
    const int zoom = (magnification >= 1 && magnification <= kMaxMagnification)
                         ? magnification
                         : kDefaultMagnification;
    width = zoom * kFrameWidth;
    height = zoom * kFrameHeight;
}

const char* displayTitle(int playerNumber)
{
    static std::string title;
    title = kEmulatorTitle;
    if (playerNumber == 1) title += kServerSuffix;
    if (playerNumber == 2) title += kClientSuffix;
    return title.c_str();
}

int displayOpen(uint32_t windowFlags)
{
    int width = 0;
    int height = 0;
    displayWindowSize(settings.magnification, width, height);

    // The machine takes one host event per frame. Without this hint SDL ends
    // each batch of fetched events with a marker that makes the next poll
    // come back empty, which would hold a key press back by a frame.
#ifdef SDL_HINT_POLL_SENTINEL
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
#endif
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // The audio subsystem is started with the sound device, which may be
    // missing without stopping the emulator.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "SDL Failed to initialize!\nSDL: %s\n", SDL_GetError());
        return 0;
    }
    if (!quitRegistered) {
        std::atexit(SDL_Quit);
        quitRegistered = true;
    }

    const char* driver = SDL_GetCurrentVideoDriver();
    display.offscreen = false;
    for (const char* name : kOffscreenDrivers)
        if (driver != nullptr && std::strcmp(driver, name) == 0) display.offscreen = true;

    display.joystickCount = SDL_NumJoysticks();
    if (display.joystickCount >= 1) joystickOpen();

    // Full screen: the window is created at the desktop's size and corner,
    // so it covers the screen also where nothing acts on the full-screen
    // request (an X server without a window manager keeps a window at the
    // size it was created with).
    int left = SDL_WINDOWPOS_UNDEFINED;
    int top = SDL_WINDOWPOS_UNDEFINED;
    SDL_DisplayMode desktop{};
    if (windowFlags == SDL_WINDOW_FULLSCREEN_DESKTOP && SDL_GetDesktopDisplayMode(0, &desktop) == 0) {
        width = desktop.w;
        height = desktop.h;
        left = 0;
        top = 0;
    }
    display.window = SDL_CreateWindow(displayTitle(settings.playerNumber), left, top, width, height, windowFlags);
    if (display.window == nullptr) {
        std::fprintf(stderr, "Cannot create SDL window!\nSDL: %s\n", SDL_GetError());
        return 0;
    }
    if (windowFlags != SDL_WINDOW_FULLSCREEN_DESKTOP) setWindowIcon(display.window);

    display.renderer = SDL_CreateRenderer(display.window, -1, 0);
    if (display.renderer == nullptr) {
        std::fprintf(stderr, "Cannot create SDL renderer\nSDL: %s\n", SDL_GetError());
        return 0;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    shownValid = false;
    SDL_RenderSetLogicalSize(display.renderer, kFrameWidth, kFrameHeight);

    display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
    if (display.texture == nullptr) {
        std::fprintf(stderr, "Cannot create SDL texture\nSDL: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

void displayPresent(const uint32_t* pixels, int width, int height)
{
    if (display.texture == nullptr) return;
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (shownValid && shownFrame.size() == pixelCount &&
        std::memcmp(shownFrame.data(), pixels, pixelCount * sizeof(uint32_t)) == 0)
        return;
    shownFrame.assign(pixels, pixels + pixelCount);
    shownValid = true;
    SDL_UpdateTexture(display.texture, nullptr, pixels, width * kBytesPerPixel);
    SDL_RenderClear(display.renderer);
    SDL_RenderCopy(display.renderer, display.texture, nullptr, nullptr);
    if (scanlinesOn) {
        SDL_SetRenderDrawBlendMode(display.renderer, SDL_BLENDMODE_BLEND);
        SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, kScanlineAlpha);
        for (int y = 0; y < height; ++y) {
            const SDL_FRect line{0.0f, static_cast<float>(y) + kScanlineHeight, static_cast<float>(width), kScanlineHeight};
            SDL_RenderFillRectF(display.renderer, &line);
        }
        SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, SDL_ALPHA_OPAQUE);
        SDL_SetRenderDrawBlendMode(display.renderer, SDL_BLENDMODE_NONE);
    }
    if (menuShown()) {
        // The menu is drawn anew over every frame while it is up.
        menuDraw();
        shownValid = false;
    }
    SDL_RenderPresent(display.renderer);
}

void displayInvalidate()
{
    shownValid = false;
}

void displaySetLook(bool integerScaling, bool scanlines)
{
    scanlinesOn = scanlines;
    if (display.renderer != nullptr) SDL_RenderSetIntegerScale(display.renderer, integerScaling ? SDL_TRUE : SDL_FALSE);
    shownValid = false;
}

void displayRestoreLogicalSize()
{
    if (display.renderer != nullptr) SDL_RenderSetLogicalSize(display.renderer, kFrameWidth, kFrameHeight);
}

void displayClose()
{
    shownValid = false;
    if (display.texture != nullptr) SDL_DestroyTexture(display.texture);
    if (display.renderer != nullptr) SDL_DestroyRenderer(display.renderer);
    if (display.window != nullptr) SDL_DestroyWindow(display.window);
    display.texture = nullptr;
    display.renderer = nullptr;
    display.window = nullptr;
}
