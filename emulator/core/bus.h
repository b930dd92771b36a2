// The bus map of each machine model: the one place that knows where RAM,
// ROM and device registers sit. Every processor access (fetches, data,
// stack, vectors) and every monitor read goes through these two functions.
// Loaders, snapshots and the network link write the memory image directly.
#pragma once
#include <cstdint>

// Unmapped reads are reported on stderr and yield 0xFF.
uint8_t busRead(uint16_t address);
// Writes to ROM or to nothing are reported on stderr and dropped.
void busWrite(uint16_t address, uint8_t value);
