// The emulator's window icon: a small console screen showing a "Q",
// drawn from a character map built into the program.
#pragma once
#include <cstdint>

struct SDL_Surface;

constexpr int kIconArtSize = 16;    // character map: 16 x 16 cells
constexpr int kIconScale = 2;       // each cell becomes 2 x 2 pixels
constexpr int kIconSize = kIconArtSize * kIconScale;   // 32 x 32 pixels

// The icon's pixel at (x, y), 0 <= x, y < kIconSize, as 0xAARRGGBB.
uint32_t iconPixel(int x, int y);

// A new 32 x 32 ARGB surface holding the icon; the caller frees it.
// Null when SDL cannot create the surface.
SDL_Surface* iconCreateSurface();
