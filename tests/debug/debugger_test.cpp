// The debugger core on a real program (asm/debugme.s): breakpoints with
// conditions, hit conditions and log messages, watchpoints on memory and
// video RAM, the other break kinds, every step kind, stepping back and
// reverse-continue (checked against the machine's whole state), provenance
// and determinism across moves through the history.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/bus.h"
#include "core/cpu6502.h"
#include "core/labels.h"
#include "core/monitor.h"
#include "debug/debugger.h"
#include "machine_harness.h"
#include "snapshot/state.h"
#include "video/framehash.h"
#include "video/vdp.h"

namespace {

// Runs one small 6502 program under the debugger and checks where it stops and what the machine
// holds there. The fixture boots the program, loads its labels and normally attaches; a test then
// adds breaks or asks for a step, and debugRunFrames drives the machine until a stop or the frame
// limit. Moves backwards are compared with state bytes, positions and writers recorded on the way
// forwards. The machine, processor, labels and break list are shared by the whole process, so
// teardown has to clear them before the next boot. Expected places are mostly label names, which
// can be looked up once boot has loaded the labels.
constexpr uint16_t kLoad = 0x4000;        // where the program sits
constexpr uint16_t kIrqVector = 0xFFFE;   // the processor's IRQ vector
constexpr uint64_t kFramesToStop = 30;    // frames a run may take to reach a stop

// Looks the name up at the time of the call, so it works once boot has loaded the labels. A
// missing label is a non-fatal failure, because gtest's ASSERT macros need a function that returns
// void; the test goes on and the message names the label.
uint16_t at(const char* label)
{
    uint16_t address = 0;
    EXPECT_TRUE(labelFind(label, address)) << "no label " << label;
    return address;
}

// Flattens the machine into bytes so that two moments can be compared with ==. Callers wrap that
// comparison in EXPECT_TRUE, which keeps a mismatch from printing both whole vectors.
std::vector<uint8_t> machineState()
{
    std::vector<uint8_t> bytes(stateSaveSize());
    EXPECT_TRUE(stateSave(bytes.data(), bytes.size()));
    return bytes;
}

// Boots the program with its labels and the frame interrupt pointed at its
// handler; attached unless a test says otherwise.
class DebugProgram : public ::testing::Test {
protected:
    // A fatal failure inside boot counts against the running test, so gtest skips the test body
    // but still calls TearDown.
    void SetUp() override { boot(true); }
    // Besides gtest's own call, one test calls this halfway through and boots again, so it has to
    // leave everything ready for a new boot and stand being run twice.
    void TearDown() override
    {
        debugDetach();
        debugBreakClear();
        // The log tests give the sink a pointer to a vector local to their body. That vector is
        // gone by now, so the pointer must not stay registered.
        debugSetOutputSink(nullptr, nullptr);
        debugTimelineEnable(false);
        labelsClear();
        harnessShutdown();
    }
    // The order matters: the labels must be loaded before the handler can be looked up, and the
    // vector is set before attaching so that it belongs to the machine the debugger first sees,
    // not to a change made under it.
    void boot(bool attach)
    {
        ASSERT_TRUE(harnessBoot(ModelCreatiVision, DEBUG_PROGRAM, kLoad));
        size_t count = 0;
        ASSERT_TRUE(labelsLoad(DEBUG_LABELS, count));
        const uint16_t irq = at("irq");
        // The 6502 reads its vectors low byte first: a handler at 0x4123 puts 0x23 at 0xFFFE and
        // 0x41 at 0xFFFF.
        machineMemory.image[kIrqVector] = static_cast<uint8_t>(irq);
        machineMemory.image[kIrqVector + 1] = static_cast<uint8_t>(irq >> 8);
        if (attach) debugAttach();
    }
    // Adds a break that the test expects to be accepted. An accepted break has an id above 0; a
    // refusal gives 0 and fills the error text, which becomes the failure message.
    static int add(const DebugBreakSpec& spec)
    {
        std::string error;
        const int id = debugBreakAdd(spec, &error);
        EXPECT_GT(id, 0) << error;
        return id;
    }
    // Leaves the kind and length at the spec's defaults. Empty strings mean no condition and no
    // hit condition, so such a break stops on the first arrival.
    static int breakAt(const char* label, const std::string& condition = "", const std::string& hit = "")
    {
        DebugBreakSpec spec;
        spec.address = at(label);
        spec.condition = condition;
        spec.hitCondition = hit;
        return add(spec);
    }
    // Goes on from wherever the machine stands. Called again at a breakpoint it runs on to the
    // next hit instead of reporting the same one, which the tests use to count passes. If nothing
    // stops the run within the frame limit, the reason is DebugStopNone.
    static DebugStop run()
    {
        debugContinue();
        return debugRunFrames(kFramesToStop).stop;
    }
    static uint8_t ram(const char* label) { return debugPeek(at(label)); }
    // Runs to the first pass's count, past the start code that clears the
    // fault trigger.
    static void passStarted()
    {
        const int id = breakAt("main_inc");
        ASSERT_EQ(run().reason, DebugStopBreakpoint);
        // Removes just this helper's own breakpoint: callers have already added the break they are
        // testing, and clearing the whole list would drop that too.
        debugBreakRemove(id);
    }
};

// --- Breakpoints --------------------------------------------------------------------

struct ConditionCase {
    // Evaluated on arrival at main_inc, before the inc there runs, so on the first pass counter is
    // still 0.
    const char* condition;
    const char* hitCondition;
    int counterAtStop;   // -1: never stops
    // Arrivals where the condition fails are not counted. With "[counter] >= 2 && X == 8" and hit
    // condition "2", counter 2 is hit 1 and counter 3 is hit 2, so the stop comes at counter 3
    // with a count of 2.
    uint32_t hits;       // the breakpoint's count at the stop
};

class BreakpointConditions : public DebugProgram, public ::testing::WithParamInterface<ConditionCase> {};

// The breakpoint stops before its instruction, so cpu.pc and stop.pc are both the label and
// counter still holds the number of passes finished.
TEST_P(BreakpointConditions, StopOnTheHitWhereConditionAndHitConditionHold)
{
    const ConditionCase& c = GetParam();
    const int id = breakAt("main_inc", c.condition, c.hitCondition);
    const DebugStop stop = run();
    // A negative counter means the whole frame limit has to pass without a stop. The row's hits
    // value is not looked at in that case.
    if (c.counterAtStop < 0) {
        EXPECT_EQ(stop.reason, DebugStopNone) << stop.description;
        return;
    }
    ASSERT_EQ(stop.reason, DebugStopBreakpoint) << stop.description;
    EXPECT_EQ(stop.ids, std::vector<int>{id});
    EXPECT_EQ(cpu.pc, at("main_inc"));
    EXPECT_EQ(stop.pc, at("main_inc"));
    EXPECT_EQ(ram("counter"), c.counterAtStop);
    DebugBreakInfo info;
    ASSERT_TRUE(debugBreakGet(id, info));
    EXPECT_EQ(info.hits, c.hits);
}

// Counter is 0 at the first arrival, so the third hit is at counter 2, and "3", ">= 3" and "% 3"
// agree on it. The work loop stores x + counter, so buffer + 1 holds 5 when counter is 4. Video
// address $100 receives counter itself. The last two rows never hold: probe keeps $42, and the
// word read from it is not $0142.
INSTANTIATE_TEST_SUITE_P(Cases, BreakpointConditions,
                         ::testing::Values(ConditionCase{"", "", 0, 1},
                                           ConditionCase{"[counter] == 5", "", 5, 1},
                                           ConditionCase{"", "3", 2, 3},
                                           ConditionCase{"", ">= 3", 2, 3},
                                           ConditionCase{"", "== 4", 3, 4},
                                           ConditionCase{"", "% 3", 2, 3},
                                           ConditionCase{"[counter] >= 2 && X == 8", "2", 3, 2},
                                           ConditionCase{"[buffer + 1] == 5", "", 4, 1},
                                           ConditionCase{"vram[$100] == 3", "", 3, 1},
                                           ConditionCase{"[probe].w == $0142", "", -1, 0},
                                           ConditionCase{"[probe] != $42", "", -1, 0}));

struct BadSpec {
    DebugBreakSpec spec;
    const char* reason;   // a part of the message
};

class RefusedBreakpoints : public DebugProgram, public ::testing::WithParamInterface<BadSpec> {};

// A refusal has three parts: the id is 0, the message contains the expected words, and the break
// list stays empty, so a bad spec leaves nothing half added.
TEST_P(RefusedBreakpoints, AreRefusedWithTheirReason)
{
    std::string error;
    EXPECT_EQ(debugBreakAdd(GetParam().spec, &error), 0);
    EXPECT_NE(error.find(GetParam().reason), std::string::npos) << error;
    EXPECT_TRUE(debugBreakList().empty());
}

// Builds a spec inside an expression, as the value list below needs. Those values are made before
// any test has booted the program, so addresses are plain numbers here; labels could not be looked
// up yet.
DebugBreakSpec spec(DebugBreakKind kind, int32_t address, int32_t length, const char* condition, const char* hit,
                    const char* log)
{
    DebugBreakSpec s;
    s.kind = kind;
    s.address = address;
    s.length = length;
    s.condition = condition;
    s.hitCondition = hit;
    s.logMessage = log;
    return s;
}

// The range rows sit right on the limits. Two bytes from 0xFFFF would reach 0x10000, past the
// processor's address space; two from 0x3FFF would reach 0x4000, past the 16K of video RAM;
// register 8 is one above the last. "% 0" reads as a number but no hit count can satisfy it, so it
// is refused when added.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedBreakpoints,
    ::testing::Values(BadSpec{spec(DebugBreakAddress, 0x4000, 1, "[counter", "", ""), "']' expected"},
                      BadSpec{spec(DebugBreakAddress, 0x4000, 1, "nosuch + 1", "", ""), "unknown name 'nosuch'"},
                      BadSpec{spec(DebugBreakAddress, 0x4000, 1, "", "abc", ""), "a number expected"},
                      BadSpec{spec(DebugBreakAddress, 0x4000, 1, "", "% 0", ""), "never holds"},
                      BadSpec{spec(DebugBreakAddress, 0x4000, 1, "", "", "a {counter"), "not closed"},
                      BadSpec{spec(DebugBreakAddress, 0x4000, 1, "", "", "{1 +}"), "value expected"},
                      BadSpec{spec(DebugBreakAddress, 0x10000, 1, "", "", ""), "outside"},
                      BadSpec{spec(DebugWatchCpu, 0x10, 0, "", "", ""), "1 byte or more"},
                      BadSpec{spec(DebugWatchCpu, 0xFFFF, 2, "", "", ""), "outside"},
                      BadSpec{spec(DebugWatchVram, 0x3FFF, 2, "", "", ""), "video RAM"},
                      BadSpec{spec(DebugBreakVdpRegister, 8, 1, "", "", ""), "0-7"}));

