// The monitor's debugger commands, in sessions typed on standard input to
// the test program run with the monitor on from its first instruction.
#include <gtest/gtest.h>

#include <string>

#include "process.h"

namespace {

// The leading newline is part of the prompt, so a match also proves that it starts on a fresh
// line.
constexpr char kPrompt[] = "\n[Command,'?']-> ";

// The whole session is handed over as standard input, one command a line. The frame count bounds
// the run if the commands do not end it first.
std::string session(const std::string& input, int frames = 40)
{
    ProcessOptions options;
    options.input = input;
    const ProcessResult r = runProcess({SESSION_RUNNER, DEBUG_PROGRAM, DEBUG_LABELS, std::to_string(frames)}, options);
    // These are non-fatal checks, so the output is still returned and the caller can report what
    // is missing from it.
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return r.out;
}

// The lines a session's output must hold, in this order.
void expectInOrder(const std::string& out, const std::vector<std::string>& parts)
{
    size_t from = 0;
    for (const std::string& part : parts) {
        const size_t found = out.find(part, from);
        // A fatal failure here leaves this helper only; the calling test carries on after it.
        ASSERT_NE(found, std::string::npos) << "missing, in order: " << part << "\n--- output ---\n" << out;
        // The search goes on behind the match, so a part listed twice must appear twice, as the
        // repeated prompts do.
        from = found + part.size();
    }
}

TEST(MonitorDebugger, ConditionalBreakpointExpressionWriterAndStepBack)
{
    // The stop comes before the inc at $401B runs: counter still holds 2, so [counter] + 1 prints
    // 3, and its last writer is the same inc on the pass before.
    const std::string out = session("b main_inc [counter] == 2\nc\np [counter] + 1\ni counter\nk\nq\n");
    expectInOrder(out, {
        "\nBreakpoint 1 set\n",
        kPrompt,
        "\nbreakpoint at $401B\n",                    // main_inc, where [counter] is 2
        "main_inc:\nA:",
        "PC:401B",
        kPrompt,
        "\n[counter] + 1 = $3 (3)\n",
        kPrompt,
        "\n$0000: written by $401B (main_inc) in frame ",
        kPrompt,
        // One instruction back: the subroutine's RTS.
        "work_end:\nA:",
        "PC:4074",
        "AT PC: [60 - rts]",
        kPrompt,
    });
}

TEST(MonitorDebugger, WatchpointListAndReverseContinue)
{
    // The five continues stop at the writes of 0 to 4, hence 5 hits. Going back from the write of
    // 4 finds 3, then 2. The stop is after the writing instruction, so PC is $401D, two bytes past
    // the inc.
    const std::string out = session("bw counter\nc\nc\nc\nc\nc\nbl\nr\nr\nbx 1\nbl\nq\n");
    expectInOrder(out, {
        "\nBreakpoint 1 set\n",
        "\nwrite $00 to $0000 by $400D\n",            // the start code's clearing store
        "\nwrite $01 to $0000 by $401B\n",            // the first pass's inc
        "\nwrite $02 to $0000 by $401B\n",
        "\nwrite $03 to $0000 by $401B\n",
        "\nwrite $04 to $0000 by $401B\n",
        "\n  1  watch memory $0000-$0000 w  hits 5\n",
        "\nwrite $03 to $0000 by $401B\n",            // reverse-continue: the previous writes
        "PC:401D",
        "\nwrite $02 to $0000 by $401B\n",
        "\nBreakpoint 1 removed\n",
        "\nNo breakpoints\n",
    });
}

TEST(MonitorDebugger, StepOverOutAndFrame)
{
    // Each breakpoint is removed before the next command that could run into it again. bx 2 relies
    // on the second one being number 2 although number 1 has gone. S shows the depth: $FF in the
    // main loop, $FD inside work with a two-byte return address pushed, $FC in the handler after
    // the interrupt pushed three bytes.
    const std::string out = session("b main_call\nc\no\nbx 1\nb work_loop\nc\nbx 2\nu\nf\nq\n");
    expectInOrder(out, {
        "\nbreakpoint at $4018\n",
        "PC:4018",
        "\nstep\n",
        "main_inc:\nA:",                               // over the JSR
        "PC:401B",
        "\nbreakpoint at $404B\n",                     // the next pass, in work's loop
        "S:01FD  PC:404B",
        "\nstep\n",
        "S:01FF  PC:401B",                              // out of work: main_inc again
        "\nstep\n",
        "S:01FC  PC:4003",                              // the next frame starts in the handler
    });
}

TEST(MonitorDebugger, OtherBreakKindsAndTheirStops)
{
    // The list is taken before the first continue, so both hit counts are 0. PC $4029 is the
    // instruction after the store at $4026, while the interrupt stop is on the handler's first
    // instruction.
    const std::string out = session("br 7\nbi\nbl\nc\nc\nq\n");
    expectInOrder(out, {
        "\nBreakpoint 1 set\n",
        "\nBreakpoint 2 set\n",
        "\n  1  video register R7  hits 0\n  2  interrupt  hits 0\n",
        "\nvideo register R7 = $01 by $4026\n",
        "PC:4029",
        "\nIRQ from $4042 to $4003\n",                  // from the wait loop
        "PC:4003",
    });
}

TEST(MonitorDebugger, MistakesAreSaidAndChangeNothing)
{
    // The condition's column counts from the start of the condition, not of the line: "[1" lacks
    // its bracket at column 3. The closing bl proves that none of the refused commands left a
    // breakpoint behind.
    const std::string out = session("b nosuch\nb 4000 [1\nbx 9\nbw\np 1 +\ni 4000\niv 100\nk\nbl\nq\n");
    expectInOrder(out, {
        "\nNo label nosuch\n",
        "\ncondition: column 3: ']' expected\n",
        "\nNo breakpoint 9\n",
        "\nAn address is needed\n",
        "\ncolumn 4: value expected\n",
        "\n$4000: not written since the debugger was attached\n",
        "\n$0100: not written since the debugger was attached\n",
        "\nNo earlier instruction in the history\n",
        "\nNo breakpoints\n",
    });
}

TEST(MonitorDebugger, HelpListsTheDebuggerCommandsAfterTheFirstOnes)
{
    // The ordered search proves that the debugger's section comes after the line for q, not merely
    // that both are printed.
    const std::string out = session("?\nq\n");
    expectInOrder(out, {
        "q          : Exit emulation\n",
        "\n***** Debugger Core Commands *****\n",
        "b <addr> [cond]        : Breakpoint at addr, stopping when cond holds\n",
        "k          : Step back one instruction\n",
        "r          : Reverse-continue to the previous stop\n",
        "iv <addr>  : Show the instruction that last wrote a video RAM byte\n",
        kPrompt,
    });
}

}  // namespace
