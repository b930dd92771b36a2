#include "io/printer.h"
// Placeholder so the tree links; replaced when the device is built.
void printerWrite(uint16_t, uint8_t) {}
uint8_t printerRead(uint16_t) { return 0xFF; }
void printerClose() {}
