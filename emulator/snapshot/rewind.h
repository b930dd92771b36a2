// The rewind history and the two speed keys.
//
// At every frame end the whole machine state is taken, every record the
// state table (state.h) lists for the history: processor, cycle clock, the
// model's RAM, the video processor's record and video RAM, the sound
// generator's registers, the adapter, the key matrix, the cassette deck
// (fields and tape position), the printer port, the disk drive's head, the
// pending interrupt flag and the interrupt the frame end gives. It is
// kept as the difference to the frame before: the two states XORed, 64-bit
// word by word, and stored as runs of unchanged words (a count) and changed
// words (the XORed values). A frame that changes a few hundred bytes costs a
// few hundred bytes of history.
//
// XOR is its own inverse, so the newest state plus the newest difference
// gives the state one frame earlier: stepping back needs no key frames, and
// the ring only ever drops its oldest difference. The ring has a fixed
// budget of memory and holds at most kRewindFrames differences; under a
// program that rewrites most of its memory every frame the budget runs out
// first and the history is shorter.
//
// What lives outside the machine is brought back as far as it can be: the
// cassette image is wound back to the recorded position (and a recording
// still going on is cut back there), but characters already printed stay in
// the printer file, and the Salora disk keeps what was written to it (only
// the drive's head, motor and latch go back).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/machine.h"

constexpr int kRewindFrames = 3000;                        // 60 s at 50 frames per second
constexpr size_t kRewindRingBytes = size_t{28} << 20;      // difference ring, 28 MiB
constexpr int kRewindStepFrames = 2;                       // history frames per shown frame: twice real time
constexpr uint32_t kFastForwardPresentMs = 16;             // one picture per 60 Hz host refresh at most

// The speed keys as the host sees them (F6 and F9 held down), and what the
// frame end makes of them.
struct TimeControl {
    bool history = false;          // record a history at every frame end (the desktop turns it on)
    bool rewindHeld = false;       // F6 is down
    bool fastForwardHeld = false;  // F9 is down
    bool fastForwarding = false;   // the present frame runs unpaced and unheard
};
extern TimeControl timeControl;

// F6 and F9 act only when nothing else holds the machine's timing: not in
// network play (both machines run in lockstep), not while a demo is
// recorded, not while the monitor steps the processor or the video trace
// stops it.
bool timeControlAllowed();

// Forgets the whole history; the next capture becomes its first state.
void rewindReset();
// Frees the ring (the history is forgotten).
void rewindRelease();

// Takes the state at a frame end; `answer` is the interrupt that frame end
// gives the processor (HookIrq, or HookNmi for the reset key).
void rewindCapture(HookResult answer);

// Frames that can be stepped back (differences held).
int rewindFramesHeld();
// Bytes of history held (the stored differences).
size_t rewindBytesHeld();

// Steps back `frames` frames (fewer when the history is shorter), drops
// the history after that point and puts the state back into the machine.
// Returns the frames stepped; the interrupt of the restored frame end is
// left in `answer`. Callers hold the audio thread off.
int rewindStepBack(int frames, HookResult& answer);

// The whole state as one byte string in the history's layout (for tests).
size_t rewindStateBytes();
void rewindEncodeState(uint8_t* out, HookResult answer);
