#include "video/render.h"
// Placeholder so the tree links; replaced when the device is built.
void renderTextLine(Vdp&, int) {}
void renderGraphics1Line(Vdp&, int) {}
void renderGraphics2Line(Vdp&, int) {}
void renderMulticolourLine(Vdp&, int) {}
void renderSpriteLine(Vdp&, int) {}
void renderBorderLine(Vdp&, int) {}
bool spritesCollide(Vdp&) { return false; }
void vdpInitPalette(Vdp&) {}