TEST_F(DebugProgram, LogpointPrintsEachPassWithItsValuesAndNeverStops)
{
    std::vector<std::string> lines;
    // The lambda captures nothing, so the vector to fill reaches it through the context pointer
    // handed over with it.
    debugSetOutputSink([](void* context, const std::string& text) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    }, &lines);
    DebugBreakSpec s;
    s.address = at("main_inc");
    s.logMessage = "pass {[counter]} x={X} at {PC}";
    add(s);
    debugContinue();
    const DebugRunResult result = debugRunFrames(6);
    EXPECT_EQ(result.stop.reason, DebugStopNone);
    EXPECT_EQ(result.end, FrameDone);
    ASSERT_GE(lines.size(), 4u);
    // The line is printed before the inc of the same instruction runs, so when the frames are over
    // the number of lines and the counter agree.
    EXPECT_EQ(lines.size(), ram("counter"));   // one line for each pass counted
    // Line i shows counter i, the value before this pass is counted. X is 8 because the work loop
    // has just ended, and the address comes out in decimal, as std::to_string writes it.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i], "pass " + std::to_string(i) + " x=8 at " + std::to_string(at("main_inc")));
}

// A nonzero result counts as true, so "[counter] & 1" lets through counters 1, 3, 5 and so on.
TEST_F(DebugProgram, ALogpointWithAConditionPrintsOnlyWhenItHolds)
{
    std::vector<std::string> lines;
    debugSetOutputSink([](void* context, const std::string& text) {
        static_cast<std::vector<std::string>*>(context)->push_back(text);
    }, &lines);
    DebugBreakSpec s;
    s.address = at("main_inc");
    s.condition = "[counter] & 1";
    s.logMessage = "odd {[counter]}";
    add(s);
    debugContinue();
    debugRunFrames(8);
    ASSERT_GE(lines.size(), 3u);
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], "odd " + std::to_string(2 * i + 1));
}

