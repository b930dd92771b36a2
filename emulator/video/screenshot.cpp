#include "video/screenshot.h"
// Placeholder so the tree links; replaced when the device is built.
void saveScreenshot() {}
