#include "salora/saloraio.h"
// Placeholder so the tree links; replaced when the device is built.
void saloraIoWrite(uint16_t, uint8_t) {}
uint8_t saloraIoRead(uint16_t) { return 0xFF; }
