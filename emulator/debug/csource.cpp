// The C call stack, frame base, line steps and names for expressions.
#include "debug/csource.h"

#include <algorithm>
#include <cstdio>

#include "core/cpu6502.h"
#include "debug/debugger.h"

namespace {

constexpr uint16_t kStackTop = 0x01FF;        // last byte of the stack page
constexpr uint8_t kOpcodeLdyImmediate = 0xA0; // ldy #N before a jsr subysp
constexpr char kSpName[] = "sp";              // cc65's argument stack pointer
constexpr char kMainName[] = "main";          // the C program's outermost function

uint16_t peekWord(uint16_t address)
{
    return static_cast<uint16_t>(debugPeek(address) | debugPeek(static_cast<uint16_t>(address + 1)) << 8);
}

CFrame makeFrame(uint16_t pc)
{
    CFrame frame{pc, dbgFunctionAt(pc), dbgLineAt(pc), {}};
    if (frame.function && frame.function->c) {
        frame.name = frame.function->name;
    } else {
        frame.name = symbolNear(pc);
        if (frame.name.empty()) {
            char text[8];
            std::snprintf(text, sizeof text, "$%04X", pc);
            frame.name = text;
        }
    }
    return frame;
}

// Whether the JSR at `jsr` is a call that returns into code: a JSR whose
// target and return place are code the information knows. A JSR straight
// into `callee`'s function is the usual case; with -O a function's last
// call can be a JMP (a tail call), so the caller's own frame is gone and
// the JSR found leads to a function that jumped on.
bool knownCode(uint16_t address)
{
    return dbgFunctionAt(address) != nullptr || !symbolNear(address).empty();
}

bool callsInto(uint16_t jsr, const CFrame& callee)
{
    if (debugPeek(jsr) != kOpcodeJsr) return false;
    const uint16_t target = peekWord(static_cast<uint16_t>(jsr + 1));
    if (callee.function && dbgFunctionAt(target) == callee.function) return true;
    return knownCode(target) && knownCode(static_cast<uint16_t>(jsr + 3));
}

bool isMain(const CFrame& frame)
{
    return frame.function && frame.function->c && frame.function->name == kMainName;
}

bool spAddress(uint16_t& address)
{
    return symbolFind(kSpName, address);
}

// The bytes of locals of `fn`: the lowest offset's distance below F.
int localsBytes(const DbgFunction& fn)
{
    int lowest = 0;
    for (const DbgLocal& local : fn.locals) lowest = std::min(lowest, local.offset);
    return -lowest;
}

bool hasParameters(const DbgFunction& fn)
{
    for (const DbgLocal& local : fn.locals)
        if (local.offset >= 0) return true;
    return false;
}

// The C line (index in debugInfo.lines) of the innermost frame's function
// that comes first after its entry line: the first statement.
const DbgLine* lineAfter(const DbgFunction& fn, const DbgLine* entryLine)
{
    const DbgLine* best = nullptr;
    uint16_t bestStart = 0xFFFF;
    for (const DbgRange& range : fn.ranges)
        for (uint32_t a = range.start; a < range.end; ++a) {
            const DbgLine* line = dbgLineAt(static_cast<uint16_t>(a));
            if (line && line != entryLine && line->kind == kDbgLineC && a < bestStart && cLineStart(static_cast<uint16_t>(a))) {
                best = line;
                bestStart = static_cast<uint16_t>(a);
            }
        }
    return best;
}

struct StepContext {
    CStepKind kind;
    uint8_t depth;   // S when the step began
};
StepContext stepContext;

bool notDeeper(uint8_t s, uint8_t depth)
{
    return s >= depth;
}

bool stepPredicate(void* context)
{
    const auto* step = static_cast<const StepContext*>(context);
    if (!cLineStart(cpu.pc)) return false;
    return step->kind == CStepIn || notDeeper(cpu.s, step->depth);
}

bool backPredicate(void* context)
{
    const auto* depth = static_cast<const uint8_t*>(context);
    return cLineStart(cpu.pc) && notDeeper(cpu.s, *depth);
}
uint8_t backDepth;

} // namespace

