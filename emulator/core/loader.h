// BIOS and cartridge loading.
#pragma once
#include <cstdint>
#include <string>

int loadBios(std::string& path, uint8_t* destination);
int loadCartridge(std::string& path);
void applyVpokePatch();
