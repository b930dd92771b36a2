// The debugger window: a second window, "Quillon debugger", beside the game
// window, drawn with Dear ImGui (desktop/gui.h). F1 opens and closes it
// from either window; -D on the command line opens it at start.
//
// The window redraws at most kDebugRedrawMs apart, after a frame of the
// machine; while it is closed nothing of it runs. Its panes (which are
// shown, their places and sizes) are kept in debugger.ini in the config
// folder.
#pragma once
#include <cstdint>

#include <SDL.h>

constexpr SDL_Keycode kKeyDebugWindow = SDLK_F1;   // opens and closes the window
constexpr uint32_t kDebugRedrawMs = 20;             // at most 50 redraws a second
constexpr char kDebugWindowTitle[] = "Quillon debugger";
constexpr char kDebugIniName[] = "debugger.ini";

// Set by -D: the window opens as the run starts.
extern bool debugWindowAtStart;

bool debugWindowIsOpen();
// Opens the window beside the game window; false (and a message on the
// standard error stream) when it cannot be made.
bool debugWindowOpen();
void debugWindowClose();
void debugWindowToggle();

// Takes an event that belongs to the debugger window (its keys, mouse and
// window events); true when it did, and the game must not see it.
bool debugWindowTakeEvent(const SDL_Event& event);

// Called after every frame of the machine: redraws the window when it is
// open and its redraw is due.
void debugWindowAfterFrame();
