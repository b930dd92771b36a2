#include "core/loader.h"
// Placeholder so the tree links; replaced when the device is built.
int loadBios(std::string&, uint8_t*) { return 0; }
int loadCartridge(std::string&) { return 0; }
void applyVpokePatch() {}
