// NMOS 6502 processor core.
//
// The processor runs about two million cycles per second: 127 cycles per
// scanline, after which the run loop hands control to the scanline hook.
// Every memory access goes through the bus map (plain RAM and ROM through
// its direct pages); the cycle clock is charged at each opcode fetch.
#pragma once
#include <cstdint>
#include "core/machine.h"

// Status register bits.
constexpr uint8_t kCpuFlagN = 0x80;  // negative
constexpr uint8_t kCpuFlagV = 0x40;  // overflow
constexpr uint8_t kCpuFlagR = 0x20;  // reserved: always set after reset
constexpr uint8_t kCpuFlagB = 0x10;  // break: set in the copy BRK pushes
constexpr uint8_t kCpuFlagD = 0x08;  // decimal mode for ADC/SBC
constexpr uint8_t kCpuFlagI = 0x04;  // maskable interrupts disabled
constexpr uint8_t kCpuFlagZ = 0x02;  // zero
constexpr uint8_t kCpuFlagC = 0x01;  // carry

// The processor record. The field order is the snapshot layout: keep it.
struct Cpu6502 {
    uint8_t a, p, x, y, s;
    uint16_t pc;
    int32_t cyclesPerLine;            // cycles granted per scanline (127)
    int32_t cyclesLeft;               // left in this scanline; may go negative
    uint8_t reserved8a, reserved8b;   // kept at zero
    uint32_t reserved32a;             // kept at zero
    uint8_t reservedFlagA, reservedFlagB; // kept at zero
    uint16_t trapAddress;             // the monitor is entered when pc equals it
    uint8_t traceOn;                  // non-zero: monitor before every instruction
    uint32_t reserved32b;             // kept at zero
};
extern Cpu6502 cpu;

// Loads pc from the reset vector; a, x, y = 0, p = 0x22, s = 0xFF, and a
// fresh scanline budget. The clock, trapAddress and traceOn are untouched.
void cpuReset(Cpu6502& cpu);

// The run loop: executes until the scanline hook answers HookQuit or the
// monitor ends the emulation; returns pc at that moment.
uint16_t cpuRun(Cpu6502& cpu);

// Wait loops: a program that waits for the frame interrupt spins in a loop
// that only reads memory, and every pass of it until the line ends is the
// same as the last. cpuRun then charges those passes to the budget and the
// clock in one step instead of running them: the machine ends each line in
// exactly the state the passes would have left. On by default; tests turn
// it off to compare the two.
extern bool cpuSkipSpins;

// Interrupt entry for a HookIrq (ignored while I is set) or HookNmi answer.
void cpuInterrupt(Cpu6502& cpu, HookResult kind);

// --- For tests and tools -------------------------------------------------------

// A stand-in for the scanline hook, called every time the budget runs out.
using CpuLineHook = HookResult (*)();

// The run loop with an instruction limit: monitor checks, opcode charging
// and interrupt delivery exactly as in cpuRun, but the answer at each
// scanline end comes from `lineHook` (null: HookNone). Returns the number of
// instructions executed; fewer than `maxInstructions` means the hook
// answered HookQuit or the monitor ended the emulation.
uint64_t cpuExecute(Cpu6502& cpu, uint64_t maxInstructions, CpuLineHook lineHook = nullptr);

// The same instruction code on a flat 64 KiB RAM (`memory`, 65,536 bytes)
// with no devices, hook or monitor: runs until an instruction leaves pc
// where it was (a jump or branch to itself) or `maxInstructions` ran.
// Returns the number of instructions executed. The clock and the scanline
// budget are charged as usual. Used by the benchmark and to run public 6502
// test programs.
uint64_t cpuRunFlat(Cpu6502& cpu, uint8_t* memory, uint64_t maxInstructions);

// Base cycles of an opcode; 0 for the 105 undocumented opcodes.
int cpuOpcodeCycles(uint8_t opcode);
