// Salora Manager / Laser 2001 I/O page.
#pragma once
#include <cstdint>

void saloraIoWrite(uint16_t address, uint8_t value);
uint8_t saloraIoRead(uint16_t address);
