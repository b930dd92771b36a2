// SN76489-family sound generator: write queue and synthesis.
#pragma once
#include <cstdint>

constexpr int kRenderBufferSamples = 441;  // one frame at 22050 Hz
extern int16_t renderBuffer[];

void psgInit(int clock, int sampleRate);
void psgWrite(uint8_t value);
void psgRender(int16_t* samples, int n);
void audioCallback(void* userdata, uint8_t* stream, int length);
