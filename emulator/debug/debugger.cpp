// The debugger core (debugger.h): breakpoints and watchpoints, the run
// requests, provenance, and the history that moves the machine backwards.
//
// History. At the start of every kept frame (one in `checkpointEvery`) the
// whole machine state is copied with the debugger's own counters (position,
// frame, hit counts, the strict check's clock); each frame's input (the key
// matrix and the held frame-end interrupt, which carries the reset key) is
// kept for every frame. Going to an earlier position puts the nearest kept
// state at or before it back and runs forward, the recorded input given at
// each frame start, until the instruction count reaches the position.
// Running forward again over recorded frames replays their input; a change
// made by hand (memory, registers) while in the past drops the recorded
// future, and play goes on live from there.
//
// Provenance goes back with the machine through an undo log: writes are
// numbered, and the first write to a byte after a kept state logs the
// byte's previous writer, so the writers as they were at a kept state come
// back by undoing the log down to it.
//
// A change made by hand (memory, registers) keeps a state on the spot, in
// the middle of a frame if need be: going back past it and forwards again
// gives the changed machine.
#include "debug/debugger.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>

#include "core/bus.h"
#include "core/cpu6502.h"
#include "core/debughook.h"
#include "core/labels.h"
#include "core/monitor.h"
#include "core/strict.h"
#include "debug/expr.h"
#include "io/keymatrix.h"
#include "io/pia.h"
#include "snapshot/state.h"
#include "video/vdp.h"

DebugHook debugHook;

namespace {

constexpr uint8_t kOpJsr = 0x20;              // jump to subroutine
constexpr uint8_t kOpRts = 0x60;              // return from subroutine
constexpr uint8_t kOpRti = 0x40;              // return from interrupt
constexpr int kJsrLength = 3;                 // bytes of a JSR
constexpr int kInterruptPushes = 3;           // bytes an interrupt entry pushes
constexpr uint16_t kStackPage = 0x0100;       // the stack is page 1
constexpr int kVdpRegisters = 8;              // registers R0-R7
constexpr size_t kStateBudget = size_t{128} << 20;  // of kDebugHistoryBytes, for kept states
constexpr uint32_t kVramIndexBase = 0x10000;  // undo log: indexes from here are video RAM
constexpr uint16_t kPiaRegisterMask = 0x03;   // adapter register select
constexpr uint16_t kPiaPortA = 0;             // key rows and cassette line
constexpr uint16_t kPiaPortB = 2;             // key read-back and sound bytes
constexpr uint8_t kPiaDataSelect = 0x04;      // control bit: data register, not direction
constexpr uint8_t kPiaAllOutputs = 0xFF;      // direction: every bit an output
constexpr uint8_t kPiaTapeInput = 0x7F;       // port A direction while the tape is read
constexpr uint16_t kVdpPortLow = 0x2000;      // video read ports 0x2000-0x2001
constexpr uint16_t kVdpWritePortLow = 0x3000; // video write ports 0x3000-0x3001
constexpr uint16_t kVdpDataOffset = 0;        // data port; +1 control/status
constexpr uint16_t kPiaPageConsole = 0x1000;  // the adapter's 4 KiB page on the consoles

// --- Breakpoints ---------------------------------------------------------------------

enum HitKind { HitAlways, HitAtLeast, HitGreater, HitEqual, HitLess, HitAtMost, HitEvery };
struct HitRule {
    HitKind kind = HitAlways;
    uint32_t n = 0;
};

struct LogPiece {
    std::string text;  // literal text, or the slot's expression text
    bool slot = false;
    Expr expr;
};

struct Breakpoint {
    DebugBreakInfo info;
    uint64_t judgedAt = ~uint64_t{0};   // the position an address breakpoint was last judged at
    uint64_t setAt = 0;                 // the position it was set at
    bool hasCondition = false;
    Expr condition;
    HitRule hit;
    std::vector<LogPiece> log;
};

// An access or event seen during an instruction; judged before the next.
struct Pending {
    int id;
    DebugStopReason reason;
    uint16_t pc;
    int32_t address;
    uint8_t value;
    bool write;
    bool vram = false;        // a video RAM access
    uint16_t target = 0;      // an interrupt: the handler's address
    std::string text;         // a hardware rule: what was broken
};

// --- Provenance -------------------------------------------------------------------------

struct Writer {
    uint64_t serial = 0;  // the write's number since attach (1 up); 0: unknown
    uint32_t frame = 0;
    uint16_t pc = 0;
    int16_t line = 0;
};
struct UndoEntry {
    uint32_t index;  // RAM index, or kVramIndexBase + video RAM address
    Writer old;
};

// --- History ------------------------------------------------------------------------------

struct Checkpoint {
    uint64_t position = 0;
    uint32_t frame = 0;          // the frame that starts here
    uint64_t framesRun = 0;
    std::vector<uint8_t> state;
    StrictCheck strict;
    std::vector<std::pair<int, uint32_t>> hits;
    std::vector<Pending> pending;
    uint64_t undoStart = 0;      // absolute undo index
    uint64_t writeSerial = 0;    // writes numbered before it
    bool midFrame = false;       // kept inside frame `frame` (a change by hand), not at its start
};

struct FrameInput {
    KeyMatrix keys;
    HookResult endInterrupt;
};

enum RunMode { ModeRun, ModeSeek, ModeScan };
enum StepKind { StepNone, StepInstruction, StepOver, StepOut, StepScanline, StepFrame, StepPause, StepUntil };

struct Engine {
    std::vector<Breakpoint> breaks;
    int nextId = 1;
    DebugOutputSink sink = nullptr;
    void* sinkContext = nullptr;
    DebugSymbolResolver resolver = nullptr;
    void* resolverContext = nullptr;

    RunMode mode = ModeRun;
    bool inRunFrame = false;     // inside debugRunFrame or a move through the history
    bool stoppedNow = false;     // the last run stopped in the debugger
    DebugStopHandler stopHandler = nullptr;
    void* stopHandlerContext = nullptr;
    DebugStop stop;

    StepKind step = StepNone;
    uint64_t stepStart = 0;
    uint8_t stepS = 0;
    bool stepWaitReturn = false;
    uint16_t stepReturnPc = 0;
    uint8_t stepReturnS = 0;
    int32_t stepLine = 0;
    uint32_t stepFrame = 0;
    DebugPredicate predicate = nullptr;
    void* predicateContext = nullptr;
    uint8_t previousOpcode = 0;
    bool previousKnown = false;

    bool resumeSkip = false;
    uint64_t resumePosition = 0;
    std::vector<Pending> pending;

    uint32_t frame = 0;          // frames started since attach

    std::vector<Writer> ram;
    std::vector<Writer> vram;
    std::deque<UndoEntry> undo;
    uint64_t undoBase = 0;       // absolute index of undo.front()
    uint64_t writeSerial = 0;          // writes numbered so far
    uint64_t intervalStartSerial = 0;  // the serial of the latest kept state passed
    uint64_t handPosition = kDebugNoStopCount;  // the next change by hand ahead

    std::deque<Checkpoint> checkpoints;
    std::deque<FrameInput> inputs;   // inputs[i] is for frame firstInputFrame + i
    uint32_t firstInputFrame = 1;
    int checkpointEvery = kDebugMinCheckpointEvery;
    size_t stateBytes = 0;
    size_t heldBytes = 0;

    // Seeking and scanning.
    uint64_t target = 0;
    uint64_t scanBefore = 0;
    bool scanPredicate = false;
    DebugPredicate scanFunction = nullptr;   // the predicate a backwards search looks for
    void* scanContext = nullptr;
    bool haveCandidate = false;
    uint64_t candidatePosition = 0;
    DebugStop candidate;

