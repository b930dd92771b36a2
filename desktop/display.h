// The host window: one SDL window, its renderer and a streaming texture of
// the frame buffer's size, scaled to the window with the frame buffer's
// proportions.
#pragma once
#include <cstdint>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

// The emulator's title: the banner's first line and the window title.
constexpr char kEmulatorTitle[] = "Quillon 16.04.24";
constexpr int kDefaultMagnification = 2;   // window zoom when -m is 0 or out of range
constexpr int kMaxMagnification = 4;

struct Display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;   // kFrameWidth x kFrameHeight, ARGB8888
    int joystickCount = 0;            // SDL_NumJoysticks() at start-up
    bool offscreen = false;           // the video driver shows nothing (SDL's dummy driver)
};
extern Display display;

// Initialises SDL's video and joystick subsystems, opens the first
// joystick when there is one, and creates the window, renderer and texture.
// `windowFlags` is 0 or SDL_WINDOW_FULLSCREEN_DESKTOP; a full-screen window
// is made the desktop's size at its corner. Returns 1 on success,
// 0 after printing the failure; whatever was created is left for
// displayClose().
int displayOpen(uint32_t windowFlags);

// Shows a complete frame: pixels are 0x00RRGGBB, `width` per row.
// Does nothing while no texture exists (headless runs), nor when the frame
// is the one already on screen.
void displayPresent(const uint32_t* pixels, int width, int height);

// The window's contents were lost or reshaped (exposed, resized, restored):
// the next frame is drawn whatever it holds.
void displayInvalidate();

// The player's picture settings: whole-number scaling only (bars around the
// picture instead of a fractional zoom), and dark scanlines between the
// picture's rows. Both off: the picture is drawn as it always was.
void displaySetLook(bool integerScaling, bool scanlines);
// Puts the picture's logical size back after ImGui drew in window pixels.
void displayRestoreLogicalSize();

// Destroys the texture, the renderer and the window, each if created.
void displayClose();

// The window size for a magnification setting (1-4; anything else gives
// the default zoom).
void displayWindowSize(int magnification, int& width, int& height);

// The window title for a network player number (0 local, 1 server, 2 client).
const char* displayTitle(int playerNumber);
