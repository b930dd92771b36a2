#include "io/events.h"
// Placeholder so the tree links; replaced when the device is built.
int handleHostEvent() { return 0; }
int handleHostEventSalora() { return 0; }
void waitWhilePaused() {}
