// Salora floppy drive and disk ROM.
#pragma once
#include <cstdint>
#include <string>

int floppyLoad(const std::string& path);
uint8_t diskRomRead(uint16_t address);
void diskRomWrite(uint16_t address, uint8_t value);
void floppyWriteBack(const std::string& path);
