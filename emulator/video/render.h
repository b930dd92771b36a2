// Scanline renderer: turns video RAM into pixels of the frame buffer, one
// picture row at a time, as vdpStepLine reaches it.
//
// Frame buffer: frameWidth x frameHeight pixels 0x00RRGGBB, top row first,
// rows packed. The 192 picture rows sit below a top border of
// (frameHeight - 192) / 2 rows; a graphics-mode row is 256 pixels from
// column frameWidth / 2 - 128, a text-mode row 240 pixels from
// frameWidth / 2 - 120; the rest is border in the backdrop colour.
//
// Between rows the renderer keeps two tables worked out from video RAM: the
// two colours of each graphics 1 colour group, and which sprites each line
// holds. Before each use a table is compared byte for byte with what it was
// made from (colour bytes and palette; sprite Y bytes, size and limit), so
// a change made in any way, through the ports, by a state load or written
// straight into video RAM, shows on the next row. They belong to no machine
// and are kept per process: one thread renders at a time.
#pragma once
#include <cstdint>

struct Vdp;

// The ScreenModeTable renderers: picture row y (0-191), then sprites where
// the mode has them, then that row's border.
void renderTextLine(Vdp& vdp, int y);
void renderGraphics1Line(Vdp& vdp, int y);
void renderGraphics2Line(Vdp& vdp, int y);
void renderMulticolourLine(Vdp& vdp, int y);
void renderTextThirdsLine(Vdp& vdp, int y);
void renderMulticolourThirdsLine(Vdp& vdp, int y);
void renderColumnsLine(Vdp& vdp, int y);
// Sprites of row y, with the per-line limit and the fifth-sprite report.
void renderSpriteLine(Vdp& vdp, int y);
// The sprites on row y that are drawn (bit i for sprite i), up to the
// limit; the first one past the limit raises the fifth-sprite flag.
uint32_t scanSpriteLine(Vdp& vdp, int y);
// Border pixels belonging to row y (top border with row 0, bottom with 191).
void renderBorderLine(Vdp& vdp, int y);
// Frame-end coincidence test: true when two sprites have a pixel in common
// on a line where neither is hidden by the per-line limit.
bool spritesCollide(Vdp& vdp);
// Fills the 16-colour palette.
void vdpInitPalette(Vdp& vdp);
