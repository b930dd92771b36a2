#include "core/bus.h"
// Placeholder so the tree links; replaced when the device is built.
uint8_t busRead(uint16_t) { return 0xFF; }
void busWrite(uint16_t, uint8_t) {}