    DebugStop found;             // what an ask gathers
    DebugStop ignored;           // what an ask at a resume position gathers and drops
    bool timelineOn = false;
    std::vector<DebugEvent> timeline;
    std::vector<DebugEvent> timelinePrevious;
};
Engine e;

uint8_t peekByte(uint16_t address)
{
    uint8_t value = 0xFF;
    busPeek(address, value);
    return value;
}

std::string hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "$%0*X", digits, value);
    return text;
}

// --- Expressions on the live machine ------------------------------------------------------

int32_t liveRegister(void*, ExprRegister reg)
{
    switch (reg) {
    case ExprRegA: return cpu.a;
    case ExprRegX: return cpu.x;
    case ExprRegY: return cpu.y;
    case ExprRegS: return cpu.s;
    case ExprRegP: return cpu.p;
    case ExprRegPc: return cpu.pc;
    case ExprFlagC: return (cpu.p & kCpuFlagC) != 0;
    case ExprFlagZ: return (cpu.p & kCpuFlagZ) != 0;
    case ExprFlagI: return (cpu.p & kCpuFlagI) != 0;
    case ExprFlagD: return (cpu.p & kCpuFlagD) != 0;
    case ExprFlagV: return (cpu.p & kCpuFlagV) != 0;
    case ExprFlagN: return (cpu.p & kCpuFlagN) != 0;
    }
    return 0;
}
uint8_t livePeek(void*, uint16_t address) { return peekByte(address); }
uint8_t liveVramPeek(void*, uint16_t address) { return debugVramPeek(address); }
bool liveName(void*, const std::string& name, int32_t& value)
{
    if (e.resolver) return e.resolver(e.resolverContext, name, value);
    uint16_t address = 0;
    if (!labelFind(name, address)) return false;
    value = address;
    return true;
}

bool evaluate(const Expr& expr, int32_t& value, std::string& error)
{
    return exprEvaluate(expr, exprLiveMachine(), value, error);
}

// Every name of `expr` must resolve now.
bool namesKnown(const Expr& expr, std::string& error)
{
    for (const std::string& name : expr.names) {
        int32_t value = 0;
        if (!liveName(nullptr, name, value)) {
            error = "unknown name '" + name + "'";
            return false;
        }
    }
    return true;
}

// --- Setting breakpoints --------------------------------------------------------------------

bool parseNumber(const std::string& text, size_t& at, uint32_t& value)
{
    int base = 10;
    if (at < text.size() && text[at] == '$') {
        base = 16;
        ++at;
    } else if (text.compare(at, 2, "0x") == 0 || text.compare(at, 2, "0X") == 0) {
        base = 16;
        at += 2;
    }
    const size_t start = at;
    uint64_t v = 0;
    while (at < text.size() && std::isxdigit(static_cast<unsigned char>(text[at]))) {
        const char ch = text[at];
        const int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0' : std::toupper(ch) - 'A' + 10;
        if (digit >= base) return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
        if (v > 0xFFFFFFFFu) return false;
        ++at;
    }
    value = static_cast<uint32_t>(v);
    return at > start;
}

bool parseHitCondition(const std::string& text, HitRule& rule, std::string& error)
{
    rule = HitRule{};
    size_t at = 0;
    auto blanks = [&] { while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at; };
    blanks();
    if (at == text.size()) return true;
    struct Prefix { const char* text; HitKind kind; };
    static const Prefix kPrefixes[] = {{">=", HitAtLeast}, {"==", HitEqual}, {"<=", HitAtMost}, {">", HitGreater},
                                       {"<", HitLess},     {"%", HitEvery},  {"=", HitEqual}};
    rule.kind = HitAtLeast;   // a bare number: from that hit on
    for (const Prefix& p : kPrefixes) {
        if (text.compare(at, std::strlen(p.text), p.text) == 0) {
            rule.kind = p.kind;
            at += std::strlen(p.text);
            break;
        }
    }
    blanks();
    if (!parseNumber(text, at, rule.n)) {
        error = "hit condition: a number expected (\">= N\", \"== N\", \"% N\" or N)";
        return false;
    }
    blanks();
    if (at != text.size()) {
        error = "hit condition: unexpected text after the number";
        return false;
    }
    if (rule.kind == HitEvery && rule.n == 0) {
        error = "hit condition: \"% 0\" never holds";
        return false;
    }
    return true;
}

bool hitHolds(const HitRule& rule, uint32_t hits)
{
    switch (rule.kind) {
    case HitAlways: return true;
    case HitAtLeast: return hits >= rule.n;
    case HitGreater: return hits > rule.n;
    case HitEqual: return hits == rule.n;
    case HitLess: return hits < rule.n;
    case HitAtMost: return hits <= rule.n;
    case HitEvery: return hits % rule.n == 0;
    }
    return true;
}

bool parseLog(const std::string& text, std::vector<LogPiece>& pieces, std::string& error)
{
    pieces.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t open = text.find('{', at);
        if (open == std::string::npos) {
            pieces.push_back({text.substr(at), false, {}});
            break;
        }
        if (open > at) pieces.push_back({text.substr(at, open - at), false, {}});
        const size_t close = text.find('}', open);
        if (close == std::string::npos) {
            error = "log message: '{' at column " + std::to_string(open + 1) + " is not closed";
            return false;
        }
        LogPiece slot{text.substr(open + 1, close - open - 1), true, {}};
        std::string why;
        if (!exprParse(slot.text, slot.expr, why)) {
            error = "log message slot {" + slot.text + "}: " + why;
            return false;
        }
        pieces.push_back(std::move(slot));
        at = close + 1;
    }
    return true;
}

std::string interpolate(const std::vector<LogPiece>& pieces)
{
    std::string out;
    for (const LogPiece& piece : pieces) {
        if (!piece.slot) {
            out += piece.text;
            continue;
        }
        int32_t value = 0;
        std::string error;
        out += evaluate(piece.expr, value, error) ? std::to_string(value) : "{" + error + "}";
    }
    return out;
}

Breakpoint* findBreak(int id)
{
    for (Breakpoint& b : e.breaks) {
        if (b.info.id == id) return &b;
    }
    return nullptr;
}

bool anyEnabled(DebugBreakKind kind)
{
    return std::any_of(e.breaks.begin(), e.breaks.end(),
                       [kind](const Breakpoint& b) { return b.info.enabled && b.info.spec.kind == kind; });
}

void updateAskEvery()
{
    debugHook.askEvery = e.step != StepNone || e.scanPredicate || !e.pending.empty();
}

// The marks the run loop and the bus look at, from the enabled breakpoints.
void updateMarks()
{
    std::memset(debugHook.pcMarks, 0, sizeof debugHook.pcMarks);
    std::memset(debugHook.readPages, 0, sizeof debugHook.readPages);
    for (const Breakpoint& b : e.breaks) {
        if (!b.info.enabled) continue;
        const DebugBreakSpec& s = b.info.spec;
        if (s.kind == DebugBreakAddress) {
            const auto pc = static_cast<uint16_t>(s.address);
            debugHook.pcMarks[pc >> 3] |= static_cast<uint8_t>(1u << (pc & 7));
        } else if (s.kind == DebugWatchCpu && (s.access & DebugAccessRead)) {
            for (int32_t page = s.address >> kBusPageShift; page <= (s.address + s.length - 1) >> kBusPageShift; ++page)
                debugHook.readPages[page] = 1;
        }
    }
    ++debugHook.pagesGeneration;
    if (debugHook.attached && anyEnabled(DebugBreakStrict) && !strictCheck.on) strictStart(true);
}

