// The debugger core: breakpoints, watchpoints, stepping forwards and
// backwards, and who wrote each byte, for every front end (the monitor,
// quillon-run's debug adapter, the desktop's debugger window). No host code:
// whatever is said to a person goes through a sink the caller supplies.
//
// Attached and detached. Nothing here costs the machine anything until
// debugAttach(): the run loop, the bus and the video processor test one
// flag on their slow paths only. While attached:
//  - every instruction is seen by the debugger before it runs (its address
//    and a count of instructions, the position), and instructions in pages
//    that hold a breakpoint are checked against the breakpoints;
//  - every write to RAM and every data-port write to video RAM goes through
//    a checking handler that records its provenance (the instruction's pc,
//    the frame and the scanline) and checks the write watchpoints; reads of
//    pages with a read watchpoint do the same for reads;
//  - the machine's state is kept at the start of one frame in every
//    debugCheckpointEvery() (at least kDebugMinCheckpointEvery, more for a
//    larger state, so that ten minutes of play fit in kDebugHistoryBytes)
//    with the input each frame was given, so any earlier position can be
//    reached again by putting a kept state back and running forward: the
//    machine is deterministic. Wait loops are run pass by pass while
//    attached (the machine alone passes over their repeats), so the machine
//    runs slower, and a position means the same in every run.
//
// Positions. The debugger counts the instructions run since attach; a
// position is that count (the instruction at the position has not run
// yet). Stopping always happens between two instructions. A watchpoint
// stops after the instruction that made the access (before the next one);
// the stop's `pc` is that instruction's address.
//
// Running. A front end that debugs calls debugRunFrame() where it called
// machineRunFrame(): it runs from where the machine stands to the next
// frame end, or less when something stops it, and does its own frame-end
// work (input, pictures, pacing) between calls. Step requests set what
// stops the next run (debugStep...), then the front end runs frames until
// one reports a stop. debugRunFrames() does that loop for headless users.
//
// Names. Expressions (debug/expr.h) resolve names through a callback the
// caller sets (debugSetSymbolResolver): labels give their address, C
// globals their value. Without one, ld65 labels loaded in core/labels.h
// resolve to their address.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/frame.h"

// --- Sizes and limits -----------------------------------------------------------
constexpr size_t kDebugHistoryBytes = size_t{192} << 20;  // kept states and input, all told
constexpr int kDebugHistoryFrames = 10 * 60 * 50;         // ten minutes of play at 50 frames/s
constexpr int kDebugMinCheckpointEvery = 8;               // frames between kept states, at least
constexpr int kDebugCpuSpace = 0x10000;                   // processor addresses
constexpr int kDebugVramSpace = 0x4000;                   // video RAM addresses

// --- Attach -------------------------------------------------------------------------
// Starts debugging the running machine: provenance from now on (earlier
// writes are unknown), hooks on, history from here. Call between frames or
// while stopped. Breakpoints set before attach are kept and take effect.
void debugAttach();
// Stops debugging: hooks off, provenance and history dropped. Breakpoints
// and watchpoints are kept (they act again at the next attach).
void debugDetach();
bool debugAttached();

// --- Output ---------------------------------------------------------------------------
// Where logpoints' text goes (one call per message, no newline at its end).
// Without a sink, logpoint messages are dropped.
using DebugOutputSink = void (*)(void* context, const std::string& text);
void debugSetOutputSink(DebugOutputSink sink, void* context);

// --- Stops inside a front end's own run ------------------------------------------------
// A front end that runs frames itself (machineRunFrame, as the monitor's
// hosts do) rather than through debugRunFrame() takes each stop where it
// happens: the handler is called inside the run with the machine stopped
// (registers in the processor record); it may look, change the machine,
// move backwards and make a step request; true runs on from there, false
// ends the run (machineFrameFinish then says FrameStopped). Null: such
// runs end at a stop.
struct DebugStop;
using DebugStopHandler = bool (*)(void* context, const DebugStop& stop);
void debugSetStopHandler(DebugStopHandler handler, void* context);

// --- Names ------------------------------------------------------------------------
// Resolves a name in an expression: true and the value (a label's address,
// a C global's value) when known. Set by the front end that knows the
// symbols; null restores the default (ld65 labels from core/labels.h).
using DebugSymbolResolver = bool (*)(void* context, const std::string& name, int32_t& value);
void debugSetSymbolResolver(DebugSymbolResolver resolver, void* context);

// --- Breakpoints and watchpoints ----------------------------------------------------
enum DebugBreakKind {
    DebugBreakAddress,        // execution reaches `address` (before the instruction runs)
    DebugWatchCpu,            // a processor access to [address, address + length)
    DebugWatchVram,           // a data-port access to video RAM [address, address + length)
    DebugBreakVdpRegister,    // a video-chip register write; `address` = register 0-7, or -1 for any
    DebugBreakInterrupt,      // the processor takes an interrupt (IRQ or NMI)
    DebugBreakIllegalOpcode,  // an undocumented opcode is about to run (instead of ending the process)
    DebugBreakStrict,         // a hardware rule is broken (core/strict.h; turns the check on)
};

