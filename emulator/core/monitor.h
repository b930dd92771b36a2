// The monitor debugger and disassembler.
#pragma once
#include <cstdint>
struct Cpu6502;

bool monitorEnter(Cpu6502& cpu);
int disassemble(char* buffer, uint16_t address);