// --- Judging breakpoints ---------------------------------------------------------------------

// The condition and the hit condition of `b` at this moment: true when it
// acts (stops, or prints). A condition that cannot be evaluated acts, with
// its error in `note`.
//
// Hits are counted from the position where the breakpoint was set, so a
// count is the same whichever run reaches a position. Before that position
// (the history, reached backwards) there is no count: every hit where the
// condition holds acts.
bool acts(Breakpoint& b, std::string& note)
{
    if (b.hasCondition) {
        int32_t value = 0;
        std::string error;
        if (!evaluate(b.condition, value, error)) note = "condition: " + error;
        else if (value == 0) return false;
    }
    if (debugHook.instructions < b.setAt) return true;
    ++b.info.hits;
    return hitHolds(b.hit, b.info.hits);
}

// One line for a person about an event that stops.
std::string describe(const Pending& p)
{
    switch (p.reason) {
    case DebugStopWatchpoint:
        return std::string(p.vram ? "video RAM " : "") + (p.write ? "write " : "read ") + hex(p.value, 2) +
               (p.write ? " to " : " from ") + hex(static_cast<unsigned>(p.address), 4) + " by " + hex(p.pc, 4);
    case DebugStopVdpRegister:
        return "video register R" + std::to_string(p.address) + " = " + hex(p.value, 2) + " by " + hex(p.pc, 4);
    case DebugStopInterrupt:
        return std::string(p.write ? "NMI" : "IRQ") + " from " + hex(p.pc, 4) + " to " + hex(p.target, 4);
    case DebugStopStrict:
        return "hardware rule broken: " + p.text;
    default:
        return debugStopReasonName(p.reason);
    }
}

// Adds a breakpoint that acts to the stop being gathered, or prints its
// message. Only live runs print.
void gather(Breakpoint& b, DebugStop& found, DebugStopReason reason, const Pending* event)
{
    std::string note;
    if (!acts(b, note)) return;
    if (!b.log.empty()) {
        if (e.mode == ModeRun && e.sink) e.sink(e.sinkContext, interpolate(b.log));
        return;
    }
    if (found.reason == DebugStopNone) {
        found.reason = reason;
        found.pc = cpu.pc;
        found.address = -1;
        found.value = 0;
        found.write = false;
        if (event) {
            found.pc = event->pc;
            found.address = event->address;
            found.value = event->value;
            found.write = event->reason != DebugStopInterrupt && event->write;
            found.description = describe(*event);
        } else {
            found.description = "breakpoint at " + hex(cpu.pc, 4);
        }
        if (!note.empty()) found.description += " (" + note + ")";
    }
    found.ids.push_back(b.info.id);
}

Pending& pushPending(int id, DebugStopReason reason, int32_t address, uint8_t value, bool write)
{
    e.pending.push_back({id, reason, debugHook.instructionPc, address, value, write, false, 0, {}});
    debugHook.askEvery = true;
    return e.pending.back();
}

// --- Provenance ----------------------------------------------------------------------------

void noteWriter(std::vector<Writer>& table, uint32_t index, uint32_t undoIndex)
{
    if (!debugHook.recordWrites) return;
    Writer& w = table[index];
    if (w.serial <= e.intervalStartSerial) e.undo.push_back({undoIndex, w});
    w.serial = ++e.writeSerial;
    w.pc = debugHook.instructionPc;
    w.line = static_cast<int16_t>(vdp.line);
    w.frame = e.frame;
}

void undoTo(uint64_t absolute)
{
    while (e.undoBase + e.undo.size() > absolute && !e.undo.empty()) {
        const UndoEntry& u = e.undo.back();
        if (u.index >= kVramIndexBase) e.vram[u.index - kVramIndexBase] = u.old;
        else e.ram[u.index] = u.old;
        e.undo.pop_back();
    }
}

// --- Timeline ------------------------------------------------------------------------------

void timelineAdd(DebugEventKind kind, bool write, uint16_t address, uint8_t value, uint16_t pc)
{
    if (!e.timelineOn || e.mode != ModeRun) return;
    DebugEvent event{};
    event.kind = kind;
    event.write = write;
    event.address = address;
    event.value = value;
    event.pc = pc;
    event.scanline = static_cast<int16_t>(vdp.line);
    event.cycle = static_cast<int16_t>(std::clamp(cpu.cyclesPerLine - cpu.cyclesLeft, 0, cpu.cyclesPerLine - 1));
    e.timeline.push_back(event);
}

// What kind of device a processor access that is not RAM or ROM reaches.
bool deviceKind(uint16_t address, bool write, uint8_t value, DebugEventKind& kind)
{
    const uint16_t vdpPorts = write ? kVdpWritePortLow : kVdpPortLow;
    if (address == vdpPorts + kVdpDataOffset) {
        kind = DebugEventVdpData;
        return true;
    }
    if (address == vdpPorts + kVdpDataOffset + 1) {
        kind = DebugEventVdpControl;
        return true;
    }
    (void)value;
    if (!settings.saloraMode && (address & 0xF000) == kPiaPageConsole) {
        const uint16_t reg = address & kPiaRegisterMask;
        kind = DebugEventPia;
        if (reg == kPiaPortB && write && (pia.controlB & kPiaDataSelect) && pia.directionB == kPiaAllOutputs)
            kind = DebugEventSound;
        if (reg == kPiaPortA && (pia.controlA & kPiaDataSelect) &&
            pia.directionA == (write ? kPiaAllOutputs : kPiaTapeInput))
            kind = DebugEventCassette;
        return true;
    }
    uint8_t ignored = 0;
    if (busPeek(address, ignored)) return false;   // ROM or RAM
    kind = DebugEventOtherDevice;
    return true;
}

// --- History --------------------------------------------------------------------------------

size_t checkpointBytes(const Checkpoint& c)
{
    return sizeof c + c.state.size() + c.hits.size() * sizeof c.hits[0] + c.pending.size() * sizeof(Pending);
}

void saveHits(Checkpoint& c)
{
    c.hits.clear();
    for (const Breakpoint& b : e.breaks) c.hits.emplace_back(b.info.id, b.info.hits);
}

void loadHits(const Checkpoint& c)
{
    for (Breakpoint& b : e.breaks) {
        b.info.hits = 0;
        for (const auto& [id, hits] : c.hits) {
            if (id == b.info.id) b.info.hits = hits;
        }
    }
}

// Drops the oldest kept state while the history holds more than it may.
void trimHistory()
{
    auto heldFrames = [] {
        return e.checkpoints.empty() ? 0u : e.frame - e.checkpoints.front().frame;
    };
    while (e.checkpoints.size() > 1 &&
           (heldFrames() > static_cast<uint32_t>(kDebugHistoryFrames + e.checkpointEvery) ||
            e.heldBytes > kDebugHistoryBytes)) {
        e.heldBytes -= checkpointBytes(e.checkpoints.front());
        e.checkpoints.pop_front();
        const Checkpoint& oldest = e.checkpoints.front();
        while (e.undoBase < oldest.undoStart && !e.undo.empty()) {
            e.undo.pop_front();
            ++e.undoBase;
        }
        while (e.firstInputFrame < oldest.frame && !e.inputs.empty()) {
            e.inputs.pop_front();
            ++e.firstInputFrame;
        }
    }
}

