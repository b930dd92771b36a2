// Where the machine lets a debugger in (the debugger itself is debug/).
//
// Detached, the machine pays for one flag test on paths that are already
// slow: the run loop's page test that sends an instruction fetch off its
// fast path, the bus handlers of devices, the video processor's ports and
// the interrupt entry. Attached:
//  - the run loop takes every instruction through its slow path (the fetch
//    page table holds no page), counts it and notes its address, and asks
//    the debugger before an instruction whose address is marked in `pcMarks`,
//    before every instruction while `askEvery` is set, and when the count
//    reaches `stopAtCount`; the debugger's answer false ends the run there,
//    before the instruction, as the monitor's "q" does;
//  - the bus routes every processor write to RAM, and the reads of pages
//    marked in `readPages`, through its handlers, which tell the debugger
//    (provenance and watchpoints) before doing the access;
//  - the video processor tells it about each data-port access with the
//    video RAM address, and each register write;
//  - the interrupt entry tells it where the program was and which vector.
// Wait loops are run pass by pass while attached (core/cpu6502.h), so the
// instruction count is the same however often the run is stopped.
#pragma once
#include <cstdint>

#include "core/machine.h"

constexpr uint64_t kDebugNoStopCount = ~uint64_t{0};   // stopAtCount: none

struct DebugHook {
    bool attached = false;
    bool askEvery = false;              // ask before every instruction
    uint8_t quiet = 0;                  // non-zero: accesses are not the program's (a monitor's dump)
    bool recordWrites = true;           // false: RAM writes may go straight to memory (a search
                                        // backwards that watches no write keeps no writers)
    uint16_t instructionPc = 0;         // the instruction running (or last run)
    uint64_t instructions = 0;          // instructions run since attach
    uint64_t stopAtCount = kDebugNoStopCount;  // ask when `instructions` reaches it
    uint32_t pagesGeneration = 0;       // raised whenever readPages or attached change
    uint8_t pcMarks[0x10000 / 8];       // bit (pc & 7) of byte pc >> 3: ask before the instruction at pc
    uint8_t readPages[256];             // non-zero: reads of the page go through the bus handlers
};
extern DebugHook debugHook;

// Calls from the machine into the debugger (debug/debugger.cpp); made only
// while attached.

// The debugger's answer before an instruction.
enum DebugAnswer {
    DebugAnswerStop = 0,      // end the run before the instruction
    DebugAnswerGoOn = 1,      // run it; nothing was changed
    DebugAnswerChanged = 2,   // run on from the processor record and the bus
                              // as they are now (a person changed them)
};
// Before the instruction at cpu.pc (registers published).
DebugAnswer debugHookInstruction();
// A frame starts (machineFrameStart), before the held interrupt is given.
void debugHookFrameStart();
// A processor access through the bus handlers, before it happens.
void debugHookCpuRead(uint16_t address);
void debugHookCpuWrite(uint16_t address, uint8_t value);
// A data-port access to video RAM at `address` (a read's memory fetch, or
// the byte stored by a write), after it happened.
void debugHookVram(uint16_t address, uint8_t value, bool write);
// A video-chip register write.
void debugHookVdpRegister(int reg, uint8_t value);
// An interrupt taken: the program was at `from`; `nmi` false for IRQ.
void debugHookInterrupt(uint16_t from, bool nmi);
// An undocumented opcode at `pc`, not run (cpu.pc is on it): DebugAnswerStop
// ends the run before it, DebugAnswerChanged runs on from the processor
// record, DebugAnswerGoOn means no break is set and the process ends as
// without a debugger.
DebugAnswer debugHookIllegalOpcode(uint8_t opcode, uint16_t pc);
// A hardware rule broken (strictCheck.broken holds it).
void debugHookStrict();