// --- Watchpoints and the other break kinds -----------------------------------------------

struct WatchCase {
    DebugBreakKind kind;
    // Kept as a name and looked up inside the test, because the rows are built before the labels
    // are loaded.
    const char* label;     // the watched address: a label, or null for `address`
    int32_t address;
    int32_t length;
    DebugAccess access;
    const char* by;        // the instruction that makes the access
    const char* next;      // where the processor stands at the stop
    // Differs from the watched start when a range is watched, or repeats it where the row gives
    // plain numbers.
    int32_t accessed;      // the address accessed, -1: the label's
    bool write;
};

class Watchpoints : public DebugProgram, public ::testing::WithParamInterface<WatchCase> {};

// Two places are checked at each stop: stop.pc is the instruction that made the access, while
// cpu.pc is already the one to run next. For the JSR row that is the subroutine's first
// instruction, not the one after the call.
TEST_P(Watchpoints, StopAfterTheInstructionThatMadeTheAccess)
{
    const WatchCase& c = GetParam();
    DebugBreakSpec s;
    s.kind = c.kind;
    s.address = c.label ? at(c.label) : c.address;
    s.length = c.length;
    s.access = c.access;
    const int id = add(s);
    const DebugStop stop = run();
    ASSERT_EQ(stop.reason, DebugStopWatchpoint) << stop.description;
    EXPECT_EQ(stop.ids, std::vector<int>{id});
    EXPECT_EQ(stop.pc, at(c.by)) << stop.description;
    EXPECT_EQ(cpu.pc, at(c.next)) << stop.description;
    EXPECT_EQ(stop.address, c.accessed >= 0 ? c.accessed : s.address);
    EXPECT_EQ(stop.write, c.write);
}

// The JSR row shows that a push to the stack counts as a processor write. The last row watches
// 0x0180 to 0x027F: the store to 0x0100 earlier in the pass lies outside and must not stop the
// run, while the load from 0x0200 lies inside and is reported with its own address.
INSTANTIATE_TEST_SUITE_P(
    Cases, Watchpoints,
    ::testing::Values(
        WatchCase{DebugWatchCpu, "counter", 0, 1, DebugAccessWrite, "clear_counter", "clear_ticks", -1, true},
        WatchCase{DebugWatchCpu, "probe", 0, 1, DebugAccessRead, "probe_read", "show", -1, false},
        WatchCase{DebugWatchCpu, nullptr, 0x01FE, 1, DebugAccessWrite, "main_call", "work", 0x01FE, true},
        WatchCase{DebugWatchCpu, "got", 0, 1, DebugAccessReadWrite, "got_store", "work_end", -1, true},
        WatchCase{DebugWatchVram, nullptr, 0x0100, 1, DebugAccessWrite, "vram_store", "read_setup", 0x0100, true},
        WatchCase{DebugWatchVram, nullptr, 0x0200, 1, DebugAccessRead, "vram_load", "got_store", 0x0200, false},
        WatchCase{DebugWatchVram, nullptr, 0x0180, 0x100, DebugAccessReadWrite, "vram_load", "got_store", 0x0200,
                  false}));

// The loop stores to buffer + 0, + 1 and + 2 first. Those stores come from the same instruction
// but touch other addresses, so they must not stop the run; X being 3 shows that it was the fourth
// store.
TEST_F(DebugProgram, AWatchpointStopsBeforeTheInstructionAfterTheAccess)
{
    DebugBreakSpec s;
    s.kind = DebugWatchCpu;
    s.address = at("buffer") + 3;
    add(s);
    const DebugStop stop = run();
    ASSERT_EQ(stop.reason, DebugStopWatchpoint);
    EXPECT_EQ(stop.pc, at("buffer_store"));
    EXPECT_EQ(cpu.pc, at("buffer_store") + 2);   // sta zp,x is two bytes
    EXPECT_EQ(stop.value, 3);                    // x + counter with counter 0
    EXPECT_EQ(cpu.x, 3);
    EXPECT_EQ(debugPeek(at("buffer") + 3), 3);   // the store has been made
}

// Both register breaks are live at once and the write is to register 7, so just the second id may
// be in the stop. The register already holds the new value, because the stop comes after the
// store.
TEST_F(DebugProgram, VideoRegisterWriteBreaksOnTheRegisterAskedFor)
{
    DebugBreakSpec s;
    s.kind = DebugBreakVdpRegister;
    s.address = 1;   // never written by the program
    add(s);
    s.address = 7;
    const int backdrop = add(s);
    const DebugStop stop = run();
    ASSERT_EQ(stop.reason, DebugStopVdpRegister) << stop.description;
    EXPECT_EQ(stop.ids, std::vector<int>{backdrop});
    EXPECT_EQ(stop.pc, at("reg_store"));
    EXPECT_EQ(stop.address, 7);
    EXPECT_EQ(stop.value, 1);   // the first pass counted
    EXPECT_EQ(vdp.registers[7], 1);
}

