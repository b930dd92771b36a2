#include "sound/psg.h"
// Placeholder so the tree links; replaced when the device is built.
Psg psg;
int16_t toneAmplitude[kPsgAttenuationSteps];
int16_t noiseAmplitude[kPsgAttenuationSteps];
PsgWriteQueue psgQueue;
int16_t renderBuffer[kRenderBufferSamples];
int renderPosition = 0;
void psgInit(int, int) {}
void psgWrite(uint8_t) {}
void psgRender(int16_t* s, int n) { for (int i = 0; i < n; ++i) s[i] = 0; }
void audioCallback(void*, uint8_t*, int) {}
void psgApplyByte(uint8_t) {}
