// Cassette deck: the machine's tape recorder, playing and recording one
// cassette image file (cassettePath).
//
// The player hands the image to the machine's own load routine cell by cell:
// each read of the tape input asks deckInput for the present signal level,
// and the deck times the two halves of every cell against the CycleClock.
// The tape moves only while the machine reads it; time that passes between
// reads is not made up.
//
// The recorder does not time anything: the machine's save routine signals
// every cycle it sends with a handshake write, and the bit is told apart by
// the value the routine holds in its accumulator at that moment. Complete
// bytes are appended to the image, which only ever grows.
//
// On the Salora the machine's patched BIOS does not play cells at all: it
// asks for a whole block with a request byte, and one of the block loaders
// copies the block from the image straight into memory.
//
// Failures that end the run (missing image, image that cannot be created or
// written, short block) show the machine's error box; each is reported once.
#pragma once
#include <cstdint>
#include <cstdio>

enum DeckMode {
    DeckIdle = 0,     // nothing played or recorded yet
    DeckReading = 1,  // a cell has been played
    DeckWriting = 2,  // a byte has been appended
};

struct CassetteDeck {
    FILE* deckFile;          // the open image, or null
    DeckMode deckMode;
    uint8_t readByte;        // image byte whose cells are being played
    uint8_t readMask;        // mask of the next cell of readByte; 0: read a new byte
    uint8_t inputLevel;      // present tape input, kDeckLevelHigh or kDeckLevelLow
    int32_t halfPeriod;      // cycles from cellStart to the end of the present half
    uint32_t halfCount;      // half boundaries passed in the present cell
    uint64_t cellStart;      // CycleClock when the present cell began; 0 = none yet
    uint8_t writeByte;       // bits received from the machine, newest in bit 0
    uint32_t writeCount;     // bits in writeByte, 0-8
    uint32_t errorCount;     // failures reported so far; never decreases
    uint64_t lastReadClock;  // CycleClock of the previous deckInput
    bool tapeEnded;          // the player ran off the end; a new load starts over
};
extern CassetteDeck cassetteDeck;

constexpr uint8_t kDeckLevelHigh = 0x80;  // tape input high (port A bit 7)
constexpr uint8_t kDeckLevelLow = 0x00;   // tape input low

// A read that comes this long after the previous one, while the tape stands
// at its end, is a new load: the tape starts again from its beginning.
// A quarter second is far shorter than a user typing a load command and far
// longer than any pause a load routine makes between two samples.
constexpr uint64_t kDeckNewLoadGapCycles = 500000;

// Value of the byte written to port A for each recorded cycle (console models).
constexpr uint8_t kDeckHandshakeValue = 0x80;

// Request bytes written by the patched Salora BIOS to kDeckRequestAddress.
constexpr uint16_t kDeckRequestAddress = 0x1A5A;
constexpr uint8_t kDeckRequestProgramBlock = 0x5A;
constexpr uint8_t kDeckRequestBlockAtPointer = 0xA5;
constexpr uint8_t kDeckRequestBlock = 0x55;

// Player: the tape input level for a port-A read.
uint8_t deckInput();
// Recorder, console models: every byte written to port A as an output.
void deckPortAWrite(uint8_t value);
// Recorder, Salora: one handshake from the I/O page.
void deckSaloraBit();
// Salora block loaders.
void deckLoadProgramBlock();
void deckLoadBlockAtPointer();
void deckLoadBlock();
// F4: back to the start of the image.
void deckRewind();
// The tape's place in the image: bytes from its start (for a recording, the
// image's length so far), or -1 with no image open.
long deckTapePosition();
// Puts the deck back as `recorded` had it, with the tape at `position` (a
// deckTapePosition value): the player's and recorder's fields are copied,
// the open image is wound to the position, or closed when none was open
// then. A recording that goes on from the same recording is cut back to
// `position`, so bytes the machine will send again are not stored twice.
// The image and the count of reported failures stay the deck's own.
void deckRestore(const CassetteDeck& recorded, long position);

// Shutdown: append a partly collected byte, then close the image.
void deckFlush();
bool deckIsOpen();
