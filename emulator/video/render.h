// Scanline renderer: draws picture rows into the frame buffer.
#pragma once
struct Vdp;

void renderTextLine(Vdp& vdp, int y);
void renderGraphics1Line(Vdp& vdp, int y);
void renderGraphics2Line(Vdp& vdp, int y);
void renderMulticolourLine(Vdp& vdp, int y);
void renderSpriteLine(Vdp& vdp, int y);
void renderBorderLine(Vdp& vdp, int y);
bool spritesCollide(Vdp& vdp);
void vdpInitPalette(Vdp& vdp);
