#include "video/display.h"
// Placeholder so the tree links; replaced when the device is built.
int displayOpen(uint32_t) { return 1; }
void displayPresent(const uint32_t*, int, int) {}
void displayClose() {}
