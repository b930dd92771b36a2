#include "io/pia.h"
#include <SDL.h>
// Placeholder so the tree links; replaced when the device is built.
Pia pia;
KeyMatrix keyMatrix = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}};
void keyMatrixRelease() {}
void piaWrite(uint16_t, uint8_t) {}
uint8_t piaRead(uint16_t) { return 0xFF; }
void joystickOpen() {}
void joystickClose() {}
void joystickAxis(const SDL_Event&) {}
void joystickButtonDown(const SDL_Event&) {}
void joystickButtonUp(const SDL_Event&) {}
