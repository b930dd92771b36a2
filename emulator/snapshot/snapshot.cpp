#include "snapshot/snapshot.h"
// Placeholder so the tree links; replaced when the device is built.
void saveSnapshot() {}
void loadSnapshot() {}