TEST_F(DebugProgram, InterruptEntryStopsAtTheHandlersFirstInstruction)
{
    DebugBreakSpec s;
    s.kind = DebugBreakInterrupt;
    add(s);
    const DebugStop stop = run();
    ASSERT_EQ(stop.reason, DebugStopInterrupt) << stop.description;
    EXPECT_EQ(cpu.pc, at("irq"));
    EXPECT_EQ(cpu.p & kCpuFlagI, kCpuFlagI);
    // The return address pushed is where the program was.
    const uint16_t pushed = static_cast<uint16_t>(debugPeek(0x0100 + ((cpu.s + 2) & 0xFF)) |
                                                  (debugPeek(0x0100 + ((cpu.s + 3) & 0xFF)) << 8));
    EXPECT_EQ(pushed, stop.pc);
}

// The break stops in front of the opcode, so the instruction does not run and the position does
// not move, however often the run is resumed.
TEST_F(DebugProgram, UndocumentedOpcodeStopsBeforeItInsteadOfEndingTheProcess)
{
    DebugBreakSpec s;
    s.kind = DebugBreakIllegalOpcode;
    add(s);
    passStarted();
    // Has to come after passStarted: the start code clears trigger, so a value set earlier would
    // be lost.
    ASSERT_TRUE(debugPoke(at("trigger"), 1));
    const uint64_t before = debugPosition();
    DebugStop stop = run();
    ASSERT_EQ(stop.reason, DebugStopIllegalOpcode) << stop.description;
    EXPECT_EQ(cpu.pc, at("illegal"));
    EXPECT_EQ(stop.value, 0x02);
    const uint64_t position = debugPosition();
    EXPECT_GT(position, before);
    // Going on meets it again, at the same position.
    stop = run();
    EXPECT_EQ(stop.reason, DebugStopIllegalOpcode);
    EXPECT_EQ(debugPosition(), position);
    // Moving pc past it lets the program go on.
    ASSERT_TRUE(debugRegisterSet("PC", at("wait")));
    // Without this the next pass would branch to the same opcode again before the run could reach
    // main_inc.
    ASSERT_TRUE(debugPoke(at("trigger"), 0));
    debugBreakClear();
    DebugBreakSpec next;
    next.address = at("main_inc");
    add(next);
    stop = run();
    EXPECT_EQ(stop.reason, DebugStopBreakpoint);
}

// Unlike the undocumented opcode, the push is carried out before the stop, so cpu.pc is one past
// the one-byte instruction and stop.pc names it.
TEST_F(DebugProgram, HardwareRuleBreakStopsAfterTheStackWrap)
{
    DebugBreakSpec s;
    s.kind = DebugBreakStrict;
    add(s);
    passStarted();
    ASSERT_TRUE(debugPoke(at("trigger"), 2));
    const DebugStop stop = run();
    ASSERT_EQ(stop.reason, DebugStopStrict) << stop.description;
    EXPECT_EQ(stop.pc, at("wrap_push"));
    EXPECT_EQ(cpu.pc, at("wrap_push") + 1);
    EXPECT_NE(stop.description.find("stack wrap"), std::string::npos) << stop.description;
}

// --- Stepping -------------------------------------------------------------------------------

struct StepCase {
    const char* from;                 // a breakpoint's label, first hit
    void (*step)();
    const char* to;                   // where the step ends
    // The stack grows downwards, so pushes make this negative: a JSR gives -2, leaving the
    // subroutine gives 2, and an interrupt entry gives -3 for the address and the flags.
    int stackChange;                  // S after less S before
};

class Steps : public DebugProgram, public ::testing::WithParamInterface<StepCase> {};

TEST_P(Steps, EndWhereTheirKindSays)
{
    const StepCase& c = GetParam();
    const int id = breakAt(c.from);
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    // Removed before stepping so that the stop which follows can come from the step alone.
    debugBreakRemove(id);
    const uint8_t s = cpu.s;
    c.step();
    const DebugStop stop = debugRunFrames(kFramesToStop).stop;
    EXPECT_EQ(stop.reason, DebugStopStep) << stop.description;
    EXPECT_EQ(cpu.pc, at(c.to));
    EXPECT_EQ(static_cast<int>(cpu.s) - s, c.stackChange);
}

// The same call at main_call ends at work when stepped into, and at main_inc with S unchanged when
// stepped over. Stepping out works from inside the loop as well as from after it. The frame step
// ends at irq because the interrupt is taken before the new frame's first instruction.
INSTANTIATE_TEST_SUITE_P(Cases, Steps,
                         ::testing::Values(StepCase{"main_call", debugStepInstruction, "work", -2},
                                           StepCase{"main_call", debugStepOver, "main_inc", 0},
                                           StepCase{"work_loop", debugStepOut, "main_inc", 2},
                                           StepCase{"vram_store", debugStepOut, "main_inc", 2},
                                           StepCase{"main_inc", debugStepFrame, "irq", -3}));

TEST_F(DebugProgram, StepOverAJsrRunsTheWholeSubroutine)
{
    breakAt("main_call");
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    // The second pass is used because it writes other values than the first: buffer gets 1 to 8
    // instead of 0 to 7, so bytes left over from pass one could not satisfy the checks below.
    ASSERT_EQ(run().reason, DebugStopBreakpoint);   // the second pass: counter is 1
    debugBreakClear();
    debugStepOver();
    ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
    EXPECT_EQ(cpu.pc, at("main_inc"));
    for (int i = 0; i < 8; ++i) EXPECT_EQ(debugPeek(at("buffer") + i), i + 1);
    EXPECT_EQ(debugVramPeek(0x0100), 1);
}

