// 6821-family peripheral interface adapter and the key matrix.
#pragma once
#include <cstdint>
#include <SDL.h>

void piaWrite(uint16_t address, uint8_t value);
uint8_t piaRead(uint16_t address);
void joystickOpen();
void joystickClose();
void joystickAxis(const SDL_Event& event);
void joystickButtonDown(const SDL_Event& event);
void joystickButtonUp(const SDL_Event& event);