// The state kept at the start of `frame`, if any.
Checkpoint* checkpointForFrame(uint32_t frame)
{
    auto it = std::lower_bound(e.checkpoints.begin(), e.checkpoints.end(), frame,
                               [](const Checkpoint& c, uint32_t f) { return c.frame < f; });
    return it != e.checkpoints.end() && it->frame == frame && !it->midFrame ? &*it : nullptr;
}

// Keeps the machine's state here: at the start of frame `frame`, or inside it.
void keepState(uint32_t frame, bool midFrame)
{
    if (e.checkpoints.empty()) {
        e.undo.clear();
        e.undoBase = 0;
    }
    Checkpoint c;
    c.position = debugHook.instructions;
    c.frame = frame;
    c.midFrame = midFrame;
    c.framesRun = runLimits.framesRun;
    c.state.resize(e.stateBytes);
    stateSave(c.state.data(), c.state.size());
    c.strict = strictCheck;
    saveHits(c);
    c.pending = e.pending;
    c.undoStart = e.undoBase + e.undo.size();
    c.writeSerial = e.writeSerial;
    e.heldBytes += checkpointBytes(c);
    e.checkpoints.push_back(std::move(c));
    e.intervalStartSerial = e.writeSerial;
}

// Between two frames: no frame started since attach, or the last one
// reached its end.
bool betweenFrames()
{
    return e.frame == 0 || frameState.ended;
}

// The start of frame e.frame + 1: its input (recorded, or taken live and
// recorded) and a kept state when due; the machine's own frame start
// follows.
void frameBegin()
{
    const uint32_t next = e.frame + 1;
    const uint64_t recordedEnd = e.firstInputFrame + e.inputs.size();
    if (next < recordedEnd && next >= e.firstInputFrame) {
        const FrameInput& in = e.inputs[next - e.firstInputFrame];
        keyMatrix = in.keys;
        frameState.endInterrupt = in.endInterrupt;
    } else {
        if (e.inputs.empty()) e.firstInputFrame = next;
        e.inputs.push_back({keyMatrix, frameState.endInterrupt});
    }

    if (e.mode == ModeScan) {
        // A search backwards only looks: the kept states stay as they are.
    } else if (Checkpoint* kept = checkpointForFrame(next)) {
        // Passing a kept state again: its undo point and hit counts are
        // those of this pass.
        kept->undoStart = e.undoBase + e.undo.size();
        kept->writeSerial = e.writeSerial;
        saveHits(*kept);
        kept->pending = e.pending;
        e.intervalStartSerial = e.writeSerial;
    } else if (e.checkpoints.empty() || (e.checkpoints.back().position <= debugHook.instructions &&
                                         next - e.checkpoints.back().frame >= static_cast<uint32_t>(e.checkpointEvery))) {
        // Only at the newest position: a replay passes the kept states
        // the first pass left.
        keepState(next, false);
    }
    e.heldBytes = 0;
    for (const Checkpoint& c : e.checkpoints) e.heldBytes += checkpointBytes(c);
    e.heldBytes += e.undo.size() * sizeof(UndoEntry) + e.inputs.size() * sizeof(FrameInput);

    e.frame = next;
    trimHistory();
    if (e.timelineOn) {
        e.timelinePrevious.swap(e.timeline);
        e.timeline.clear();
    }
}

void armHandState();

// Puts a kept state back with everything the debugger keeps beside it.
void restore(const Checkpoint& c)
{
    // A search backwards keeps no writers: they stay those of where it
    // started, to be put back from there when it lands.
    if (debugHook.recordWrites) undoTo(c.undoStart);
    stateLoad(c.state.data(), c.state.size());
    debugHook.instructions = c.position;
    runLimits.framesRun = c.framesRun;
    strictCheck = c.strict;
    loadHits(c);
    e.pending = c.pending;
    e.frame = c.midFrame ? c.frame : c.frame - 1;
    frameState.ended = !c.midFrame;
    e.writeSerial = c.writeSerial;
    e.intervalStartSerial = c.writeSerial;
    armHandState();
    updateAskEvery();
}

bool betweenFrames();

// The next state kept inside a frame (a change by hand) ahead of the
// present position: a run that reaches its position takes it over.
void armHandState()
{
    e.handPosition = kDebugNoStopCount;
    for (const Checkpoint& c : e.checkpoints) {
        if (c.midFrame && c.position > debugHook.instructions) {
            e.handPosition = c.position;
            break;
        }
    }
}

// What the run loop asks at by count: a seek's or scan's target, and the
// next change by hand.
void armCount()
{
    const uint64_t target = e.mode == ModeRun ? kDebugNoStopCount : e.target;
    debugHook.stopAtCount = std::min(target, e.handPosition);
}

// A run reached the position of a change by hand: the changed machine
// takes over, as it did when the change was made.
void takeHandState()
{
    for (const Checkpoint& c : e.checkpoints) {
        if (c.midFrame && c.position == debugHook.instructions) {
            stateLoad(c.state.data(), c.state.size());
            strictCheck = c.strict;
            e.pending = c.pending;
            e.intervalStartSerial = c.writeSerial;
            break;
        }
    }
    armHandState();
    armCount();
    updateAskEvery();
}

// A change by hand: the recorded future is forgotten (it is another one
// now) and the changed machine is kept on the spot.
void changedByHand()
{
    if (!debugHook.attached) return;
    const uint64_t here = debugHook.instructions;
    while (!e.checkpoints.empty() && e.checkpoints.back().position >= here) {
        e.heldBytes -= checkpointBytes(e.checkpoints.back());
        e.checkpoints.pop_back();
    }
    while (!e.inputs.empty() && e.firstInputFrame + e.inputs.size() > static_cast<uint64_t>(e.frame) + 1)
        e.inputs.pop_back();
    if (e.frame == 0) return;   // no frame since attach: the first frame start keeps one
    const bool inside = !betweenFrames();
    keepState(inside ? e.frame : e.frame + 1, inside);
    armHandState();
}

// One frame of the machine under the debugger, or what is left of it.
FrameEnd runFrameAttached()
{
    if (quitRequested == kQuitAtFrameEnd) return FrameQuit;
    if (quitRequested == kQuitMessageBox) return FrameMessageBox;
    e.stoppedNow = false;
    const bool outer = e.inRunFrame;
    const uint8_t quiet = debugHook.quiet;
    e.inRunFrame = true;
    debugHook.quiet = 0;
    if (betweenFrames()) machineFrameStart();
    armCount();
    cpuRun(cpu);
    e.inRunFrame = outer;
    debugHook.quiet = quiet;
    return machineFrameFinish();
}

// Runs (seek or scan mode) until the debugger stops at e.target.
bool runToTarget()
{
    for (;;) {
        const FrameEnd end = runFrameAttached();
        if (e.stoppedNow) break;
        if (end != FrameDone) {
            debugHook.stopAtCount = kDebugNoStopCount;
            return false;
        }
    }
    debugHook.stopAtCount = kDebugNoStopCount;
    return true;
}

// Index of the latest kept state at or before `position`; -1 if none.
int checkpointAtOrBefore(uint64_t position)
{
    for (int i = static_cast<int>(e.checkpoints.size()) - 1; i >= 0; --i) {
        if (e.checkpoints[static_cast<size_t>(i)].position <= position) return i;
    }
    return -1;
}

void stopHere(DebugStop stop)
{
    e.stop = std::move(stop);
    e.stoppedNow = true;
    e.step = StepNone;
    e.predicate = nullptr;
    e.resumeSkip = true;
    e.resumePosition = debugHook.instructions;
    updateAskEvery();
}

