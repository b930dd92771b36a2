// Memory dumps (F10): the processor's RAM as the model has it and the
// video processor's 16 KiB of video memory, each as raw bytes from its
// first address.
#pragma once
#include <string>

constexpr const char* kRamDumpName = "ram.bin";    // F10's names, in the working directory
constexpr const char* kVramDumpName = "vram.bin";

// Writes the RAM: 0x0000-0x03FF on the console, 0x0000-0xBFFF on the CSL
// and Salora models. False when the machine has no memory or the file
// cannot be written in full (errno tells why).
bool dumpWriteRam(const std::string& path);

// Writes the 16 KiB of video memory. False as above.
bool dumpWriteVram(const std::string& path);

// F10: both dumps under their fixed names. A file that cannot be written
// costs only that file.
void dumpWriteBoth();
