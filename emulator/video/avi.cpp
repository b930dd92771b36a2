#include "video/avi.h"
// Placeholder so the tree links; replaced when the device is built.
int aviOpen() { return 0; }
void aviWriteVideoFrame() {}
void aviWriteAudioChunk() {}
void aviFinish() {}
void aviFail() {}
bool aviIsOpen() { return false; }
