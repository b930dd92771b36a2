// The debugger window's panes and what they share (desktop/debugwin.cpp
// owns the window; each pane draws itself inside an ImGui window).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/gui.h"

// Memory spaces the memory pane shows.
enum DebugSpace { DebugSpaceCpu, DebugSpaceVram, DebugSpaceCount };

// What panes ask of each other and of the window between two redraws.
struct DebugUi {
    GuiWindow* gui = nullptr;
    bool stopped = false;          // the machine stands still: edits allowed
    bool resumeRequested = false;  // a pane let the machine run on (the scrubber's release)
    // Requests from one pane to another, taken by the pane they are for.
    int showInstruction = -1;      // the CPU pane scrolls to this address
    int memorySpace = DebugSpaceCpu;
    int showMemory = -1;           // the memory pane scrolls to and selects this address
    // Who wrote this: the bytes asked about (the first is the one clicked),
    // answered in their pane.
    struct WhoByte {
        int space;
        int address;
        std::string what;          // what the byte is ("Pixel 10,20: pattern byte")
    };
    bool whoAsked = false;         // a new question: the pane comes up
    std::vector<WhoByte> who;
    // The picture line whose sprites the video pane lists (-1: none).
    int spriteLine = -1;
    // The latest logpoint messages, oldest first.
    std::vector<std::string> log;
};
extern DebugUi debugUi;

// Asks who wrote a byte: opens the pane that answers. debugAlsoWho adds
// another byte to the same question.
void debugAskWho(int space, int address, const std::string& what);
void debugAlsoWho(int space, int address, const std::string& what);

// The panes.
void debugPaneVideo();
void debugPaneSound();
void debugPaneMemory();
void debugPaneCpu();
void debugPaneBreakpoints();
void debugPaneWho();
void debugPaneTimeline();
void debugPaneRewind();

// Where the debugger core's logpoint messages go while the window is open.
void debugLogpointSay(void* context, const std::string& text);

// Forgets textures of a window that is gone.
void debugPanesForgetTextures();

// The changed-since-last-stop highlight: the memory pane compares with the
// bytes kept at the last stop.
void debugMemoryKeepForStop();
