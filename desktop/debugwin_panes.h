// The debugger window's panes and what they share (desktop/debugwin.cpp
// owns the window; each pane draws itself inside an ImGui window).
#pragma once
#include <cstdint>
#include <string>

#include "desktop/gui.h"

// Memory spaces the memory pane shows.
enum DebugSpace { DebugSpaceCpu, DebugSpaceVram, DebugSpaceCount };

// What panes ask of each other and of the window between two redraws.
struct DebugUi {
    GuiWindow* gui = nullptr;
    bool stopped = false;          // the machine stands still: edits allowed
    // Requests from one pane to another, taken by the pane they are for.
    int showInstruction = -1;      // the CPU pane scrolls to this address
    int memorySpace = DebugSpaceCpu;
    int showMemory = -1;           // the memory pane scrolls to and selects this address
    // Who wrote this: the byte asked about, shown in its pane.
    bool whoAsked = false;
    int whoSpace = DebugSpaceCpu;
    int whoAddress = 0;
    std::string whoWhat;           // what the byte is ("pattern byte of name 65")
    // The picture line whose sprites the video pane lists (-1: none).
    int spriteLine = -1;
};
extern DebugUi debugUi;

// Asks who wrote a byte: opens the pane that answers.
void debugAskWho(int space, int address, const std::string& what);

// The panes.
void debugPaneVideo();
void debugPaneSound();
void debugPaneMemory();
void debugPaneCpu();
void debugPaneBreakpoints();
void debugPaneWho();
void debugPaneTimeline();
void debugPaneRewind();

// Forgets textures of a window that is gone.
void debugPanesForgetTextures();

// The changed-since-last-stop highlight: the memory pane compares with the
// bytes kept at the last stop.
void debugMemoryKeepForStop();
