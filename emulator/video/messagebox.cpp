#include "video/messagebox.h"
// Placeholder so the tree links; replaced when the device is built.
void showMessageBox(const char* const*, int) {}
