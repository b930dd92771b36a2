// The processor: the verdicts of the instruction test programs, reset,
// cycle accounting, interrupt entry, the run loop's dealings with the
// scanline hook, single bus accesses and undocumented opcodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include <cstring>

#include "core/bus.h"
#include "core/cpu6502.h"
#include "core_programs.h"
#include "machine_harness.h"
#include "process.h"
#include "video/vdp.h"

// Expects the program to begin with three jump-table entries. With kProgramLoad at 0x4000 the IRQ
// vector becomes 0x4003 and the NMI vector 0x4006, so an interrupt lands on a JMP that leads on to
// the handler.
bool bootTestProgram(const std::string& name)
{
    // A failed boot leaves the vectors untouched and returns false, which callers turn into a
    // stopped test with ASSERT_TRUE.
    if (!harnessBoot(ModelCsl, programPath(name), kProgramLoad)) return false;
    uint8_t* image = machineMemory.image;
    const uint16_t irq = kProgramLoad + 3;
    const uint16_t nmi = kProgramLoad + 6;
    // Vectors are stored low byte first: 0x4003 goes in as 03 at 0xFFFE and 40 at 0xFFFF. The
    // reset vector at 0xFFFC is left as the boot set it.
    image[0xFFFE] = static_cast<uint8_t>(irq);
    image[0xFFFF] = static_cast<uint8_t>(irq >> 8);
    image[0xFFFA] = static_cast<uint8_t>(nmi);
    image[0xFFFB] = static_cast<uint8_t>(nmi >> 8);
    return true;
}