// Goes to `position` (at or after the oldest kept state); the stop is
// `reason`.
bool seek(uint64_t position)
{
    if (!debugHook.attached) return false;
    const uint64_t here = debugHook.instructions;
    if (position < here) {
        const int k = checkpointAtOrBefore(position);
        if (k < 0) return false;
        restore(e.checkpoints[static_cast<size_t>(k)]);
    } else if (position == here && !betweenFrames()) {
        return true;   // stopped there already
    }
    // Forward from here; at a frame start the frame begins first.
    const RunMode before = e.mode;
    const StepKind step = e.step;
    e.mode = ModeSeek;
    e.step = StepNone;
    e.resumeSkip = false;
    e.target = position;
    updateAskEvery();
    const bool reached = runToTarget();
    e.mode = before;
    e.step = step;
    return reached;
}

}  // namespace

// --- The machine's calls ------------------------------------------------------------------

void debugHookFrameStart()
{
    frameBegin();
}

namespace {

// A stop in a live run: reported to debugRunFrame's caller, or, in a run
// the front end started itself, handed to the stop handler there and then.
DebugAnswer stopLive(const DebugStop& stop)
{
    stopHere(stop);
    if (e.inRunFrame || !e.stopHandler) return DebugAnswerStop;
    e.stoppedNow = false;
    const uint8_t quiet = debugHook.quiet;
    debugHook.quiet = 1;
    const bool goOn = e.stopHandler(e.stopHandlerContext, e.stop);
    debugHook.quiet = quiet;
    if (!goOn) {
        e.stoppedNow = true;
        return DebugAnswerStop;
    }
    return DebugAnswerChanged;
}

}  // namespace

DebugAnswer debugHookInstruction()
{
    const uint64_t position = debugHook.instructions;
    if (position == e.handPosition) {
        takeHandState();
        if (e.mode != ModeRun && position == e.target) {
            stopHere(DebugStop{});
            return DebugAnswerStop;
        }
        // Running on from the changed machine, as after the change.
        e.resumeSkip = true;
        e.resumePosition = position;
        return DebugAnswerChanged;
    }
    const uint16_t pc = cpu.pc;
    bool skip = false;
    if (e.resumeSkip) {
        e.resumeSkip = false;
        skip = position == e.resumePosition;
    }

    // Gathered in a record kept from ask to ask: no allocation per ask.
    DebugStop& found = e.found;
    found.reason = DebugStopNone;
    found.ids.clear();
    if (!e.pending.empty()) {
        for (const Pending& event : e.pending) {
            if (Breakpoint* b = findBreak(event.id); b && b->info.enabled) gather(*b, found, event.reason, &event);
        }
        e.pending.clear();
    }
    if (debugHook.pcMarks[pc >> 3] & (1u << (pc & 7))) {
        // Running on from a stop does not stop at once again; a breakpoint
        // set while stopped still counts its hit there, so that the counts
        // are those of any run through this position.
        DebugStop& ignored = e.ignored;
        ignored.reason = DebugStopNone;
        ignored.ids.clear();
        for (Breakpoint& b : e.breaks) {
            if (!b.info.enabled || b.info.spec.kind != DebugBreakAddress || b.info.spec.address != pc) continue;
            if (skip && b.judgedAt == position) continue;
            b.judgedAt = position;
            gather(b, skip ? ignored : found, DebugStopBreakpoint, nullptr);
        }
    }
    updateAskEvery();

    if (e.mode == ModeSeek) {
        if (position != e.target) return DebugAnswerGoOn;
        stopHere(DebugStop{});
        return DebugAnswerStop;
    }
    if (e.mode == ModeScan) {
        if (position < e.scanBefore) {
            if (e.scanPredicate) {
                if (e.scanFunction(e.scanContext)) {
                    e.haveCandidate = true;
                    e.candidatePosition = position;
                }
            } else if (found.reason != DebugStopNone) {
                e.haveCandidate = true;
                e.candidatePosition = position;
                e.candidate = found;
            }
        }
        if (position != e.target) return DebugAnswerGoOn;
        stopHere(DebugStop{});
        return DebugAnswerStop;
    }

    if (found.reason != DebugStopNone) return stopLive(found);
    // Only stepping out looks at the instruction run last.
    const uint8_t opcode = e.step == StepOut ? peekByte(pc) : 0;
    bool stepDone = false;
    if (position > e.stepStart) {
        switch (e.step) {
        case StepNone:
            break;
        case StepInstruction:
            stepDone = true;
            break;
        case StepOver:
            stepDone = e.stepWaitReturn ? pc == e.stepReturnPc && cpu.s == e.stepReturnS : true;
            break;
        case StepOut:
            stepDone = e.previousKnown && (e.previousOpcode == kOpRts || e.previousOpcode == kOpRti) &&
                       static_cast<uint8_t>(cpu.s) > e.stepS;
            break;
        case StepScanline:
            stepDone = vdp.line != e.stepLine || e.frame != e.stepFrame;
            break;
        case StepFrame:
            stepDone = e.frame != e.stepFrame;
            break;
        case StepPause:
            stepDone = true;
            break;
        case StepUntil:
            stepDone = e.predicate && e.predicate(e.predicateContext);
            break;
        }
    }
    e.previousOpcode = opcode;
    e.previousKnown = true;
    if (stepDone) {
        DebugStop stop;
        stop.reason = e.step == StepPause ? DebugStopPause : e.step == StepUntil ? DebugStopPredicate : DebugStopStep;
        stop.pc = pc;
        stop.description = e.step == StepPause ? "paused" : e.step == StepUntil ? "condition reached" : "step";
        return stopLive(stop);
    }
    return DebugAnswerGoOn;
}

void debugHookCpuRead(uint16_t address)
{
    if (debugHook.quiet) return;
    // The instruction's own bytes are fetches, not data reads.
    const uint16_t at = debugHook.instructionPc;
    const bool own = static_cast<uint16_t>(address - at) < instructionLength(peekByte(at));
    if (!own) {
        for (const Breakpoint& b : e.breaks) {
            const DebugBreakSpec& s = b.info.spec;
            if (!b.info.enabled || s.kind != DebugWatchCpu || !(s.access & DebugAccessRead)) continue;
            if (address < s.address || address >= s.address + s.length) continue;
            pushPending(b.info.id, DebugStopWatchpoint, address, peekByte(address), false);
        }
    }
    uint8_t ignored = 0;
    DebugEventKind kind;
    if (e.timelineOn && !busPeek(address, ignored) && deviceKind(address, false, 0, kind))
        timelineAdd(kind, false, address, 0, at);
}

void debugHookCpuWrite(uint16_t address, uint8_t value)
{
    if (debugHook.quiet) return;
    const int32_t index = busRamIndex(address);
    if (index >= 0) noteWriter(e.ram, static_cast<uint32_t>(index), static_cast<uint32_t>(index));
    for (const Breakpoint& b : e.breaks) {
        const DebugBreakSpec& s = b.info.spec;
        if (!b.info.enabled || s.kind != DebugWatchCpu || !(s.access & DebugAccessWrite)) continue;
        if (address < s.address || address >= s.address + s.length) continue;
        pushPending(b.info.id, DebugStopWatchpoint, address, value, true);
    }
    DebugEventKind kind;
    if (e.timelineOn && index < 0 && deviceKind(address, true, value, kind))
        timelineAdd(kind, true, address, value, debugHook.instructionPc);
}