std::vector<CFrame> cCallStack(int32_t place)
{
    std::vector<CFrame> frames;
    frames.push_back(makeFrame(place >= 0 ? static_cast<uint16_t>(place) : cpu.pc));
    for (uint32_t at = kStackPage + cpu.s + 1u; at + 1 <= kStackTop && frames.size() < kCallStackMax; ++at) {
        const uint16_t word = peekWord(static_cast<uint16_t>(at));
        const uint16_t jsr = static_cast<uint16_t>(word - 2);
        if (isMain(frames.back())) break;   // what calls main is the start-up, not the program
        if (!callsInto(jsr, frames.back())) continue;
        frames.push_back(makeFrame(jsr));
        ++at;   // past the word's high byte
    }
    return frames;
}

bool cFrameBase(uint16_t& base)
{
    const DbgFunction* fn = dbgFunctionAt(cpu.pc);
    uint16_t sp = 0;
    if (!fn || !fn->c || !spAddress(sp)) return false;
    const DbgLine* here = dbgLineAt(cpu.pc);
    const DbgLine* entryLine = dbgLineAt(fn->entry);
    const uint16_t stack = peekWord(sp);
    // In the entry line of a function with parameters the last one is not
    // yet pushed.
    if (hasParameters(*fn) && here == entryLine) return false;
    const int locals = localsBytes(*fn);
    if (locals == 0) {
        base = stack;
        return true;
    }
    // The first statement's first instruction makes the locals.
    const DbgLine* first = hasParameters(*fn) ? lineAfter(*fn, entryLine) : entryLine;
    if (first == nullptr || first->ranges.empty()) return false;
    uint16_t make = first->ranges.front().start;
    for (const DbgRange& range : first->ranges)
        if (dbgFunctionAt(range.start) == fn) make = std::min<uint16_t>(make, range.start);
    const uint8_t opcode = debugPeek(make);
    const uint16_t jsrAt = opcode == kOpcodeLdyImmediate ? static_cast<uint16_t>(make + 2) : make;
    if (debugPeek(jsrAt) != kOpcodeJsr) return false;
    const bool made = here != first || cpu.pc > jsrAt;
    base = static_cast<uint16_t>(stack + (made ? locals : 0));
    return true;
}

bool cLocalAddress(const std::string& name, uint16_t& address)
{
    const DbgFunction* fn = dbgFunctionAt(cpu.pc);
    if (!fn) return false;
    for (const DbgLocal& local : fn->locals)
        if (local.name == name) {
            uint16_t base = 0;
            if (!cFrameBase(base)) return false;
            address = static_cast<uint16_t>(base + local.offset);
            return true;
        }
    return false;
}

bool cLineStart(uint16_t address)
{
    if (!dbginfoLoaded()) return false;
    const int32_t index = debugInfo.cLineAt[address];
    if (index < 0) return false;
    for (const DbgRange& range : debugInfo.lines[static_cast<size_t>(index)].ranges)
        if (range.start == address) return true;
    return false;
}

void cStepLine(CStepKind kind)
{
    if (!dbginfoLoaded() || dbgLineAt(cpu.pc) == nullptr) {
        if (kind == CStepOver) debugStepOver();
        else debugStepInstruction();
        return;
    }
    stepContext = StepContext{kind, cpu.s};
    debugRunUntil(stepPredicate, &stepContext);
}

bool cStepBackLine()
{
    if (!dbginfoLoaded()) return debugStepBack();
    backDepth = cpu.s;
    return debugSearchBack(backPredicate, &backDepth);
}

bool cResolveName(void*, const std::string& name, int32_t& value)
{
    uint16_t address = 0;
    if (cLocalAddress(name, address)) {
        value = debugPeek(address);
        return true;
    }
    if (const DbgGlobal* global = dbgGlobalFind(name); global && global->name == name) {
        value = global->size == 2 ? peekWord(global->address) : debugPeek(global->address);
        return true;
    }
    if (symbolFind(name, address)) {
        value = address;
        return true;
    }
    return false;
}
