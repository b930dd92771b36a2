// The monitor debugger and the one-line 6502 disassembler.
//
// The run loop enters the monitor at a breakpoint (pc == trapAddress) and
// before every instruction while traceOn is set. The monitor shows the
// registers and the next instruction, then reads commands from standard
// input until one resumes (true) or ends the emulation (false).
#pragma once
#include <cstdint>
struct Cpu6502;

// Room a disassembly line needs, terminator included: a mnemonic, an
// operand that may be a label name (core/labels.h) and its decoration.
constexpr int kDisassemblyBufferSize = 96;

bool monitorEnter(Cpu6502& cpu);

// Writes the text of the instruction at `address` into `buffer` (at least
// kDisassemblyBufferSize bytes) and returns its length in bytes (1 to 3).
// Memory is read through the bus. With labels loaded, an operand address
// that has a label is written as its name ("jsr main", "lda counter,x").
int disassemble(char* buffer, uint16_t address);
// Bytes of the instruction an opcode starts (1 for an undocumented one).
int instructionLength(uint8_t opcode);
// The same as disassemble with the bytes read by `read` (a debugger's side-effect-free peek).
int disassembleWith(char* buffer, uint16_t address, uint8_t (*read)(uint16_t address));
