// Cassette deck: plays and records cassette images.
#pragma once
#include <cstdint>

uint8_t deckInput();
void deckPortAWrite(uint8_t value);
void deckSaloraBit();
void deckLoadProgramBlock();
void deckLoadBlockAtPointer();
void deckLoadBlock();
void deckRewind();
void deckFlush();
bool deckIsOpen();