void debugHookVram(uint16_t address, uint8_t value, bool write)
{
    if (debugHook.quiet) return;
    if (write) noteWriter(e.vram, address, kVramIndexBase + address);
    const DebugAccess access = write ? DebugAccessWrite : DebugAccessRead;
    for (const Breakpoint& b : e.breaks) {
        const DebugBreakSpec& s = b.info.spec;
        if (!b.info.enabled || s.kind != DebugWatchVram || !(s.access & access)) continue;
        if (address < s.address || address >= s.address + s.length) continue;
        pushPending(b.info.id, DebugStopWatchpoint, address, value, write).vram = true;
    }
}

void debugHookVdpRegister(int reg, uint8_t value)
{
    if (debugHook.quiet) return;
    for (const Breakpoint& b : e.breaks) {
        const DebugBreakSpec& s = b.info.spec;
        if (!b.info.enabled || s.kind != DebugBreakVdpRegister || (s.address >= 0 && s.address != reg)) continue;
        pushPending(b.info.id, DebugStopVdpRegister, reg, value, true);
    }
}

void debugHookInterrupt(uint16_t from, bool nmi)
{
    if (debugHook.quiet) return;
    timelineAdd(nmi ? DebugEventNmi : DebugEventIrq, false, nmi ? 0xFFFA : 0xFFFE, 0, from);
    if (e.step == StepOver && !e.stepWaitReturn && e.mode == ModeRun) {
        e.stepWaitReturn = true;
        e.stepReturnPc = from;
        e.stepReturnS = static_cast<uint8_t>(cpu.s + kInterruptPushes);
    }
    for (const Breakpoint& b : e.breaks) {
        if (!b.info.enabled || b.info.spec.kind != DebugBreakInterrupt) continue;
        // `write` marks the non-maskable one; pc is where the program was.
        Pending& event = pushPending(b.info.id, DebugStopInterrupt, -1, 0, nmi);
        event.pc = from;
        event.target = cpu.pc;
    }
}

DebugAnswer debugHookIllegalOpcode(uint8_t opcode, uint16_t pc)
{
    if (!debugHook.attached) return DebugAnswerGoOn;
    DebugStop found;
    for (Breakpoint& b : e.breaks) {
        if (b.info.enabled && b.info.spec.kind == DebugBreakIllegalOpcode) gather(b, found, DebugStopIllegalOpcode, nullptr);
    }
    if (found.reason == DebugStopNone) return DebugAnswerGoOn;
    --debugHook.instructions;   // it did not run
    found.pc = pc;
    found.value = opcode;
    found.description = "undocumented opcode " + hex(opcode, 2) + " at " + hex(pc, 4);
    e.pending.clear();
    return stopLive(found);
}

void debugHookStrict()
{
    if (debugHook.quiet || !anyEnabled(DebugBreakStrict)) return;
    const std::string text = strictDescribe(strictCheck.broken);
    for (const Breakpoint& b : e.breaks) {
        if (!b.info.enabled || b.info.spec.kind != DebugBreakStrict) continue;
        Pending& event = pushPending(b.info.id, DebugStopStrict, -1, 0, false);
        event.pc = strictCheck.broken.pc;
        event.text = text;
    }
    strictCheck.broken = StrictBreak{};   // the next one breaks too
}

// --- Attach -------------------------------------------------------------------------------

void debugAttach()
{
    if (debugHook.attached) return;
    debugHook.attached = true;
    for (Breakpoint& b : e.breaks) {
        b.info.hits = 0;   // counted from the new history's start
        b.setAt = 0;
        b.judgedAt = ~uint64_t{0};
    }
    debugHook.instructions = 0;
    debugHook.stopAtCount = kDebugNoStopCount;
    e.ram.assign(kDebugCpuSpace, Writer{});
    e.vram.assign(kDebugVramSpace, Writer{});
    e.undo.clear();
    e.undoBase = 0;
    e.checkpoints.clear();
    e.inputs.clear();
    e.firstInputFrame = 1;
    e.frame = 0;
    e.writeSerial = 0;
    e.intervalStartSerial = 0;
    e.pending.clear();
    e.step = StepNone;
    e.mode = ModeRun;
    e.resumeSkip = false;
    e.stateBytes = stateSaveSize();
    const uint64_t wanted = uint64_t{kDebugHistoryFrames} * e.stateBytes;
    e.checkpointEvery = std::max<int>(kDebugMinCheckpointEvery, static_cast<int>((wanted + kStateBudget - 1) / kStateBudget));
    e.heldBytes = 0;
    e.stop = DebugStop{};
    e.stop.reason = DebugStopEntry;
    e.stop.pc = cpu.pc;
    e.stop.description = "entry";
    updateMarks();
    updateAskEvery();
}

void debugDetach()
{
    if (!debugHook.attached) return;
    debugHook.attached = false;
    debugHook.askEvery = false;
    debugHook.stopAtCount = kDebugNoStopCount;
    ++debugHook.pagesGeneration;
    e.ram.clear();
    e.ram.shrink_to_fit();
    e.vram.clear();
    e.vram.shrink_to_fit();
    e.undo.clear();
    e.checkpoints.clear();
    e.inputs.clear();
    e.pending.clear();
    e.timeline.clear();
    e.timelinePrevious.clear();
    e.heldBytes = 0;
    e.step = StepNone;
}

bool debugAttached() { return debugHook.attached; }

void debugSetOutputSink(DebugOutputSink sink, void* context)
{
    e.sink = sink;
    e.sinkContext = context;
}

void debugSetSymbolResolver(DebugSymbolResolver resolver, void* context)
{
    e.resolver = resolver;
    e.resolverContext = context;
}

void debugSetStopHandler(DebugStopHandler handler, void* context)
{
    e.stopHandler = handler;
    e.stopHandlerContext = context;
}

// --- Breakpoints -------------------------------------------------------------------------

int debugBreakAdd(const DebugBreakSpec& spec, std::string* error)
{
    std::string why;
    auto refuse = [&](const std::string& text) {
        if (error) *error = text;
        return 0;
    };
    Breakpoint b;
    b.info.spec = spec;
    switch (spec.kind) {
    case DebugBreakAddress:
        if (spec.address < 0 || spec.address >= kDebugCpuSpace) return refuse("address outside $0000-$FFFF");
        break;
    case DebugWatchCpu:
    case DebugWatchVram: {
        const int32_t space = spec.kind == DebugWatchCpu ? kDebugCpuSpace : kDebugVramSpace;
        if (spec.length < 1) return refuse("a watchpoint watches 1 byte or more");
        if (spec.address < 0 || spec.address >= space || spec.length > space - spec.address)
            return refuse(spec.kind == DebugWatchCpu ? "range outside $0000-$FFFF" : "range outside video RAM $0000-$3FFF");
        if (!(spec.access & DebugAccessReadWrite)) return refuse("a watchpoint watches reads, writes or both");
        break;
    }
    case DebugBreakVdpRegister:
        if (spec.address < -1 || spec.address >= kVdpRegisters) return refuse("video registers are 0-7 (or -1 for any)");
        break;
    case DebugBreakInterrupt:
    case DebugBreakIllegalOpcode:
    case DebugBreakStrict:
        break;
    default:
        return refuse("unknown breakpoint kind");
    }
    if (!spec.condition.empty()) {
        if (!exprParse(spec.condition, b.condition, why)) return refuse("condition: " + why);
        if (!namesKnown(b.condition, why)) return refuse("condition: " + why);
        b.hasCondition = true;
    }
    if (!parseHitCondition(spec.hitCondition, b.hit, why)) return refuse(why);
    if (!spec.logMessage.empty()) {
        if (!parseLog(spec.logMessage, b.log, why)) return refuse(why);
        for (const LogPiece& piece : b.log) {
            if (piece.slot && !namesKnown(piece.expr, why)) return refuse("log message slot {" + piece.text + "}: " + why);
        }
    }
    b.info.id = e.nextId++;
    b.setAt = debugHook.attached ? debugHook.instructions : 0;
    e.breaks.push_back(std::move(b));
    updateMarks();
    if (error) error->clear();
    return e.breaks.back().info.id;
}