TEST_F(DebugProgram, StepScanlineStopsAtTheFirstInstructionOfTheNextLine)
{
    breakAt("main_inc");
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    debugBreakClear();
    for (int i = 0; i < 5; ++i) {
        const int32_t line = debugScanline();
        debugStepScanline();
        ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
        EXPECT_EQ(debugScanline(), (line + 1) % kLinesPerFrame);
        // The new line's budget is whole but for the last instruction's
        // overrun (and an interrupt entry): the stop is at its start.
        EXPECT_GE(cpu.cyclesLeft, kCyclesPerLine - 7 - 7);
    }
}

// Starts in the middle of a frame and checks for exactly one frame more, so a step that ran on
// through a whole further frame would fail too.
TEST_F(DebugProgram, StepFrameEndsInTheNextFrame)
{
    breakAt("probe_read");
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    debugBreakClear();
    const uint32_t frame = debugFrame();
    debugStepFrame();
    ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
    EXPECT_EQ(debugFrame(), frame + 1);
}

TEST_F(DebugProgram, PauseStopsBeforeTheNextInstruction)
{
    breakAt("main_inc");
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    debugBreakClear();
    // No debugContinue is needed. The inc the machine was stopped at still runs, and the pause
    // takes effect before the instruction after it.
    debugPause();
    const DebugStop stop = debugRunFrames(kFramesToStop).stop;
    EXPECT_EQ(stop.reason, DebugStopPause);
    EXPECT_EQ(cpu.pc, at("probe_read"));
}

TEST_F(DebugProgram, RunUntilStopsWhereThePredicateHolds)
{
    // The predicate is asked between instructions, so the run ends as soon as the inc has made it
    // true. debugRunUntil sets the machine going by itself.
    debugRunUntil([](void*) { return debugPeek(at("counter")) == 3; }, nullptr);
    const DebugStop stop = debugRunFrames(kFramesToStop).stop;
    EXPECT_EQ(stop.reason, DebugStopPredicate);
    EXPECT_EQ(ram("counter"), 3);
    EXPECT_EQ(cpu.pc, at("probe_read"));   // right after the inc that made it 3
}

// --- Backwards ------------------------------------------------------------------------------

// Each forward instruction, undone, gives back exactly the state before it:
// registers, memory, video chip, clock, everything a save state holds. The
// cases start at different places: one crosses a frame end.
struct BackCase {
    const char* from;
    // Passed to the breakpoint as a bare number, so 3 stops at the third arrival.
    int hit;       // which hit of the breakpoint
    int steps;     // instructions stepped forwards, then back
};

class StepBack : public DebugProgram, public ::testing::WithParamInterface<BackCase> {};

// Entry i of the three vectors describes the machine before instruction i. The first step back
// undoes the last instruction, so the second loop walks the entries from the end. The last writer
// of counter is compared as well, because it has to go back together with the memory.
TEST_P(StepBack, GivesBackTheStateBeforeEachInstruction)
{
    const BackCase& c = GetParam();
    breakAt(c.from, "", std::to_string(c.hit));
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    debugBreakClear();
    std::vector<std::vector<uint8_t>> before;
    std::vector<DebugWriter> counterWriter;
    std::vector<uint64_t> positions;
    for (int i = 0; i < c.steps; ++i) {
        before.push_back(machineState());
        counterWriter.push_back(debugRamWriter(at("counter")));
        positions.push_back(debugPosition());
        debugStepInstruction();
        ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
    }
    for (int i = c.steps - 1; i >= 0; --i) {
        ASSERT_TRUE(debugStepBack()) << "step " << i;
        EXPECT_EQ(debugPosition(), positions[i]);
        EXPECT_TRUE(machineState() == before[i]) << "state differs after stepping back to step " << i;
        const DebugWriter w = debugRamWriter(at("counter"));
        EXPECT_EQ(w.known, counterWriter[i].known);
        EXPECT_EQ(w.pc, counterWriter[i].pc);
        EXPECT_EQ(w.frame, counterWriter[i].frame);
    }
}

// The main_inc row matters for the writers: at the first hit the last write to counter was the
// start code's, the first step makes it the inc, and undoing that step must bring the earlier
// writer back.
INSTANTIATE_TEST_SUITE_P(Cases, StepBack,
                         ::testing::Values(BackCase{"main_call", 3, 12},   // into work and round its loop
                                           BackCase{"main_inc", 1, 4},     // back over the counting inc
                                           BackCase{"wait_loop", 1, 3}));

TEST_F(DebugProgram, StepBackAcrossAFrameStart)
{
    breakAt("main_inc", "", "2");
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    debugBreakClear();
    // The last instructions before the frame end, then the first of the
    // next frame (the interrupt handler's).
    debugStepFrame();
    ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
    const uint64_t frameStart = debugPosition();
    const std::vector<uint8_t> atStart = machineState();
    // Positions count instructions, so two less than the frame's start is two instructions before
    // it, and the two steps below must arrive exactly at frameStart again.
    ASSERT_TRUE(debugSeek(frameStart - 2));
    const std::vector<uint8_t> twoBefore = machineState();
    debugStepInstruction();
    ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
    const std::vector<uint8_t> oneBefore = machineState();
    // This step crosses the frame end. The interrupt entry happens within it and has no position
    // of its own, so one step back from the handler undoes the entry and the last instruction
    // together.
    debugStepInstruction();
    ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
    EXPECT_EQ(debugPosition(), frameStart);
    EXPECT_TRUE(machineState() == atStart);
    ASSERT_TRUE(debugStepBack());
    EXPECT_TRUE(machineState() == oneBefore);
    ASSERT_TRUE(debugStepBack());
    EXPECT_TRUE(machineState() == twoBefore);
}

