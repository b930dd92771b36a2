#include "video/vdptrace.h"
// Placeholder so the tree links; replaced when the device is built.
int vdpTraceStop = 0;
void vdpTraceAccess(int) {}
void vdpTraceSummary() {}
