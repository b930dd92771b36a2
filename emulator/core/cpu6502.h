// NMOS 6502 processor core.
#pragma once
#include <cstdint>
#include "core/machine.h"

struct Cpu6502 {
    uint8_t a, p, x, y, s;
    uint16_t pc;
    int32_t cyclesPerLine;
    int32_t cyclesLeft;
    uint8_t reserved8a, reserved8b;   // kept at zero
    uint32_t reserved32a;             // kept at zero
    uint8_t reservedFlagA, reservedFlagB; // kept at zero
    uint16_t trapAddress;
    uint8_t traceOn;
    uint32_t reserved32b;             // kept at zero
};
extern Cpu6502 cpu;

void cpuReset(Cpu6502& cpu);
uint16_t cpuRun(Cpu6502& cpu);
void cpuInterrupt(Cpu6502& cpu, HookResult kind);
