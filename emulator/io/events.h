// Host events and hot keys: host keyboard and joystick into the key matrix,
// function keys into emulator actions.
#pragma once
#include <cstdint>

#include <SDL.h>

// Which keyboard a key code is looked up in.
enum KeyLayout {
    KeyLayoutConsole,  // ModelCreatiVision
    KeyLayoutCsl,      // console with the CSL cartridge BIOS: six keys moved
    KeyLayoutSalora,   // Salora Manager / Laser 2001
};

// Row numbers of KeyBinding: 0-7 are KeyMatrix.rows, these two its auxRows.
constexpr int kAux0 = 8;
constexpr int kAux1 = 9;

// One key: the matrix row it closes and the bits it pulls low there.
struct KeyBinding {
    SDL_Keycode key;
    int row;
    uint8_t bits;
};

// The binding of a key in a layout, or null when the key is not mapped.
const KeyBinding* keyBinding(KeyLayout layout, SDL_Keycode key);

// Applies one host event to the machine; returns 1 for the reset key.
int applyHostEvent(const SDL_Event& event, KeyLayout layout);

// Take at most one event from the host queue and apply it; 1 means reset.
int handleHostEvent();        // console models (cslMode picks the CSL keys)
int handleHostEventSalora();  // Salora model

// Holds the emulation, audio paused, until F2 is pressed again.
void waitWhilePaused();
