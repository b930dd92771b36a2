// The window icon, drawn as a character map so it can be read and edited
// by eye: a grey console with a dark screen frame, a blue screen with a
// yellow "Q", a red power lamp and a cartridge slot.
#include "desktop/icon.h"

#include <SDL.h>

namespace {

// One character per cell; see kIconColours for the meaning of each.
constexpr const char* kIconArt[kIconArtSize] = {
    "................",
    ".kkkkkkkkkkkkkk.",
    ".kggggggggggggk.",
    ".kgkkkkkkkkkkgk.",
    ".kgkbbbbbbbbkgk.",
    ".kgkbbyyyybbkgk.",
    ".kgkbybbbbybkgk.",
    ".kgkbybbbbybkgk.",
    ".kgkbybbybybkgk.",
    ".kgkbybbbyybkgk.",
    ".kgkbbyyyybbkgk.",
    ".kgkbbbbbbybkgk.",
    ".kgkkkkkkkkkkgk.",
    ".kgrggggkkkkggk.",
    ".kggggggggggggk.",
    ".kkkkkkkkkkkkkk.",
};

struct IconColour {
    char cell;
    uint32_t argb;
};

constexpr IconColour kIconColours[] = {
    {'.', 0x00000000},   // transparent
    {'k', 0xFF202020},   // outline and screen frame
    {'g', 0xFFA8A8B0},   // console body
    {'b', 0xFF2040C0},   // screen
    {'y', 0xFFF0D030},   // the letter
    {'r', 0xFFE02020},   // power lamp
};

} // namespace

uint32_t iconPixel(int x, int y)
{
    const char cell = kIconArt[y / kIconScale][x / kIconScale];
    for (const IconColour& colour : kIconColours)
        if (colour.cell == cell) return colour.argb;
    return 0;
}

SDL_Surface* iconCreateSurface()
{
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, kIconSize, kIconSize, 32, SDL_PIXELFORMAT_ARGB8888);
    if (surface == nullptr) return nullptr;
    for (int y = 0; y < kIconSize; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch);
        for (int x = 0; x < kIconSize; ++x) row[x] = iconPixel(x, y);
    }
    return surface;
}