enum DebugAccess : uint8_t {
    DebugAccessRead = 1,
    DebugAccessWrite = 2,
    DebugAccessReadWrite = 3,
};

// What to set. Empty condition: always; empty hit condition: every time;
// a non-empty log message makes a logpoint (prints, never stops).
struct DebugBreakSpec {
    DebugBreakKind kind = DebugBreakAddress;
    int32_t address = 0;
    int32_t length = 1;                       // watchpoints: bytes watched, 1 up
    DebugAccess access = DebugAccessWrite;    // watchpoints
    std::string condition;                    // expression (debug/expr.h): stops when non-zero
    std::string hitCondition;                 // ">= N", "== N", "% N", or a bare N (same as ">= N")
    std::string logMessage;                   // text with {expression} slots
};

struct DebugBreakInfo {
    int id = 0;                 // 1 up, never reused while the program runs
    DebugBreakSpec spec;
    uint32_t hits = 0;          // times the condition held (the hit condition counts these)
    bool enabled = true;
};

// Adds a breakpoint or watchpoint and returns its id (> 0). A condition,
// hit condition or log message slot that does not parse, an address or
// range outside its space, or a zero length gives 0 and the reason in
// `error`.
int debugBreakAdd(const DebugBreakSpec& spec, std::string* error);
bool debugBreakRemove(int id);
void debugBreakClear();                      // removes every one
bool debugBreakEnable(int id, bool enabled);
std::vector<DebugBreakInfo> debugBreakList();
bool debugBreakGet(int id, DebugBreakInfo& info);

// --- Stops ---------------------------------------------------------------------------
enum DebugStopReason {
    DebugStopNone = 0,          // not stopped (the frame ran to its end)
    DebugStopBreakpoint,        // an address breakpoint
    DebugStopWatchpoint,        // a processor or video-RAM watchpoint
    DebugStopVdpRegister,       // a video-chip register write
    DebugStopInterrupt,         // an interrupt entry: stopped at the handler's first
                                // instruction; `pc` is where the program was
    DebugStopIllegalOpcode,     // an undocumented opcode at pc (it has not run)
    DebugStopStrict,            // a hardware rule broken (description says which)
    DebugStopStep,              // a step request finished
    DebugStopPause,             // debugPause()
    DebugStopEntry,             // stopped at attach or after a state load
    DebugStopHistoryStart,      // a backward move reached the oldest kept state
    DebugStopPredicate,         // debugRunUntil's predicate held
    DebugStopMonitorQuit,       // the monitor's "q" ended the run
};

struct DebugStop {
    DebugStopReason reason = DebugStopNone;
    std::vector<int> ids;       // breakpoints/watchpoints that stopped it (several may at once)
    uint16_t pc = 0;            // where: the instruction about to run, or for a watchpoint,
                                // interrupt, VDP register or strict break the one that did it
    int32_t address = -1;       // watchpoints: the address accessed (CPU or VRAM); VDP: register
    uint8_t value = 0;          // watchpoints and VDP registers: the byte read or written
    bool write = false;         // watchpoints: a write
    std::string description;    // one line for a person
};

// The last stop (reason DebugStopNone while running or before any).
const DebugStop& debugLastStop();
const char* debugStopReasonName(DebugStopReason reason);

// --- Running forwards -----------------------------------------------------------------
// The result of running: how the frame ended (FrameDone at a frame end,
// FrameStopped when stopped inside a frame) and the stop, if any.
struct DebugRunResult {
    FrameEnd end = FrameDone;
    DebugStop stop;             // reason DebugStopNone: no stop
};

// Runs from the present position to the next frame end or the next stop.
// Replaces machineRunFrame() while attached (works detached too: then it is
// machineRunFrame()). Input given between frames (key matrix, reset key) is
// recorded for the history.
DebugRunResult debugRunFrame();
// Runs frames until a stop, a quit, or `maxFrames` frame ends (0: no limit).
DebugRunResult debugRunFrames(uint64_t maxFrames);

// What stops the next runs besides breakpoints. Each call replaces the
// previous request; a stop of any kind ends the request.
void debugContinue();               // breakpoints only
void debugStepInstruction();        // after one instruction
void debugStepOver();               // like instruction, but a JSR runs to its return (same stack depth)
void debugStepOut();                // until the running subroutine returns (RTS/RTI to the caller's depth)
void debugStepScanline();           // at the first instruction of the next scanline
void debugStepFrame();              // at the first instruction of the next frame
void debugPause();                  // before the next instruction

// A predicate over the stopped machine, evaluated before each instruction.
using DebugPredicate = bool (*)(void* context);
// Stops before the first instruction (after the present one) for which
// `predicate` holds; the frames run meanwhile are the caller's to bound
// (debugRunFrames). Breakpoints still stop it. For source-line stepping:
// "pc starts another line".
void debugRunUntil(DebugPredicate predicate, void* context);

