#include "io/deck.h"
// Placeholder so the tree links; replaced when the device is built.
uint8_t deckInput() { return 0; }
void deckPortAWrite(uint8_t) {}
void deckSaloraBit() {}
void deckLoadProgramBlock() {}
void deckLoadBlockAtPointer() {}
void deckLoadBlock() {}
void deckRewind() {}
void deckFlush() {}
bool deckIsOpen() { return false; }
