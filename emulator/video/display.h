// The host window: presents the frame buffer.
#pragma once
#include <cstdint>

int displayOpen(uint32_t windowFlags);
void displayPresent(const uint32_t* pixels, int width, int height);
void displayClose();   // destroys texture, renderer and window, each if created
