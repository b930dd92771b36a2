// The menu bar over the game window: Dear ImGui drawn through SDL's
// renderer over the picture (desktop/gui.h), shown while the pointer rests
// at the window's top edge, or from the menu key (` , the key left of 1)
// until the same key or Escape closes it. Closed, nothing of it runs and
// the window shows exactly the picture it always did.
//
// File (open cartridge, recent cartridges, open BIOS, quit), State (save
// and load slots 1-9 with thumbnail and time, export and import), Machine
// (reset, pause, cassette image and rewind, printer file, floppy image),
// Video (scale, fullscreen, integer scaling, scanlines), Sound (quality,
// volume, mute), Input (both joysticks' lines and the hot keys, on keys
// and game-controller buttons), Debug (debugger window, video-port trace,
// monitor). Files are chosen in a chooser inside the window; a refused file
// shows the loader's reason on the message line and the game goes on.
// Every setting changed here is written to quillon.ini at once.
#pragma once
#include <string>
#include <vector>

#include <SDL.h>

#include "desktop/zipfile.h"

constexpr int kMenuEdgePixels = 4;   // the pointer this close to the top edge opens the menu

// Makes the menu's ImGui context on the game window (not on a video driver
// that shows nothing). Safe to call when there is no window.
void menuStart();
void menuStop();

bool menuShown();
void menuOpen();
void menuClose();
void menuToggle();

// Events the menu takes (pointer, wheel, text, and keys while it is shown);
// true when the game must not see the event.
bool menuTakeEvent(const SDL_Event& event);

// Draws the menu over the picture just copied to the renderer, before it
// is presented; does nothing while the menu is closed.
void menuDraw();

// Does what the player chose in the menu since the last frame end; called
// at each frame end, where the machine stands between two frames.
void menuRunPending();

// A ZIP with several cartridges: the menu opens with the choice.
void menuOfferZip(const std::string& zipPath, const std::vector<ZipMember>& choices);

// Writes quillon.ini with the settings as they are now.
void menuPrefsChanged();

// The video settings as the window draws them (desktop/display.h).
void menuApplyVideo();