// A register or memory byte changed by hand while stopped: stepping back to
// a position after the change gives the changed machine, stepping back
// before it the machine as it was, and going forwards again over the
// change makes it again.
TEST_F(DebugProgram, ChangesByHandSurviveMovesBackAndForth)
{
    breakAt("main_inc", "", "3");
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    debugBreakClear();
    const std::vector<uint8_t> beforeChange = machineState();
    ASSERT_TRUE(debugRegisterSet("X", 0x55));
    ASSERT_TRUE(debugPoke(at("probe"), 0x99));
    // Entry 0 is the changed machine at the stop, and entry i is the machine i instructions later.
    std::vector<std::vector<uint8_t>> after{machineState()};
    for (int i = 0; i < 3; ++i) {
        debugStepInstruction();
        ASSERT_EQ(debugRunFrames(kFramesToStop).stop.reason, DebugStopStep);
        after.push_back(machineState());
    }
    EXPECT_EQ(cpu.a, ram("counter"));   // lda counter ran
    // Three steps back return to the position where the change was made, and entry 0 already
    // includes it: a change belongs to its position, not to the instruction that follows.
    for (int i = 2; i >= 0; --i) {
        ASSERT_TRUE(debugStepBack());
        EXPECT_TRUE(machineState() == after[static_cast<size_t>(i)]) << "step " << i;
        EXPECT_EQ(cpu.x, 0x55);
        EXPECT_EQ(ram("probe"), 0x99);
    }
    ASSERT_TRUE(debugStepBack());   // before the change: the machine as it was then
    EXPECT_EQ(ram("probe"), 0x42);
    EXPECT_EQ(cpu.x, 8);
    // Forwards to where the change was made: the changed machine again.
    ASSERT_TRUE(debugSeek(debugPosition() + 1));
    EXPECT_TRUE(machineState() == after[0]);
    EXPECT_FALSE(machineState() == beforeChange);
    // Three more instructions from the changed machine must give entry 3, the same as when they
    // were first run.
    ASSERT_TRUE(debugSeek(debugPosition() + 3));
    EXPECT_TRUE(machineState() == after[3]);
}

TEST_F(DebugProgram, ReverseContinueLandsOnThePreviousHitsInTurn)
{
    breakAt("main_inc");
    // The index is also the counter's value at that hit, since pass 0 stops with counter 0. The
    // checks below rely on this when they use expected as the index.
    std::vector<DebugWriter> writers;   // of counter at each hit
    for (int pass = 0; pass < 5; ++pass) {
        ASSERT_EQ(run().reason, DebugStopBreakpoint);
        writers.push_back(debugRamWriter(at("counter")));
    }
    ASSERT_EQ(ram("counter"), 4);
    // The machine stands on the hit with counter 4, and that hit is not found again: the first
    // move back lands on counter 3, then 2, then 1.
    for (int expected = 3; expected >= 1; --expected) {
        const DebugStop stop = debugReverseContinue();
        ASSERT_EQ(stop.reason, DebugStopBreakpoint) << stop.description;
        EXPECT_EQ(cpu.pc, at("main_inc"));
        EXPECT_EQ(ram("counter"), expected);
        // The writers went back too.
        const DebugWriter w = debugRamWriter(at("counter"));
        EXPECT_EQ(w.known, writers[expected].known);
        EXPECT_EQ(w.pc, writers[expected].pc);
        EXPECT_EQ(w.frame, writers[expected].frame);
        EXPECT_EQ(w.scanline, writers[expected].scanline);
        DebugBreakInfo info;
        ASSERT_TRUE(debugBreakGet(stop.ids.at(0), info));
        // Hit counts go back with the machine. At counter 3 the breakpoint has been reached four
        // times, at counters 0, 1, 2 and 3.
        EXPECT_EQ(info.hits, static_cast<uint32_t>(expected + 1));
    }
    // Forwards again from there: the next hit, as before.
    EXPECT_EQ(run().reason, DebugStopBreakpoint);
    EXPECT_EQ(ram("counter"), 2);
}

TEST_F(DebugProgram, ReverseContinueFindsAWatchpointsPreviousWrite)
{
    DebugBreakSpec s;
    s.kind = DebugWatchCpu;
    s.address = at("counter");
    add(s);
    // The spec leaves the kind of access at its default, which stops on writes: the program reads
    // counter in each pass as well, yet the four stops are the clearing and the three incs.
    for (int pass = 0; pass < 4; ++pass) ASSERT_EQ(run().reason, DebugStopWatchpoint);
    ASSERT_EQ(ram("counter"), 3);   // the first stop is the start code's zero
    const DebugStop stop = debugReverseContinue();
    ASSERT_EQ(stop.reason, DebugStopWatchpoint) << stop.description;
    EXPECT_EQ(stop.pc, at("main_inc"));
    // Going back ends in the same place as a forward stop does, after the instruction that made
    // the write, so counter already holds 2.
    EXPECT_EQ(cpu.pc, at("probe_read"));
    EXPECT_EQ(ram("counter"), 2);
}

TEST_F(DebugProgram, ReverseContinueOverManyFramesGivesTheHitsExactState)
{
    const int id = breakAt("main_inc", "[counter] == 3");
    ASSERT_EQ(run().reason, DebugStopBreakpoint);
    const std::vector<uint8_t> atHit = machineState();
    const uint64_t position = debugPosition();
    debugContinue();
    // The condition must not hold a second time on the way, or the move back would find a later
    // hit. Counter is one byte, so it would take 256 passes to hold 3 again.
    EXPECT_EQ(debugRunFrames(200).stop.reason, DebugStopNone);
    const DebugStop stop = debugReverseContinue();
    ASSERT_EQ(stop.reason, DebugStopBreakpoint);
    EXPECT_EQ(stop.ids, std::vector<int>{id});
    EXPECT_EQ(debugPosition(), position);
    EXPECT_TRUE(machineState() == atHit);
}

