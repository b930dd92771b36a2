#include "core/machine.h"
// Placeholder so the tree links; replaced when the device is built.
int main() { return 0; }
