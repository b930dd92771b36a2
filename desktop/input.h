// The player's own keys and controllers, and what arrives on the window
// besides keys: the remapping of both joysticks' lines and of the hot keys
// (desktop/prefs.h), SDL game controllers, files dropped on the window, and
// the keys of the save slots and the menu.
//
// With the settings a fresh quillon.ini has, every key plays as the key
// tables and hot keys always had it: a key acts differently only when the
// player moved a line or a hot key onto it.
#pragma once
#include <SDL.h>

#include "io/keytable.h"

// A host key's matrix lines for joystick `player` (0, 1) and `line`
// (desktop/prefs.h JoyLine): the hand controller's own bits.
struct JoyLineBits {
    int row;
    uint8_t bits;
};
JoyLineBits inputJoyLineBits(int player, int line);

// Presses or releases a joystick line in the key matrix.
void inputJoyLine(int player, int line, bool pressed);

// A key moved onto a joystick line plays it; true when it did.
bool inputKeyPlaysLine(HostKey key, bool pressed);

// The hot key a host key stands for under the remapping: a moved hot key's
// key gives the hot key's usual key (F2 for pause ...), the usual key of a
// hot key moved away gives 0 (it does nothing now), any other key itself.
HostKey inputHotKeyFor(HostKey key);

// The hot keys that are new with the slots and the menu (by their usual
// keys); true when `key` was one of them.
bool inputComfortHotKey(HostKey usualKey);

// Events other than keys that the desktop takes before the machine sees
// them: a dropped file, a game controller plugged in or out, a controller's
// button or stick. True when the event was taken.
bool inputTakeEvent(const SDL_Event& event);

// Starts the game-controller subsystem, with the mappings of
// gamecontrollerdb.txt from the config folder and from the file
// SDL_GAMECONTROLLERCONFIG_FILE names, and opens the controllers present.
void inputControllersStart();
void inputControllersStop();
// The controllers open now (0-2), and the player a controller instance plays (-1: none).
int inputControllerCount();
int inputControllerPlayer(SDL_JoystickID instance);

// The file-open result's message goes to the message line; a ZIP that
// holds several cartridges is handed to the menu to choose (when there is
// no menu, the first is opened).
void inputOpenDropped(const char* path);
