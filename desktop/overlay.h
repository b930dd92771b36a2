// The window's message line: what the player's keys did, told over the
// picture.
//
// One line of text at a time, drawn over a copy of the finished picture on
// its way to the window; the machine's frame buffer, F5 pictures, demo
// recordings and frame hashes never see it. A message said once stays
// kOverlayShowMs and then fades out over kOverlayFadeMs; a held message
// (the pause, F6 or F9 held) stays for as long as it is held and comes
// before any said one.
//
// The letters are a built-in 3x5 bitmap font of the printable ASCII
// characters from blank to underscore; lower-case letters are shown as
// capitals and any other character as '?'.
#pragma once
#include <cstdint>
#include <string>

constexpr uint32_t kOverlayShowMs = 1500;      // a said message stays whole this long
constexpr uint32_t kOverlayFadeMs = 500;       // then fades out over this long
constexpr int kOverlayGlyphWidth = 3;          // font cell, pixels
constexpr int kOverlayGlyphHeight = 5;
constexpr int kOverlayAdvance = kOverlayGlyphWidth + 1;   // one pixel between letters
constexpr int kOverlayMargin = 2;              // band padding around the text, pixels
constexpr int kOverlayBandHeight = kOverlayGlyphHeight + 2 * kOverlayMargin;
constexpr uint32_t kOverlayInk = 0x00FFFFFF;   // the letters
constexpr uint32_t kOverlayBand = 0x00000000;  // the band behind them
constexpr int kOverlayBandOpacity = 192;       // of 255: the picture shows through a little
constexpr int kOverlayOpaque = 255;

// Opacity (0-255) of a said message `ageMs` after it was said.
int overlayOpacityAt(uint32_t ageMs);

// The picture `in` (0x00RRGGBB, `width` x `height`) with `text` on a band
// along its bottom edge, at `opacity` (0: `out` is a copy of `in`), written
// to `out`. `in` is only read. Text past the picture's width is cut.
void overlayCompose(const uint32_t* in, uint32_t* out, int width, int height, const std::string& text, int opacity);

// The message line's state, kept by the desktop.
void overlaySay(const std::string& text);       // shown now, fades after kOverlayShowMs
void overlayHold(const std::string& text);      // shown until overlayRelease()
void overlayRelease();
// The text to show now and its opacity; opacity 0 when nothing is shown.
struct OverlayLine {
    std::string text;
    int opacity;
    bool held;   // the held message
};
OverlayLine overlayNow();
