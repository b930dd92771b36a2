#include "salora/floppy.h"
// Placeholder so the tree links; replaced when the device is built.
int floppyLoad(const std::string&) { return 0; }
uint8_t diskRomRead(uint16_t) { return 0xFF; }
void diskRomWrite(uint16_t, uint8_t) {}
void floppyWriteBack(const std::string&) {}
