// Debugging at the C source, on the debugger core's primitives and the
// linker's debug information (debug/dbginfo.h).
//
// The call stack. cc65 keeps only return addresses (and the bytes PHA/PHP
// push, and interrupt frames) on the processor's stack; arguments and
// locals live on its own stack at the zero-page pointer `sp`. A JSR pushes
// the address of its own last byte, so a word w on the processor's stack
// is a return address when the byte at w-2 is a JSR into known code (where
// the frame above it runs, or, after a tail call made with JMP, a function
// that jumped on there). The stack is read from S+1 upwards; each such
// word makes a frame whose place is that JSR. The walk ends at C's main:
// what called it is the start-up code.
//
// The frame base. A C function's parameters and locals sit around F, `sp`
// after the last parameter was pushed and before the locals were made
// (debug/dbginfo.h). F is known for the innermost frame once its
// function's first line has run (that line pushes the last parameter); the
// first statement makes the locals, with a JSR to the runtime (decspN or
// subysp) as its first instruction: before it F = sp, after it F = sp plus
// the locals' bytes. In outer frames F is not known (parameter sizes are
// not in the debug information).
//
// Line stepping. A C line starts where one of its code ranges begins.
// Stepping over a line runs until the next line start at the same stack
// depth or shallower (so calls run through); stepping in stops at the next
// line start anywhere; stepping back goes to the latest earlier line start
// at the same depth or shallower.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "debug/dbginfo.h"

constexpr uint16_t kStackPage = 0x0100;     // the processor's stack
constexpr uint8_t kOpcodeJsr = 0x20;        // JSR absolute
constexpr int kCallStackMax = 64;           // deepest call stack shown

struct CFrame {
    uint16_t pc;                   // where the frame runs (its JSR for outer frames)
    const DbgFunction* function;   // null for code without debug information
    const DbgLine* line;           // its source line, or null
    std::string name;              // C name, or label (+ offset), or $XXXX
};

// The frames from the innermost outwards. The innermost is at pc, or at
// `place` when given (a watchpoint's stop shows the instruction that made
// the access, which has run).
std::vector<CFrame> cCallStack(int32_t place = -1);

// The innermost frame's base F, when known.
bool cFrameBase(uint16_t& base);

// The address of a parameter or local of the innermost frame named `name`.
bool cLocalAddress(const std::string& name, uint16_t& address);

// True when `address` is where one of a C line's code ranges begins.
bool cLineStart(uint16_t address);

enum CStepKind { CStepOver, CStepIn };
// Sets up the next run to stop at the next C line start (over: not deeper
// than now). Without debug information for the present place, steps one
// instruction (over a JSR for CStepOver).
void cStepLine(CStepKind kind);
// Goes back to the previous C line start not deeper than now. False when
// the history holds none.
bool cStepBackLine();

// The name resolver for expressions: a local of the innermost frame and a C
// global give their value (one byte, two for a global whose data is two
// bytes), a function or label its address.
bool cResolveName(void* context, const std::string& name, int32_t& value);