namespace {

constexpr uint64_t kInstructionBudget = 2000000;  // far more than any program needs
// The verdict is polled only between slices, so a program may run on for up to 999 instructions
// after writing it and must leave the byte alone from then on.
constexpr uint64_t kSliceInstructions = 1000;

// Timing program entries (asm/timing.s).
enum TimingEntry {
    // The values are jump-table indices for programEntry(), not addresses: entry 3 is the JMP at
    // 0x4009, whose target is read from 0x400A and 0x400B. Entries 1 and 2 are the IRQ and NMI
    // handlers that bootTestProgram() wires up, so they are left out here.
    EntrySpin = 0, EntryBranchForward = 3, EntryBranchBack = 4, EntryLoadAbsX = 5, EntryLoadIndY = 6,
    EntryIncAbsX = 7, EntryJumpIndirect = 8, EntryCall = 9, EntryReturn = 10, EntryBreak = 11,
};
// The handlers of the timing program increment these bytes, which lets a test count the interrupts
// that were really served, apart from how often the hook was asked.
constexpr uint16_t kIrqCount = 0x0690;
constexpr uint16_t kNmiCount = 0x0691;

// The processor, memory and clock are globals shared by all tests in the process. Shutting down in
// TearDown also covers a test that an ASSERT has cut short.
class CoreTest : public ::testing::Test {
protected:
    void TearDown() override { harnessShutdown(); }
};

// --- The instruction test programs ------------------------------------------------

class ProgramVerdict : public CoreTest, public ::testing::WithParamInterface<const char*> {};

// Runs the program in slices until it writes a nonzero verdict. If the budget runs out first, the
// verdict is still 0 and the comparison with 'P' fails, with the last case number and pc showing
// where it hung.
TEST_P(ProgramVerdict, ReportsPass)
{
    ASSERT_TRUE(bootTestProgram(GetParam()));
    const uint8_t* image = machineMemory.image;
    uint64_t run = 0;
    while (image[kVerdictAddress] == 0 && run < kInstructionBudget) run += cpuExecute(cpu, kSliceInstructions);
    EXPECT_EQ(image[kVerdictAddress], kVerdictPass)
        << "verdict '" << image[kVerdictAddress] << "' in case " << int(image[kCaseAddress]) << " after " << run
        << " instructions, pc " << std::hex << cpu.pc;
}

INSTANTIATE_TEST_SUITE_P(Instructions, ProgramVerdict,
                         ::testing::Values("load_store", "arith", "logic_shift", "flow"),
                         [](const auto& info) { return std::string(info.param); });

// --- Reset ---------------------------------------------------------------------------

TEST_F(CoreTest, ResetLoadsTheVectorAndLeavesClockAndMonitorFields)
{
    ASSERT_TRUE(bootTestProgram("timing"));
    // Low byte first, so reset must load 0x1234, an address different from the program's own
    // start.
    machineMemory.image[0xFFFC] = 0x34;
    machineMemory.image[0xFFFD] = 0x12;
    // Each register starts with a value that differs from its reset value, so a field that reset
    // forgets shows up below.
    cpu.a = cpu.x = cpu.y = 0x55;
    cpu.p = 0xFF;
    cpu.s = 0x10;
    cpu.cyclesLeft = -5;
    cpu.trapAddress = 0xBEEF;
    cpu.traceOn = 1;
    cycleClock.store(777);
    cpuReset(cpu);
    EXPECT_EQ(cpu.pc, 0x1234);
    EXPECT_EQ(cpu.s, 0xFF);
    // 0x22 is bit 5 plus the Z flag; the other flags, all set beforehand, must be cleared.
    EXPECT_EQ(cpu.p, 0x22);
    EXPECT_EQ(cpu.a, 0);
    EXPECT_EQ(cpu.x, 0);
    EXPECT_EQ(cpu.y, 0);
    // The budget is replaced, not topped up: adding a line to the old -5 would give kCyclesPerLine
    // - 5.
    EXPECT_EQ(cpu.cyclesLeft, kCyclesPerLine);
    // The breakpoint, the trace switch and the clock belong to the session and not to the
    // processor state, so a reset in mid-run must keep them.
    EXPECT_EQ(cpu.trapAddress, 0xBEEF);
    EXPECT_EQ(cpu.traceOn, 1);
    EXPECT_EQ(cycleClock.load(), 777u);
}

// --- Cycle accounting ------------------------------------------------------------------

struct TimingCase {
    const char* name;
    TimingEntry entry;
    // p decides whether BNE branches: 0x22 has Z set and falls through, 0x20 has Z clear and
    // branches. x and y choose whether an indexed address crosses a page.
    uint8_t p, x, y;
    // Budget and clock are kept as separate expectations because they differ for taken branches: 2
    // + 1 = 3 off the budget, but 2 - 1 = 1 onto the clock.
    int budgetCharge;   // taken off cyclesLeft
    int clockAdvance;   // added to the clock
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

class InstructionTiming : public CoreTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(InstructionTiming, ChargesBudgetAndClock)
{
    const TimingCase& t = GetParam();
    ASSERT_TRUE(bootTestProgram("timing"));
    uint8_t* image = machineMemory.image;
    // With Y = 0xFF the effective address is 0x06F0 + 0xFF = 0x07EF, one page up, which is what
    // the crossing case needs.
    image[0x80] = 0xF0;  // (zp),Y pointer $06F0
    image[0x81] = 0x06;
    image[0x0680] = 0x00;  // JMP ($0680) target
    image[0x0681] = 0x40;
    cpu.pc = programEntry(t.entry);
    cpu.p = t.p;
    cpu.x = t.x;
    cpu.y = t.y;
    // Leaves stack room in both directions: RTS pulls from 0x01F1 and 0x01F2, while JSR and BRK
    // push from 0x01F0 downwards, so nothing wraps.
    cpu.s = 0xF0;
    cpu.trapAddress = 0xFFFF;
    // Far above the largest charge of 7, so no line ends during the instruction and the difference
    // below is the bare charge, without a refill mixed in.
    cpu.cyclesLeft = 100;
    cycleClock.store(1000);
    ASSERT_EQ(cpuExecute(cpu, 1), 1u);
    EXPECT_EQ(100 - cpu.cyclesLeft, t.budgetCharge);
    // The clock is converted to a signed type before subtracting, so a clock that ended below 1000
    // would show as a negative number and not as a huge one.
    EXPECT_EQ(static_cast<int64_t>(cycleClock.load()) - 1000, t.clockAdvance);
}

INSTANTIATE_TEST_SUITE_P(
    Cycles, InstructionTiming,
    ::testing::Values(
        // A taken branch costs one more on the budget and steps the clock back by one.
        TimingCase{"BneNotTaken", EntryBranchForward, 0x22, 0, 0, 2, 2},
        TimingCase{"BneTaken", EntryBranchForward, 0x20, 0, 0, 3, 1},
        TimingCase{"BneTakenIntoPreviousPage", EntryBranchBack, 0x20, 0, 0, 3, 1},
        // No page-crossing cycles.
        TimingCase{"LdaAbsXSamePage", EntryLoadAbsX, 0x20, 0x01, 0, 4, 4},
        TimingCase{"LdaAbsXCrossingPage", EntryLoadAbsX, 0x20, 0xFF, 0, 4, 4},
        TimingCase{"LdaIndYCrossingPage", EntryLoadIndY, 0x20, 0, 0xFF, 5, 5},
        TimingCase{"IncAbsX", EntryIncAbsX, 0x20, 0x20, 0, 7, 7},
        TimingCase{"JmpIndirect", EntryJumpIndirect, 0x20, 0, 0, 5, 5},
        TimingCase{"Jsr", EntryCall, 0x20, 0, 0, 6, 6},
        TimingCase{"Rts", EntryReturn, 0x20, 0, 0, 6, 6},
        TimingCase{"Brk", EntryBreak, 0x20, 0, 0, 7, 7}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoreTest, BranchTargetsForwardAndBackward)
{
    ASSERT_TRUE(bootTestProgram("timing"));
    const uint16_t forward = programEntry(EntryBranchForward);
    cpu.pc = forward;
    cpu.p = 0x20;
    cpu.trapAddress = 0xFFFF;
    cpuExecute(cpu, 1);
    // Two bytes of branch plus the one-byte NOP that is skipped.
    EXPECT_EQ(cpu.pc, forward + 3);  // over the NOP
    const uint16_t back = programEntry(EntryBranchBack);
    // p needs no second setup: a branch changes no flags, so Z is still clear and this BNE is
    // taken as well.
    cpu.pc = back;
    cpuExecute(cpu, 1);
    EXPECT_EQ(cpu.pc, back - 0x10);
}

// --- Interrupt entry ----------------------------------------------------------------------

struct InterruptCase {
    const char* name;
    HookResult kind;
    uint8_t p;          // before
    // When false, the record, the clock and the stack must stay as they were, and the three fields
    // after it are not looked at.
    bool taken;
    uint16_t vector;
    uint8_t pAfter;
    // The stacked copy has the B bit (0x10) clear even if it was set in p, as the stacked byte is
    // what tells a hardware interrupt from BRK.
    uint8_t pushedP;
};
void PrintTo(const InterruptCase& c, std::ostream* os) { *os << c.name; }

class InterruptEntry : public CoreTest, public ::testing::WithParamInterface<InterruptCase> {};

// Calls cpuInterrupt() directly, without the run loop, so the entry sequence is checked on its own
// with no instruction executed.
TEST_P(InterruptEntry, PushesStateAndLoadsTheVector)
{
    const InterruptCase& t = GetParam();
    ASSERT_TRUE(bootTestProgram("timing"));
    uint8_t* image = machineMemory.image;
    image[0xFFFA] = 0x11; image[0xFFFB] = 0x22;  // NMI
    image[0xFFFE] = 0x33; image[0xFFFF] = 0x44;  // IRQ
    // Fills the top of the stack with a marker, so that a stray push shows in the cases where no
    // interrupt may be taken.
    std::memset(image + 0x1F0, 0xEE, 0x10);
    cpu.pc = 0x5678;
    cpu.p = t.p;
    cpu.s = 0xFF;
    cpu.cyclesLeft = 50;
    cycleClock.store(5000);
    const Cpu6502 before = cpu;

    cpuInterrupt(cpu, t.kind);

    if (!t.taken) {
        // Comparing the whole record catches a change in any field, also in those the test does
        // not name.
        EXPECT_EQ(0, std::memcmp(&before, &cpu, sizeof cpu));
        EXPECT_EQ(cycleClock.load(), 5000u);
        EXPECT_EQ(image[0x1FF], 0xEE);
        return;
    }
    EXPECT_EQ(cpu.pc, t.vector);
    EXPECT_EQ(cpu.p, t.pAfter);
    // Three pushes take S from 0xFF to 0xFC: high byte of pc at 0x01FF, low byte at 0x01FE, then
    // the flags at 0x01FD. RTI relies on this order.
    EXPECT_EQ(cpu.s, 0xFC);
    EXPECT_EQ(image[0x1FF], 0x56);
    EXPECT_EQ(image[0x1FE], 0x78);
    EXPECT_EQ(image[0x1FD], t.pushedP);
    // Entry costs 7 on the budget, 50 - 7 = 43, while the clock moves backwards by the same 7.
    EXPECT_EQ(cpu.cyclesLeft, 43);
    EXPECT_EQ(cycleClock.load(), 4993u);  // the clock steps back by 7
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, InterruptEntry,
    ::testing::Values(
        InterruptCase{"IrqTaken", HookIrq, 0x3B, true, 0x4433, 0x37, 0x2B},
        InterruptCase{"IrqMaskedIsLost", HookIrq, 0x24, false, 0, 0, 0},
        InterruptCase{"NmiWithIClearLeavesIClear", HookNmi, 0xE9, true, 0x2211, 0xE1, 0xE9},
        InterruptCase{"NmiWithISet", HookNmi, 0x2C, true, 0x2211, 0x24, 0x2C},
        InterruptCase{"NoneDoesNothing", HookNone, 0x20, false, 0, 0, 0},
        InterruptCase{"QuitDoesNothing", HookQuit, 0x20, false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The run loop and the hook ------------------------------------------------------------

int hookCalls;
// The hook takes no arguments, so its answer and its call count are globals, which SetUp() puts
// back before each test.
HookResult hookAnswer;
HookResult countingHook()
{
    ++hookCalls;
    return hookAnswer;
}

// Puts the processor in a loop of 3-cycle jumps, which makes the instruction at which a scanline
// ends easy to work out.
class RunLoop : public CoreTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(bootTestProgram("timing"));
        cpu.pc = programEntry(EntrySpin);  // JMP to itself: 3 cycles a turn
        cpu.trapAddress = 0xFFFF;
        cpu.cyclesLeft = kCyclesPerLine;
        machineMemory.image[kIrqCount] = 0;
        machineMemory.image[kNmiCount] = 0;
        hookCalls = 0;
        hookAnswer = HookNone;
    }
    // Division rounded up: (127 + 2) / 3 = 43, since 42 turns charge only 126 cycles and leave 1
    // of the line.
    static constexpr uint64_t kTurnsPerLine = (kCyclesPerLine + 2) / 3;  // 43 turns use up 127 cycles
};

TEST_F(RunLoop, HookIsCalledWhenTheBudgetRunsOutAndTheOverrunCarries)
{
    // One turn short of the line end, so the hook must not have been asked yet. The single turn
    // after it charges 129 in all and triggers the call.
    EXPECT_EQ(cpuExecute(cpu, kTurnsPerLine - 1, countingHook), kTurnsPerLine - 1);
    EXPECT_EQ(hookCalls, 0);
    EXPECT_EQ(cpuExecute(cpu, 1, countingHook), 1u);
    EXPECT_EQ(hookCalls, 1);
    // The 2 cycles of overrun come off the next line: 127 - 129 + 127 = 125. A budget simply reset
    // to 127 would let lines drift longer.
    EXPECT_EQ(cpu.cyclesLeft, 2 * kCyclesPerLine - 3 * static_cast<int>(kTurnsPerLine));
    EXPECT_EQ(cycleClock.load(), 3 * kTurnsPerLine);
}

TEST_F(RunLoop, QuitAnswerEndsTheRun)
{
    hookAnswer = HookQuit;
    // The run ends at the first line end, after 43 of the 1000 instructions, and the return value
    // counts only those executed.
    EXPECT_EQ(cpuExecute(cpu, 1000, countingHook), kTurnsPerLine);
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(cpu.pc, programEntry(EntrySpin));
}

TEST_F(RunLoop, IrqAnswerEntersTheHandlerWhichReturns)
{
    hookAnswer = HookIrq;
    cpuExecute(cpu, kTurnsPerLine, countingHook);
    EXPECT_EQ(cpu.pc, kProgramLoad + 3);  // the vector leads to the IRQ entry of the jump table
    // The 43 turns add 129 to the clock and the interrupt entry takes 7 back, which leaves 122.
    EXPECT_EQ(cycleClock.load(), 3 * kTurnsPerLine - 7);
    hookAnswer = HookNone;
    cpuExecute(cpu, 3, countingHook);  // JMP, INC, RTI
    EXPECT_EQ(machineMemory.image[kIrqCount], 1);
    // RTI has to bring back both pc and S; a wrong push or pull would leave either of them off.
    EXPECT_EQ(cpu.pc, programEntry(EntrySpin));
    EXPECT_EQ(cpu.s, 0xFF);
}

TEST_F(RunLoop, IrqAnswerWhileIIsSetIsLostNmiIsNot)
{
    cpu.p |= kCpuFlagI;
    hookAnswer = HookIrq;
    cpuExecute(cpu, 2 * kTurnsPerLine, countingHook);
    EXPECT_EQ(hookCalls, 2);
    EXPECT_EQ(cpu.pc, programEntry(EntrySpin));
    hookAnswer = HookNmi;
    // One line's worth of turns reaches the next line end, and the 3 extra instructions let the
    // handler run its JMP, INC and RTI.
    cpuExecute(cpu, kTurnsPerLine + 3, countingHook);
    EXPECT_EQ(machineMemory.image[kNmiCount], 1);
    EXPECT_EQ(machineMemory.image[kIrqCount], 0);
}

// The instruction limit is kept by holding back budget; where a run is cut
// must change nothing: the same instructions, line ends, interrupts, clock
// and budget as one run of the whole count.
TEST_F(RunLoop, AnInstructionLimitCutsTheRunAnywhereWithoutChangingIt)
{
    // Everything a cut could disturb, compared member by member through the defaulted operator==.
    struct Outcome {
        uint64_t executed, clock;
        int hooks, cyclesLeft;
        uint16_t pc;
        uint8_t s, irqs;
        bool operator==(const Outcome&) const = default;
    };
    const Cpu6502 start = cpu;
    // 3 * 43 + 5 = 134 instructions.
    const uint64_t total = 3 * kTurnsPerLine + 5;  // three line ends and a part of a line
    // Repeats the run from the same state. The record, the clock, the interrupt counter and the
    // hook count must all be put back first, or one run would leak into the next. The min() keeps
    // the last piece from overshooting: pieces of 100 run 100 and then 34.
    auto runInPieces = [&](uint64_t piece, HookResult answer) {
        cpu = start;
        cycleClock.store(0);
        machineMemory.image[kIrqCount] = 0;
        hookCalls = 0;
        hookAnswer = answer;
        uint64_t executed = 0;
        while (executed < total) executed += cpuExecute(cpu, std::min(piece, total - executed), countingHook);
        return Outcome{executed, cycleClock.load(), hookCalls, cpu.cyclesLeft, cpu.pc, cpu.s,
                       machineMemory.image[kIrqCount]};
    };
    // With HookIrq the handler also runs inside the cuts, so small pieces split the entry and the
    // return too.
    for (const HookResult answer : {HookNone, HookIrq}) {
        const Outcome whole = runInPieces(total, answer);
        EXPECT_EQ(whole.executed, total);
        EXPECT_EQ(whole.hooks, 3);
        // The sizes around kTurnsPerLine place the first cut just before, exactly at and just
        // after a line end, where holding back budget is most delicate.
        for (const uint64_t piece : {uint64_t{1}, uint64_t{2}, uint64_t{3}, uint64_t{7}, kTurnsPerLine - 1, kTurnsPerLine,
                                     kTurnsPerLine + 1, uint64_t{100}}) {
            EXPECT_TRUE(runInPieces(piece, answer) == whole) << "pieces of " << piece << ", answer " << answer;
        }
    }
}

TEST_F(RunLoop, RealHookStopsAfterTheFramesAndDeliversTheFrameIrq)
{
    cpu.trapAddress = 0xFFFF;
    harnessRunFrames(3);
    // The frame-end line answers an interrupt every frame; the last one ends the run instead.
    EXPECT_EQ(machineMemory.image[kIrqCount], 2);
    // Back in the loop, so the handler has returned and the final line end did not enter it again.
    EXPECT_EQ(cpu.pc, programEntry(EntrySpin));
}

// --- One bus access per operand read and result write ------------------------------------

TEST_F(CoreTest, ReadModifyWriteWritesTheDeviceOnceAndReadsAreSingle)
{
    // In the CSL machine 0x3000 reads the image and writes the video data
    // port; 0x2000 reads the video data port. Each access moves the video
    // address by one, so a dummy access would show.
    ASSERT_TRUE(bootTestProgram("timing"));
    uint8_t* image = machineMemory.image;
    // INC reads 0x41 here and sends 0x42 to the video port. An extra write of the old value would
    // put 0x41 at 0x0100 and move the address to 0x0102.
    image[0x3000] = 0x41;
    image[0x0500] = 0xEE;  // INC $3000
    image[0x0501] = 0x00;
    image[0x0502] = 0x30;
    image[0x0503] = 0xAD;  // LDA $2000
    image[0x0504] = 0x00;
    image[0x0505] = 0x20;
    cpu.pc = 0x0500;
    cpu.trapAddress = 0xFFFF;
    vdp.address = 0x0100;
    cpuExecute(cpu, 1);
    EXPECT_EQ(vdp.address, 0x0101);
    EXPECT_EQ(vdp.vram[0x0100], 0x42);
    cpuExecute(cpu, 1);
    EXPECT_EQ(vdp.address, 0x0102);
}

// --- The flat runner ------------------------------------------------------------------------

// Programs placed where the run loop changes between taking bytes straight
// from memory and fetching them one by one: the last page, whose operands
// wrap to page zero, and an operand that crosses into it; and the jumps that
// stop the runner by leaving pc where it was.
TEST(FlatRunner, PageEndsWrapsAndJumpsToThemselves)
{
    // A run of bytes and its address; a program may need several, as its parts lie on both sides
    // of a page end.
    struct Piece {
        uint16_t at;
        std::vector<uint8_t> bytes;
    };
    struct Case {
        const char* name;
        uint16_t start;
        std::vector<Piece> pieces;
        uint8_t a;
        uint16_t pc;
        uint8_t s;
        uint64_t executed;
    };
    // In the second case the opcode is at 0xFEFE, its operand bytes at 0xFEFF and 0xFF00, so A
    // gets the 0x37 at 0x1000. In the last, LDX #1 clears Z and the offset 0xFE is -2, which sends
    // BNE back to itself at 0x0302. The call to itself counts one instruction and has pushed two
    // bytes, hence S = 0xFD.
    const Case cases[] = {
        {"immediate operand wraps to page zero", 0xFFFE, {{0xFFFE, {0xA9, 0x42}}, {0x0000, {0x4C, 0x00, 0x00}}},
         0x42, 0x0000, 0xFF, 2},
        {"absolute operand crosses into the last page", 0xFEFE,
         {{0xFEFE, {0xAD, 0x00, 0x10}}, {0xFF01, {0x4C, 0x01, 0xFF}}, {0x1000, {0x37}}}, 0x37, 0xFF01, 0xFF, 2},
        {"call to itself", 0x0200, {{0x0200, {0x20, 0x00, 0x02}}}, 0x00, 0x0200, 0xFD, 1},
        {"branch to itself", 0x0300, {{0x0300, {0xA2, 0x01, 0xD0, 0xFE}}}, 0x00, 0x0302, 0xFF, 2},
    };
    for (const Case& test : cases) {
        std::vector<uint8_t> memory(0x10000, 0);
        for (const Piece& piece : test.pieces) std::copy(piece.bytes.begin(), piece.bytes.end(), memory.begin() + piece.at);
        // A local record and a private 64 KiB memory, without the harness, so the line length and
        // the budget have to be filled in by hand.
        Cpu6502 c{};
        c.cyclesPerLine = kCyclesPerLine;
        c.cyclesLeft = kCyclesPerLine;
        c.s = 0xFF;
        c.pc = test.start;
        // Each expected count is far below the limit of 100, which shows that the self-jump and
        // not the limit ended the run.
        EXPECT_EQ(cpuRunFlat(c, memory.data(), 100), test.executed) << test.name;
        EXPECT_EQ(c.a, test.a) << test.name;
        EXPECT_EQ(c.pc, test.pc) << test.name;
        EXPECT_EQ(c.s, test.s) << test.name;
    }
}

// --- Undocumented opcodes ------------------------------------------------------------------

TEST(UndocumentedOpcodes, ThereAre105AndEachEndsTheProcess)
{
    int undocumented = 0;
    for (int opcode = 0; opcode < 256; ++opcode) {
        // A cycle count of 0 is how the processor's table marks an undocumented opcode.
        if (cpuOpcodeCycles(static_cast<uint8_t>(opcode)) != 0) continue;
        ++undocumented;
        char expected[64];
        // The pattern expects 4001 although the opcode is at 0x4000: the message gives pc after
        // the opcode fetch.
        std::snprintf(expected, sizeof expected, "^Illegal Opcode : %02X @ 4001\n$", opcode);
        // The statement runs in a child process, so its exit with 255 ends neither this loop nor
        // the test program.
        EXPECT_EXIT(
            {
                harnessBootImage(ModelCsl, {static_cast<uint8_t>(opcode)}, kProgramLoad);
                cpu.trapAddress = 0xFFFF;
                cpuExecute(cpu, 1);
            },
            ::testing::ExitedWithCode(255), expected)
            << "opcode " << opcode;
    }
    EXPECT_EQ(undocumented, 105);
}

TEST(UndocumentedOpcodes, EndToEndMessageAndStatus)
{
    // The load address 1234 is hexadecimal, so the opcode at 0x1234 is reported as 1235. Standard
    // output must stay empty, as the message belongs on standard error.
    const ProcessResult r = runProcess({CORE_RUNNER, "salora", programPath("illegal"), "1234", "10"});
    EXPECT_FALSE(r.signalled);
    EXPECT_EQ(r.exitStatus, 255);
    EXPECT_EQ(r.err, "Illegal Opcode : 02 @ 1235\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
