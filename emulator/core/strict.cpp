// The hardware-rules check: the spacing of video memory accesses and the
// stack pointer's wrap.
#include "core/strict.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "core/debughook.h"
#include "core/labels.h"
#include "core/machine.h"
#include "video/vdp.h"

StrictCheck strictCheck;

namespace {

constexpr int kRegisterMode1 = 1;       // the video register with the display switch
constexpr uint64_t kNanosecondsPerSecond = 1000000000;
constexpr uint64_t kFramesPerSecond = 1000 / kFrameMilliseconds;   // 50
// 127 x 313 x 50 = 1,987,550: a cycle lasts about 503 ns.
constexpr uint64_t kCyclesPerSecond = uint64_t{kCyclesPerLine} * kLinesPerFrame * kFramesPerSecond;

// The spacing each condition needs, from TI's data manual, section 2.1.5:
// the processor's window comes at least once every 16 memory cycles in
// graphics I and II (6 us), once in four in multicolour and once in three
// in text mode while the picture is drawn, at once outside it; then the
// access itself takes 2 us (table 2.2). The manual gives that time to one
// digit, so it is read as its lower end, 1.5 us: a program that keeps the
// documented spacing is never flagged, and one that breaks it by more than
// that half microsecond always is. A memory cycle is two of the chip's
// 5.32 MHz cycles, about 372 ns.
struct VideoRule {
    uint64_t nanoseconds;   // the least spacing after an access
    const char* condition;  // for the message
};
constexpr VideoRule kVideoRules[] = {
    {1500, "in the vertical border or with the display off"},  // StrictVideoBlank: the access alone
    {7500, "while a graphics I or II picture line is drawn"},   // StrictVideoGraphics: 6 + 1.5
    {3000, "while a multicolour picture line is drawn"},        // StrictVideoMulticolour: 4 x 0.372 + 1.5
    {2600, "while a text-mode picture line is drawn"},          // StrictVideoText: 3 x 0.372 + 1.5
};

StrictVideoCondition videoCondition()
{
    const bool picture = vdp.line >= kFirstPictureLine && vdp.line < kFirstPictureLine + kPictureRows;
    if (!picture || !(vdp.registers[kRegisterMode1] & kR1DisplayEnable)) return StrictVideoBlank;
    switch (vdp.screenMode) {
    case ScreenText: return StrictVideoText;
    case ScreenMulticolour: return StrictVideoMulticolour;
    default: return StrictVideoGraphics;
    }
}

uint64_t cyclesToNanoseconds(uint64_t cycles)
{
    return cycles * kNanosecondsPerSecond / kCyclesPerSecond;
}

void recordBreak(StrictRule rule)
{
    if (strictCheck.broken.rule != StrictRuleNone) return;   // the first one counts
    StrictBreak& b = strictCheck.broken;
    b.rule = rule;
    b.frame = runLimits.framesRun + 1;
    b.scanline = vdp.line;
    b.pc = strictCheck.instructionPc;
}

std::string microseconds(uint64_t nanoseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f us", static_cast<double>(nanoseconds) / 1000.0);
    return text;
}

// " (name)" for a labelled address, " (name+N)" inside the code after the
// nearest label below it, empty without labels.
std::string labelOf(uint16_t address)
{
    const auto& all = labelTable.byAddress;
    auto after = std::upper_bound(all.begin(), all.end(), address,
                                  [](uint16_t a, const Label& label) { return a < label.address; });
    if (after == all.begin()) return "";
    const uint16_t base = std::prev(after)->address;
    std::string text = std::string(" (") + labelAt(base);
    if (address != base) text += "+" + std::to_string(address - base);
    return text + ")";
}

} // namespace

void strictStart(bool on)
{
    strictCheck = StrictCheck{};
    strictCheck.on = on;
}

void strictVideoAccess()
{
    const StrictVideoCondition now = videoCondition();
    if (strictCheck.accessSeen) {
        const uint64_t since = strictCheck.clock - strictCheck.lastAccess;
        // The chip's condition can change between the two accesses (the
        // picture ends, the display is switched off): the more lenient of
        // the two is taken.
        const VideoRule& before = kVideoRules[strictCheck.lastCondition];
        const VideoRule& after = kVideoRules[now];
        const StrictVideoCondition lenient =
            before.nanoseconds <= after.nanoseconds ? strictCheck.lastCondition : now;
        if (since * kNanosecondsPerSecond < kVideoRules[lenient].nanoseconds * kCyclesPerSecond &&
            strictCheck.broken.rule == StrictRuleNone) {
            recordBreak(StrictRuleVideoSpacing);
            strictCheck.broken.sinceCycles = since;
            strictCheck.broken.condition = lenient;
            if (debugHook.attached) [[unlikely]] debugHookStrict();
        }
    }
    strictCheck.accessSeen = true;
    strictCheck.lastAccess = strictCheck.clock;
    strictCheck.lastCondition = now;
}

void strictStackWrap(bool push)
{
    if (strictCheck.broken.rule != StrictRuleNone) return;
    recordBreak(StrictRuleStackWrap);
    strictCheck.broken.push = push;
    if (debugHook.attached) [[unlikely]] debugHookStrict();
}

std::string strictDescribe(const StrictBreak& b)
{
    std::string text;
    if (b.rule == StrictRuleVideoSpacing) {
        const VideoRule& rule = kVideoRules[b.condition];
        text = "video access spacing: two video memory accesses " + std::to_string(b.sinceCycles) + " cycles (" +
               microseconds(cyclesToNanoseconds(b.sinceCycles)) + ") apart; the chip needs " +
               microseconds(rule.nanoseconds) + " " + rule.condition;
    } else if (b.rule == StrictRuleStackWrap) {
        text = b.push ? "stack wrap: a push with the stack pointer at $00" : "stack wrap: a pull with the stack pointer at $FF";
    } else {
        return "no rule broken";
    }
    char where[96];
    std::snprintf(where, sizeof where, "; frame %llu, scanline %d, PC $%04X", static_cast<unsigned long long>(b.frame),
                  int{b.scanline}, unsigned{b.pc});
    text += where;
    text += labelOf(b.pc);
    return text;
}