bool debugBreakRemove(int id)
{
    auto it = std::find_if(e.breaks.begin(), e.breaks.end(), [id](const Breakpoint& b) { return b.info.id == id; });
    if (it == e.breaks.end()) return false;
    e.breaks.erase(it);
    e.pending.erase(std::remove_if(e.pending.begin(), e.pending.end(), [id](const Pending& p) { return p.id == id; }),
                    e.pending.end());
    updateMarks();
    updateAskEvery();
    return true;
}

void debugBreakClear()
{
    e.breaks.clear();
    e.pending.clear();
    updateMarks();
    updateAskEvery();
}

bool debugBreakEnable(int id, bool enabled)
{
    Breakpoint* b = findBreak(id);
    if (!b) return false;
    b->info.enabled = enabled;
    updateMarks();
    return true;
}

std::vector<DebugBreakInfo> debugBreakList()
{
    std::vector<DebugBreakInfo> list;
    for (const Breakpoint& b : e.breaks) list.push_back(b.info);
    return list;
}

bool debugBreakGet(int id, DebugBreakInfo& info)
{
    const Breakpoint* b = findBreak(id);
    if (!b) return false;
    info = b->info;
    return true;
}

// --- Stops and running -------------------------------------------------------------------

const DebugStop& debugLastStop() { return e.stop; }

const char* debugStopReasonName(DebugStopReason reason)
{
    switch (reason) {
    case DebugStopNone: return "none";
    case DebugStopBreakpoint: return "breakpoint";
    case DebugStopWatchpoint: return "watchpoint";
    case DebugStopVdpRegister: return "video register";
    case DebugStopInterrupt: return "interrupt";
    case DebugStopIllegalOpcode: return "undocumented opcode";
    case DebugStopStrict: return "hardware rule";
    case DebugStopStep: return "step";
    case DebugStopPause: return "pause";
    case DebugStopEntry: return "entry";
    case DebugStopHistoryStart: return "start of history";
    case DebugStopPredicate: return "condition reached";
    case DebugStopMonitorQuit: return "monitor quit";
    }
    return "?";
}

DebugRunResult debugRunFrame()
{
    DebugRunResult result;
    if (!debugHook.attached) {
        result.end = machineRunFrame();
        return result;
    }
    e.mode = ModeRun;
    result.end = runFrameAttached();
    if (e.stoppedNow) {
        result.end = FrameStopped;
        result.stop = e.stop;
    } else if (result.end == FrameStopped) {
        e.stop = DebugStop{};
        e.stop.reason = DebugStopMonitorQuit;
        e.stop.pc = cpu.pc;
        e.stop.description = "the monitor ended the run";
        result.stop = e.stop;
    }
    return result;
}

DebugRunResult debugRunFrames(uint64_t maxFrames)
{
    DebugRunResult result;
    for (uint64_t frames = 0; maxFrames == 0 || frames < maxFrames;) {
        result = debugRunFrame();
        if (result.stop.reason != DebugStopNone || result.end != FrameDone) return result;
        ++frames;
    }
    return result;
}

namespace {

void request(StepKind kind)
{
    e.step = kind;
    e.stepStart = debugHook.instructions;
    e.stepS = cpu.s;
    e.stepLine = vdp.line;
    e.stepFrame = e.frame;
    e.stepWaitReturn = false;
    e.previousKnown = false;
    // The machine stands before the instruction at this position: running
    // on does not stop there again.
    e.resumeSkip = true;
    e.resumePosition = debugHook.instructions;
    if (kind == StepOver && peekByte(cpu.pc) == kOpJsr) {
        e.stepWaitReturn = true;
        e.stepReturnPc = static_cast<uint16_t>(cpu.pc + kJsrLength);
        e.stepReturnS = cpu.s;
    }
    updateAskEvery();
}

}  // namespace

void debugContinue() { request(StepNone); }
void debugStepInstruction() { request(StepInstruction); }
void debugStepOver() { request(StepOver); }
void debugStepOut() { request(StepOut); }
void debugStepScanline() { request(StepScanline); }
void debugStepFrame() { request(StepFrame); }
void debugPause() { request(StepPause); }

void debugRunUntil(DebugPredicate predicate, void* context)
{
    request(StepUntil);
    e.predicate = predicate;
    e.predicateContext = context;
}

// --- Backwards ---------------------------------------------------------------------------

bool debugSeek(uint64_t position)
{
    if (!debugHook.attached || position < debugOldestPosition()) return false;
    const bool reached = seek(position);
    if (reached) {
        e.stop = DebugStop{};
        e.stop.reason = DebugStopStep;
        e.stop.pc = cpu.pc;
        e.stop.description = "moved to position " + std::to_string(position);
    }
    return reached;
}

bool debugStepBack()
{
    const uint64_t here = debugHook.instructions;
    if (!debugHook.attached || e.checkpoints.empty() || here <= debugOldestPosition()) return false;
    if (!seek(here - 1)) return false;
    e.stop = DebugStop{};
    e.stop.reason = DebugStopStep;
    e.stop.pc = cpu.pc;
    e.stop.description = "stepped back";
    return true;
}

namespace {

// Scans backwards from the present in growing spans of kept intervals for
// the latest position before it where a stop (or the predicate) happens.
// Leaves the machine there (true) or where it was (false).
bool scanBack(bool predicate)
{
    const uint64_t here = debugHook.instructions;
    int last = checkpointAtOrBefore(here == 0 ? 0 : here - 1);
    if (last < 0 || here <= debugOldestPosition()) return false;
    uint64_t end = here;
    int span = 1;
    e.scanPredicate = predicate;
    // Without a write watchpoint the search needs no writers: RAM writes
    // then take the machine's direct pages.
    const bool watchesWrites = std::any_of(e.breaks.begin(), e.breaks.end(), [](const Breakpoint& b) {
        return b.info.enabled && b.info.spec.kind == DebugWatchCpu && (b.info.spec.access & DebugAccessWrite);
    });
    debugHook.recordWrites = watchesWrites;
    ++debugHook.pagesGeneration;
    auto writersBack = [] {
        if (debugHook.recordWrites) return;
        debugHook.recordWrites = true;
        ++debugHook.pagesGeneration;
    };
    while (last >= 0) {
        const int first = std::max(0, last - span + 1);
        restore(e.checkpoints[static_cast<size_t>(first)]);
        e.mode = ModeScan;
        e.step = StepNone;
        e.resumeSkip = false;
        e.haveCandidate = false;
        e.scanBefore = here;
        e.target = end;
        updateAskEvery();
        runToTarget();
        e.mode = ModeRun;
        if (e.haveCandidate) {
            e.scanPredicate = false;
            writersBack();
            const DebugStop found = e.candidate;
            seek(e.candidatePosition);
            e.stop = found;
            if (predicate) {
                e.stop = DebugStop{};
                e.stop.reason = DebugStopPredicate;
                e.stop.pc = cpu.pc;
                e.stop.description = "condition reached";
            }
            return true;
        }
        end = e.checkpoints[static_cast<size_t>(first)].position;
        last = first - 1;
        span *= 2;
    }
    e.scanPredicate = false;
    writersBack();
    return false;   // the machine is at the oldest kept state
}

}  // namespace

