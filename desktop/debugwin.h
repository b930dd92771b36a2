// The debugger window: a second window, "Quillon debugger", beside the game
// window, drawn with Dear ImGui (desktop/gui.h). F1 opens and closes it
// from either window; -D on the command line opens it at start.
//
// While the window is open the debugger core (debug/debugger.h) is
// attached and runs the machine's frames: breakpoints, stepping and the
// history work, and every write's provenance is kept. Closed, the core is
// detached and costs nothing. The window redraws at most kDebugRedrawMs
// apart, after a frame of the machine or, while the machine is stopped,
// as events arrive. Its panes (which are shown, their places and sizes)
// are kept in debugger.ini in the config folder.
//
// The run control keys act only while the debugger window has the focus
// (kDebugKeys in debugwin.cpp); the game window keeps its own keys.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <SDL.h>

#include "core/frame.h"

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
// window events), and a click on the game window while the debugger is
// open (who wrote that pixel); true when it did, and the game must not see
// it.
bool debugWindowTakeEvent(const SDL_Event& event);

// Called after every frame run by the desktop's loop with how it ended:
// redraws the window when it is open and its redraw is due. True when the
// frame stopped in the debugger (the loop goes on with
// debugWindowWhileStopped instead of ending).
bool debugWindowAfterFrame(FrameEnd end);

// While the machine is stopped in the debugger: takes events and redraws
// until the person resumes it (true) or quits (false).
bool debugWindowWhileStopped();

// What the settings text of debugger.ini says about the panes, read as the
// window reads the file (panes it does not name keep their first setting).
struct DebugPaneShown {
    std::string name;
    bool shown;
};
std::vector<DebugPaneShown> debugWindowReadSettings(const char* text, size_t size);
