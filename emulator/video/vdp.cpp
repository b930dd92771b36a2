#include "video/vdp.h"
// Placeholder so the tree links; replaced when the device is built.
Vdp vdp;
uint32_t* vdpCreate(Vdp&, uint32_t* fb, int32_t, int32_t) { return fb; }
void vdpReset(Vdp&, uint32_t*, int32_t, int32_t) {}
void vdpDestroy(Vdp&) {}
bool vdpWriteControl(Vdp&, uint8_t) { return false; }
uint8_t vdpReadStatus(Vdp&) { return 0; }
void vdpWriteData(Vdp&, uint8_t) {}
uint8_t vdpReadData(Vdp&) { return 0; }
bool vdpStepLine(Vdp&) { return false; }
