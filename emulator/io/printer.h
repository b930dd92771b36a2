// Printer port: appends printed characters to a text file.
#pragma once
#include <cstdint>

void printerWrite(uint16_t address, uint8_t value);
uint8_t printerRead(uint16_t address);
void printerClose();