TEST_F(DebugProgram, ReverseContinueWithNothingEarlierGoesToTheStartOfTheHistory)
{
    debugRunFrames(5);
    breakAt("main_inc", "[counter] == 200");
    const DebugStop stop = debugReverseContinue();
    // With no earlier hit the machine is still moved: it ends at the oldest position kept, where a
    // step back has nowhere to go and returns false.
    EXPECT_EQ(stop.reason, DebugStopHistoryStart);
    EXPECT_EQ(debugPosition(), debugOldestPosition());
    EXPECT_FALSE(debugStepBack());
}

TEST_F(DebugProgram, SearchBackFindsTheLastPlaceThePredicateHeld)
{
    debugRunFrames(10);
    const uint8_t counter = ram("counter");
    const uint64_t here = debugPosition();
    ASSERT_TRUE(debugSearchBack([](void*) { return cpu.pc == at("vram_store"); }, nullptr));
    EXPECT_EQ(cpu.pc, at("vram_store"));
    EXPECT_LT(debugPosition(), here);
    // The store sends counter before main_inc counts the pass. If counter is 9 after the ten
    // frames, the last store sent 8.
    EXPECT_EQ(cpu.a, counter - 1);   // the last pass's store, before it was counted
    // A predicate that never held: false, and the machine is where it was.
    const uint64_t now = debugPosition();
    const std::vector<uint8_t> state = machineState();
    // The search has to go through the whole history before it can give up, so both the position
    // and the full state are checked to be restored afterwards.
    EXPECT_FALSE(debugSearchBack([](void*) { return cpu.pc == 0x1234; }, nullptr));
    EXPECT_EQ(debugPosition(), now);
    EXPECT_TRUE(machineState() == state);
}

// After going back and forwards again the machine runs exactly as it did
// without a debugger: every frame's picture and the final state.
TEST_F(DebugProgram, FramesAfterMovesBackAndForthEqualAStraightRun)
{
    constexpr int kFrames = 60;
    // The reference run is made without the debugger, so the comparison shows that neither
    // attaching nor moving through the history changes what the program does.
    debugDetach();
    std::vector<uint64_t> straight;
    for (int i = 0; i < kFrames; ++i) {
        harnessRunFrames(1);
        straight.push_back(frameHash(machineMemory.frameBuffer, size_t{kFrameWidth} * kFrameHeight));
    }
    const std::vector<uint8_t> straightEnd = machineState();
    // Ends the reference run and starts the program afresh, so both runs begin from the same boot.
    TearDown();
    boot(true);

    // Keyed by frame number, so a frame run again after the moves back overwrites its first hash,
    // and the replayed picture is the one compared.
    std::map<uint32_t, uint64_t> seen;
    auto runTo = [&](uint32_t frame) {
        debugContinue();
        // The frame number is reached before the frame is finished, so the loop also waits for the
        // frame to end; otherwise a half-drawn picture would be hashed.
        while (debugFrame() < frame || !frameState.ended) {
            const DebugRunResult r = debugRunFrame();
            ASSERT_EQ(r.stop.reason, DebugStopNone);
            seen[debugFrame()] = frameHash(machineMemory.frameBuffer, size_t{kFrameWidth} * kFrameHeight);
        }
    };
    runTo(30);
    breakAt("work_loop");
    ASSERT_EQ(debugReverseContinue().reason, DebugStopBreakpoint);
    debugBreakClear();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(debugStepBack());
    ASSERT_TRUE(debugSeek(debugOldestPosition() + 1000));
    runTo(kFrames);
    // The first frame is not drawn (the frame-skip accumulator starts
    // empty): its buffer holds whatever was there, so it is left out.
    for (int frame = 2; frame <= kFrames; ++frame) {
        ASSERT_TRUE(seen.count(frame)) << frame;
        // Frame numbers start at 1 and the vector at 0, so frame 2 is compared with straight[1].
        EXPECT_EQ(seen[frame], straight[frame - 1]) << "frame " << frame;
    }
    EXPECT_TRUE(machineState() == straightEnd);
}

// --- Provenance ---------------------------------------------------------------------------

TEST_F(DebugProgram, ProvenanceNamesTheLastWriterOfRamAndVideoRam)
{
    DebugBreakSpec s;
    s.kind = DebugWatchCpu;
    s.address = at("counter");
    add(s);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(run().reason, DebugStopWatchpoint);
    // Taken right after the third stop, where the inc has just written counter, so the writer's
    // frame and line must be these same values.
    const uint32_t frame = debugFrame();
    const int32_t line = debugScanline();
    debugBreakClear();

    struct Expect {
        bool vram;
        uint16_t address;
        const char* writer;   // null: unknown
    };
    // Video and processor addresses are separate spaces, so vram picks which of the two writer
    // lookups is asked. A read leaves no writer behind, which the 0x0200 row checks.
    const Expect table[] = {
        {false, at("counter"), "main_inc"},
        {false, static_cast<uint16_t>(at("buffer") + 7), "buffer_store"},
        {false, 0x01FE, "main_call"},          // the JSR's return address
        {false, at("saved"), nullptr},          // never written
        {false, 0x0300, nullptr},
        {true, 0x0100, "vram_store"},
        {true, 0x0200, nullptr},                // only read
        {true, 0x3FFF, nullptr},
    };
    for (const Expect& e : table) {
        const DebugWriter w = e.vram ? debugVramWriter(e.address) : debugRamWriter(e.address);
        EXPECT_EQ(w.known, e.writer != nullptr) << std::hex << e.address;
        if (e.writer) {
            EXPECT_EQ(w.pc, at(e.writer)) << std::hex << e.address;
        }
    }
    const DebugWriter counter = debugRamWriter(at("counter"));
    EXPECT_EQ(counter.frame, frame);
    EXPECT_EQ(counter.scanline, line);
    // ROM and device addresses have no writer.
    EXPECT_FALSE(debugRamWriter(0x4000).known);
    EXPECT_FALSE(debugRamWriter(0x3000).known);
}

