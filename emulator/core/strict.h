// The hardware-rules check (quillon-run --strict): faults that this machine
// forgives and the console does not.
//
// Two rules are checked:
//  - Video access spacing. The video processor reaches its memory for the
//    processor only in the windows its picture fetches leave free, so a
//    data-port access (and the read-ahead a read address set-up starts)
//    that comes before the chip has served the previous one is lost. TI's
//    TMS9918A/TMS9928A/TMS9929A data manual, section 2.1.5 and table 2.2,
//    gives the worst-case spacing: the wait for a window (6 us in graphics
//    I and II while the picture is drawn, about 1.5 us in multicolour, 1.1
//    us in text mode, none in the vertical border and with the display off)
//    plus the 2 us access, which the check reads as 1.5 us (strict.cpp).
//    Register writes and status reads use no memory window and are not
//    timed.
//  - The stack pointer wrapping: a push with S at $00 or a pull with S at
//    $FF, which the processor does without a word and which is always a
//    fault in a program.
//
// The check only watches: it changes nothing the machine does. Its clock
// counts the cycles the console spends, which the run loop's scanline budget
// does not quite: the budget charges each opcode's base cycles, a taken
// branch's one more and an interrupt entry's seven, but not the cycle an
// indexed read or a taken branch adds when it crosses a page. So with the
// check on, the processor runs a second copy of its run loop that also
// counts those cycles (cpu6502.cpp); with it off, that copy never runs and
// the only cost is one test of `strictCheck.on` per video-port access,
// stack wrap and interrupt entry.
#pragma once
#include <cstdint>
#include <string>

enum StrictRule {
    StrictRuleNone = 0,
    StrictRuleVideoSpacing,   // video memory accesses too close together
    StrictRuleStackWrap,      // the stack pointer wrapped
};

// What the chip was doing at an access, which sets the spacing it needs.
enum StrictVideoCondition {
    StrictVideoBlank = 0,     // vertical border, or the display switched off
    StrictVideoGraphics,      // graphics I or II, picture line, display on
    StrictVideoMulticolour,   // multicolour, picture line, display on
    StrictVideoText,          // text, picture line, display on
};

// The first rule broken in the run.
struct StrictBreak {
    StrictRule rule = StrictRuleNone;
    uint64_t frame = 0;          // 1 for the first frame of the run
    int32_t scanline = 0;        // the video processor's line counter
    uint16_t pc = 0;             // the instruction that broke the rule
    uint64_t sinceCycles = 0;    // video spacing: cycles since the previous access
    StrictVideoCondition condition = StrictVideoBlank;  // video spacing: the rule's condition
    bool push = false;           // stack wrap: a push (else a pull)
};

struct StrictCheck {
    bool on = false;
    uint64_t clock = 0;          // processor cycles as the console spends them
    uint8_t opcode = 0;          // the instruction running (strict run loop only)
    uint16_t instructionPc = 0;  // its address
    bool accessSeen = false;     // a video memory access has been timed
    uint64_t lastAccess = 0;     // clock at that access
    StrictVideoCondition lastCondition = StrictVideoBlank;
    StrictBreak broken;
};
extern StrictCheck strictCheck;

// Starts the check afresh (on) or switches it off.
void strictStart(bool on);

// A data-port read or write, or a read address set-up: the video processor
// needs a memory window for it. Call only when strictCheck.on.
void strictVideoAccess();

// A push with S at $00 (push) or a pull with S at $FF. Call only when
// strictCheck.on.
void strictStackWrap(bool push);

// One line that names the rule broken, the frame, the scanline, the
// program counter (with its label when labels are loaded) and, for the
// spacing rule, the time since the previous access and the time needed.
std::string strictDescribe(const StrictBreak& broken);