DebugStop debugReverseContinue()
{
    if (!debugHook.attached || e.checkpoints.empty()) return e.stop;
    if (!scanBack(false)) {
        seek(debugOldestPosition());
        e.stop = DebugStop{};
        e.stop.reason = DebugStopHistoryStart;
        e.stop.pc = cpu.pc;
        e.stop.description = "reached the start of the history";
    }
    return e.stop;
}

bool debugSearchBack(DebugPredicate predicate, void* context)
{
    if (!debugHook.attached || e.checkpoints.empty() || !predicate) return false;
    e.scanFunction = predicate;
    e.scanContext = context;
    const uint64_t here = debugHook.instructions;
    const bool found = scanBack(true);
    e.scanFunction = nullptr;
    if (!found) {
        // Back to where the search started, with the stop that was shown:
        // from the kept state before it, which also puts its writers back.
        const DebugStop shown = e.stop;
        const int k = checkpointAtOrBefore(here);
        if (k >= 0) restore(e.checkpoints[static_cast<size_t>(k)]);
        seek(here);
        e.stop = shown;
    }
    return found;
}

uint64_t debugPosition() { return debugHook.instructions; }

uint64_t debugOldestPosition()
{
    return e.checkpoints.empty() ? debugHook.instructions : e.checkpoints.front().position;
}

int debugHistoryFrames()
{
    return e.checkpoints.empty() ? 0 : static_cast<int>(e.frame - e.checkpoints.front().frame);
}

size_t debugHistoryBytes() { return e.heldBytes; }
int debugCheckpointEvery() { return e.checkpointEvery; }

// --- Provenance --------------------------------------------------------------------------

namespace {
DebugWriter writerOf(const Writer& w)
{
    DebugWriter out;
    if (w.serial == 0) return out;
    out.known = true;
    out.pc = w.pc;
    out.frame = w.frame;
    out.scanline = w.line;
    return out;
}
}  // namespace

DebugWriter debugRamWriter(uint16_t address)
{
    const int32_t index = busRamIndex(address);
    if (index < 0 || e.ram.empty()) return DebugWriter{};
    return writerOf(e.ram[static_cast<size_t>(index)]);
}

DebugWriter debugVramWriter(uint16_t address)
{
    if (e.vram.empty()) return DebugWriter{};
    return writerOf(e.vram[address & kVramAddressMask]);
}

// --- Machine access -----------------------------------------------------------------------

uint8_t debugPeek(uint16_t address, bool* readable)
{
    uint8_t value = 0xFF;
    const bool ok = busPeek(address, value);
    if (!ok && machineMemory.image) value = machineMemory.image[address];
    if (readable) *readable = ok;
    return value;
}

bool debugPoke(uint16_t address, uint8_t value)
{
    const int32_t index = busRamIndex(address);
    if (index < 0 || !machineMemory.image) return false;
    if (settings.saloraMode) {
        // The mirrored RAM keeps its three copies equal.
        for (int copy = 0; copy < 3 && index < 0x1000; ++copy) machineMemory.image[index + copy * 0x4000] = value;
        if (index >= 0x1000) machineMemory.image[index] = value;
    } else {
        machineMemory.image[index] = value;
    }
    changedByHand();
    return true;
}

uint8_t debugVramPeek(uint16_t address)
{
    return vdp.vram ? vdp.vram[address & kVramAddressMask] : 0;
}

void debugVramPoke(uint16_t address, uint8_t value)
{
    if (!vdp.vram) return;
    vdp.vram[address & kVramAddressMask] = value;
    changedByHand();
}

namespace {
struct RegisterName {
    const char* name;
    int which;     // 0-5 registers A X Y S P PC; 6+ flag bit
    uint8_t flag;
};
constexpr RegisterName kRegisterNames[] = {
    {"A", 0, 0}, {"X", 1, 0}, {"Y", 2, 0}, {"S", 3, 0}, {"P", 4, 0}, {"PC", 5, 0},
    {"C", 6, kCpuFlagC}, {"Z", 6, kCpuFlagZ}, {"I", 6, kCpuFlagI}, {"D", 6, kCpuFlagD},
    {"V", 6, kCpuFlagV}, {"N", 6, kCpuFlagN},
};
const RegisterName* registerNamed(const std::string& name)
{
    std::string upper = name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const RegisterName& r : kRegisterNames) {
        if (upper == r.name) return &r;
    }
    return nullptr;
}
}  // namespace

bool debugRegisterGet(const std::string& name, int32_t& value)
{
    const RegisterName* r = registerNamed(name);
    if (!r) return false;
    switch (r->which) {
    case 0: value = cpu.a; break;
    case 1: value = cpu.x; break;
    case 2: value = cpu.y; break;
    case 3: value = cpu.s; break;
    case 4: value = cpu.p; break;
    case 5: value = cpu.pc; break;
    default: value = (cpu.p & r->flag) != 0; break;
    }
    return true;
}

bool debugRegisterSet(const std::string& name, int32_t value)
{
    const RegisterName* r = registerNamed(name);
    if (!r) return false;
    const int32_t limit = r->which == 5 ? 0xFFFF : r->which == 6 ? 1 : 0xFF;
    if (value < 0 || value > limit) return false;
    switch (r->which) {
    case 0: cpu.a = static_cast<uint8_t>(value); break;
    case 1: cpu.x = static_cast<uint8_t>(value); break;
    case 2: cpu.y = static_cast<uint8_t>(value); break;
    case 3: cpu.s = static_cast<uint8_t>(value); break;
    case 4: cpu.p = static_cast<uint8_t>(value); break;
    case 5: cpu.pc = static_cast<uint16_t>(value); break;
    default: cpu.p = static_cast<uint8_t>(value ? cpu.p | r->flag : cpu.p & ~r->flag); break;
    }
    changedByHand();
    return true;
}

void debugMachineChanged()
{
    changedByHand();
}

int debugDisassemble(uint16_t address, std::string& text)
{
    char buffer[kDisassemblyBufferSize];
    const int length = disassembleWith(buffer, address, [](uint16_t a) { return debugPeek(a); });
    text = buffer;
    return length;
}

uint32_t debugFrame() { return e.frame; }
int32_t debugScanline() { return vdp.line; }
uint64_t debugCycles() { return cycleClock.load(std::memory_order_relaxed); }

bool debugEvaluate(const std::string& text, int32_t& value, std::string* error)
{
    Expr expr;
    std::string why;
    if (!exprParse(text, expr, why) || !evaluate(expr, value, why)) {
        if (error) *error = why;
        return false;
    }
    if (error) error->clear();
    return true;
}

std::string debugInterpolate(const std::string& text)
{
    std::vector<LogPiece> pieces;
    std::string error;
    if (!parseLog(text, pieces, error)) return error;
    return interpolate(pieces);
}

void debugTimelineEnable(bool on)
{
    e.timelineOn = on;
    if (!on) {
        e.timeline.clear();
        e.timelinePrevious.clear();
    }
}

const std::vector<DebugEvent>& debugTimelineFrame() { return e.timeline; }
const std::vector<DebugEvent>& debugTimelinePreviousFrame() { return e.timelinePrevious; }

ExprMachine exprLiveMachine()
{
    ExprMachine m;
    m.reg = liveRegister;
    m.peek = livePeek;
    m.vramPeek = liveVramPeek;
    m.name = liveName;
    return m;
}