// --- Running backwards ----------------------------------------------------------------
// Every move puts a kept state back and runs forwards from it, the recorded
// input given at each frame start; hosts with an audio thread hold it off
// around these calls, as around a snapshot load. Running forwards again
// over recorded frames replays their input, whatever the host gives. A
// change by hand (debugPoke, debugVramPoke, debugRegisterSet) forgets the
// recorded future and keeps the changed machine at its position: moving
// back past it and forwards again makes the change again.
// Goes back one instruction: the machine is exactly as it was before the
// last instruction ran (registers, memory, devices, provenance). False when
// the history holds no earlier position.
bool debugStepBack();
// Goes back to the latest earlier position where a breakpoint or
// watchpoint would have stopped; to the oldest kept position when none did
// (reason DebugStopHistoryStart). Logpoints print nothing on the way.
DebugStop debugReverseContinue();
// Goes back to the latest position before the present one at which
// `predicate` held (evaluated before each instruction); false, nothing
// changed, when it held nowhere in the history. For step-back-line.
bool debugSearchBack(DebugPredicate predicate, void* context);
// Goes to an exact earlier position (replays from the nearest kept state).
bool debugSeek(uint64_t position);
// The present position and the oldest one the history can reach.
uint64_t debugPosition();
uint64_t debugOldestPosition();
// Frames of history kept and the bytes they take.
int debugHistoryFrames();
size_t debugHistoryBytes();
int debugCheckpointEvery();         // frames between kept states

// --- Provenance -------------------------------------------------------------------------
// The last write to a byte since attach. `known` false: not written since
// attach (or before the history reaches).
struct DebugWriter {
    bool known = false;
    uint16_t pc = 0;            // the writing instruction (VRAM: its data-port write)
    uint32_t frame = 0;         // frame number (debugFrame() at the write)
    int32_t scanline = 0;       // the video processor's line
};
DebugWriter debugRamWriter(uint16_t address);
DebugWriter debugVramWriter(uint16_t address);

// --- Machine access for a debugger -------------------------------------------------------
// Reads a processor address without side effects: RAM and ROM as the
// program sees them; device registers read as the byte the image holds,
// and `readable` false says so.
uint8_t debugPeek(uint16_t address, bool* readable = nullptr);
// Writes a processor address: RAM through the map (mirrors kept); ROM and
// devices are not written (false).
bool debugPoke(uint16_t address, uint8_t value);
uint8_t debugVramPeek(uint16_t address);
void debugVramPoke(uint16_t address, uint8_t value);

// Registers by name: "A" "X" "Y" "S" "P" "PC" and the flags "C" "Z" "I"
// "D" "V" "N" (0 or 1). Case does not matter. False for an unknown name
// or a value out of range.
bool debugRegisterGet(const std::string& name, int32_t& value);
bool debugRegisterSet(const std::string& name, int32_t value);
// Says that the front end changed the stopped machine itself (the
// processor record, memory): the same as a change through the calls above.
void debugMachineChanged();

// One instruction's text ("lda #$01", labels as the monitor shows them);
// returns its length in bytes (1-3). Reads without side effects.
int debugDisassemble(uint16_t address, std::string& text);

// Where the machine is: frames started since attach, the video line and
// the processor cycle clock.
uint32_t debugFrame();
int32_t debugScanline();
uint64_t debugCycles();

// Evaluates an expression (debug/expr.h) on the present machine.
bool debugEvaluate(const std::string& text, int32_t& value, std::string* error);
// Replaces each {expression} in `text` by its value (decimal); a slot that
// does not evaluate shows its error in the braces.
std::string debugInterpolate(const std::string& text);

// --- Timeline ------------------------------------------------------------------------------
// While attached and switched on, every access to a device and every
// interrupt is recorded with its line and cycle in the frame; the list is
// cleared when each frame starts (the previous frame's list is kept too).
enum DebugEventKind : uint8_t {
    DebugEventVdpData,          // data port (read or write)
    DebugEventVdpControl,       // control port write / status read
    DebugEventSound,            // sound generator byte (through the adapter)
    DebugEventPia,              // adapter register (keys, joysticks)
    DebugEventCassette,         // cassette deck
    DebugEventOtherDevice,      // printer, Salora I/O, disk
    DebugEventIrq,              // maskable interrupt taken
    DebugEventNmi,              // non-maskable interrupt taken
};
struct DebugEvent {
    DebugEventKind kind;
    bool write;
    uint16_t address;           // processor address of the access (interrupts: the vector)
    uint8_t value;
    uint16_t pc;                // the instruction (interrupts: where the program was)
    int16_t scanline;
    int16_t cycle;              // cycle within the scanline, 0-126
};
void debugTimelineEnable(bool on);
const std::vector<DebugEvent>& debugTimelineFrame();          // the frame being run
const std::vector<DebugEvent>& debugTimelinePreviousFrame();  // the last finished frame
