// Scripted input: key presses and releases at given frames, for runs with
// nobody at the keyboard.
//
// A script is text, one event a line:
//
//     # start the game, then hold the stick up for a second
//     60  down Return
//     62  up   Return
//     100 down Up
//     150 up   Up
//
// FRAME (decimal) counts finished frames: an event at frame 0 is applied
// before the machine runs, an event at frame N when the N-th frame has
// ended, so the program sees it from frame N + 1 on. KEY is a key name as
// SDL names keys ("A", "Return", "Left Ctrl", "Up"), played through the
// model's own key table, so the joystick directions (the cursor keys) and
// fire buttons (Left Ctrl, Left Shift) work as on the desktop. "down F3"
// is the reset key. Text from '#' to the end of a line is a comment; blank
// lines are passed over. Events of one frame are applied in the order
// written; lines need not be in frame order.
//
// A script is taken whole or not at all: any bad line (no frame number,
// an action other than down or up, a key name nobody has, a key the
// model's keyboard lacks) refuses it with a message naming the line.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/keytable.h"

struct InputEvent {
    uint64_t frame;
    HostKey key;
    bool pressed;
};

struct InputScript {
    std::vector<InputEvent> events;   // by frame, written order within one
    size_t next = 0;                  // first event not yet applied
};
extern InputScript inputScript;

// Reads script text into `events` for keyboard `layout`. False, after a
// message "SOURCE:LINE: ..." on stderr, at the first bad line.
bool inputScriptParse(std::string_view text, const std::string& source, KeyLayout layout,
                      std::vector<InputEvent>& events);

// Reads the file into a scratch script and, when it is good, makes it the
// live one. False, after a message on stderr, when the file cannot be read
// or has a bad line; the live script is then left as it was.
bool inputScriptLoad(const std::string& path, KeyLayout layout);

// Applies every live event up to frame `framesDone` not applied yet.
// Returns true when the reset key was pressed among them.
bool inputScriptApply(uint64_t framesDone, KeyLayout layout);