TEST_F(DebugProgram, ProvenanceGoesBackWithTheMachine)
{
    DebugBreakSpec s;
    s.kind = DebugWatchCpu;
    s.address = at("counter");
    add(s);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(run().reason, DebugStopWatchpoint);
    debugBreakClear();
    const DebugWriter now = debugRamWriter(at("counter"));
    ASSERT_TRUE(now.known);
    // Undoes the fourth write, so counter goes from 3 back to 2. Its writer is then the inc of the
    // pass before, at the same pc; the earlier frame is what tells the two apart.
    ASSERT_TRUE(debugStepBack());   // before the inc
    const DebugWriter before = debugRamWriter(at("counter"));
    ASSERT_TRUE(before.known);
    EXPECT_EQ(before.pc, at("main_inc"));
    EXPECT_LT(before.frame, now.frame);
}

// With the debugger detached, debugRunFrame still completes a frame but records neither writers
// nor history. Attaching later starts the record from that moment, so the write made during the
// detached frame stays unknown until the program writes counter again.
TEST_F(DebugProgram, DetachedTheMachineKeepsNoProvenanceAndRunsAsBefore)
{
    debugDetach();
    const DebugRunResult r = debugRunFrame();
    EXPECT_EQ(r.end, FrameDone);
    EXPECT_FALSE(debugRamWriter(at("counter")).known);
    EXPECT_FALSE(debugStepBack());
    // Attached later: earlier writes are unknown, later ones known.
    debugAttach();
    EXPECT_FALSE(debugRamWriter(at("counter")).known);
    debugRunFrames(2);
    EXPECT_TRUE(debugRamWriter(at("counter")).known);
}

// --- Timeline and machine access -------------------------------------------------------------

TEST_F(DebugProgram, TimelineListsTheFramesDeviceAccessesAndInterrupts)
{
    debugTimelineEnable(true);
    debugRunFrames(3);
    // This is the last complete frame, so everything the program does once in a frame should be in
    // it. Nothing is run while the reference is in use.
    const std::vector<DebugEvent>& events = debugTimelinePreviousFrame();
    bool vramStore = false, backdrop = false, irq = false, status = false;
    for (const DebugEvent& e : events) {
        EXPECT_GE(e.cycle, 0);
        EXPECT_LT(e.cycle, kCyclesPerLine);
        EXPECT_GE(e.scanline, 0);
        EXPECT_LT(e.scanline, kLinesPerFrame);
        // Each event carries the pc of the instruction that made the access, which ties the video
        // write to vram_store and, below, the register write to reg_store.
        if (e.kind == DebugEventVdpData && e.write && e.pc == at("vram_store")) vramStore = true;
        if (e.kind == DebugEventVdpControl && e.write && e.pc == at("reg_store")) backdrop = true;
        if (e.kind == DebugEventIrq) irq = true;
        if (e.kind == DebugEventVdpControl && !e.write && e.address == 0x2001) status = true;
    }
    EXPECT_TRUE(vramStore);
    EXPECT_TRUE(backdrop);
    EXPECT_TRUE(irq);
    EXPECT_TRUE(status);
}

TEST_F(DebugProgram, RegistersMemoryAndDisassemblyForADebugger)
{
    struct RegisterCase {
        const char* name;
        int32_t value;
        bool accepted;
    };
    // Names are taken in either case. The refused rows are a value too big for a byte, a flag that
    // is neither 0 nor 1, and a register that does not exist. The accepted values stay in the
    // processor and are used again at the end of the test.
    const RegisterCase table[] = {{"a", 0x12, true},  {"X", 0xFF, true}, {"Y", 0x100, false}, {"pc", 0x4003, true},
                                  {"C", 1, true},     {"z", 2, false},   {"Q", 0, false},     {"S", 0x80, true}};
    for (const RegisterCase& c : table) {
        EXPECT_EQ(debugRegisterSet(c.name, c.value), c.accepted) << c.name;
        int32_t back = -1;
        if (c.accepted) {
            ASSERT_TRUE(debugRegisterGet(c.name, back));
            EXPECT_EQ(back, c.value) << c.name;
        }
    }
    EXPECT_EQ(cpu.p & kCpuFlagC, kCpuFlagC);

    EXPECT_TRUE(debugPoke(0x0010, 0x99));
    EXPECT_EQ(debugPeek(0x0010), 0x99);
    EXPECT_FALSE(debugPoke(0x4000, 0x00));   // cartridge ROM
    bool readable = true;
    // Reading the status port for real would change the video chip's state, so the peek declines
    // and reports that through readable.
    debugPeek(0x2001, &readable);            // the status port: not read
    EXPECT_FALSE(readable);
    debugVramPoke(0x0123, 0x45);
    EXPECT_EQ(debugVramPeek(0x0123), 0x45);

    std::string text;
    // The result is the instruction's length in bytes, 3 for a JSR, and the target is shown by its
    // label instead of its address.
    EXPECT_EQ(debugDisassemble(at("main_call"), text), 3);
    EXPECT_EQ(text, "jsr work");
    int32_t value = 0;
    std::string error;
    ASSERT_TRUE(debugEvaluate("[$10] + 1", value, &error)) << error;
    // $10 is hexadecimal, the address poked above: 0x99 + 1 is 0x9A.
    EXPECT_EQ(value, 0x9A);
    // Values print in decimal: X was set to 0xFF, which is 255, and A to 0x12, which is 18.
    EXPECT_EQ(debugInterpolate("x={X} a={A}"), "x=255 a=18");
}

}  // namespace
