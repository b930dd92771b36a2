// quillon --dap PORT: the debug adapter (dap/dapsession.h) on a TCP port
// of the loopback interface (127.0.0.1 only, never another interface), while
// the window plays.
//
// One client at a time. The socket is looked at between frames without
// waiting. From the client's launch on, the debugger core is attached and
// the window's frames run through it; while the session has the machine
// stopped, the loop waits here, keeping the window's events and redraws
// going, until the client lets it run again, disconnects or the window is
// closed. A disconnect detaches the debugger: the game plays on as before.
#pragma once
#include <string>

// The port given with --dap; 0 for none.
extern int dapServerPort;

// Takes "--dap PORT" out of the command line (argv is shortened). Returns
// false, with a message on standard error, when PORT is not a port number.
bool dapServerTakeOption(int& argc, char** argv);

// Starts listening when a port was given. False with a message on standard
// error when the port cannot be had.
bool dapServerStart();
void dapServerStop();

// Before each frame of the desktop loop: takes a connection and the
// client's messages, and waits while the session has the machine stopped.
// False when the window was closed while waiting.
bool dapServerBeforeFrame();

// After each frame: true when the frame stopped in the debugger (the loop
// goes on instead of ending).
bool dapServerAfterFrame();
