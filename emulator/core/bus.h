// The bus map of each machine model: the one place that knows where RAM,
// ROM and device registers sit.
#pragma once
#include <cstdint>

uint8_t busRead(uint16_t address);
void busWrite(uint16_t address, uint8_t value);
