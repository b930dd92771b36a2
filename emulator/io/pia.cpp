#include "io/pia.h"
// Placeholder so the tree links; replaced when the device is built.
void piaWrite(uint16_t, uint8_t) {}
uint8_t piaRead(uint16_t) { return 0xFF; }
void joystickOpen() {}
void joystickClose() {}
void joystickAxis(const SDL_Event&) {}
void joystickButtonDown(const SDL_Event&) {}
void joystickButtonUp(const SDL_Event&) {}
