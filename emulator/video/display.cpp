// The host window and presentation of the frame buffer.
//
// The frame buffer's pixels (0x00RRGGBB, rows of kFrameWidth) have the same
// layout as an ARGB8888 texture, so a frame goes to the screen with one
// texture update. The renderer's logical size is the frame buffer's, so the
// picture keeps its 278 : 208 proportion in any window or on a full screen,
// with bars where the shapes differ.
#include "video/display.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include <SDL.h>

#include "core/machine.h"
#include "io/events.h"
#include "video/icon.h"

Display display;

namespace {

constexpr int kBytesPerPixel = 4;
constexpr char kServerSuffix[] = " - SERVER";
constexpr char kClientSuffix[] = " - CLIENT";

bool quitRegistered = false;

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
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
        std::fprintf(stderr, "SDL Failed to initialize!\nSDL: %s\n", SDL_GetError());
        return 0;
    }
    if (!quitRegistered) {
        std::atexit(SDL_Quit);
        quitRegistered = true;
    }

    display.joystickCount = SDL_NumJoysticks();
    if (display.joystickCount >= 1) joystickOpen();

    display.window = SDL_CreateWindow(displayTitle(settings.playerNumber), SDL_WINDOWPOS_UNDEFINED,
                                      SDL_WINDOWPOS_UNDEFINED, width, height, windowFlags);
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
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_RenderSetLogicalSize(display.renderer, kFrameWidth, kFrameHeight);

    display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888,
                                        SDL_TEXTUREACCESS_STREAMING, kFrameWidth, kFrameHeight);
    if (display.texture == nullptr) {
        std::fprintf(stderr, "Cannot create SDL texture\nSDL: %s\n", SDL_GetError());
        return 0;
    }
    return 1;
}

void displayPresent(const uint32_t* pixels, int width, int /*height*/)
{
    if (display.texture == nullptr) return;
    SDL_UpdateTexture(display.texture, nullptr, pixels, width * kBytesPerPixel);
    SDL_RenderClear(display.renderer);
    SDL_RenderCopy(display.renderer, display.texture, nullptr, nullptr);
    SDL_RenderPresent(display.renderer);
}

void displayClose()
{
    if (display.texture != nullptr) SDL_DestroyTexture(display.texture);
    if (display.renderer != nullptr) SDL_DestroyRenderer(display.renderer);
    if (display.window != nullptr) SDL_DestroyWindow(display.window);
    display.texture = nullptr;
    display.renderer = nullptr;
    display.window = nullptr;
}
